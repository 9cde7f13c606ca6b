using System;
using System.Collections;
using System.Runtime.CompilerServices;

namespace QueltEngine
{
    // Thrown to leave a GUI pass at once; the pass frame accepts it without
    // a report.
    public sealed class GUIPassExitException : Exception
    {
    }

    // A state object that hears when its control gains or loses keyboard
    // focus.
    public interface IKeyboardControlListener
    {
        void OnLostKeyboardControl();
        void OnGainedKeyboardControl();
    }

    // The frame of every GUI pass and the state GUI controls share: control
    // IDs, the control that owns the mouse and the one with keyboard focus,
    // state objects, the tab search and named controls.
    public partial class GUIUtility
    {
        static int s_HotControl;
        static int s_KeyboardControl;
        internal static int s_SkinMode;
        internal static int s_OriginalID;
        internal static bool s_InsideGUI;
        internal static IDList s_CurrentIDList;

        // What the ID overloads without a rectangle pass.
        internal static readonly Rect s_NoRect = new Rect(0f, 0f, 1f, 1f);
        // The rectangles of the last key-down pass's controls, and the scroll
        // view the keyboard control lies in.
        internal static Hashtable s_ControlRects = new Hashtable();
        internal static ScrollViewRecord s_KeyboardScrollView;

        // The tab search: 0 none, 1 searching, 2 the keyboard control met,
        // 3 the control after it met; the control IDs it remembered.
        internal static int s_TabState;
        internal static int s_TabFirst;
        internal static int s_TabPrevious;
        internal static int s_TabNext;
        internal static int s_TabLast;

        // Used when the built-in skin is missing: the GUI always has a skin.
        static GUISkin s_FallbackSkin;

        // The control that owns the mouse; 0 for none.
        public static int captureControl
        {
            get { return s_HotControl; }
            set { s_HotControl = value; }
        }

        // The control with keyboard focus; 0 for none. The state objects of
        // the old and the new control hear of the change.
        public static int keyboardControl
        {
            get { return s_KeyboardControl; }
            set
            {
                IKeyboardControlListener lost =
                    (IKeyboardControlListener)FindControlState(typeof(IKeyboardControlListener), s_KeyboardControl);
                if (lost != null)
                    lost.OnLostKeyboardControl();
                s_KeyboardControl = value;
                SetKeyboardScriptInstanceID(s_OriginalID);
                IKeyboardControlListener gained =
                    (IKeyboardControlListener)FindControlState(typeof(IKeyboardControlListener), value);
                if (gained != null)
                    gained.OnGainedKeyboardControl();
            }
        }

        internal static int Internal_GetKeyboardControl()
        {
            return s_KeyboardControl;
        }

        internal static void Internal_SetKeyboardControl(int id)
        {
            s_KeyboardControl = id;
        }

        // The control IDs: the same control gets the same ID in every pass of
        // an event. A hint (or a content's hash) keeps IDs apart when
        // controls come and go.
        public static int GetControlID(FocusType focus)
        {
            return GetControlID(0, focus);
        }

        public static int GetControlID(int hint, FocusType focus)
        {
            return s_CurrentIDList.GetControlID(hint, focus, s_NoRect);
        }

        public static int GetControlID(GUIContentRecord contents, FocusType focus)
        {
            return GetControlID(contents.GetHashCode(), focus);
        }

        public static int GetControlID(FocusType focus, Rect position)
        {
            return GetControlID(0, focus, position);
        }

        public static int GetControlID(int hint, FocusType focus, Rect position)
        {
            return s_CurrentIDList.GetControlID(hint, focus, position);
        }

        public static int GetControlID(GUIContentRecord contents, FocusType focus, Rect position)
        {
            return GetControlID(contents.GetHashCode(), focus, position);
        }

        // Whether controls of that focus kind take keyboard focus.
        internal static bool IsKeyboardFocusable(FocusType focus)
        {
            return focus == FocusType.Keyboard || (int)focus >= 3;
        }

        // The object a control keeps between events, made with the type's
        // parameterless constructor when the control has none of exactly
        // that type.
        public static object GetControlState(Type t, int controlID)
        {
            return IDList.GetControlState(t, controlID);
        }

        // The control's state object when it is of that type, else null.
        public static object FindControlState(Type t, int controlID)
        {
            return IDList.FindControlState(t, controlID);
        }

        internal static void SkipToControlID(int id)
        {
            s_CurrentIDList.SkipToControlID(id);
        }

        // Raises ArgumentException outside OnGUI: controls call it first.
        public static void RequireGUIPass()
        {
            if (!s_InsideGUI)
                throw new ArgumentException("GUI functions can only be called from inside OnGUI");
        }

