using System;
using System.Reflection;
using System.Text;
using QueltEngine;

namespace QueltTests
{
    // The managed Event: key strings, the two type filters, equality.
    public static class EventCalls
    {
        // "keyCode/character/modifiers" of each key string, joined with ' '.
        public static string KeyStrings(string[] keys)
        {
            StringBuilder s = new StringBuilder();
            foreach (string key in keys)
            {
                Event evt = Event.ParseKeyString(key);
                if (s.Length > 0)
                    s.Append(' ');
                s.Append((int)evt.keyCode).Append('/').Append((int)evt.character).Append('/').Append((int)evt.modifiers);
                if (evt.rawType != EventType.KeyDown)
                    s.Append("/not-a-key-down");
            }
            return s.ToString();
        }

        static object CallClip(string name, params object[] args)
        {
            return typeof(GUIClip)
                .GetMethod(name, BindingFlags.NonPublic | BindingFlags.Public | BindingFlags.Static)
                .Invoke(null, args);
        }

        static Event Make(EventType type)
        {
            Event evt = new Event();
            evt.type = type;
            return evt;
        }

        // The clip stack's enabled flag: the mouse at (5, 5) inside the root,
        // or outside a pushed clip.
        static void ClipEnabled(bool enabled)
        {
            Event evt = Make(EventType.MouseMove);
            CallClip("Begin", evt, EventType.MouseMove);
            if (!enabled)
                GUIClip.Push(evt, EventType.MouseMove, new Rect(100, 100, 10, 10), Vector2.zero, Vector2.zero, false);
        }

        // Each case "what=type", joined with ' '; puts the statics back.
        public static string Filters()
        {
            StringBuilder s = new StringBuilder();
            Action<string, EventType> add = (what, type) => s.Append(what).Append('=').Append(type).Append(' ');
            Event saved = Event.current;
            try
            {
                GUI.enabled = false;
                ClipEnabled(true);
                add("notCurrentDisabled", Make(EventType.KeyDown).type);
                foreach (EventType t in new EventType[] { EventType.KeyDown, EventType.Repaint, EventType.Layout,
                                                          EventType.Used, EventType.MouseDown })
                {
                    Event.current = Make(t);
                    add("disabled" + t, Event.current.type);
                }
                GUI.enabled = true;
                Event.current = Make(EventType.MouseDown);
                add("clipEnabled", Event.current.type);
                ClipEnabled(false);
                foreach (EventType t in new EventType[] { EventType.MouseDown, EventType.MouseUp, EventType.DragUpdated,
                                                          EventType.DragPerform, EventType.MouseDrag, EventType.KeyDown })
                {
                    Event.current = Make(t);
                    add("outside" + t, Event.current.type);
                }
                Event.current = Make(EventType.MouseDown);
                add("noHot", Event.current.FilteredTypeFor(3));
                GUIUtility.captureControl = 5;
                GUIUtility.keyboardControl = 3;
                add("otherHot", Event.current.FilteredTypeFor(3));
                add("isHot", Event.current.FilteredTypeFor(5));
                Event.current = Make(EventType.KeyDown);
                add("keyOfKeyboardControl", Event.current.FilteredTypeFor(3));
                add("keyOfOther", Event.current.FilteredTypeFor(4));
                Event.current = Make(EventType.Repaint);
                add("repaintOfOther", Event.current.FilteredTypeFor(4));
                ClipEnabled(true);
                Event.current = Make(EventType.MouseDown);
                add("insideOther", Event.current.FilteredTypeFor(4));
                GUI.enabled = false;
                add("disabledHot", Event.current.FilteredTypeFor(5));
            }
            finally
            {
                GUI.enabled = true;
                GUIUtility.captureControl = 0;
                GUIUtility.keyboardControl = 0;
                Event.current = saved;
                CallClip("EndThroughException");
            }
            return s.ToString().TrimEnd();
        }

        // Equality, hashes and texts, joined with ' '.
        public static string Equality()
        {
            Event repaint = Make(EventType.Repaint);
            Event a = Event.ParseKeyString("#a");
            Event b = Event.ParseKeyString("#A");
            Event c = Event.ParseKeyString("b");
            Event m1 = Make(EventType.MouseDown);
            Event m2 = Make(EventType.MouseDown);
            return repaint.Equals(repaint) + " " + repaint.Equals(Make(EventType.Repaint)) + " " + a.Equals(b) + " " +
                   a.Equals(c) + " " + a.Equals(null) + " " + m1.Equals(m2) + " " + a.GetHashCode() + " " +
                   Make(EventType.Layout).GetHashCode() + " " + (m1.GetHashCode() == m2.GetHashCode()) + " " +
                   repaint + "|" + a + "|" + c + "|" + m1;
        }
    }
}
