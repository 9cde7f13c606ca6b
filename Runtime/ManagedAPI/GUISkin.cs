using System;
using System.Collections;
using System.Globalization;
using System.Runtime.Serialization;

namespace QueltEngine
{
    // A named set of control styles with a font and the text-field settings.
    // The GUI draws every control with the current skin's styles unless a
    // style is given.
    [Serializable]
    public sealed class GUISkin : ScriptableObject
    {
        [SerializeField]
        Font m_Font;
        [SerializeField]
        GUIStyle m_Box;
        [SerializeField]
        GUIStyle m_Button;
        [SerializeField]
        GUIStyle m_Toggle;
        [SerializeField]
        GUIStyle m_Label;
        [SerializeField]
        GUIStyle m_TextField;
        [SerializeField]
        GUIStyle m_TextArea;
        [SerializeField]
        GUIStyle m_Window;
        [SerializeField]
        GUIStyle m_HorizontalSlider;
        [SerializeField]
        GUIStyle m_HorizontalSliderThumb;
        [SerializeField]
        GUIStyle m_VerticalSlider;
        [SerializeField]
        GUIStyle m_VerticalSliderThumb;
        [SerializeField]
        GUIStyle m_HorizontalScrollbar;
        [SerializeField]
        GUIStyle m_HorizontalScrollbarThumb;
        [SerializeField]
        GUIStyle m_HorizontalScrollbarLeftButton;
        [SerializeField]
        GUIStyle m_HorizontalScrollbarRightButton;
        [SerializeField]
        GUIStyle m_VerticalScrollbar;
        [SerializeField]
        GUIStyle m_VerticalScrollbarThumb;
        [SerializeField]
        GUIStyle m_VerticalScrollbarUpButton;
        [SerializeField]
        GUIStyle m_VerticalScrollbarDownButton;
        [SerializeField]
        GUIStyle m_ScrollView;
        [SerializeField]
        GUIStyle[] m_CustomStyles;
        [SerializeField]
        GUISettings m_Settings = new GUISettings();
        [NonSerialized]
        Hashtable m_Styles;
        // A skin of the GUI's own without an engine object (see StandIn).
        [NonSerialized]
        bool m_StandIn;

        // The names the slots are found by, in slot order.
        static readonly string[] kSlotNames = {
            "box",
            "button",
            "toggle",
            "label",
            "textfield",
            "textarea",
            "window",
            "horizontalslider",
            "horizontalsliderthumb",
            "verticalslider",
            "verticalsliderthumb",
            "horizontalscrollbar",
            "horizontalscrollbarthumb",
            "horizontalscrollbarleftbutton",
            "horizontalscrollbarrightbutton",
            "verticalscrollbar",
            "verticalscrollbarthumb",
            "verticalscrollbarupbutton",
            "verticalscrollbardownbutton",
            "scrollview",
        };

        // What a control gets for a style the skin lacks: red text.
        static GUIStyle s_ErrorStyle = new GUIStyle();

        internal delegate void SkinChangedCallback();
        internal static SkinChangedCallback m_SkinChanged;
        internal static GUISkin current;

        public GUISkin()
        {
            m_CustomStyles = new GUIStyle[1];
        }

        // A skin of plain styles (every slot filled) that lives without an
        // engine object: the GUI's skin when the built-in one is missing.
        internal static GUISkin StandIn()
        {
            GUISkin skin = (GUISkin)FormatterServices.GetUninitializedObject(typeof(GUISkin));
            skin.m_Settings = new GUISettings();
            skin.m_CustomStyles = new GUIStyle[1];
            skin.m_StandIn = true;
            skin.FillEmptySlots();
            return skin;
        }

        public Font font
        {
            get { return m_Font; }
            set { m_Font = value; }
        }

        public GUIStyle box
        {
            get { return m_Box; }
            set { m_Box = value; }
        }

        public GUIStyle button
        {
            get { return m_Button; }
            set { m_Button = value; }
        }

