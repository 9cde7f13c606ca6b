using System;
using System.Collections.Generic;
using System.Runtime.InteropServices;

namespace QueltEngine
{
    // What an event is. The engine makes mouse, key, repaint and layout
    // events; a control that handles one marks it Used.
    public enum EventType
    {
        MouseDown = 0,
        MouseUp = 1,
        MouseMove = 2,
        MouseDrag = 3,
        KeyDown = 4,
        KeyUp = 5,
        ScrollWheel = 6,
        Repaint = 7,
        Layout = 8,
        DragUpdated = 9,
        DragPerform = 10,
        Ignore = 11,
        Used = 12,
    }

    // Held modifier keys; FunctionKey marks navigation and function keys.
    [Flags]
    public enum EventModifiers
    {
        None = 0,
        Shift = 1,
        Control = 2,
        Alt = 4,
        Command = 8,
        FunctionKey = 64,
    }

    // One GUI or input event. Its fields are the engine's event record, in
    // the same order, so the engine copies the record in one piece. The
    // record's command name stays native: the field is an address the
    // engine's copies leave at zero.
    [StructLayout(LayoutKind.Sequential)]
    public sealed class Event
    {
#pragma warning disable 414, 649
        internal int m_Type;
        internal Vector2 m_MousePosition;
        internal Vector2 m_Delta;
        internal int m_Button;
        internal int m_Modifiers;
        internal float m_Pressure;
        internal int m_ClickCount;
        internal char m_Character;
        internal short m_KeyCode;
        internal IntPtr m_CommandName;
#pragma warning restore 414, 649

        static Event s_Current;
        static Dictionary<string, int> s_KeyNames;

        public Event() {}

        public static Event current
        {
            get { return s_Current; }
            set { s_Current = value; }
        }

        // The stored type, unfiltered.
        public EventType rawType
        {
            get { return (EventType)m_Type; }
        }

        // The stored type; for the current event, filtered by whether the
        // GUI is enabled and the mouse lies in the top clip.
        public EventType type
        {
            get
            {
                EventType stored = (EventType)m_Type;
                if (this != s_Current)
                    return stored;
                if (!GUI.enabled)
                    return stored == EventType.Repaint || stored == EventType.Layout || stored == EventType.Used
                               ? stored
                               : EventType.Ignore;
                if (GUIClip.enabled)
                    return stored;
                if (stored == EventType.MouseDown || stored == EventType.MouseUp || stored == EventType.DragUpdated ||
                    stored == EventType.DragPerform)
                    return EventType.Ignore;
                return stored;
            }
            set { m_Type = (int)value; }
        }

        // The type as the control sees it: while another control owns the
        // mouse (or keys), what it would take is ignored here.
        public EventType FilteredTypeFor(int controlID)
        {
            if (GUIUtility.captureControl == 0)
                return type;
            EventType stored = (EventType)m_Type;
            switch (stored)
            {
            case EventType.MouseDown:
            case EventType.MouseUp:
            case EventType.MouseMove:
            case EventType.MouseDrag:
                if (!GUI.enabled)
                    return EventType.Ignore;
                if (GUIClip.enabled || controlID == GUIUtility.captureControl)
                    return stored;
                return EventType.Ignore;
            case EventType.KeyDown:
            case EventType.KeyUp:
            case EventType.ScrollWheel:
                if (!GUI.enabled)
                    return EventType.Ignore;
                if (GUIClip.enabled || controlID == GUIUtility.captureControl || controlID == GUIUtility.keyboardControl)
                    return stored;
                return EventType.Ignore;
            default:
                return stored;
            }
        }

        public Vector2 mousePosition
        {
            get { return m_MousePosition; }
        }

        public Vector2 delta
        {
            get { return m_Delta; }
        }

        public EventModifiers modifiers
        {
            get { return (EventModifiers)m_Modifiers; }
            set { m_Modifiers = (int)value; }
        }

        public bool shift
        {
            get { return (m_Modifiers & (int)EventModifiers.Shift) != 0; }
        }

        public char character
        {
            get { return m_Character; }
            set { m_Character = value; }
        }

        public KeyCode keyCode
        {
            get { return (KeyCode)m_KeyCode; }
            set { m_KeyCode = (short)value; }
        }

        public bool isKey
        {
            get
            {
                EventType t = type;
                return t == EventType.KeyDown || t == EventType.KeyUp;
            }
        }

        public bool isMouse
        {
            get
            {
                EventType t = type;
                return t == EventType.MouseDown || t == EventType.MouseUp || t == EventType.MouseMove ||
                       t == EventType.MouseDrag;
            }
        }

        // Marks the event as handled.
        public void Use()
        {
            m_Type = (int)EventType.Used;
        }

        public override int GetHashCode()
        {
            int hash = 1;
            if (isKey)
                hash = (ushort)m_KeyCode;
            if (isMouse)
                hash = m_MousePosition.GetHashCode();
            return unchecked(hash * 37) | m_Modifiers;
        }

        public override bool Equals(object obj)
        {
            if (obj == null)
                return false;
            if (ReferenceEquals(this, obj))
                return true;
            if (obj.GetType() != GetType())
                return false;
            Event other = (Event)obj;
            if (type != other.type || m_Modifiers != other.m_Modifiers)
                return false;
            if (isKey)
                return m_KeyCode == other.m_KeyCode && m_Modifiers == other.m_Modifiers;
            if (isMouse)
                return m_MousePosition == other.m_MousePosition;
            return false;
        }

