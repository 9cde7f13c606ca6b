using System;
using System.Runtime.CompilerServices;

namespace QueltEngine
{
    // Thrown to leave a GUI pass at once; the pass frame accepts it without
    // a report.
    public sealed class GUIPassExitException : Exception
    {
    }

    // The frame of every GUI pass and the state GUI controls share.
    public partial class GUIUtility
    {
        static int s_HotControl;
        static int s_KeyboardControl;
        internal static int s_SkinMode;
        internal static int s_OriginalID;
        internal static bool s_InsideGUI;
        internal static IDList s_CurrentIDList;

        // The tab search: 0 none, 1 searching, 2 the keyboard control met,
        // 3 the control after it met; the control IDs it remembered.
        internal static int s_TabState;
        internal static int s_TabFirst;
        internal static int s_TabPrevious;
        internal static int s_TabNext;
        internal static int s_TabLast;

        // The control that owns the mouse; 0 for none.
        public static int captureControl
        {
            get { return s_HotControl; }
            set { s_HotControl = value; }
        }

        // The control with keyboard focus; 0 for none.
        public static int keyboardControl
        {
            get { return s_KeyboardControl; }
            set { s_KeyboardControl = value; }
        }

        internal static int Internal_GetKeyboardControl()
        {
            return s_KeyboardControl;
        }

        internal static void Internal_SetKeyboardControl(int id)
        {
            s_KeyboardControl = id;
        }

        // The engine calls this before each OnGUI call.
        internal static void BeginGUI(Event evt, int skinMode, int instanceID, bool useLayout, IDList idList)
        {
            s_InsideGUI = true;
            s_SkinMode = skinMode;
            s_OriginalID = instanceID;
            Event.current = evt;
            GUIClip.Begin(evt, evt.type);
            SelectIDList(idList);
        }

        // The engine calls this after each OnGUI call that returned.
        internal static void EndGUI(bool endLayout, bool doWindows, IDList idList)
        {
            try
            {
                s_CurrentIDList = idList;
                SelectIDList(idList);
                GUIClip.End(Event.current.type);
            }
            finally
            {
                Event.current = null;
                Internal_ExitGUI();
                s_InsideGUI = false;
                s_CurrentIDList = null;
            }
        }

        // True when the exception (or the one it wraps) is the GUI's own
        // exit: the pass then ends quietly.
        internal static bool EndGUIFromException(Exception exception)
        {
            if (exception == null)
                return false;
            if (!(exception is GUIPassExitException))
            {
                exception = exception.InnerException;
                if (!(exception is GUIPassExitException))
                    return false;
            }
            try
            {
                GUIClip.EndThroughException();
            }
            finally
            {
                Internal_ExitGUI();
                s_InsideGUI = false;
                s_CurrentIDList = null;
            }
            return true;
        }

        // Leaves the running GUI pass.
        public static void ExitGUI()
        {
            throw new GUIPassExitException();
        }

        static void SelectIDList(IDList idList)
        {
            s_CurrentIDList = idList;
            if (idList != null)
                IDList.ResetIdx(idList.m_Ptr);
        }

        // Keyboard-focus navigation with the tab key: begun before a tab key
        // event, ended after it when no control used it.
        internal static void BeginTabControlSearch()
        {
            s_TabState = 1;
            s_TabFirst = s_TabPrevious = s_TabNext = s_TabLast = 0;
        }

        internal static void EndTabControlSearch(int direction)
        {
            if (s_TabState == 0)
            {
                Debug.LogError("A tab search ended that never began, direction " + direction);
                return;
            }
            if (direction == 1)
            {
                if (s_TabState == 1 || s_TabState == 2)
                    s_KeyboardControl = s_TabFirst;
                else
                    s_KeyboardControl = s_TabNext;
            }
            else if (direction == -1)
            {
                if (s_TabState == 1)
                    s_KeyboardControl = s_TabLast;
                else
                    s_KeyboardControl = s_TabPrevious != 0 ? s_TabPrevious : s_TabLast;
            }
        }

        // Whether the GUI used the last mouse down or up.
        internal static bool mouseUsed
        {
            get { return GetMouseUsed(); }
            set { SetMouseUsed(value); }
        }

        public static Vector2 textFieldCursorPos
        {
            get
            {
                Vector2 position;
                INTERNAL_get_textFieldCursorPos(out position);
                return position;
            }
            set { INTERNAL_set_textFieldCursorPos(ref value); }
        }

        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern void SetDidGUIWindowsEatLastEvent(bool value);

        // The text of copy and paste, kept by the engine.
        public static extern string systemCopyBuffer
        {
            [MethodImpl(MethodImplOptions.InternalCall)]
            get;
            [MethodImpl(MethodImplOptions.InternalCall)]
            set;
        }

        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern Object Internal_LoadSkin(int skinNo, Type type);

        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern void Internal_ExitGUI();

        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern IDList GetInGameWindowsIDList();

        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern void SetHasKeyboardControl(bool value);

        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern void SetKeyboardDirection(int direction);

        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern int GetKeyboardDirection();

        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern bool CurrentScriptHasKeyboardFocus();

        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern bool GetMouseUsed();

        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern void SetMouseUsed(bool value);

        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern void SetKeyboardScriptInstanceID(int instanceID);

        // Whether a text field takes typed text this frame.
        public static extern bool textFieldInput
        {
            [MethodImpl(MethodImplOptions.InternalCall)]
            get;
            [MethodImpl(MethodImplOptions.InternalCall)]
            set;
        }

        public static extern string compositionString
        {
            [MethodImpl(MethodImplOptions.InternalCall)]
            get;
        }

        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern void INTERNAL_get_textFieldCursorPos(out Vector2 value);

        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern void INTERNAL_set_textFieldCursorPos(ref Vector2 value);
    }
}
