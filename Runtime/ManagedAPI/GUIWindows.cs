using System.Collections.Generic;

namespace QueltEngine
{
    // In-game windows. GUI.Window only records a window; the windows pass
    // (BeginWindows, called by the engine for each event) routes an event to
    // one window, and the end of the pass that draws them (EndWindows) lays
    // the windows out on the layout event and draws them back to front on
    // the repaint. A window not declared since the previous layout event is
    // dropped at the next one.
    public partial class GUI
    {
        // The focused window's ID; -1 for none.
        internal static int s_FocusedWindow = -1;
        // Set when a window is made or its depth changed: the next mouse
        // down numbers the depths again.
        internal static bool s_WindowOrderChanged;
        // The in-game windows (owner 0), made on first use.
        internal static GUIWindowList s_GameWindows;
        // The list GUI.Window and the window operations work on.
        internal static GUIWindowList s_CurrentWindowList = new GUIWindowList();
        // Lists of owners other than 0.
        static Dictionary<int, GUIWindowList> s_OwnerWindowLists;
        // The window whose function runs; null outside window functions.
        internal static GUIWindowRecord s_CurrentWindow;

        // Control-state keys of window drags are the control ID plus this.
        const int kDragStateOffset = 100;
        // DragWindow() without a rectangle: anywhere in the window.
        static readonly Rect kWholeWindow = new Rect(0, 0, 10000, 10000);

        public static Rect Window(int id, Rect clientRect, WindowCallback func, string text)
        {
            return Window(id, clientRect, func, text, skin.window);
        }

        public static Rect Window(int id, Rect clientRect, WindowCallback func, Texture image)
        {
            return Window(id, clientRect, func, image, skin.window);
        }

        public static Rect Window(int id, Rect clientRect, WindowCallback func, GUIContentRecord content)
        {
            return Window(id, clientRect, func, content, skin.window);
        }

        public static Rect Window(int id, Rect clientRect, WindowCallback func, string text, GUIStyle style)
        {
            return WindowCore(id, clientRect, func, GUIContentRecord.Temporary(text), style, true);
        }

        public static Rect Window(int id, Rect clientRect, WindowCallback func, Texture image, GUIStyle style)
        {
            return WindowCore(id, clientRect, func, GUIContentRecord.Temporary(image), style, true);
        }

        public static Rect Window(int id, Rect clientRect, WindowCallback func, GUIContentRecord title,
                                  GUIStyle style)
        {
            return WindowCore(id, clientRect, func, title, style, true);
        }

        // Records the window's declaration and answers its rectangle: the
        // given one, or where it was dragged or laid out since the last
        // declaration.
        internal static Rect WindowCore(int id, Rect clientRect, WindowCallback func, GUIContentRecord title,
                                        GUIStyle style, bool forceRect)
        {
            GUIUtility.RequireGUIPass();
            GUIWindowRecord window = s_CurrentWindowList.Get(id);
            if (window == null)
            {
                window = new GUIWindowRecord(id, s_CurrentWindowList.windows.Count);
                s_CurrentWindowList.windows[id] = window;
                s_WindowOrderChanged = true;
            }
            if (!window.moved)
                window.rect = clientRect;
            window.moved = false;
            window.style = style;
            window.title.text = title.text;
            window.title.image = title.image;
            window.title.tooltip = title.tooltip;
            window.func = func;
            window.used = true;
            window.enabled = enabled;
            window.color = color;
            window.backgroundColor = backgroundColor;
            window.contentColor = contentColor;
            window.matrix = matrix;
            window.skin = skin;
            window.forceRect = forceRect;
            return window.rect;
        }

