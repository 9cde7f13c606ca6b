using System;
using System.Reflection;
using System.Text;
using QueltEngine;

namespace QueltTests
{
    // What the GUI behaviours saw, as "label/Type" entries joined with ' '.
    public static class GUILog
    {
        static StringBuilder s_Log = new StringBuilder();

        public static void Add(string entry)
        {
            if (s_Log.Length > 0)
                s_Log.Append(' ');
            s_Log.Append(entry);
        }

        public static string Take()
        {
            string text = s_Log.ToString();
            s_Log.Length = 0;
            return text;
        }

        static MethodInfo EngineMethod(Type type, string name)
        {
            return type.GetMethod(name, BindingFlags.NonPublic | BindingFlags.Static);
        }

        // Stand-ins the tests put in the engine's method cache: the windows
        // pass, and the end of a pass that draws the windows.
        public static void BeginWindows(Event evt, int skinMode, IDList idList, int owner)
        {
            Add("windows/" + evt.rawType);
        }

        public static void EndGUI(bool endLayout, bool doWindows, IDList idList)
        {
            if (doWindows && Event.current.rawType == EventType.Repaint)
                Add("windows/drawn");
            EngineMethod(typeof(GUIUtility), "EndGUI").Invoke(null, new object[] { endLayout, doWindows, idList });
        }

        public static void EndTabControlSearch(int direction)
        {
            Add("tab/" + direction);
        }
    }

    // Logs every OnGUI call with its label and the event's type, sets its
    // depth, and uses the events of one type (useType) when asked.
    public class GUIRecorder : MonoBehaviour
    {
        public string label = "";
        public int depth = 1;
        public int useType = -1;
        public bool leave;
        public bool throwExit;
        public bool throwOther;

        void OnGUI()
        {
            GUI.depth = depth;
            Event evt = Event.current;
            GUILog.Add(label + "/" + evt.rawType);
            if (leave)
                TestHooks.SetEnabled(this, false);
            if ((int)evt.rawType == useType)
                evt.Use();
            if (throwExit)
                GUIUtility.ExitGUI();
            if (throwOther)
                throw new InvalidOperationException("not a GUI exit");
        }
    }


    // Disabled by its own OnEnable: it must not draw.
    public class GUIDisabledByOnEnable : MonoBehaviour
    {
        void OnEnable() { TestHooks.SetEnabled(this, false); }
        void OnGUI() { GUILog.Add("disabled/" + Event.current.rawType); }
    }

    // Reads the state a GUI pass sees, for the internal-call tests.
    public static class GUICalls
    {
        static object Call(Type type, string name, params object[] args)
        {
            MethodInfo method =
                type.GetMethod(name, BindingFlags.NonPublic | BindingFlags.Public | BindingFlags.Static);
            return method.Invoke(null, args);
        }

        // The GUIUtility and GUI calls over the dispatcher's state, joined with ' '.
        public static string DispatcherState()
        {
            Type u = typeof(GUIUtility);
            StringBuilder s = new StringBuilder();
            string savedCopy = GUIUtility.systemCopyBuffer;
            GUI.depth = 7;
            s.Append(GUI.depth).Append(' ');
            Call(u, "SetMouseUsed", true);
            s.Append(Call(u, "GetMouseUsed")).Append(' ');
            Call(u, "SetKeyboardDirection", -1);
            s.Append(Call(u, "GetKeyboardDirection")).Append(' ');
            Call(u, "SetKeyboardScriptInstanceID", 42);
            s.Append(Call(u, "CurrentScriptHasKeyboardFocus")).Append(' ');
            GUIUtility.systemCopyBuffer = "copied";
            s.Append(GUIUtility.systemCopyBuffer).Append(' ');
            GUIUtility.textFieldInput = true;
            s.Append(GUIUtility.textFieldInput).Append(' ');
            GUIUtility.textFieldCursorPos = new Vector2(3, 4);
            s.Append(GUIUtility.textFieldCursorPos.x + "," + GUIUtility.textFieldCursorPos.y).Append(' ');
            s.Append(Call(typeof(GUISettings), "Internal_GetCursorFlashSpeed")).Append(' ');
            s.Append(Call(u, "Internal_LoadSkin", 3, typeof(ScriptableObject)) == null).Append(' ');
            s.Append(Call(u, "Internal_LoadSkin", -1, typeof(ScriptableObject)) == null).Append(' ');
            s.Append(Call(u, "GetInGameWindowsIDList") != null);
            GUIUtility.systemCopyBuffer = savedCopy;
            return s.ToString();
        }

        // A clip pass on a mouse event at (60, 70): a push with scroll
        // offset (0, -30), the mouse, the enabled flag, a pop and the end.
        public static string ClipPass()
        {
            Event evt = new Event();
            evt.type = EventType.MouseDown;
            typeof(Event).GetField("m_MousePosition", BindingFlags.NonPublic | BindingFlags.Instance)
                .SetValue(evt, new Vector2(60, 70));
            Call(typeof(GUIClip), "Begin", evt, EventType.MouseDown);
            GUIClip.Push(evt, EventType.MouseDown, new Rect(50, 50, 100, 100), new Vector2(0, -30), Vector2.zero, false);
            string text = evt.mousePosition + " " + GUIClip.enabled + " " + GUIClip.Unclip(new Vector2(10, 50)) + " " +
                          GUIClip.Clip(new Vector2(60, 70)) + " " + GUIClip.Unclip(new Rect(1, 2, 3, 4)) + " " +
                          GUIClip.GetAbsoluteMousePosition();
            GUIClip.Pop(evt, EventType.MouseDown);
            text += " " + evt.mousePosition;
            Call(typeof(GUIClip), "End", EventType.MouseDown);
            return text;
        }

        // A clip call with a null event raises NullReferenceException.
        public static string NullEvent()
        {
            try
            {
                GUIClip.Pop(null, EventType.MouseDown);
                return "no exception";
            }
            catch (NullReferenceException)
            {
                return "NullReferenceException";
            }
        }
    }
}
