using System;
using System.Collections;
using System.Reflection;
using System.Text;
using QueltEngine;

namespace QueltTests
{
    // Takes control IDs in OnGUI and logs them as "Type:id,id,..." (through
    // GUILog). Optionally names the second control, uses the event after
    // the first one, or leaves with a wrapped GUI exit.
    public class GUIControlTaker : MonoBehaviour
    {
        public int count = 3;
        public int focus = (int)FocusType.Keyboard;
        public bool useAfterFirst;
        public string nameSecond;
        public bool throwWrappedExit;

        void OnGUI()
        {
            Event evt = Event.current;
            EventType stored = evt.rawType;
            StringBuilder ids = new StringBuilder();
            for (int i = 0; i < count; ++i)
            {
                if (i == 1 && !String.IsNullOrEmpty(nameSecond))
                    GUIUtility.NameNextControl(nameSecond);
                int id = GUIUtility.GetControlID(7, (FocusType)focus, new Rect(i * 10, 0, 10, 10));
                ids.Append(i > 0 ? "," : "").Append(id);
                if (i == 0 && useAfterFirst && stored != EventType.Layout)
                    evt.Use();
            }
            if (useAfterFirst && stored != EventType.Layout)
            {
                // The list did not advance: the next ID is the second control's.
                evt.type = stored;
                ids.Append("|").Append(GUIUtility.GetControlID(7, (FocusType)focus));
                evt.Use();
            }
            GUILog.Add(stored + ":" + ids);
            if (throwWrappedExit)
            {
                try
                {
                    GUIUtility.ExitGUI();
                }
                catch (Exception e)
                {
                    throw new TargetInvocationException("wrapped", e);
                }
            }
        }
    }

    // Hears keyboard focus come and go.
    public class FocusListener : IKeyboardControlListener
    {
        public static StringBuilder s_Log = new StringBuilder();
        public int number;

        public void OnLostKeyboardControl()
        {
            s_Log.Append("lost" + number + " ");
        }

        public void OnGainedKeyboardControl()
        {
            s_Log.Append("gained" + number + " ");
        }
    }

    public class BaseState
    {
    }

    public class DerivedState : BaseState
    {
    }

    public static class GUIUtilityCalls
    {
        static FieldInfo Field(Type type, string name)
        {
            return type.GetField(name, BindingFlags.NonPublic | BindingFlags.Public | BindingFlags.Static);
        }

        static object Call(Type type, string name, params object[] args)
        {
            MethodInfo method =
                type.GetMethod(name, BindingFlags.NonPublic | BindingFlags.Public | BindingFlags.Static);
            return method.Invoke(null, args);
        }

        static void ForgetStates(params int[] ids)
        {
            Hashtable states = (Hashtable)Field(typeof(IDList), "s_StateObjects").GetValue(null);
            foreach (int id in ids)
                states.Remove(id);
        }

        // State objects by exact and by base type, joined with ' '.
        public static string ControlStates()
        {
            const int id = -9001;
            object derived = GUIUtility.GetControlState(typeof(DerivedState), id);
            string s = (GUIUtility.GetControlState(typeof(DerivedState), id) == derived) + " " +
                       (GUIUtility.FindControlState(typeof(BaseState), id) == derived) + " " +
                       (GUIUtility.FindControlState(typeof(FocusListener), id) == null) + " ";
            object replaced = GUIUtility.GetControlState(typeof(BaseState), id);
            s += (replaced.GetType() == typeof(BaseState)) + " " +
                 (GUIUtility.FindControlState(typeof(DerivedState), id) == null) + " " +
                 (GUIUtility.FindControlState(typeof(BaseState), -9002) == null);
            ForgetStates(id);
            return s;
        }

        // Keyboard control moves from a control with a listener to another:
        // what the listeners heard.
        public static string FocusNotifications()
        {
            int saved = (int)Call(typeof(GUIUtility), "Internal_GetKeyboardControl");
            FocusListener.s_Log.Length = 0;
            ((FocusListener)GUIUtility.GetControlState(typeof(FocusListener), -9011)).number = 1;
            ((FocusListener)GUIUtility.GetControlState(typeof(FocusListener), -9012)).number = 2;
            Call(typeof(GUIUtility), "Internal_SetKeyboardControl", -9011);
            GUIUtility.keyboardControl = -9012;
            GUIUtility.keyboardControl = -9013;
            string log = FocusListener.s_Log.ToString().Trim();
            ForgetStates(-9011, -9012);
            Call(typeof(GUIUtility), "Internal_SetKeyboardControl", saved);
            return log;
        }