        public GUIStyle toggle
        {
            get { return m_Toggle; }
            set { m_Toggle = value; }
        }

        public GUIStyle label
        {
            get { return m_Label; }
            set { m_Label = value; }
        }

        public GUIStyle textField
        {
            get { return m_TextField; }
            set { m_TextField = value; }
        }

        public GUIStyle textArea
        {
            get { return m_TextArea; }
            set { m_TextArea = value; }
        }

        public GUIStyle window
        {
            get { return m_Window; }
            set { m_Window = value; }
        }

        public GUIStyle horizontalSlider
        {
            get { return m_HorizontalSlider; }
            set { m_HorizontalSlider = value; }
        }

        public GUIStyle horizontalSliderThumb
        {
            get { return m_HorizontalSliderThumb; }
            set { m_HorizontalSliderThumb = value; }
        }

        public GUIStyle verticalSlider
        {
            get { return m_VerticalSlider; }
            set { m_VerticalSlider = value; }
        }

        public GUIStyle verticalSliderThumb
        {
            get { return m_VerticalSliderThumb; }
            set { m_VerticalSliderThumb = value; }
        }

        public GUIStyle horizontalScrollbar
        {
            get { return m_HorizontalScrollbar; }
            set { m_HorizontalScrollbar = value; }
        }

        public GUIStyle horizontalScrollbarThumb
        {
            get { return m_HorizontalScrollbarThumb; }
            set { m_HorizontalScrollbarThumb = value; }
        }

        public GUIStyle horizontalScrollbarLeftButton
        {
            get { return m_HorizontalScrollbarLeftButton; }
            set { m_HorizontalScrollbarLeftButton = value; }
        }

        public GUIStyle horizontalScrollbarRightButton
        {
            get { return m_HorizontalScrollbarRightButton; }
            set { m_HorizontalScrollbarRightButton = value; }
        }

        public GUIStyle verticalScrollbar
        {
            get { return m_VerticalScrollbar; }
            set { m_VerticalScrollbar = value; }
        }

        public GUIStyle verticalScrollbarThumb
        {
            get { return m_VerticalScrollbarThumb; }
            set { m_VerticalScrollbarThumb = value; }
        }

        public GUIStyle verticalScrollbarUpButton
        {
            get { return m_VerticalScrollbarUpButton; }
            set { m_VerticalScrollbarUpButton = value; }
        }

        public GUIStyle verticalScrollbarDownButton
        {
            get { return m_VerticalScrollbarDownButton; }
            set { m_VerticalScrollbarDownButton = value; }
        }

        public GUIStyle scrollView
        {
            get { return m_ScrollView; }
            set { m_ScrollView = value; }
        }

        // Styles of the skin's own, found by name in any case.
        public GUIStyle[] customStyles
        {
            get { return m_CustomStyles; }
            set { m_CustomStyles = value; }
        }

        public GUISettings settings
        {
            get { return m_Settings; }
        }

        internal static GUIStyle error
        {
            get { return s_ErrorStyle; }
        }

        // The slots in slot order.
        GUIStyle[] Slots()
        {
            return new GUIStyle[] {
                m_Box,
                m_Button,
                m_Toggle,
                m_Label,
                m_TextField,
                m_TextArea,
                m_Window,
                m_HorizontalSlider,
                m_HorizontalSliderThumb,
                m_VerticalSlider,
                m_VerticalSliderThumb,
                m_HorizontalScrollbar,
                m_HorizontalScrollbarThumb,
                m_HorizontalScrollbarLeftButton,
                m_HorizontalScrollbarRightButton,
                m_VerticalScrollbar,
                m_VerticalScrollbarThumb,
                m_VerticalScrollbarUpButton,
                m_VerticalScrollbarDownButton,
                m_ScrollView,
            };
        }

