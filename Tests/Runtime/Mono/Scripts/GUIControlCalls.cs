using System;
using System.Reflection;
using System.Text;
using QueltEngine;

namespace QueltTests
{
    // Draws one control in OnGUI and logs "Type:result" through GUILog;
    // the result is what the control returned, then the hot control's owner
    // ("hot" when it is this control, "-" when none) and GUI.changed.
    public class ControlPanel : MonoBehaviour
    {
        public string kind = "button";
        public Rect rect = new Rect(10, 10, 100, 40);
        public bool toggleValue;
        public float sliderValue = 20f;
        public float sliderSize;
        public float sliderLow;
        public float sliderHigh = 100f;
        public int thumbWidth = 10;
        public int selected;
        public int count = 3;
        public int xCount = 3;
        public string text = "hello";
        public int maxLength = -1;
        public Vector2 scroll;
        public Rect viewRect = new Rect(0, 0, 50, 20);
        public bool guiEnabled = true;
        public float alpha = 1f;
        public Rect target;

        static GUIStyle s_Slider;
        static GUIStyle s_Thumb;

        static GUIStyle SliderStyle(int padding)
        {
            if (s_Slider == null)
                s_Slider = new GUIStyle();
            s_Slider.padding.left = padding;
            s_Slider.padding.right = padding;
            return s_Slider;
        }

        static GUIStyle ThumbStyle(int width)
        {
            if (s_Thumb == null)
                s_Thumb = new GUIStyle();
            s_Thumb.fixedWidth = width;
            return s_Thumb;
        }

        // A horizontal scroll bar of plain styles: 10-pixel arrow buttons and
        // a thumb of no padding.
        static float Scrollbar(Rect position, float value, float size, float left, float right)
        {
            GUIStyle trough = new GUIStyle();
            GUIStyle thumb = new GUIStyle();
            GUIStyle first = new GUIStyle();
            GUIStyle second = new GUIStyle();
            first.fixedWidth = 10;
            second.fixedWidth = 10;
            MethodInfo scroller = typeof(GUI).GetMethod("Scroller", BindingFlags.NonPublic | BindingFlags.Static);
            return (float)scroller.Invoke(null, new object[] { position, value, size, left, right, trough, thumb,
                                                                first, second, true });
        }

        void OnGUI()
        {
            Event evt = Event.current;
            EventType stored = evt.rawType;
            GUI.enabled = guiEnabled;
            GUI.color = new Color(1, 1, 1, alpha);
            string result;
            switch (kind)
            {
            case "button":
                result = GUI.Button(rect, "Go").ToString();
                break;
            case "repeat":
                result = GUI.RepeatButton(rect, "Hold").ToString();
                break;
            case "toggle":
                toggleValue = GUI.Toggle(rect, toggleValue, "On");
                result = toggleValue.ToString();
                break;
            case "slider":
                sliderValue = GUI.HorizontalSlider(rect, sliderValue, sliderLow, sliderHigh, SliderStyle(5),
                                                   ThumbStyle(thumbWidth));
                result = sliderValue.ToString("R");
                break;
            case "scrollbar":
                sliderValue = Scrollbar(rect, sliderValue, sliderSize, sliderLow, sliderHigh);
                result = sliderValue.ToString("R");
                break;
            case "toolbarstyles":
            {
                // The default skin has no suffixed button styles.
                object[] arguments = { GUI.skin.button, null, null, null, "left", "mid", "right" };
                typeof(GUI).GetMethod("FindStyles", BindingFlags.NonPublic | BindingFlags.Static)
                    .Invoke(null, arguments);
                result = (arguments[1] == arguments[0]) + "/" + (arguments[2] == arguments[0]) + "/" +
                         (arguments[3] == arguments[0]);
                break;
            }
            case "scrollto":
            {
                scroll = GUI.BeginScrollView(rect, scroll, viewRect);
                if (stored == EventType.MouseDown)
                    GUI.ScrollTo(target);
                GUI.EndScrollView();
                result = scroll.x + "," + scroll.y;
                break;
            }
            case "toolbar":
            {
                string[] names = new string[count];
                for (int i = 0; i < count; ++i)
                    names[i] = "b" + i;
                selected = GUI.Toolbar(rect, selected, names);
                result = selected.ToString();
                break;
            }
            case "grid":
            {
                string[] names = new string[count];
                for (int i = 0; i < count; ++i)
                    names[i] = "c" + i;
                selected = GUI.SelectionGrid(rect, selected, names, xCount);
                result = selected.ToString();
                break;
            }
            case "scrollview":
            {
                scroll = GUI.BeginScrollView(rect, scroll, viewRect);
                int next = GUIUtility.GetControlID(FocusType.Passive);
                GUI.EndScrollView();
                result = scroll.x + "," + scroll.y + "|" + next;
                break;
            }
            case "textfield":
                text = GUI.TextField(rect, text, maxLength);
                result = text;
                break;
            case "password":
                text = GUI.PasswordField(rect, text, '*', maxLength);
                result = text;
                break;
            default:
                result = "?";
                break;
            }
            int hot = GUIUtility.captureControl;
            GUILog.Add(stored + ":" + result + "," + (hot == 0 ? "-" : "hot") + "," + GUI.changed);
        }
    }

