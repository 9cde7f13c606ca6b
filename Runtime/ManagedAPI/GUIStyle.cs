using System;
using System.Globalization;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;

namespace QueltEngine
{
    // Where text sits in a control: row * 3 + column.
    public enum TextAnchor
    {
        UpperLeft = 0,
        UpperCenter = 1,
        UpperRight = 2,
        MiddleLeft = 3,
        MiddleCenter = 4,
        MiddleRight = 5,
        LowerLeft = 6,
        LowerCenter = 7,
        LowerRight = 8,
    }

    // How a control's image and text share its rectangle.
    public enum ImagePosition
    {
        ImageLeft = 0,
        ImageAbove = 1,
        ImageOnly = 2,
        TextOnly = 3,
    }

    // What happens to content larger than its control.
    public enum TextClipping
    {
        Overflow = 0,
        Clip = 1,
    }

    public enum FontStyle
    {
        Normal = 0,
        Bold = 1,
        Italic = 2,
        BoldAndItalic = 3,
    }

    // How one kind of control looks. The engine draws and measures with a
    // native copy of the style, applied after every change.
    [Serializable]
    [StructLayout(LayoutKind.Sequential)]
    public sealed class GUIStyle : IRectInsetsOwner
    {
        [NonSerialized]
        internal IntPtr m_Ptr;
        [SerializeField]
        string m_Name = "";
        [SerializeField]
        GUIStyleState m_Normal = new GUIStyleState();
        [SerializeField]
        GUIStyleState m_Hover = new GUIStyleState();
        [SerializeField]
        GUIStyleState m_Active = new GUIStyleState();
        [SerializeField]
        GUIStyleState m_Focused = new GUIStyleState();
        [SerializeField]
        GUIStyleState m_OnNormal = new GUIStyleState();
        [SerializeField]
        GUIStyleState m_OnHover = new GUIStyleState();
        [SerializeField]
        GUIStyleState m_OnActive = new GUIStyleState();
        [SerializeField]
        GUIStyleState m_OnFocused = new GUIStyleState();
        [SerializeField]
        RectInsets m_Border = new RectInsets();
        [SerializeField]
        RectInsets m_Padding = new RectInsets();
        [SerializeField]
        RectInsets m_Margin = new RectInsets();
        [SerializeField]
        RectInsets m_Overflow = new RectInsets();
        [SerializeField]
        Font m_Font;
        [SerializeField]
        int m_ImagePosition;
        [SerializeField]
        int m_Alignment;
        [SerializeField]
        bool m_WordWrap;
        [SerializeField]
        int m_TextClipping = (int)TextClipping.Clip;
        [SerializeField]
        Vector2 m_ContentOffset;
        [SerializeField]
        Vector2 m_ClipOffset;
        [SerializeField]
        float m_FixedWidth;
        [SerializeField]
        float m_FixedHeight;
        [SerializeField]
        int m_FontSize;
        [SerializeField]
        int m_FontStyle;
        // Read by the automatic layout only; never applied.
        [SerializeField]
        bool m_StretchWidth = true;
        [SerializeField]
        bool m_StretchHeight;

        static GUIStyle s_None;
        // Cleared by the windows pass while a window without focus draws.
        internal static bool showKeyboardFocus = true;

        static GUIStyle()
        {
            s_None = new GUIStyle();
        }

        public GUIStyle()
        {
            Init(this);
            LinkParts();
            ApplyToCache();
        }

        ~GUIStyle()
        {
            Cleanup(this);
        }

        // The style that draws nothing.
        public static GUIStyle none
        {
            get { return s_None; }
        }

        void LinkParts()
        {
            m_Normal.m_SourceStyle = this;
            m_Hover.m_SourceStyle = this;
            m_Active.m_SourceStyle = this;
            m_Focused.m_SourceStyle = this;
            m_OnNormal.m_SourceStyle = this;
            m_OnHover.m_SourceStyle = this;
            m_OnActive.m_SourceStyle = this;
            m_OnFocused.m_SourceStyle = this;
            m_Border.m_SourceStyle = this;
            m_Padding.m_SourceStyle = this;
            m_Margin.m_SourceStyle = this;
            m_Overflow.m_SourceStyle = this;
        }