        void FillEmptySlots()
        {
            if (m_Box == null)
                m_Box = new GUIStyle();
            if (m_Button == null)
                m_Button = new GUIStyle();
            if (m_Toggle == null)
                m_Toggle = new GUIStyle();
            if (m_Label == null)
                m_Label = new GUIStyle();
            if (m_TextField == null)
                m_TextField = new GUIStyle();
            if (m_TextArea == null)
                m_TextArea = new GUIStyle();
            if (m_Window == null)
                m_Window = new GUIStyle();
            if (m_HorizontalSlider == null)
                m_HorizontalSlider = new GUIStyle();
            if (m_HorizontalSliderThumb == null)
                m_HorizontalSliderThumb = new GUIStyle();
            if (m_VerticalSlider == null)
                m_VerticalSlider = new GUIStyle();
            if (m_VerticalSliderThumb == null)
                m_VerticalSliderThumb = new GUIStyle();
            if (m_HorizontalScrollbar == null)
                m_HorizontalScrollbar = new GUIStyle();
            if (m_HorizontalScrollbarThumb == null)
                m_HorizontalScrollbarThumb = new GUIStyle();
            if (m_HorizontalScrollbarLeftButton == null)
                m_HorizontalScrollbarLeftButton = new GUIStyle();
            if (m_HorizontalScrollbarRightButton == null)
                m_HorizontalScrollbarRightButton = new GUIStyle();
            if (m_VerticalScrollbar == null)
                m_VerticalScrollbar = new GUIStyle();
            if (m_VerticalScrollbarThumb == null)
                m_VerticalScrollbarThumb = new GUIStyle();
            if (m_VerticalScrollbarUpButton == null)
                m_VerticalScrollbarUpButton = new GUIStyle();
            if (m_VerticalScrollbarDownButton == null)
                m_VerticalScrollbarDownButton = new GUIStyle();
            if (m_ScrollView == null)
                m_ScrollView = new GUIStyle();
        }

        // Builds the name table: the slots under their names, then the
        // custom styles under their lower-case names (a later one replaces
        // an earlier one, a slot's too).
        internal void IndexStyles()
        {
            FillEmptySlots();
            m_Styles = new Hashtable();
            GUIStyle[] slots = Slots();
            for (int i = 0; i < slots.Length; ++i)
            {
                slots[i].name = kSlotNames[i];
                m_Styles[kSlotNames[i]] = slots[i];
            }
            if (m_CustomStyles != null)
            {
                foreach (GUIStyle style in m_CustomStyles)
                {
                    if (style == null)
                        continue;
                    m_Styles[style.name.ToLower(CultureInfo.InvariantCulture)] = style;
                }
            }
            s_ErrorStyle.stretchHeight = true;
            s_ErrorStyle.normal.textColor = Color.red;
        }

        // The style of that name, or null. The table is built on the first
        // look-up; later changes to the slots are not seen.
        public GUIStyle FindStyle(string styleName)
        {
            string key = styleName.ToLower(CultureInfo.InvariantCulture);
            if (!m_StandIn && this == null)
            {
                Debug.LogError("A style was looked up in a skin that no longer exists");
                return null;
            }
            if (m_Styles == null)
                IndexStyles();
            return (GUIStyle)m_Styles[key];
        }

        // The style of that name; a missing one is reported and the error
        // style (red text) answers.
        public GUIStyle GetStyle(string styleName)
        {
            GUIStyle style = FindStyle(styleName);
            if (style != null)
                return style;
            Debug.LogWarning("Unable to find style '" + styleName + "' in skin '" + (m_StandIn ? "" : name) + "' " +
                             (Event.current != null ? Event.current.type.ToString() : "no event"));
            return s_ErrorStyle;
        }

        // Makes this the skin the GUI draws with.
        internal void ApplyAsCurrent()
        {
            current = this;
            GUIStyle.SetDefaultFont(m_Font);
            if (m_SkinChanged != null)
                m_SkinChanged();
        }
    }
}
