using System;
using System.Collections;
using System.Collections.Generic;
using System.Runtime.CompilerServices;

namespace QueltEngine
{
    // How a control takes part in keyboard focus.
    public enum FocusType
    {
        Native = 0,
        Keyboard = 1,
        Passive = 2,
    }

    // The hint list of a GUI behaviour or of the in-game windows: controls
    // ask it for their IDs in order, so a control gets the same ID in the
    // layout pass and the passes after it. The engine makes it over its
    // native record, which is gone (calls raise NullReferenceException) once
    // the behaviour is.
    public sealed class IDList
    {
        internal IntPtr m_Ptr;
        // The keyboard-focusable controls of the last key-down pass.
        internal List<int> m_FocusableIDs;

        // State objects by control ID, focus records by control name, and the
        // name the next control takes.
        internal static Hashtable s_StateObjects;
        internal static Hashtable s_NamedFocus;
        internal static object s_PendingKey;

        static IDList()
        {
            s_StateObjects = new Hashtable();
            s_NamedFocus = new Hashtable();
        }

        internal IDList(IntPtr ptr)
        {
            m_Ptr = ptr;
            m_FocusableIDs = new List<int>();
        }

        internal int GetControlID(int hint, FocusType focus)
        {
            return GetControlID(hint, focus, GUIUtility.s_NoRect);
        }

        // The next control's ID; -1 once the event is used (the list does
        // not advance then). A key-down pass records the focusable controls
        // for the tab search.
        internal int GetControlID(int hint, FocusType focus, Rect position)
        {
            Event evt = Event.current;
            EventType type = evt.type;
            if (type == EventType.Used)
                return -1;
            int id = CalculateNextFromHintList(m_Ptr, hint);
            if (s_PendingKey != null)
            {
                s_NamedFocus[s_PendingKey] = new GUIStateSnapshot(id);
                s_PendingKey = null;
            }
            if (type == EventType.Layout)
                return id;
            if (evt.rawType != EventType.KeyDown || !GUI.enabled)
                return id;
            if (GUIUtility.IsKeyboardFocusable(focus))
            {
                m_FocusableIDs.Add(id);
                switch (GUIUtility.s_TabState)
                {
                case 1:
                    if (GUIUtility.s_TabFirst == 0)
                        GUIUtility.s_TabFirst = id;
                    if (id == GUIUtility.keyboardControl)
                        GUIUtility.s_TabState = 2;
                    else
                        GUIUtility.s_TabPrevious = id;
                    break;
                case 2:
                    GUIUtility.s_TabNext = id;
                    GUIUtility.s_TabState = 3;
                    break;
                case 3:
                    GUIUtility.s_TabLast = id;
                    break;
                }
            }
            if (position != GUIUtility.s_NoRect)
            {
                if (id == GUIUtility.keyboardControl)
                    GUIUtility.s_KeyboardScrollView = GUI.InnermostScrollView();
                GUIUtility.s_ControlRects[id] = position;
            }
            return id;
        }

        // Starts a pass over the list: its cursor back to the first control,
        // and with clearFocusList its focusable controls forgotten.
        internal static void BeginGUI(IDList list, bool clearFocusList)
        {
            if (list == null)
                Debug.LogError("A GUI pass began without a control ID list");
            if (list.m_FocusableIDs == null)
                Debug.LogError("A control ID list has no list of focusable controls");
            ResetIdx(list.m_Ptr);
            if (clearFocusList && list.m_FocusableIDs != null)
                list.m_FocusableIDs.Clear();
        }

        internal void SkipToControlID(int id)
        {
            Internal_SkipToControlID(m_Ptr, id);
        }

        // The state object of the control, made anew when there is none or
        // it is not exactly of that type.
        internal static object GetControlState(Type type, int controlID)
        {
            object state = s_StateObjects[controlID];
            if (state == null || state.GetType() != type)
            {
                state = Activator.CreateInstance(type);
                s_StateObjects[controlID] = state;
            }
            return state;
        }

        // The state object of the control when it is one of that type (or a
        // type derived from it), else null.
        internal static object FindControlState(Type type, int controlID)
        {
            object state = s_StateObjects[controlID];
            return type.IsInstanceOfType(state) ? state : null;
        }

        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern void Internal_SkipToControlID(IntPtr list, int controlID);

        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern int CalculateNextFromHintList(IntPtr list, int hint);

        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern void ResetIdx(IntPtr list);
    }

    // Where keyboard focus was when a named control took its ID: the window,
    // the control and the behaviour. Restoring it focuses that control again.
    internal sealed class GUIStateSnapshot
    {
        internal int m_WindowID;
        internal int m_ControlID;
        internal int m_ScriptInstanceID;

        internal GUIStateSnapshot(int controlID)
        {
            m_WindowID = GUI.FocusRecordWindowID();
            m_ControlID = controlID;
            m_ScriptInstanceID = GUIUtility.s_OriginalID;
        }

        internal void Restore()
        {
            GUIUtility.keyboardControl = m_ControlID;
            GUI.FocusRecordWindow(m_WindowID);
            GUIUtility.SetKeyboardScriptInstanceID(m_ScriptInstanceID);
        }
    }
}
