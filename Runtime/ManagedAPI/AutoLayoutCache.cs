using System.Collections.Generic;

namespace QueltEngine
{
    // The automatic layout of every script's GUI pass and every in-game
    // window: a layout state per ID, whose groups the layout event makes
    // and measures and the other events of the frame find again.
    internal static class AutoLayoutCache
    {
        // The groups of one script or window: the top-level group, the stack
        // of open groups and the group of free groups laid out after it.
        internal sealed class AutoLayoutState
        {
            internal AutoLayoutGroup topLevel;
            internal Stack<AutoLayoutGroup> layoutGroups;
            internal AutoLayoutGroup windows;

            internal AutoLayoutState()
            {
                topLevel = new AutoLayoutGroup();
                layoutGroups = new Stack<AutoLayoutGroup>();
                layoutGroups.Push(topLevel);
                windows = new AutoLayoutGroup();
            }

            // A copy of another state's three groups.
            internal AutoLayoutState(AutoLayoutState other)
            {
                CopyFrom(other);
            }

            internal void CopyFrom(AutoLayoutState other)
            {
                topLevel = other.topLevel;
                layoutGroups = other.layoutGroups;
                windows = other.windows;
            }
        }

        // States by script instance ID and by window ID; never pruned.
        static readonly Dictionary<int, AutoLayoutState> s_ScriptStates = new Dictionary<int, AutoLayoutState>();
        static readonly Dictionary<int, AutoLayoutState> s_WindowStates = new Dictionary<int, AutoLayoutState>();

        // The selected state's groups, copied in.
        internal static readonly AutoLayoutState current = new AutoLayoutState();

        // An entry with this style is a space.
        internal static readonly GUIStyle s_SpaceStyle = new GUIStyle();

        // Makes the ID's state current (made on first use) and answers it.
        internal static AutoLayoutState SelectIDList(int id, bool isWindow)
        {
            Dictionary<int, AutoLayoutState> table = isWindow ? s_WindowStates : s_ScriptStates;
            AutoLayoutState state;
            if (!table.TryGetValue(id, out state))
            {
                state = new AutoLayoutState();
                table[id] = state;
            }
            current.CopyFrom(state);
            return state;
        }

        // Opens a script's pass: the layout event starts new groups, the
        // other events use the ones it made.
        internal static void Begin(int instanceID)
        {
            AutoLayoutState state = SelectIDList(instanceID, false);
            if (Event.current.type == EventType.Layout)
                StartGroups(state);
        }

        // Opens a window's pass, its top-level group framed by the window's
        // style and sized by the options (null: none).
        internal static void BeginWindow(int windowID, GUIStyle style, AutoLayoutOption[] options)
        {
            AutoLayoutState state = SelectIDList(windowID, true);
            if (Event.current.type != EventType.Layout)
                return;
            StartGroups(state);
            AutoLayoutGroup group = current.topLevel;
            group.SetStyle(style);
            group.windowID = windowID;
            if (options != null)
                group.TakeOptions(options);
        }

        static void StartGroups(AutoLayoutState state)
        {
            state.topLevel = current.topLevel = new AutoLayoutGroup();
            current.layoutGroups.Clear();
            current.layoutGroups.Push(current.topLevel);
            state.layoutGroups = current.layoutGroups;
            state.windows = current.windows = new AutoLayoutGroup();
        }

        // The end of a script's pass.
        internal static void LayoutOnLayoutEvent()
        {
            if (Event.current.type == EventType.Layout)
                Layout();
        }

        // Measures and places the current groups: a script's top-level group
        // on the screen, a window's at its own size; then the free groups.
        internal static void Layout()
        {
            AutoLayoutGroup topLevel = current.topLevel;
            if (topLevel.windowID == -1)
            {
                topLevel.MeasureWidth();
                topLevel.PlaceHorizontally(0, Mathf.Min(Screen.width, topLevel.maxWidth));
                topLevel.MeasureHeight();
                topLevel.PlaceVertically(0, Mathf.Min(Screen.height, topLevel.maxHeight));
            }
            else
            {
                LayoutOneGroup(topLevel);
            }
            LayoutRootGroup(current.windows);
        }

        internal static void LayoutRootGroup(AutoLayoutGroup group)
        {
            foreach (AutoLayoutEntry entry in group.entries)
                LayoutOneGroup((AutoLayoutGroup)entry);
        }

        // A free group within the limits its options set; a window's group
        // against the window's rectangle, which takes the placed one.
        internal static void LayoutOneGroup(AutoLayoutGroup group)
        {
            if (!group.isWindow)
            {
                float minWidth = group.minWidth, maxWidth = group.maxWidth;
                group.MeasureWidth();
                group.PlaceHorizontally(group.rect.x, Mathf.Clamp(group.maxWidth, minWidth, maxWidth));
                float minHeight = group.minHeight, maxHeight = group.maxHeight;
                group.MeasureHeight();
                group.PlaceVertically(group.rect.y, Mathf.Clamp(group.maxHeight, minHeight, maxHeight));
                return;
            }
            group.MeasureWidth();
            GUIWindowRecord window = GUI.s_CurrentWindowList.FindWindow(group.windowID);
            if (window == null)
                return;
            group.PlaceHorizontally(window.rect.x, Mathf.Clamp(window.rect.width, group.minWidth, group.maxWidth));
            group.MeasureHeight();
            group.PlaceVertically(window.rect.y, Mathf.Clamp(window.rect.height, group.minHeight, group.maxHeight));
            if (window.rect != group.rect)
            {
                window.rect = group.rect;
                window.moved = true;
            }
        }

        // The style of spaces; it never stretches across.
        internal static GUIStyle GetSpaceStyle()
        {
            s_SpaceStyle.stretchWidth = false;
            return s_SpaceStyle;
        }

        // Copies of the current groups, for a nested pass to put back.
        internal static AutoLayoutState SaveCurrent()
        {
            return new AutoLayoutState(current);
        }

        internal static void RestoreCurrent(AutoLayoutState saved)
        {
            current.CopyFrom(saved);
        }
    }

    // The automatic layout's part of every GUI pass.
    public partial class GUIUtility
    {
        static partial void BeginLayoutPass(int instanceID)
        {
            AutoLayoutCache.Begin(instanceID);
        }

        static partial void SelectLayoutIDList(int instanceID, bool isWindow)
        {
            AutoLayoutCache.SelectIDList(instanceID, isWindow);
        }

        static partial void EndLayoutPass()
        {
            AutoLayoutCache.LayoutOnLayoutEvent();
        }
    }
}
