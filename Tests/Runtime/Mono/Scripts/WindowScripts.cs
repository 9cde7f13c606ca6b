using System;
using System.Collections;
using System.Globalization;
using System.Reflection;
using System.Text;
using QueltEngine;

namespace QueltTests
{
    // Declares two in-game windows from OnGUI, keeping the rectangles they
    // answer; their functions log "first/Type" and "second/Type" to GUILog.
    public class WindowHost : MonoBehaviour
    {
        public static Rect s_First;
        public static Rect s_Second;
        public static bool s_DeclareSecond;
        // The first window can be dragged by a press anywhere in it.
        public static bool s_DragFirst;
        // A window to send to the back at the next pass; 0 for none.
        public static int s_SendToBack;
        // The frame style of both windows; GUIStyle.none when null.
        public static GUIStyle s_Style;
        // The first window's function throws on a mouse down.
        public static bool s_ThrowInFirst;
        // OnGUI drags outside a window and brings an unknown window forward.
        public static bool s_Misuse;
        // OnGUI focuses the control named in the second window.
        public static bool s_FocusNamed;

        public static void Reset()
        {
            s_First = new Rect(10, 10, 40, 30);
            s_Second = new Rect(30, 20, 40, 30);
            s_DeclareSecond = true;
            s_DragFirst = false;
            s_SendToBack = 0;
            s_Style = null;
            s_ThrowInFirst = false;
            s_Misuse = false;
            s_FocusNamed = false;
        }

        void OnGUI()
        {
            GUIStyle style = s_Style != null ? s_Style : GUIStyle.none;
            s_First = GUI.Window(1, s_First, First, "A", style);
            if (s_DeclareSecond)
                s_Second = GUI.Window(2, s_Second, Second, "B", style);
            if (s_FocusNamed)
            {
                GUI.FocusNamedControl("inSecond");
                s_FocusNamed = false;
            }
            if (s_Misuse)
            {
                GUI.DragWindow();
                GUI.BringWindowToFront(99);
            }
            if (s_SendToBack != 0)
            {
                GUI.BringWindowToBack(s_SendToBack);
                s_SendToBack = 0;
            }
        }

        static void First(int id)
        {
            GUILog.Add("first/" + Event.current.rawType);
            if (s_DragFirst)
                GUI.DragWindow();
            if (s_ThrowInFirst && Event.current.rawType == EventType.MouseDown)
                throw new InvalidOperationException("thrown by the first window");
        }

        static void Second(int id)
        {
            GUILog.Add("second/" + Event.current.rawType);
            GUI.NameNextControl("inSecond");
            GUIUtility.GetControlID(FocusType.Keyboard);
        }
    }

    // The engine's in-game window state, read and put back by the tests.
    public static class WindowState
    {
        const BindingFlags kAll = BindingFlags.Public | BindingFlags.NonPublic | BindingFlags.Static |
                                  BindingFlags.Instance;

        static FieldInfo GUIField(string name)
        {
            return typeof(GUI).GetField(name, kAll);
        }

        // "id:depth" of the in-game windows by ID, then the focused window.
        public static string Depths()
        {
            object list = GUIField("s_GameWindows").GetValue(null);
            if (list == null)
                return "none";
            IDictionary windows = (IDictionary)list.GetType().GetField("windows", kAll).GetValue(list);
            int[] ids = new int[windows.Count];
            windows.Keys.CopyTo(ids, 0);
            Array.Sort(ids);
            StringBuilder text = new StringBuilder();
            foreach (int id in ids)
            {
                object window = windows[id];
                text.Append(id).Append(':').Append(window.GetType().GetField("depth", kAll).GetValue(window)).Append(' ');
            }
            return text.Append("focus ").Append(GUIField("s_FocusedWindow").GetValue(null)).ToString();
        }

        // Whether keyboard focus shows and which window's function runs
        // (-1 for none).
        public static string WindowPassState()
        {
            object shows = typeof(GUIStyle).GetField("showKeyboardFocus", kAll).GetValue(null);
            object current = GUIField("s_CurrentWindow").GetValue(null);
            return "focus shown " + shows + " current " + (current == null ? "none" : "some");
        }

        public static string FirstRect()
        {
            return string.Format(CultureInfo.InvariantCulture, "({0},{1},{2},{3})", WindowHost.s_First.x,
                                 WindowHost.s_First.y, WindowHost.s_First.width, WindowHost.s_First.height);
        }

        // No windows (a new current list too), none focused, no control
        // holding the mouse.
        public static void Reset()
        {
            GUIField("s_GameWindows").SetValue(null, null);
            FieldInfo current = GUIField("s_CurrentWindowList");
            current.SetValue(null, Activator.CreateInstance(current.FieldType, true));
            GUIField("s_FocusedWindow").SetValue(null, -1);
            GUIField("s_WindowOrderChanged").SetValue(null, false);
            GUIUtility.captureControl = 0;
            WindowHost.Reset();
        }

        // A frame style: backgrounds for the window and the focused window,
        // the font, the title centred at the top.
        public static void UseStyle(Texture2D normal, Texture2D focused, Font font)
        {
            GUIStyle style = new GUIStyle();
            style.normal.background = normal;
            style.normal.textColor = Color.white;
            style.onNormal.background = focused;
            style.onNormal.textColor = Color.white;
            style.font = font;
            style.alignment = TextAnchor.UpperCenter;
            style.padding.top = 2;
            WindowHost.s_Style = style;
        }
    }

    // A window the player's touches drag: logs where it moves to and the
    // first repaint of its contents.
    public class DraggedWindow : MonoBehaviour
    {
        Rect m_Rect = new Rect(20, 20, 120, 80);
        bool m_Drawn;

        void OnGUI()
        {
            Rect moved = GUI.Window(5, m_Rect, Contents, "Drag me");
            if (moved.x != m_Rect.x || moved.y != m_Rect.y)
                Debug.Log(string.Format(CultureInfo.InvariantCulture, "window moved to {0} {1}", moved.x, moved.y));
            m_Rect = moved;
        }

        void Contents(int id)
        {
            if (!m_Drawn && Event.current.type == EventType.Repaint)
            {
                m_Drawn = true;
                Debug.Log("window contents drawn");
            }
            GUI.DragWindow();
        }
    }
}