        // Run by the engine after it read the style's fields from a file.
        void Apply()
        {
            if (m_Normal == null)
                m_Normal = new GUIStyleState();
            if (m_Hover == null)
                m_Hover = new GUIStyleState();
            if (m_Active == null)
                m_Active = new GUIStyleState();
            if (m_Focused == null)
                m_Focused = new GUIStyleState();
            if (m_OnNormal == null)
                m_OnNormal = new GUIStyleState();
            if (m_OnHover == null)
                m_OnHover = new GUIStyleState();
            if (m_OnActive == null)
                m_OnActive = new GUIStyleState();
            if (m_OnFocused == null)
                m_OnFocused = new GUIStyleState();
            if (m_Border == null)
                m_Border = new RectInsets();
            if (m_Padding == null)
                m_Padding = new RectInsets();
            if (m_Margin == null)
                m_Margin = new RectInsets();
            if (m_Overflow == null)
                m_Overflow = new RectInsets();
            LinkParts();
            ApplyToCache();
        }

        internal void ApplyToCache()
        {
            Internal_ApplyToCache(this);
        }

        void IRectInsetsOwner.OnInsetsChanged(RectInsets insets)
        {
            ApplyToCache();
        }

        public string name
        {
            get { return m_Name; }
            set { m_Name = value; }
        }

        public GUIStyleState normal
        {
            get { return m_Normal; }
        }

        public GUIStyleState hover
        {
            get { return m_Hover; }
        }

        public GUIStyleState active
        {
            get { return m_Active; }
        }

        public GUIStyleState focused
        {
            get { return m_Focused; }
        }

        public GUIStyleState onNormal
        {
            get { return m_OnNormal; }
        }

        public GUIStyleState onHover
        {
            get { return m_OnHover; }
        }

        public GUIStyleState onActive
        {
            get { return m_OnActive; }
        }

        public GUIStyleState onFocused
        {
            get { return m_OnFocused; }
        }

        public RectInsets border
        {
            get { return m_Border; }
        }

        public RectInsets padding
        {
            get { return m_Padding; }
        }

        public RectInsets margin
        {
            get { return m_Margin; }
        }

        public RectInsets overflow
        {
            get { return m_Overflow; }
        }

        public Font font
        {
            get { return m_Font; }
            set
            {
                m_Font = value;
                ApplyToCache();
            }
        }

        public ImagePosition imagePosition
        {
            get { return (ImagePosition)m_ImagePosition; }
            set
            {
                m_ImagePosition = (int)value;
                ApplyToCache();
            }
        }

        public TextAnchor alignment
        {
            get { return (TextAnchor)m_Alignment; }
            set
            {
                m_Alignment = (int)value;
                ApplyToCache();
            }
        }

        public bool wordWrap
        {
            get { return m_WordWrap; }
            set
            {
                m_WordWrap = value;
                ApplyToCache();
            }
        }

        public TextClipping clipping
        {
            get { return (TextClipping)m_TextClipping; }
            set
            {
                m_TextClipping = (int)value;
                ApplyToCache();
            }
        }

        public Vector2 contentOffset
        {
            get { return m_ContentOffset; }
            set
            {
                m_ContentOffset = value;
                ApplyToCache();
            }
        }

        public Vector2 clipOffset
        {
            get { return m_ClipOffset; }
            set
            {
                m_ClipOffset = value;
                ApplyToCache();
            }
        }

        // 0: the control's own size.
        public float fixedWidth
        {
            get { return m_FixedWidth; }
            set
            {
                m_FixedWidth = value;
                ApplyToCache();
            }
        }

        public float fixedHeight
        {
            get { return m_FixedHeight; }
            set
            {
                m_FixedHeight = value;
                ApplyToCache();
            }
        }

        // Dynamic fonts only; 0: the font's own.
        public int fontSize
        {
            get { return m_FontSize; }
            set
            {
                m_FontSize = value;
                ApplyToCache();
            }
        }