        // Makes the window draggable by a press inside the rectangle, given
        // in the window's own coordinates. Only inside a window function.
        public static void DragWindow(Rect position)
        {
            GUIUtility.RequireGUIPass();
            GUIWindowRecord window = s_CurrentWindow;
            if (window == null)
            {
                Debug.LogError("GUI.DragWindow can only be called inside a window function");
                return;
            }
            int id = GUIUtility.GetControlID(FocusType.Passive);
            WindowDragRecord state =
                (WindowDragRecord)GUIUtility.GetControlState(typeof(WindowDragRecord), id + kDragStateOffset);
            Event evt = Event.current;
            switch (evt.FilteredTypeFor(id))
            {
            case EventType.MouseDown:
                if (position.Contains(evt.mousePosition) && GUIUtility.captureControl == 0)
                {
                    GUIUtility.captureControl = id;
                    evt.Use();
                    Vector3 corner = window.matrix.MultiplyPoint(new Vector3(window.rect.x, window.rect.y, 0));
                    Vector2 mouse = GUIClip.GetAbsoluteMousePosition();
                    state.dragStartPos = new Vector2((float)((double)mouse.x - corner.x),
                                                     (float)((double)mouse.y - corner.y));
                    state.dragStartRect = window.rect;
                }
                break;
            case EventType.MouseUp:
                if (GUIUtility.captureControl == id)
                {
                    GUIUtility.captureControl = 0;
                    evt.Use();
                }
                break;
            case EventType.MouseDrag:
                if (GUIUtility.captureControl == id)
                {
                    Vector2 mouse = GUIClip.GetAbsoluteMousePosition();
                    Vector3 p = window.matrix.inverse.MultiplyPoint(
                        new Vector3((float)((double)mouse.x - state.dragStartPos.x),
                                    (float)((double)mouse.y - state.dragStartPos.y), 0));
                    window.rect = new Rect(p.x, p.y, state.dragStartRect.width, state.dragStartRect.height);
                    window.moved = true;
                    evt.Use();
                }
                break;
            }
        }

        public static void DragWindow()
        {
            DragWindow(kWholeWindow);
        }

        public static void BringWindowToFront(int windowID)
        {
            SetWindowDepth(windowID, -1);
        }

        public static void BringWindowToBack(int windowID)
        {
            SetWindowDepth(windowID, 10000);
        }

        // A provisional depth that sorts the window first or last until the
        // next mouse down numbers them again.
        static void SetWindowDepth(int windowID, int depth)
        {
            GUIUtility.RequireGUIPass();
            GUIWindowRecord window = s_CurrentWindowList.FindWindow(windowID);
            if (window == null)
                return;
            window.depth = depth;
            s_WindowOrderChanged = true;
        }

        public static void FocusWindow(int windowID)
        {
            GUIUtility.RequireGUIPass();
            s_FocusedWindow = windowID;
        }

        public static void UnfocusWindow()
        {
            GUIUtility.RequireGUIPass();
            s_FocusedWindow = -1;
        }

        // The current list's windows front to back (a stable order for equal
        // depths: the order they were made).
        internal static List<GUIWindowRecord> WindowsByDepth()
        {
            List<GUIWindowRecord> sorted = new List<GUIWindowRecord>(s_CurrentWindowList.windows.Values);
            for (int i = 1; i < sorted.Count; ++i)
            {
                GUIWindowRecord window = sorted[i];
                int j = i;
                for (; j > 0 && sorted[j - 1].CompareTo(window) > 0; --j)
                    sorted[j] = sorted[j - 1];
                sorted[j] = window;
            }
            return sorted;
        }

        // The front-most window under the mouse, each tested under its own
        // GUI matrix (the last one tried stays set); null for none.
        internal static GUIWindowRecord WindowAtMouse()
        {
            foreach (GUIWindowRecord window in WindowsByDepth())
            {
                matrix = window.matrix;
                if (window.rect.Contains(Event.current.mousePosition))
                    return window;
            }
            return null;
        }

        // The engine's windows pass for one event: the window it concerns
        // (under the mouse, or the focused one) runs its function. Owner 0
        // is the in-game window list.
        internal static void BeginWindows(Event evt, int skinMode, IDList idList, int owner)
        {
            AutoLayoutCache.AutoLayoutState savedLayout = AutoLayoutCache.SaveCurrent();
            s_CurrentWindowList = WindowListOf(owner);
            Matrix4x4 savedMatrix = matrix;
            EventType type = Event.current.type;
            if (type == EventType.Repaint)
                return;
            try
            {
                GUIWindowRecord target = null;
                switch (type)
                {
                case EventType.Layout:
                    foreach (GUIWindowRecord window in s_CurrentWindowList.windows.Values)
                        window.used = false;
                    break;
                case EventType.MouseDown:
                    s_FocusedWindow = -1;
                    foreach (GUIWindowRecord window in WindowsByDepth())
                    {
                        matrix = window.matrix;
                        if (window.rect.Contains(Event.current.mousePosition))
                        {
                            target = window;
                            s_FocusedWindow = window.id;
                            window.depth = -1;
                            break;
                        }
                    }
                    if (target != null || s_WindowOrderChanged)
                    {
                        int depth = 0;
                        foreach (GUIWindowRecord window in WindowsByDepth())
                            window.depth = depth++;
                        s_WindowOrderChanged = false;
                    }
                    break;
                case EventType.MouseUp:
                case EventType.MouseDrag:
                    target = GUIUtility.captureControl == 0 ? WindowAtMouse()
                                                            : s_CurrentWindowList.Get(s_FocusedWindow);
                    break;
                case EventType.DragUpdated:
                case EventType.DragPerform:
                case kDragExited:
                    target = WindowAtMouse();
                    break;
                default:
                    target = s_CurrentWindowList.Get(s_FocusedWindow);
                    break;
                }

                if (target != null)
                {
                    target.LoadGUIState();
                    IDList kept = GUIUtility.s_CurrentIDList;
                    bool layout = type == EventType.Layout;
                    GUIUtility.SelectIDList(idList, target.id, true, layout);
                    target.Do();
                    GUIUtility.SelectIDList(kept, 0, false, layout);
                    GUIUtility.SetDidGUIWindowsEatLastEvent(true);
                }
            }
            finally
            {
                matrix = savedMatrix;
                AutoLayoutCache.RestoreCurrent(savedLayout);
            }
        }

