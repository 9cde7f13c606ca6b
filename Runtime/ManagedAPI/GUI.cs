using System;
using System.Collections;
using System.Runtime.CompilerServices;

namespace QueltEngine
{
    // The immediate-mode GUI that scripts build inside OnGUI: the state every
    // control shares. Each pass starts from white colours, an enabled GUI and
    // the default skin.
    public partial class GUI
    {
        static GUISkin s_Skin;
        static Color s_Color = Color.white;
        static Color s_BackgroundColor = Color.white;
        static Color s_ContentColor = Color.white;
        static bool s_Enabled = true;
        static bool s_Changed;

        // The tooltip set through the property, the one of the last label
        // under the mouse, and the one a windows pass keeps.
        internal static string s_Tooltip = "";
        internal static string s_MouseTooltip = "";
        internal static string s_HoverTooltip = "";
        // Where, on the screen, the label of the hover tooltip lies.
        internal static Rect s_TooltipRect;

        // Control-ID hints, one for each kind of control.
        internal static readonly int s_BoxHash = "Box".GetHashCode();
        internal static readonly int s_ButtonHash = "Button".GetHashCode();
        internal static readonly int s_RepeatButtonHash = "repeatButton".GetHashCode();
        internal static readonly int s_ToggleHash = "Toggle".GetHashCode();
        internal static readonly int s_ButtonGridHash = "ButtonGrid".GetHashCode();
        internal static readonly int s_SliderHash = "Slider".GetHashCode();
        internal static readonly int s_BeginGroupHash = "BeginGroup".GetHashCode();
        internal static readonly int s_ScrollviewHash = "scrollView".GetHashCode();

        // Scroll bars: the value change of one arrow step, when a held button
        // or trough steps next, the delays between steps (ms), the trough
        // side being repeated (+1 beyond the thumb, -1 before it) and the
        // scroll bar whose arrow is held.
        internal static float scrollStepSize = 10f;
        internal static DateTime nextScrollStepTime = DateTime.Now;
        internal static int repeatDelay = 250;
        internal static int repeatInterval = 30;
        internal static int scrollTroughSide;
        internal static int s_HeldScroller;

        // The open scroll views, innermost on top.
        internal static Stack s_ScrollViewStates = new Stack();

        // The skin the controls take their default styles from; null selects
        // the default skin.
        public static GUISkin skin
        {
            get
            {
                GUIUtility.RequireGUIPass();
                return s_Skin;
            }
            set
            {
                GUIUtility.RequireGUIPass();
                if (value == null)
                    value = GUIUtility.GetDefaultSkin();
                s_Skin = value;
                value.ApplyAsCurrent();
            }
        }

        // Tint of everything drawn.
        public static Color color
        {
            get { return s_Color; }
            set
            {
                s_Color = value;
                UpdateColors();
            }
        }

        // Tint of style backgrounds.
        public static Color backgroundColor
        {
            get { return s_BackgroundColor; }
            set
            {
                s_BackgroundColor = value;
                UpdateColors();
            }
        }

        // Tint of style text and images.
        public static Color contentColor
        {
            get { return s_ContentColor; }
            set
            {
                s_ContentColor = value;
                UpdateColors();
            }
        }

        // Set by any control whose value changed.
        public static bool changed
        {
            get { return s_Changed; }
            set { s_Changed = value; }
        }

        // Whether controls take input; a disabled GUI only repaints and lays
        // out.
        public static bool enabled
        {
            get { return s_Enabled; }
            set
            {
                s_Enabled = value;
                Internal_SetEnabled(value);
            }
        }

        // The depth of the running behaviour's GUI among the others (lower is
        // in front); 1 at the start of every OnGUI call.
        public static extern int depth
        {
            [MethodImpl(MethodImplOptions.InternalCall)]
            get;
            [MethodImpl(MethodImplOptions.InternalCall)]
            set;
        }

        // The transformation of everything the GUI draws.
        public static Matrix4x4 matrix
        {
            get { return GUIClip.GetMatrix(); }
            set
            {
                Event evt = Event.current;
                GUIClip.SetMatrix(evt, evt.type, value);
            }
        }

        // The tooltip of the control under the mouse, or the one set here.
        public static string tooltip
        {
            get
            {
                if (!String.IsNullOrEmpty(s_HoverTooltip))
                    return s_HoverTooltip;
                if (!String.IsNullOrEmpty(s_Tooltip))
                    return s_Tooltip;
                return s_MouseTooltip;
            }
            set
            {
                s_Tooltip = value;
                s_MouseTooltip = value;
                s_HoverTooltip = value;
            }
        }

        public static extern Material blendMaterial
        {
            [MethodImpl(MethodImplOptions.InternalCall)]
            get;
        }

        public static extern Material blitMaterial
        {
            [MethodImpl(MethodImplOptions.InternalCall)]
            get;
        }

        public static extern bool usePageScrollbars
        {
            [MethodImpl(MethodImplOptions.InternalCall)]
            get;
        }

        // The names next controls are found by.
        public static void NameNextControl(string name)
        {
            GUIUtility.NameNextControl(name);
        }

        public static void FocusNamedControl(string name)
        {
            GUIUtility.FocusNamedControl(name);
        }

        public static string FocusedControlName()
        {
            return GUIUtility.FocusedControlName();
        }

        // The innermost open scroll view, or null.
        internal static ScrollViewRecord InnermostScrollView()
        {
            if (s_ScrollViewStates.Count == 0)
                return null;
            return (ScrollViewRecord)s_ScrollViewStates.Peek();
        }

        // Colours white, the GUI enabled, the tooltips cleared.
        internal static void ResetGUIState()
        {
            s_Color = Color.white;
            s_BackgroundColor = Color.white;
            s_ContentColor = Color.white;
            enabled = true;
            s_Tooltip = "";
            s_HoverTooltip = "";
            UpdateColors();
        }

        static void UpdateColors()
        {
            Internal_UpdateColors(s_Color, s_BackgroundColor, s_ContentColor);
        }

        static void Internal_UpdateColors(Color color, Color backgroundColor, Color contentColor)
        {
            INTERNAL_CALL_Internal_UpdateColors(ref color, ref backgroundColor, ref contentColor);
        }

        // The in-game windows' side of the focus records: the window whose
        // function runs (-1 outside windows), and focusing a window again.
        // The windows fill these in.
        static partial void CurrentWindowIDForFocusRecord(ref int windowID);
        static partial void FocusWindowOfFocusRecord(int windowID);

        internal static int FocusRecordWindowID()
        {
            int windowID = -1;
            CurrentWindowIDForFocusRecord(ref windowID);
            return windowID;
        }

        internal static void FocusRecordWindow(int windowID)
        {
            FocusWindowOfFocusRecord(windowID);
        }

        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern void INTERNAL_CALL_Internal_UpdateColors(ref Color color, ref Color backgroundColor,
                                                              ref Color contentColor);

        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern void Internal_SetEnabled(bool enabled);

        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern void InitializeGUIClipTexture();

        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern void InternalRepaintEditorWindow();
    }

    // What a scroll view keeps between events: its rectangle, the content's
    // place and visible size, the scroll position to hand back and where a
    // scroll-to was asked for.
    internal sealed partial class ScrollViewRecord
    {
#pragma warning disable 0649
        internal Rect position;
        internal Rect visibleRect;
        internal Vector2 scrollPosition;
        internal bool apply;
        internal bool hasScrollTo;
        internal Rect scrollTo;
#pragma warning restore 0649
    }
}
