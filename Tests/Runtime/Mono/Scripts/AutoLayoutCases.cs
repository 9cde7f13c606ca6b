using System;
using System.Collections;
using System.Globalization;
using System.Reflection;
using System.Text;
using QueltEngine;

namespace QueltTests
{
    // Cases of the automatic layout, reached by reflection (its classes are
    // the engine assembly's own). Run (name) answers one case's outcome as a
    // short text; the C++ table holds the expected texts.
    public static class AutoLayoutCases
    {
        const BindingFlags kAll =
            BindingFlags.Public | BindingFlags.NonPublic | BindingFlags.Instance | BindingFlags.Static;
        static readonly Assembly s_Engine = typeof(GUIStyle).Assembly;

        public static string Run(string name)
        {
            Event saved = Event.current;
            try
            {
                return (string)typeof(AutoLayoutCases).GetMethod(name, kAll).Invoke(null, null);
            }
            catch (TargetInvocationException e)
            {
                Exception inner = e.InnerException;
                while (inner is TargetInvocationException)
                    inner = inner.InnerException;
                return inner.GetType().Name + ": " + inner.Message;
            }
            finally
            {
                Event.current = saved;
            }
        }

        // An empty group's limits are its padding whatever its fixed size
        // and options; placing only records its rectangle.
        static string EmptyGroup()
        {
            GUIStyle style = Style(0, 0, 0, 0);
            style.padding.left = 3;
            style.padding.right = 5;
            style.padding.top = 7;
            style.padding.bottom = 11;
            style.fixedWidth = 50;
            object group = Group(style, true);
            Call(group, "TakeOptions", Options(Option(0, 80f), Option(4, 40f)));
            Call(group, "MeasureWidth");
            Call(group, "MeasureHeight");
            Call(group, "PlaceHorizontally", 10f, 100f);
            Call(group, "PlaceVertically", 20f, 200f);
            return Limits(group) + " " + RectOf(group);
        }

        // Options in order, then a set maximum below the minimum is raised;
        // kind 10 changes nothing.
        static string OptionOrder()
        {
            StringBuilder text = new StringBuilder();
            object[][] rows = {
                new object[] { Option(2, 80f), Option(3, 50f) },
                new object[] { Option(3, 50f), Option(2, 80f) },
                new object[] { Option(10, 99f) },
                new object[] { Option(1, 12f), Option(7, 3) },
                new object[] { Option(4, 30f), Option(5, 20f), Option(6, 2) },
            };
            foreach (object[] row in rows)
            {
                object entry = Entry(0, 0, 0, 0, GUIStyle.none);
                Call(entry, "TakeOptions", Options(row));
                text.Append(Limits(entry)).Append(" | ");
            }
            return text.ToString();
        }

        // A value of the wrong kind stops the walk; earlier options stay.
        static string WrongBoxedType()
        {
            object entry = Entry(0, 0, 0, 0, GUIStyle.none);
            string outcome = "none";
            try
            {
                Call(entry, "TakeOptions", Options(Option(2, 5f), Option(0, 7), Option(2, 9f)));
            }
            catch (TargetInvocationException e)
            {
                outcome = e.InnerException.GetType().Name;
            }
            return outcome + " " + Limits(entry);
        }

        // Along a styled row: gaps are the larger of neighbouring margins,
        // the row's padding at least the outer margins.
        static string RowMargins()
        {
            object group = Group(Style(0, 0, 0, 0), false);
            Add(group, Entry(10, 10, 5, 5, Style(4, 4, 0, 0)));
            Add(group, Entry(20, 20, 5, 5, Style(10, 2, 0, 0)));
            Add(group, Entry(30, 30, 5, 5, Style(0, 6, 0, 0)));
            Call(group, "MeasureWidth");
            Call(group, "PlaceHorizontally", 0f, (float)Get(group, "minWidth"));
            return Get(group, "childMinWidth") + " " + Limits(group) + " | " + Xs(group);
        }

        // A bare column hands its entries' smallest margin outwards and
        // places them back inside it.
        static string BareColumnMargins()
        {
            object group = Group(GUIStyle.none, true);
            Add(group, Entry(10, 0, 5, 5, Style(4, 0, 0, 0)));
            Add(group, Entry(10, 0, 5, 5, Style(8, 0, 0, 0)));
            Call(group, "MeasureWidth");
            Call(group, "PlaceHorizontally", 20f, 100f);
            return "margin " + Margin(group) + " | " + Xs(group);
        }