        // The automatic layout's and the in-game windows' parts of the pass
        // frame; they fill these in.
        static partial void BeginLayoutPass(int instanceID);
        static partial void SelectLayoutIDList(int instanceID, bool isWindow);
        static partial void EndLayoutPass();
        static partial void EndWindowsPass();

        // The engine calls this before each OnGUI call.
        internal static void BeginGUI(Event evt, int skinMode, int instanceID, bool useLayout, IDList idList)
        {
            s_InsideGUI = true;
            s_SkinMode = skinMode;
            s_OriginalID = instanceID;
            GUI.skin = null;
            Event.current = evt;
            GUI.s_MouseTooltip = "";
            GUI.ResetGUIState();
            GUIClip.Begin(evt, evt.type);
            SelectIDList(idList, instanceID, false, Event.current.type == EventType.Layout);
            if (useLayout)
                BeginLayoutPass(instanceID);
            GUI.changed = false;
        }

        // The engine calls this after each OnGUI call that returned.
        internal static void EndGUI(bool endLayout, bool doWindows, IDList idList)
        {
            try
            {
                s_CurrentIDList = idList;
                if (endLayout && Event.current.type == EventType.Layout)
                    EndLayoutPass();
                if (doWindows)
                    EndWindowsPass();
                SelectIDList(idList, s_OriginalID, false, false);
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

        // Makes the list current and starts its pass; the layout pass
        // forgets its focusable controls.
        internal static void SelectIDList(IDList idList, int instanceID, bool isWindow, bool isLayout)
        {
            s_CurrentIDList = idList;
            SelectLayoutIDList(instanceID, isWindow);
            if (idList != null)
                IDList.BeginGUI(idList, isLayout);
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

        // Names the next control that takes an ID.
        public static void NameNextControl(string name)
        {
            IDList.s_PendingKey = name;
        }

        // Gives keyboard focus to the control of that name, in its window
        // and behaviour.
        public static void FocusNamedControl(string name)
        {
            GUIStateSnapshot record = (GUIStateSnapshot)IDList.s_NamedFocus[name];
            if (record != null && record.m_ControlID != s_KeyboardControl)
                record.Restore();
        }

        // The name of the control with keyboard focus; empty for none.
        public static string FocusedControlName()
        {
            if (s_KeyboardControl < 0)
                return "";
            foreach (DictionaryEntry entry in IDList.s_NamedFocus)
            {
                if (((GUIStateSnapshot)entry.Value).m_ControlID == s_KeyboardControl)
                    return (string)entry.Key;
            }
            return "";
        }

        // The skin of the running pass's skin mode.
        internal static GUISkin GetDefaultSkin()
        {
            GUISkin skin = GetBuiltinSkin(s_SkinMode);
            if (skin != null)
                return skin;
            if ((object)s_FallbackSkin == null)
                s_FallbackSkin = GUISkin.StandIn();
            return s_FallbackSkin;
        }

        internal static GUISkin GetBuiltinSkin(int skin)
        {
            return Internal_LoadSkin(skin, typeof(GUISkin)) as GUISkin;
        }

        // Between the top clip's coordinates and the screen's.
        public static Vector2 GUIToScreenPoint(Vector2 guiPoint)
        {
            return GUIClip.Unclip(guiPoint);
        }

        public static Vector2 ScreenToGUIPoint(Vector2 screenPoint)
        {
            return GUIClip.Clip(screenPoint);
        }

        // Turns the GUI drawn after this by an angle (degrees) around a point.
        public static void RotateGUIAroundPoint(float angle, Vector2 pivotPoint)
        {
            Matrix4x4 m = GUI.matrix;
            GUI.matrix = Matrix4x4.identity;
            Vector2 p = GUIClip.Unclip(pivotPoint);
            Vector3 pivot = new Vector3(p.x, p.y, 0f);
            GUI.matrix = Matrix4x4.TRS(pivot, Quaternion.Euler(0f, 0f, angle), Vector3.one) *
                         Matrix4x4.TRS(-pivot, Quaternion.identity, Vector3.one) * m;
        }

        // Scales the GUI drawn after this around a point.
        public static void ScaleGUIAroundPoint(Vector2 scale, Vector2 pivotPoint)
        {
            Matrix4x4 m = GUI.matrix;
            Vector2 p = GUIClip.Unclip(pivotPoint);
            Vector3 pivot = new Vector3(p.x, p.y, 0f);
            GUI.matrix = Matrix4x4.TRS(pivot, Quaternion.identity, new Vector3(scale.x, scale.y, 1f)) *
                         Matrix4x4.TRS(-pivot, Quaternion.identity, Vector3.one) * m;
        }

        // The instance ID of the behaviour whose pass runs.
        internal static int GetGUIInstanceID()
        {
            return s_OriginalID;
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
