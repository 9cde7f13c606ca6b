using System;
using System.Collections;
using System.Reflection;
using System.Text;
using QueltEngine;

namespace QueltTests
{
    // Styles, states, settings and skins as scripts use them.
    public static class GUIStyleCalls
    {
        static object Call(Type type, object target, string name, params object[] args)
        {
            MethodInfo method = type.GetMethod(name, BindingFlags.NonPublic | BindingFlags.Public |
                                                         BindingFlags.Static | BindingFlags.Instance);
            try
            {
                return method.Invoke(target, args);
            }
            catch (TargetInvocationException e)
            {
                throw e.InnerException;
            }
        }

        public static GUIStyle NewStyle()
        {
            return new GUIStyle();
        }

        // "stretchWidth stretchHeight clipping wordWrap 'name'".
        public static string Defaults(GUIStyle style)
        {
            return style.stretchWidth + " " + style.stretchHeight + " " + style.clipping + " " + style.wordWrap +
                   " '" + style.name + "'";
        }

        static GUIStyleState State(GUIStyle style, int index)
        {
            GUIStyleState[] states = { style.normal,   style.hover,   style.active,   style.focused,
                                       style.onNormal, style.onHover, style.onActive, style.onFocused };
            return states[index];
        }

        // One change to the style by name: "name", "font", "padding",
        // "state<N>" (the text colour of state N), "lone" (a state of no
        // style).
        public static void Change(GUIStyle style, string what, Font font)
        {
            if (what == "name")
                style.name = "renamed";
            else if (what == "font")
                style.font = font;
            else if (what == "padding")
                style.padding.left = 3;
            else if (what == "lone")
                new GUIStyleState().textColor = Color.red;
            else if (what == "calcsize")
                style.CalcSize(new GUIContentRecord("A"));
            else if (what == "pixelposition")
                style.GetCursorPixelPosition(new Rect(0, 0, 50, 20), new GUIContentRecord("A"), 0);
            else if (what == "stringindex")
                style.GetCursorStringIndex(new Rect(0, 0, 50, 20), new GUIContentRecord("A"), Vector2.zero);
            else if (what == "cursor")
            {
                // Outside a repaint the cursor is not drawn.
                Event saved = Event.current;
                Event.current = new Event();
                Event.current.type = EventType.MouseDown;
                style.DrawCursor(new Rect(0, 0, 50, 20), new GUIContentRecord("A"), 1, 0);
                Event.current = saved;
            }
            else if (what.StartsWith("state"))
                State(style, int.Parse(what.Substring(5))).textColor = new Color(0.25f, 0.5f, 0.75f, 1f);
        }

        // Hashes, temporaries and arrays of content records, joined with ' '.
        public static string Contents()
        {
            Texture none = null;
            GUIContentRecord a = new GUIContentRecord("same");
            GUIContentRecord b = new GUIContentRecord("same", none, "a tooltip");
            MethodInfo temporary = typeof(GUIContentRecord).GetMethod(
                "Temporary", BindingFlags.NonPublic | BindingFlags.Static, null, new Type[] { typeof(string) }, null);
            GUIContentRecord first = (GUIContentRecord)temporary.Invoke(null, new object[] { "one" });
            first.tooltip = "kept";
            GUIContentRecord second = (GUIContentRecord)temporary.Invoke(null, new object[] { "two" });
            MethodInfo fromArray = typeof(GUIContentRecord).GetMethod(
                "FromArray", BindingFlags.NonPublic | BindingFlags.Static, null, new Type[] { typeof(string[]) }, null);
            GUIContentRecord[] empty = (GUIContentRecord[])fromArray.Invoke(null, new object[] { new string[0] });
            GUIContentRecord[] three =
                (GUIContentRecord[])fromArray.Invoke(null, new object[] { new string[] { "x", "y", "z" } });
            string s = (a.GetHashCode() == b.GetHashCode()) + " " + (a.GetHashCode() == unchecked("same".GetHashCode() * 37)) +
                       " " + new GUIContentRecord("").GetHashCode() + " " + new GUIContentRecord((string)null).GetHashCode() +
                       " " + ReferenceEquals(first, second) + " " + second.text + " " + second.tooltip + " " +
                       empty.Length + " " + three.Length + " " + (!ReferenceEquals(three[0], three[1])) + " " +
                       three[2].text + " '" + three[1].tooltip + "'";
            second.tooltip = "";
            return s;
        }