        // EndGUIFromException of null, another exception, the GUI exit and
        // an exception wrapping it.
        public static string EndGUIFromException()
        {
            Exception[] exceptions = { null, new InvalidOperationException("x"), new GUIPassExitException(),
                                       new ArgumentException("wrapped", new GUIPassExitException()),
                                       new ArgumentException("deep", new ArgumentException("x", new GUIPassExitException())) };
            StringBuilder s = new StringBuilder();
            foreach (Exception e in exceptions)
                s.Append(s.Length > 0 ? " " : "").Append(Call(typeof(GUIUtility), "EndGUIFromException", e));
            return s.ToString();
        }

        // GUI calls outside a pass raise ArgumentException.
        public static string OutsideAPass()
        {
            try
            {
                GUISkin skin = GUI.skin;
                return "no exception " + (skin == null);
            }
            catch (ArgumentException)
            {
                return "ArgumentException";
            }
        }

        // The default skin without a built-in one: "slots filled, label found".
        public static string DefaultSkin()
        {
            GUISkin skin = (GUISkin)Call(typeof(GUIUtility), "GetDefaultSkin");
            return (skin.button != null && skin.scrollView != null && skin.window != null) + " " +
                   (skin.FindStyle("label") == skin.label);
        }

        // The focused control's name with the keyboard control at id.
        public static string FocusedName(int id)
        {
            Call(typeof(GUIUtility), "Internal_SetKeyboardControl", id);
            return GUIUtility.FocusedControlName();
        }

        public static int FocusNamed(string name)
        {
            GUIUtility.FocusNamedControl(name);
            return (int)Call(typeof(GUIUtility), "Internal_GetKeyboardControl");
        }

        public static void ForgetNames()
        {
            ((Hashtable)Field(typeof(IDList), "s_NamedFocus").GetValue(null)).Clear();
        }

        // The tab search's state and IDs: "state first previous next last".
        public static string TabSearch()
        {
            return Field(typeof(GUIUtility), "s_TabState").GetValue(null) + " " +
                   Field(typeof(GUIUtility), "s_TabFirst").GetValue(null) + " " +
                   Field(typeof(GUIUtility), "s_TabPrevious").GetValue(null) + " " +
                   Field(typeof(GUIUtility), "s_TabNext").GetValue(null) + " " +
                   Field(typeof(GUIUtility), "s_TabLast").GetValue(null);
        }

        public static void ResetTabSearch()
        {
            Field(typeof(GUIUtility), "s_TabState").SetValue(null, 0);
        }

        // Colours, enabled flag and tooltips of GUI: each change as the
        // engine sees it, joined with ' '.
        public static string GUIState()
        {
            StringBuilder s = new StringBuilder();
            GUI.color = new Color(0.5f, 0f, 0f, 1f);
            GUI.backgroundColor = new Color(0f, 0.5f, 0f, 1f);
            GUI.contentColor = new Color(0f, 0f, 0.5f, 1f);
            GUI.enabled = false;
            GUI.tooltip = "set";
            s.Append(GUI.tooltip);
            Field(typeof(GUI), "s_HoverTooltip").SetValue(null, "");
            Field(typeof(GUI), "s_Tooltip").SetValue(null, "own");
            Field(typeof(GUI), "s_MouseTooltip").SetValue(null, "mouse");
            s.Append(" ").Append(GUI.tooltip);
            Field(typeof(GUI), "s_Tooltip").SetValue(null, "");
            s.Append(" ").Append(GUI.tooltip);
            Field(typeof(GUI), "s_HoverTooltip").SetValue(null, "hover");
            s.Append(" ").Append(GUI.tooltip);
            s.Append(" ").Append(GUI.usePageScrollbars);
            return s.ToString();
        }

        // ResetGUIState: "enabled tooltip"; the colours are read natively.
        public static string ResetGUIState()
        {
            Call(typeof(GUI), "ResetGUIState");
            Field(typeof(GUI), "s_MouseTooltip").SetValue(null, "");
            return GUI.enabled + " '" + GUI.tooltip + "'";
        }

        // The eight control-kind hints differ: their count without repeats.
        public static int DistinctHints()
        {
            Hashtable seen = new Hashtable();
            foreach (string name in new string[] { "s_BoxHash", "s_ButtonHash", "s_RepeatButtonHash", "s_ToggleHash",
                                                   "s_ButtonGridHash", "s_SliderHash", "s_BeginGroupHash",
                                                   "s_ScrollviewHash" })
                seen[Field(typeof(GUI), name).GetValue(null)] = true;
            return seen.Count;
        }
    }
}
