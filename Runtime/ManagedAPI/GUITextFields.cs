using System;

namespace QueltEngine
{
    // Text fields: a touch opens the on-screen keyboard with the field's text;
    // while it is up every repaint copies its text into the field, and the
    // field reports a change when the user is done.
    public partial class GUI
    {
        public static string TextField(Rect position, string text)
        {
            return TextField(position, text, -1, skin.textField);
        }

        public static string TextField(Rect position, string text, int maxLength)
        {
            return TextField(position, text, maxLength, skin.textField);
        }

        public static string TextField(Rect position, string text, GUIStyle style)
        {
            return TextField(position, text, -1, style);
        }

        public static string TextField(Rect position, string text, int maxLength, GUIStyle style)
        {
            GUIContentRecord content = GUIContentRecord.Temporary(text);
            int id = GUIUtility.GetControlID(FocusType.Keyboard, position);
            TextFieldCore(position, id, content, false, maxLength, style, null);
            return content.text;
        }

        public static string PasswordField(Rect position, string password, char maskChar)
        {
            return PasswordField(position, password, maskChar, -1, skin.textField);
        }

        public static string PasswordField(Rect position, string password, char maskChar, int maxLength)
        {
            return PasswordField(position, password, maskChar, maxLength, skin.textField);
        }

        public static string PasswordField(Rect position, string password, char maskChar, GUIStyle style)
        {
            return PasswordField(position, password, maskChar, -1, style);
        }

        public static string PasswordField(Rect position, string password, char maskChar, int maxLength,
                                           GUIStyle style)
        {
            string shown = MaskedPasswordText(password, maskChar);
            GUIContentRecord content = GUIContentRecord.Temporary(shown);
            bool oldChanged = changed;
            changed = false;
            int id = GUIUtility.GetControlID(FocusType.Keyboard);
            TextFieldCore(position, id, content, false, maxLength, style, password);
            if (changed)
                password = content.text;
            changed = oldChanged || changed;
            return password;
        }

        // The mask repeated once per character where the field draws or
        // opens; the password itself on other events.
        internal static string MaskedPasswordText(string password, char maskChar)
        {
            EventType type = Event.current.type;
            if (type == EventType.Repaint || type == EventType.MouseDown)
                return "".PadRight(password == null ? 0 : password.Length, maskChar);
            return password;
        }

        public static string TextArea(Rect position, string text)
        {
            return TextArea(position, text, -1, skin.textArea);
        }

        public static string TextArea(Rect position, string text, int maxLength)
        {
            return TextArea(position, text, maxLength, skin.textArea);
        }

        public static string TextArea(Rect position, string text, GUIStyle style)
        {
            return TextArea(position, text, -1, style);
        }

        public static string TextArea(Rect position, string text, int maxLength, GUIStyle style)
        {
            GUIContentRecord content = GUIContentRecord.Temporary(text);
            int id = GUIUtility.GetControlID(FocusType.Keyboard, position);
            TextFieldCore(position, id, content, true, maxLength, style, null);
            return content.text;
        }

        internal static string TextFieldFromContent(Rect position, GUIContentRecord content, int maxLength,
                                                    GUIStyle style)
        {
            GUIContentRecord shared = GUIContentRecord.Temporary(content.text, content.image);
            int id = GUIUtility.GetControlID(FocusType.Keyboard, position);
            TextFieldCore(position, id, shared, false, maxLength, style, null);
            return shared.text;
        }

        internal static void TextFieldCore(Rect position, int id, GUIContentRecord content, bool multiline,
                                           int maxLength, GUIStyle style, string secureText)
        {
            if (maxLength >= 0 && content.text.Length > maxLength)
                content.text = content.text.Substring(0, maxLength);
            GUIUtility.RequireGUIPass();
            TextFieldEditor editor = (TextFieldEditor)GUIUtility.GetControlState(typeof(TextFieldEditor), id);
            editor.content.text = content.text;
            editor.StoreUndo();
            editor.position = position;
            editor.style = style;
            editor.multiline = multiline;
            editor.controlID = id;
            editor.ClampIndices();

            Event evt = Event.current;
            switch (evt.type)
            {
            case EventType.MouseDown:
                if (!position.Contains(evt.mousePosition))
                    break;
                GUIUtility.captureControl = id;
                if (GUIUtility.keyboardControl != id)
                    GUIUtility.keyboardControl = id;
                editor.keyboard = iPhoneKeyboard.Open(secureText ?? content.text, iPhoneKeyboardType.Default, true,
                                                      multiline, secureText != null, false, "");
                evt.Use();
                break;
            case EventType.Repaint:
                if (editor.keyboard != null)
                {
                    string typed = editor.keyboard.text ?? "";
                    if (maxLength >= 0 && typed.Length > maxLength)
                        typed = typed.Substring(0, maxLength);
                    content.text = typed;
                    if (editor.keyboard.done)
                    {
                        editor.keyboard = null;
                        changed = true;
                    }
                }
                style.Draw(position, content, id, false);
                break;
            }
        }
    }
}