        // Every value the native record takes, each different.
        public static void Fill(GUIStyle style, Font font, Texture2D image)
        {
            for (int i = 0; i < 8; ++i)
            {
                State(style, i).textColor = new Color(i / 8f, 0f, 1f, 1f);
                if (i % 2 == 1)
                    State(style, i).background = image;
            }
            style.border.left = 1;
            style.border.bottom = 2;
            style.padding.right = 3;
            style.margin.top = 4;
            style.overflow.left = 5;
            style.font = font;
            style.imagePosition = ImagePosition.TextOnly;
            style.alignment = TextAnchor.MiddleRight;
            style.wordWrap = true;
            style.clipping = TextClipping.Overflow;
            style.contentOffset = new Vector2(6, 7);
            style.clipOffset = new Vector2(8, 9);
            style.fixedWidth = 10;
            style.fixedHeight = 11;
            style.fontSize = 12;
            style.fontStyle = FontStyle.Italic;
            style.stretchWidth = false;
            style.stretchHeight = true;
        }

        public static float LineHeight(GUIStyle style, Font font)
        {
            style.font = font;
            return style.lineHeight;
        }

        // Each call on a style whose native record is gone, joined with ' ':
        // the exception's name or "none".
        public static string WithoutRecord()
        {
            GUIStyle style = new GUIStyle();
            Call(typeof(GUIStyle), null, "Cleanup", style);
            GUIContentRecord content = new GUIContentRecord("A");
            Rect r = new Rect(0, 0, 10, 10);
            Action[] calls = {
                delegate { style.CalcSize(content); },
                delegate { float h = style.lineHeight; },
                delegate { style.alignment = TextAnchor.MiddleCenter; },
                delegate { style.Draw(r, content, false, false, false, false); },
                delegate { style.GetCursorPixelPosition(r, content, 0); },
                delegate { style.GetCursorStringIndex(r, content, Vector2.zero); },
                delegate { Call(typeof(GUIStyle), null, "Cleanup", style); },
            };
            StringBuilder s = new StringBuilder();
            foreach (Action call in calls)
            {
                string result = "none";
                try
                {
                    call();
                }
                catch (Exception e)
                {
                    result = e.GetType().Name;
                }
                s.Append(s.Length > 0 ? " " : "").Append(result);
            }
            return s.ToString();
        }

        // The text cursor's colour now, as "r,g,b,a", with the skin current
        // and its flash speed set.
        public static string CursorColorAt(GUISkin skin, float speed)
        {
            skin.settings.cursorFlashSpeed = speed;
            skin.settings.cursorColor = new Color(0.5f, 0.25f, 1f, 1f);
            FieldInfo current = typeof(GUISkin).GetField("current", BindingFlags.NonPublic | BindingFlags.Static);
            object saved = current.GetValue(null);
            current.SetValue(null, skin);
            Color c = (Color)Call(typeof(GUIStyle), null, "CursorColor");
            current.SetValue(null, saved);
            return c.r + "," + c.g + "," + c.b + "," + c.a;
        }

        public static string FlashSpeeds()
        {
            GUISettings settings = new GUISettings();
            StringBuilder s = new StringBuilder();
            foreach (float speed in new float[] { -1f, 0f, 3f, float.NaN })
            {
                settings.cursorFlashSpeed = speed;
                s.Append(s.Length > 0 ? " " : "").Append(settings.cursorFlashSpeed);
            }
            return s.ToString();
        }

        // Adds custom styles by name to the skin.
        public static void AddCustomStyles(GUISkin skin, string[] names)
        {
            GUIStyle[] styles = new GUIStyle[names.Length + 1];
            for (int i = 0; i < names.Length; ++i)
            {
                styles[i] = new GUIStyle();
                styles[i].name = names[i];
                styles[i].fontSize = i + 1;
            }
            skin.customStyles = styles;
        }

        // What FindStyle answers for the name: "null", the slot's name, or
        // "custom<fontSize>" for a custom style.
        public static string Find(GUISkin skin, string name)
        {
            GUIStyle style = skin.FindStyle(name);
            if (style == null)
                return "null";
            if (style.fontSize > 0)
                return "custom" + style.fontSize;
            return style.name;
        }