    // Steps the GUI's clock of the repeating scroll buttons.
    public static class GUIClock
    {
        static DateTime s_Now = new DateTime(2020, 1, 1);

        public static void Install()
        {
            FieldInfo clock = typeof(GUI).GetField("s_Clock", BindingFlags.NonPublic | BindingFlags.Static);
            clock.SetValue(null, (Func<DateTime>)(() => s_Now));
        }

        public static void Restore()
        {
            FieldInfo clock = typeof(GUI).GetField("s_Clock", BindingFlags.NonPublic | BindingFlags.Static);
            clock.SetValue(null, (Func<DateTime>)(() => DateTime.Now));
        }

        public static void Advance(int milliseconds)
        {
            s_Now = s_Now.AddMilliseconds(milliseconds);
        }
    }

    public static class GUIControlCalls
    {
        static MethodInfo EngineMethod(Type type, string name)
        {
            return type.GetMethod(name, BindingFlags.NonPublic | BindingFlags.Static);
        }

        static string Describe(Rect r)
        {
            return r.x + " " + r.y + " " + r.width + " " + r.height;
        }

        // The screen and source rectangles DrawTexture gives an image of
        // aspect 2 (200 x 100) in a 100 x 100 rectangle at (10, 20), or "none".
        public static string TextureQuad(int mode)
        {
            object[] arguments = { new Rect(10, 20, 100, 100), null, (TextureScaleMode)mode, true, 2f, null };
            bool drawn = (bool)EngineMethod(typeof(GUI), "TextureDrawArgumentsFor").Invoke(null, arguments);
            if (!drawn)
                return "none";
            object quad = arguments[5];
            Type type = quad.GetType();
            Rect screen = (Rect)type.GetField("screenRect").GetValue(quad);
            Rect source = (Rect)type.GetField("sourceRect").GetValue(quad);
            return Describe(screen) + " / " + Describe(source);
        }