        public FontStyle fontStyle
        {
            get { return (FontStyle)m_FontStyle; }
            set
            {
                m_FontStyle = (int)value;
                ApplyToCache();
            }
        }

        // Whether the automatic layout may widen (heighten) the control.
        public bool stretchWidth
        {
            get { return m_StretchWidth; }
            set
            {
                m_StretchWidth = value;
                ApplyToCache();
            }
        }

        public bool stretchHeight
        {
            get { return m_StretchHeight; }
            set
            {
                m_StretchHeight = value;
                ApplyToCache();
            }
        }

        // The height of one line of text in the style's font, in whole
        // pixels (halves to even).
        public float lineHeight
        {
            get { return Mathf.Round(Internal_GetLineHeight(m_Ptr)); }
        }

        // Draws without content.
        public void Draw(Rect position, bool isHover, bool isActive, bool on, bool hasKeyboardFocus)
        {
            DrawInternal(position, null, null, isHover, isActive, on, hasKeyboardFocus);
        }

        public void Draw(Rect position, GUIContentRecord content, bool isHover, bool isActive, bool on,
                         bool hasKeyboardFocus)
        {
            DrawInternal(position, content.text, content.image, isHover, isActive, on, hasKeyboardFocus);
        }

        // Draws as the control with that ID: hover, pressed and focus come
        // from the current event and the GUI's state.
        public void Draw(Rect position, GUIContentRecord content, int controlID)
        {
            Draw(position, content, controlID, false);
        }

        public void Draw(Rect position, GUIContentRecord content, int controlID, bool on)
        {
            Event evt = Event.current;
            bool inside = position.Contains(evt.mousePosition);
            bool insideAndClipped = inside && GUIClip.enabled;
            int hot = GUIUtility.captureControl;
            bool isHover = insideAndClipped && (hot == controlID || hot == 0);
            if (insideAndClipped)
                GUIUtility.mouseUsed = true;
            bool isActive = controlID == hot && GUI.enabled && inside;
            bool hasKeyboardFocus = controlID == GUIUtility.keyboardControl && GUI.enabled && showKeyboardFocus;
            DrawInternal(position, content.text, content.image, isHover, isActive, on, hasKeyboardFocus);
        }

        void DrawInternal(Rect position, string text, Texture image, bool isHover, bool isActive, bool on,
                          bool hasKeyboardFocus)
        {
            GUIDrawRecord record = new GUIDrawRecord();
            record.text = text;
            record.image = image;
            record.style = m_Ptr;
            record.position = position;
            Internal_Draw(ref record, isHover, isActive, on, hasKeyboardFocus);
        }

        static GUISettings CurrentSettings()
        {
            GUISkin skin = GUISkin.current;
            return skin != null && skin.settings != null ? skin.settings : GUISettings.defaults;
        }

        // The text cursor's colour now: the skin's, or clear in the off half
        // of a blink.
        static Color CursorColor()
        {
            GUISettings settings = CurrentSettings();
            float speed = settings.cursorFlashSpeed;
            if (speed != 0f)
            {
                double phase = ((double)Time.realtimeSinceStartup - Internal_GetCursorFlashOffset()) % speed / speed;
                if (!(phase < 0.5))
                    return new Color(0f, 0f, 0f, 0f);
            }
            return settings.cursorColor;
        }

        // The text cursor before the character at that index, on repaint only.
        public void DrawCursor(Rect position, GUIContentRecord content, int controlID, int character)
        {
            if (Event.current.type != EventType.Repaint)
                return;
            ApplyToCache();
            Color cursorColor = CursorColor();
            INTERNAL_CALL_Internal_DrawCursor(m_Ptr, ref position, content.text, content.image, character,
                                              ref cursorColor);
        }

        public void DrawWithTextSelection(Rect position, GUIContentRecord content, int controlID, int firstSelectedCharacter,
                                          int lastSelectedCharacter)
        {
            DrawWithTextSelection(position, content, controlID, firstSelectedCharacter, lastSelectedCharacter, false);
        }