        // The drag-exit event's number, which EventType leaves unnamed.
        const EventType kDragExited = (EventType)15;

        static GUIWindowList WindowListOf(int owner)
        {
            if (owner == 0)
            {
                if (s_GameWindows == null)
                    s_GameWindows = new GUIWindowList();
                return s_GameWindows;
            }
            if (s_OwnerWindowLists == null)
                s_OwnerWindowLists = new Dictionary<int, GUIWindowList>();
            GUIWindowList list;
            if (!s_OwnerWindowLists.TryGetValue(owner, out list))
            {
                list = new GUIWindowList();
                s_OwnerWindowLists[owner] = list;
            }
            return list;
        }

        // The end of the pass that draws the windows: the layout event lays
        // out each window declared since the last one and drops the others;
        // the repaint draws them back to front.
        internal static void EndWindows(IDList idList)
        {
            AutoLayoutCache.AutoLayoutState savedLayout = AutoLayoutCache.SaveCurrent();
            try
            {
                ResetGUIState();
                EventType type = Event.current.type;
                if (type == EventType.Repaint)
                    DrawWindows(idList);
                else if (type == EventType.Layout)
                    LayoutWindows(idList);
            }
            finally
            {
                AutoLayoutCache.RestoreCurrent(savedLayout);
            }
        }

        static void DrawWindows(IDList idList)
        {
            List<GUIWindowRecord> backToFront = WindowsByDepth();
            backToFront.Reverse();
            IDList kept = GUIUtility.s_CurrentIDList;
            foreach (GUIWindowRecord window in backToFront)
            {
                window.LoadGUIState();
                bool inside = window.rect.Contains(Event.current.mousePosition);
                if (window.style != null && window.style != GUIStyle.none)
                    window.style.Draw(window.rect, window.title, inside, false, s_FocusedWindow == window.id, false);
                if (inside)
                    GUIUtility.mouseUsed = true;
                GUIUtility.SelectIDList(idList, window.id, true, false);
                window.Do();
            }
            GUIUtility.SelectIDList(kept, 0, false, false);
        }

        static void LayoutWindows(IDList idList)
        {
            Dictionary<int, GUIWindowRecord> declared = new Dictionary<int, GUIWindowRecord>();
            IDList kept = GUIUtility.s_CurrentIDList;
            // A snapshot: a window function may declare windows.
            foreach (GUIWindowRecord window in new List<GUIWindowRecord>(s_CurrentWindowList.windows.Values))
            {
                if (!window.used)
                    continue;
                AutoLayoutOption[] options = null;
                if (window.forceRect)
                    options = new AutoLayoutOption[] { AutoLayoutOption.Width(window.rect.width),
                                                       AutoLayoutOption.Height(window.rect.height) };
                AutoLayoutCache.BeginWindow(window.id, window.style, options);
                window.LoadGUIState();
                GUIUtility.SelectIDList(idList, window.id, true, true);
                window.Do();
                AutoLayoutCache.Layout();
                declared[window.id] = window;
            }
            GUIUtility.SelectIDList(kept, 0, false, true);
            s_CurrentWindowList.windows = declared;
        }
    }

    // The in-game windows' part of the GUI pass and of the focus records.
    public partial class GUIUtility
    {
        static partial void EndWindowsPass()
        {
            GUI.EndWindows(GetInGameWindowsIDList());
        }
    }

    public partial class GUI
    {
        static partial void CurrentWindowIDForFocusRecord(ref int windowID)
        {
            if (s_CurrentWindow != null)
                windowID = s_CurrentWindow.id;
        }

        // Without the OnGUI check of FocusWindow: a focus record applied
        // outside a pass has already moved keyboard focus, and its window
        // follows rather than the rest failing halfway.
        static partial void FocusWindowOfFocusRecord(int windowID)
        {
            s_FocusedWindow = windowID;
        }
    }
}