        // Given a size across, a bare group keeps its margins as padding.
        static string BareColumnGivenAHeight()
        {
            object group = Group(GUIStyle.none, true);
            Call(group, "TakeOptions", Options(Option(1, 40f)));
            Add(group, Entry(10, 10, 5, 5, Style(4, 0, 0, 0)));
            Call(group, "MeasureWidth");
            return "margin " + Margin(group) + " " + Limits(group);
        }

        // A styled column: each entry inside the larger of its margin and
        // the padding, clamped unless it stretches.
        static string StyledColumn()
        {
            GUIStyle style = Style(0, 0, 0, 0);
            style.padding.left = 5;
            style.padding.right = 7;
            object group = Group(style, true);
            GUIStyle fixedEntry = Style(2, 9, 0, 0);
            fixedEntry.stretchWidth = false;
            Add(group, Entry(10, 40, 5, 5, fixedEntry));
            Add(group, Entry(10, 40, 5, 5, Style(2, 9, 0, 0)));
            Call(group, "MeasureWidth");
            Call(group, "PlaceHorizontally", 0f, 100f);
            return Limits(group) + " | " + Xs(group);
        }

        // Surplus beyond the maxima goes to the stretching entries by weight.
        static string StretchShares()
        {
            object group = Group(GUIStyle.none, false);
            object one = Entry(5, 10, 5, 5, GUIStyle.none);
            object two = Entry(5, 10, 5, 5, GUIStyle.none);
            Call(one, "TakeOptions", Options(Option(6, 1)));
            Call(two, "TakeOptions", Options(Option(6, 2)));
            Add(group, one);
            Add(group, two);
            Call(group, "MeasureWidth");
            Call(group, "PlaceHorizontally", 0f, 50f);
            return Xs(group);
        }

        // Along a column, places and sizes round halves to even.
        static string RoundsHalvesToEven()
        {
            object group = Group(GUIStyle.none, true);
            Add(group, Entry(5, 5, 1, 1, GUIStyle.none));
            Add(group, Entry(5, 5, 0.5f, 0.5f, GUIStyle.none));
            Call(group, "MeasureHeight");
            Call(group, "PlaceVertically", 2.5f, 100f);
            return Ys(group);
        }

        // Across a row, heights leave the entries' margins out.
        static string RowHeightsWithoutMargins()
        {
            object group = Group(GUIStyle.none, false);
            Add(group, Entry(5, 5, 10, 10, Style(0, 0, 3, 3)));
            Add(group, Entry(5, 5, 20, 20, Style(0, 0, 5, 1)));
            Call(group, "MeasureHeight");
            return Get(group, "childMinHeight") + " margin " + Margin(group);
        }

        // A script's top-level group fills the screen's width at most; the
        // other events of the frame find the groups the layout event made.
        static string ScriptPass()
        {
            Type cache = EngineType("AutoLayoutCache");
            object current = cache.GetField("current", kAll).GetValue(null);
            Event.current = EventOf(EventType.Layout);
            CallStatic(cache, "Begin", 9001);
            object made = Get(current, "topLevel");
            Add(made, Entry(1000, 1000, 30, 30, GUIStyle.none));
            CallStatic(cache, "LayoutOnLayoutEvent");
            string placed = RectOf(made);

            Event.current = EventOf(EventType.Repaint);
            CallStatic(cache, "Begin", 9001);
            bool kept = Get(current, "topLevel") == made;
            Event.current = EventOf(EventType.Layout);
            CallStatic(cache, "Begin", 9001);
            bool fresh = Get(current, "topLevel") != made;
            return placed + " kept " + kept + " fresh " + fresh + " screen " + Screen.width;
        }

        // A window's group is sized by its options; without them it is 0.
        static string WindowGroups()
        {
            Type cache = EngineType("AutoLayoutCache");
            object current = cache.GetField("current", kAll).GetValue(null);
            Event.current = EventOf(EventType.Layout);
            GUIStyle style = Style(0, 0, 0, 0);
            style.padding.left = 6;
            object options = Options(CallStatic(EngineType("AutoLayoutOption"), "Width", 200f),
                                     CallStatic(EngineType("AutoLayoutOption"), "Height", 100f));
            CallStatic(cache, "BeginWindow", 71, style, options);
            CallStatic(cache, "Layout");
            string sized = RectOf(Get(current, "topLevel")) + " id " + Get(Get(current, "topLevel"), "windowID");
            CallStatic(cache, "BeginWindow", 72, style, null);
            CallStatic(cache, "Layout");
            return sized + " | " + RectOf(Get(current, "topLevel"));
        }