        public void DrawWithTextSelection(Rect position, GUIContentRecord content, int controlID, int firstSelectedCharacter,
                                          int lastSelectedCharacter, bool drawSelectionAsComposition)
        {
            GUISettings settings = CurrentSettings();
            GUISelectionDrawRecord record = new GUISelectionDrawRecord();
            record.style = m_Ptr;
            record.text = content.text;
            record.image = content.image;
            record.position = position;
            record.firstPos = firstSelectedCharacter;
            record.lastPos = lastSelectedCharacter;
            record.cursorColor = CursorColor();
            record.selectionColor = settings.selectionColor;
            Event evt = Event.current;
            bool isHover = position.Contains(evt.mousePosition);
            bool isActive = controlID == GUIUtility.captureControl;
            bool hasKeyboardFocus = controlID == GUIUtility.keyboardControl && showKeyboardFocus;
            Internal_DrawWithTextSelection(ref record, isHover, isActive, false, hasKeyboardFocus,
                                           drawSelectionAsComposition);
        }

        // Where the cursor before that character sits, in pixels.
        public Vector2 GetCursorPixelPosition(Rect position, GUIContentRecord content, int cursorStringIndex)
        {
            ApplyToCache();
            Vector2 result;
            INTERNAL_CALL_Internal_GetCursorPixelPosition(m_Ptr, ref position, content.text, content.image,
                                                          cursorStringIndex, out result);
            return result;
        }

        // The index of the character nearest the point.
        public int GetCursorStringIndex(Rect position, GUIContentRecord content, Vector2 cursorPixelPosition)
        {
            ApplyToCache();
            return INTERNAL_CALL_Internal_GetCursorStringIndex(m_Ptr, ref position, content.text, content.image,
                                                               ref cursorPixelPosition);
        }

        // The size the content needs, padding included.
        public Vector2 CalcSize(GUIContentRecord content)
        {
            Vector2 result;
            Internal_CalcSize(m_Ptr, content.text, content.image, out result);
            return result;
        }

        public override string ToString()
        {
            return String.Format(CultureInfo.InvariantCulture, "GUIStyle '{0}'", m_Name);
        }

        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern void Init(GUIStyle style);

        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern void Cleanup(GUIStyle style);

        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern void Internal_ApplyToCache(GUIStyle style);

        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern float Internal_GetLineHeight(IntPtr style);

        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern void Internal_CalcSize(IntPtr style, string text, Texture image, out Vector2 size);

        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern void Internal_Draw(ref GUIDrawRecord record, bool isHover, bool isActive, bool on,
                                         bool hasKeyboardFocus);

        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern void Internal_DrawWithTextSelection(ref GUISelectionDrawRecord record, bool isHover,
                                                          bool isActive, bool on, bool hasKeyboardFocus,
                                                          bool drawSelectionAsComposition);

        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern void INTERNAL_CALL_Internal_DrawCursor(IntPtr style, ref Rect position, string text,
                                                             Texture image, int position2, ref Color cursorColor);

        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern void INTERNAL_CALL_Internal_GetCursorPixelPosition(IntPtr style, ref Rect position,
                                                                         string text, Texture image,
                                                                         int cursorStringIndex, out Vector2 result);

        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern int INTERNAL_CALL_Internal_GetCursorStringIndex(IntPtr style, ref Rect position, string text,
                                                                      Texture image, ref Vector2 cursorPixelPosition);

        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern float Internal_GetCursorFlashOffset();

        // The font of styles without one of their own; null: the built-in one.
        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern void SetDefaultFont(Font font);
    }

    // What Internal_Draw takes.
    [StructLayout(LayoutKind.Sequential)]
    internal struct GUIDrawRecord
    {
        public string text;
        public Texture image;
        public IntPtr style;
        public Rect position;
    }

    // What Internal_DrawWithTextSelection takes.
    [StructLayout(LayoutKind.Sequential)]
    internal struct GUISelectionDrawRecord
    {
        public IntPtr style;
        public string text;
        public Texture image;
        public Rect position;
        public int firstPos;
        public int lastPos;
        public Color cursorColor;
        public Color selectionColor;
    }
}