        // GetStyle of a missing name: "red stretchHeight same-object".
        public static string Missing(GUISkin skin, string name)
        {
            GUIStyle first = skin.GetStyle(name);
            GUIStyle second = skin.GetStyle(name);
            return first.normal.textColor + " " + first.stretchHeight + " " + ReferenceEquals(first, second);
        }

        // The slot is replaced after the first look-up: the table keeps the
        // old style. "oldFound newFound".
        public static string CacheBuiltOnce(GUISkin skin)
        {
            GUIStyle old = skin.FindStyle("button");
            skin.button = new GUIStyle();
            return ReferenceEquals(skin.FindStyle("button"), old) + " " + ReferenceEquals(skin.button, old);
        }

        static int s_Changes;

        static void CountChange()
        {
            ++s_Changes;
        }

        // Makes the skin current with a change callback: "callbacks current".
        public static string ApplyAsCurrent(GUISkin skin, Font font)
        {
            skin.font = font;
            FieldInfo callback = typeof(GUISkin).GetField("m_SkinChanged", BindingFlags.NonPublic | BindingFlags.Static);
            FieldInfo current = typeof(GUISkin).GetField("current", BindingFlags.NonPublic | BindingFlags.Static);
            object savedCallback = callback.GetValue(null);
            object savedCurrent = current.GetValue(null);
            s_Changes = 0;
            callback.SetValue(null, Delegate.CreateDelegate(callback.FieldType, typeof(GUIStyleCalls), "CountChange"));
            Call(typeof(GUISkin), skin, "ApplyAsCurrent");
            string result = s_Changes + " " + ReferenceEquals(current.GetValue(null), skin);
            callback.SetValue(null, savedCallback);
            current.SetValue(null, savedCurrent);
            return result;
        }

        // A skin with a value in each kind of place: a slot's style, its
        // state and insets, a custom style and the settings.
        public static void FillSkin(GUISkin skin, Font font)
        {
            skin.font = font;
            skin.button = new GUIStyle();
            skin.button.fontSize = 13;
            skin.button.normal.textColor = new Color(0.25f, 0.5f, 0.75f, 1f);
            skin.button.padding.left = 4;
            skin.button.font = font;
            GUIStyle title = new GUIStyle();
            title.name = "Title";
            title.alignment = TextAnchor.MiddleCenter;
            skin.customStyles = new GUIStyle[] { title };
            skin.settings.cursorColor = new Color(0f, 1f, 0f, 1f);
            skin.settings.cursorFlashSpeed = 0f;
        }

        // What a skin read back holds, joined with ' '.
        public static string ShowSkin(GUISkin skin)
        {
            GUIStyle title = skin.FindStyle("TITLE");
            return (skin.font != null) + " " + skin.button.fontSize + " " + skin.button.normal.textColor + " " +
                   skin.button.padding.left + " " + (title != null ? title.alignment.ToString() : "none") + " " +
                   skin.settings.cursorColor + " " + skin.settings.cursorFlashSpeed;
        }

        public static GUIStyle Button(GUISkin skin)
        {
            return skin.button;
        }

        // "box button ... scrollview": the slot names after indexing.
        public static string SlotNames(GUISkin skin)
        {
            Call(typeof(GUISkin), skin, "IndexStyles");
            GUIStyle[] slots = { skin.box, skin.button, skin.toggle, skin.label, skin.textField, skin.textArea,
                                 skin.window, skin.horizontalSlider, skin.horizontalSliderThumb, skin.verticalSlider,
                                 skin.verticalSliderThumb, skin.horizontalScrollbar, skin.horizontalScrollbarThumb,
                                 skin.horizontalScrollbarLeftButton, skin.horizontalScrollbarRightButton,
                                 skin.verticalScrollbar, skin.verticalScrollbarThumb, skin.verticalScrollbarUpButton,
                                 skin.verticalScrollbarDownButton, skin.scrollView };
            StringBuilder s = new StringBuilder();
            foreach (GUIStyle style in slots)
                s.Append(s.Length > 0 ? " " : "").Append(style.name);
            return s.ToString();
        }
    }
}