        // The free groups must all be groups.
        static string FreeEntryNotAGroup()
        {
            object root = Group(GUIStyle.none, true);
            Add(root, Entry(1, 1, 1, 1, GUIStyle.none));
            CallStatic(EngineType("AutoLayoutCache"), "LayoutRootGroup", root);
            return "laid out";
        }

        static Type EngineType(string name)
        {
            return s_Engine.GetType("QueltEngine." + name, true);
        }

        static GUIStyle Style(int left, int right, int top, int bottom)
        {
            GUIStyle style = new GUIStyle();
            style.margin.left = left;
            style.margin.right = right;
            style.margin.top = top;
            style.margin.bottom = bottom;
            return style;
        }

        static object Entry(float minWidth, float maxWidth, float minHeight, float maxHeight, GUIStyle style)
        {
            return Activator.CreateInstance(EngineType("AutoLayoutEntry"), kAll, null,
                                            new object[] { minWidth, maxWidth, minHeight, maxHeight, style }, null);
        }

        static object Group(GUIStyle style, bool vertical)
        {
            object group = Activator.CreateInstance(EngineType("AutoLayoutGroup"), kAll, null, null, null);
            Call(group, "SetStyle", style);
            Set(group, "isVertical", vertical);
            return group;
        }

        static void Add(object group, object entry)
        {
            ((IList)Get(group, "entries")).Add(entry);
        }

        static object Option(int kind, object value)
        {
            Type kindType = EngineType("AutoLayoutOptionKind");
            return Activator.CreateInstance(EngineType("AutoLayoutOption"), kAll, null,
                                            new object[] { Enum.ToObject(kindType, kind), value }, null);
        }

        static object Options(params object[] options)
        {
            Array array = Array.CreateInstance(EngineType("AutoLayoutOption"), options.Length);
            for (int i = 0; i < options.Length; ++i)
                array.SetValue(options[i], i);
            return array;
        }

        static Event EventOf(EventType type)
        {
            Event evt = new Event();
            evt.type = type;
            return evt;
        }

        static object Get(object o, string field)
        {
            return o.GetType().GetField(field, kAll).GetValue(o);
        }

        static void Set(object o, string field, object value)
        {
            o.GetType().GetField(field, kAll).SetValue(o, value);
        }

        static object Call(object o, string method, params object[] args)
        {
            return o.GetType().GetMethod(method, kAll).Invoke(o, args);
        }

        static object CallStatic(Type type, string method, params object[] args)
        {
            return type.GetMethod(method, kAll).Invoke(null, args);
        }

        // "min-max/stretch" for width, then height.
        static string Limits(object e)
        {
            return string.Format(CultureInfo.InvariantCulture, "w {0}-{1}/{2} h {3}-{4}/{5}", Get(e, "minWidth"),
                                 Get(e, "maxWidth"), Get(e, "stretchWidth"), Get(e, "minHeight"),
                                 Get(e, "maxHeight"), Get(e, "stretchHeight"));
        }

        static string RectOf(object e)
        {
            Rect r = (Rect)Get(e, "rect");
            return string.Format(CultureInfo.InvariantCulture, "({0},{1},{2},{3})", r.x, r.y, r.width, r.height);
        }

        static string Margin(object group)
        {
            RectInsets m = (RectInsets)Get(group, "m_Margin");
            return m.left + "," + m.right + "," + m.top + "," + m.bottom;
        }

        // The entries' "x+width" (or "y+height"), joined with ' '.
        static string Xs(object group)
        {
            return Spans(group, true);
        }

        static string Ys(object group)
        {
            return Spans(group, false);
        }

        static string Spans(object group, bool horizontal)
        {
            StringBuilder text = new StringBuilder();
            foreach (object e in (IList)Get(group, "entries"))
            {
                Rect r = (Rect)Get(e, "rect");
                if (text.Length > 0)
                    text.Append(' ');
                text.Append(string.Format(CultureInfo.InvariantCulture, "{0}+{1}", horizontal ? r.x : r.y,
                                          horizontal ? r.width : r.height));
            }
            return text.ToString();
        }
    }
}