        // Runs the editor operations named in `ops` (codes, or "insert:x",
        // "word", "paragraph") on a text with the cursor and the anchor; the
        // text, cursor and anchor afterwards and each operation's result.
        public static string Edit(string text, int cursor, int anchor, string ops, bool password)
        {
            TextFieldEditor editor = new TextFieldEditor();
            editor.content.text = text;
            editor.pos = cursor;
            editor.selectPos = anchor;
            editor.isPasswordField = password;
            StringBuilder results = new StringBuilder();
            foreach (string op in ops.Split(' '))
            {
                string result;
                if (op.StartsWith("insert:"))
                {
                    editor.ReplaceSelectionWith(op.Substring(7));
                    result = "-";
                }
                else if (op == "word")
                {
                    editor.SelectWordAtCursor();
                    result = "-";
                }
                else if (op == "paragraph")
                {
                    editor.SelectParagraphAtCursor();
                    result = "-";
                }
                else if (op == "copybuffer")
                {
                    result = GUIUtility.systemCopyBuffer;
                }
                else
                    result = editor.ApplyEditOperation(int.Parse(op)).ToString();
                results.Append(results.Length > 0 ? " " : "").Append(result);
            }
            return editor.content.text + "|" + editor.pos + "|" + editor.selectPos + "|" + results;
        }

        // A key through the bindings: whether it was bound, then the editor
        // as Edit shows it.
        public static string Key(string text, int cursor, int anchor, string key)
        {
            TextFieldEditor editor = new TextFieldEditor();
            editor.content.text = text;
            editor.pos = cursor;
            editor.selectPos = anchor;
            bool bound = editor.HandleKey(Event.ParseKeyString(key));
            return bound + "|" + editor.content.text + "|" + editor.pos + "|" + editor.selectPos;
        }

        // The scroll offset DrawWithScroll leaves for a text with the cursor
        // at its end, in a 40-pixel field whose style has the given left and
        // right padding (8-pixel glyphs of the default font).
        public static string ScrollFor(string text, int padding)
        {
            TextFieldEditor editor = new TextFieldEditor();
            GUIStyle style = new GUIStyle();
            style.padding.left = padding;
            style.padding.right = padding;
            editor.style = style;
            editor.position = new Rect(0, 0, 40, 20);
            editor.content.text = text;
            editor.pos = editor.selectPos = text.Length;
            Event.current = new Event();
            try
            {
                editor.DrawWithScroll(text);
                string first = editor.scrollOffset.x.ToString();
                editor.pos = editor.selectPos = 0;
                editor.DrawWithScroll(text);
                return first + " " + editor.scrollOffset.x;
            }
            finally
            {
                Event.current = null;
            }
        }

        // The mouse on a field of 8-pixel glyphs at (0, 0, 100, 20): the
        // operations ("place", "shiftplace", "words", "inside") at x, y = 5.
        public static string Mouse(string text, int cursor, int anchor, string op, float x)
        {
            TextFieldEditor editor = new TextFieldEditor();
            editor.style = new GUIStyle();
            editor.position = new Rect(0, 0, 100, 20);
            editor.content.text = text;
            editor.pos = cursor;
            editor.selectPos = anchor;
            Event.current = new Event();
            try
            {
                Vector2 point = new Vector2(x, 5);
                switch (op)
                {
                case "place":
                    editor.PlaceCursorAtPoint(point);
                    break;
                case "shiftplace":
                    Event.current.modifiers = EventModifiers.Shift;
                    editor.PlaceCursorAtPoint(point);
                    break;
                case "words":
                    editor.SetDragSnapping(true);
                    editor.ExtendSelectionToPoint(point);
                    break;
                case "inside":
                    return editor.IsPointInsideSelection(point).ToString();
                }
                return editor.pos + " " + editor.selectPos;
            }
            finally
            {
                Event.current = null;
            }
        }

        // No control holds the mouse or the keys.
        public static void ReleaseControls()
        {
            GUIUtility.captureControl = 0;
            typeof(GUIUtility).GetMethod("Internal_SetKeyboardControl", BindingFlags.NonPublic | BindingFlags.Static)
                .Invoke(null, new object[] { 0 });
        }

        public static void SetCopyBuffer(string text)
        {
            GUIUtility.systemCopyBuffer = text;
        }