        public override string ToString()
        {
            if (isKey)
            {
                if (m_Character == '\0')
                    return String.Format("Event {0}, character 0, modifiers {1}, key {2}", type, modifiers, keyCode);
                return String.Format("Event " + type + ", character " + ((int)m_Character).ToString() +
                                     ", modifiers " + modifiers + ", key " + keyCode);
            }
            if (isMouse)
                return String.Format("Event {0} at {1}, modifiers {2}", type, mousePosition, modifiers);
            return "" + type;
        }

        // The key names of ParseKeyString, at their positions in the switch
        // below.
        static readonly string[] kKeyNames = {
            "[0]",   "[1]",     "[2]",    "[3]",      "[4]",       "[5]",       "[6]",    "[7]",   "[8]",
            "[9]",   "[.]",     "[/]",    "[-]",      "[+]",       "[=]",       "[equals]", "[enter]", "up",
            "down",  "left",    "right",  "insert",   "home",      "end",       "pgdn",   "page up", "pageup",
            "page down", "backspace", "delete", "tab", "f1",       "f2",        "f3",     "f4",    "f5",
            "f6",    "f7",      "f8",     "f9",       "f10",       "f11",       "f12",    "f13",   "f14",
            "f15",   "[esc]",   "return", "space",
        };

        // A key down built from a key string: modifier marks ("#" shift, "^"
        // control, "&" alt, "%" command), then a key name or one character.
        public static Event ParseKeyString(string key)
        {
            Event evt = new Event();
            evt.m_Type = (int)EventType.KeyDown;
            if (String.IsNullOrEmpty(key))
                return evt;
            int start = 0;
            bool inPrefix = true;
            while (inPrefix && start < key.Length)
            {
                switch (key[start])
                {
                case '#':
                    evt.m_Modifiers |= (int)EventModifiers.Shift;
                    ++start;
                    break;
                case '^':
                    evt.m_Modifiers |= (int)EventModifiers.Control;
                    ++start;
                    break;
                case '&':
                    evt.m_Modifiers |= (int)EventModifiers.Alt;
                    ++start;
                    break;
                case '%':
                    evt.m_Modifiers |= (int)EventModifiers.Command;
                    ++start;
                    break;
                default:
                    inPrefix = false;
                    break;
                }
            }
            string name = key.Substring(start).ToLower();

            if (s_KeyNames == null)
            {
                s_KeyNames = new Dictionary<string, int>(kKeyNames.Length);
                for (int i = 0; i < kKeyNames.Length; ++i)
                    s_KeyNames[kKeyNames[i]] = i;
            }
            int position;
            if (s_KeyNames.TryGetValue(name, out position))
            {
                ApplyKeyName(evt, position);
                return evt;
            }
            if (name.Length == 1)
            {
                evt.m_Character = name[0];
                evt.m_KeyCode = (short)name[0];
                if (evt.m_Modifiers != 0)
                    evt.m_Character = '\0';
                return evt;
            }
            try
            {
                evt.m_KeyCode = (short)(KeyCode)Enum.Parse(typeof(KeyCode), name, true);
            }
            catch (ArgumentException)
            {
                Debug.LogError("Unable to find key name that matches '" + name + "'");
            }
            return evt;
        }

        static void Key(Event evt, KeyCode code, char character)
        {
            evt.m_KeyCode = (short)code;
            evt.m_Character = character;
        }

        static void FunctionKey(Event evt, KeyCode code)
        {
            evt.m_KeyCode = (short)code;
            evt.m_Modifiers |= (int)EventModifiers.FunctionKey;
        }

        static void ApplyKeyName(Event evt, int position)
        {
            if (position <= 9)
            {
                Key(evt, KeyCode.Keypad0 + position, (char)('0' + position));
                return;
            }
            if (position >= 31 && position <= 45)
            {
                FunctionKey(evt, KeyCode.F1 + (position - 31));
                return;
            }
            switch (position)
            {
            case 10:
                Key(evt, KeyCode.KeypadPeriod, '.');
                break;
            case 11:
                Key(evt, KeyCode.KeypadDivide, '/');
                break;
            case 12:
                Key(evt, KeyCode.KeypadMinus, '-');
                break;
            case 13:
                Key(evt, KeyCode.KeypadPlus, '+');
                break;
            case 14:
            case 15:
                Key(evt, KeyCode.KeypadEquals, '=');
                break;
            case 16:
                Key(evt, KeyCode.KeypadEnter, '\n');
                break;
            case 17:
                FunctionKey(evt, KeyCode.UpArrow);
                break;
            case 18:
                FunctionKey(evt, KeyCode.DownArrow);
                break;
            case 19:
                FunctionKey(evt, KeyCode.LeftArrow);
                break;
            case 20:
                FunctionKey(evt, KeyCode.RightArrow);
                break;
            case 21:
                FunctionKey(evt, KeyCode.Insert);
                break;
            case 22:
                FunctionKey(evt, KeyCode.Home);
                break;
            case 23:
                FunctionKey(evt, KeyCode.End);
                break;
            case 24:
            case 27:
                FunctionKey(evt, KeyCode.PageDown);
                break;
            case 25:
            case 26:
                FunctionKey(evt, KeyCode.PageUp);
                break;
            case 28:
                FunctionKey(evt, KeyCode.Backspace);
                break;
            case 29:
                FunctionKey(evt, KeyCode.Delete);
                break;
            case 30:
                evt.m_KeyCode = (short)KeyCode.Tab;
                break;
            case 46:
                evt.m_KeyCode = (short)KeyCode.Escape;
                break;
            case 47:
                Key(evt, KeyCode.Return, '\n');
                evt.m_Modifiers &= ~(int)EventModifiers.FunctionKey;
                break;
            case 48:
                Key(evt, KeyCode.Space, ' ');
                evt.m_Modifiers &= ~(int)EventModifiers.FunctionKey;
                break;
            }
        }
    }
}
