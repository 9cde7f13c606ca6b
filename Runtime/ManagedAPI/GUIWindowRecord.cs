using System.Collections.Generic;

namespace QueltEngine
{
    // The function that draws an in-game window's contents, given its ID.
    public delegate void WindowCallback(int id);

    // One in-game window: what its last declaration gave and where it is.
    internal sealed class GUIWindowRecord
    {
        // Prefix of the window's control-ID hint, followed by its ID.
        const string kHintPrefix = "GUIWindow";

        internal int id;
        internal Rect rect;
        internal GUIStyle style;
        internal GUIContentRecord title = new GUIContentRecord();
        internal WindowCallback func;
        internal GUISkin skin;
        // Stacking order: lower is in front.
        internal int depth;
        // Declared since the last layout event.
        internal bool used;
        // Dragged or placed by the layout: the next declaration keeps the
        // rectangle instead of taking the caller's.
        internal bool moved;
        // The window's layout gets the rectangle's size.
        internal bool forceRect;
        internal Color color;
        internal Color backgroundColor;
        internal Color contentColor;
        internal Matrix4x4 matrix;
        internal bool enabled;
        internal int hint;

        internal GUIWindowRecord(int id, int depth)
        {
            this.id = id;
            this.depth = depth;
            hint = (kHintPrefix + id).GetHashCode();
        }

        // The GUI state of the declaration, through the setters so the
        // engine's copies follow.
        internal void LoadGUIState()
        {
            GUI.color = color;
            GUI.backgroundColor = backgroundColor;
            GUI.contentColor = contentColor;
            GUI.matrix = matrix;
            GUI.skin = skin;
            GUI.enabled = enabled;
        }

        // Runs the window function inside the window's clip; the window is
        // current and the keyboard focus shows only in the focused window
        // while it runs, also when it throws.
        internal void Do()
        {
            GUIUtility.GetControlID(hint, FocusType.Passive);
            GUI.s_CurrentWindow = this;
            GUIClip.Push(rect);
            try
            {
                GUIStyle.showKeyboardFocus = GUI.s_FocusedWindow == id;
                if (func != null)
                    func(id);
            }
            finally
            {
                GUIStyle.showKeyboardFocus = true;
                Event evt = Event.current;
                GUIClip.Pop(evt, evt.type);
                GUI.s_CurrentWindow = null;
            }
        }

        internal int CompareTo(GUIWindowRecord other)
        {
            return depth - other.depth;
        }
    }

    // The windows of one owner by ID, in the order they were made.
    internal sealed class GUIWindowList
    {
        internal Dictionary<int, GUIWindowRecord> windows = new Dictionary<int, GUIWindowRecord>();

        // The window, or null after an error.
        internal GUIWindowRecord FindWindow(int id)
        {
            GUIWindowRecord window;
            if (windows.TryGetValue(id, out window))
                return window;
            Debug.LogError("No in-game window with ID " + id);
            return null;
        }

        // The window, or null without a report.
        internal GUIWindowRecord Get(int id)
        {
            GUIWindowRecord window;
            windows.TryGetValue(id, out window);
            return window;
        }
    }

    // Where a window's drag began: the mouse's offset from the window's
    // corner and the window's rectangle.
    internal sealed class WindowDragRecord
    {
        internal Vector2 dragStartPos;
        internal Rect dragStartRect;
    }
}