        // Grid geometry of the toolbar styles: the cell rectangles of three
        // cells whose first, middle and last styles have the given right and
        // left margins.
        public static string GridCells(int count, int xCount, int firstRight, int middleLeft, int middleRight,
                                       int lastLeft)
        {
            GUIStyle style = new GUIStyle();
            GUIStyle first = new GUIStyle();
            GUIStyle middle = new GUIStyle();
            GUIStyle last = new GUIStyle();
            first.margin.right = firstRight;
            middle.margin.left = middleLeft;
            middle.margin.right = middleRight;
            last.margin.left = lastLeft;
            Rect[] cells = (Rect[])EngineMethod(typeof(GUI), "GridCellRects")
                               .Invoke(null, new object[] { new Rect(0, 0, 100, 60), count, xCount, 20f, 20f, style,
                                                            first, middle, last, false });
            StringBuilder text = new StringBuilder();
            foreach (Rect cell in cells)
                text.Append(text.Length > 0 ? "; " : "").Append(Describe(cell));
            return text.ToString();
        }

        public static int NearestCell(float x, float y)
        {
            Rect[] cells = { new Rect(0, 0, 10, 10), new Rect(20, 0, 10, 10), new Rect(40, 0, 10, 10) };
            return (int)EngineMethod(typeof(GUI), "GridCellUnderMouse")
                .Invoke(null, new object[] { cells, new Vector2(x, y), true });
        }
    }
}

namespace QueltTests
{
    // A small menu on a 96 x 64 screen: a title, a button, a picture, a
    // slider and a toggle, drawn with plain styles over the given textures.
    public class MenuPanel : MonoBehaviour
    {
        static GUIStyle s_Title, s_Button, s_Trough, s_Thumb, s_Toggle;
        static Texture2D s_Picture;
        public static float s_Volume = 30f;
        public static bool s_Sound;
        public static int s_Pressed;

        public static void UseTextures(Texture2D dark, Texture2D light, Texture2D picture, Font font)
        {
            s_Title = new GUIStyle();
            s_Title.font = font;
            s_Title.normal.textColor = Color.white;
            s_Button = new GUIStyle();
            s_Button.font = font;
            s_Button.alignment = TextAnchor.MiddleCenter;
            s_Button.normal.background = dark;
            s_Button.normal.textColor = Color.white;
            s_Button.active.background = light;
            s_Button.active.textColor = Color.black;
            s_Button.hover.background = dark;
            s_Button.hover.textColor = Color.white;
            s_Trough = new GUIStyle();
            s_Trough.normal.background = dark;
            s_Trough.padding.left = 2;
            s_Trough.padding.right = 2;
            s_Thumb = new GUIStyle();
            s_Thumb.normal.background = light;
            s_Thumb.fixedWidth = 8;
            s_Toggle = new GUIStyle();
            s_Toggle.font = font;
            s_Toggle.normal.background = dark;
            s_Toggle.normal.textColor = Color.white;
            s_Toggle.onNormal.background = light;
            s_Toggle.onNormal.textColor = Color.black;
            s_Toggle.alignment = TextAnchor.MiddleCenter;
            s_Picture = picture;
            s_Volume = 30f;
            s_Sound = false;
            s_Pressed = 0;
        }

        void OnGUI()
        {
            if (s_Button == null)
                return;
            GUI.Label(new Rect(4, 2, 50, 12), "MENU", s_Title);
            if (GUI.Button(new Rect(4, 16, 40, 14), "GO", s_Button))
                ++s_Pressed;
            GUI.DrawTexture(new Rect(56, 4, 36, 24), s_Picture, TextureScaleMode.FitInside);
            s_Volume = GUI.HorizontalSlider(new Rect(4, 34, 88, 8), s_Volume, 0f, 100f, s_Trough, s_Thumb);
            s_Sound = GUI.Toggle(new Rect(4, 46, 40, 14), s_Sound, "ON", s_Toggle);
        }

        public static string State()
        {
            return s_Pressed + " " + s_Volume + " " + s_Sound;
        }
    }
}
