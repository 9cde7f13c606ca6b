using System.Collections.Generic;
using System.Globalization;
using System.Text;

namespace QueltEngine
{
    // A layout entry that holds an ordered list of entries: it measures its
    // limits from theirs and hands each its rectangle. A vertical group
    // stacks its entries top to bottom, a horizontal one left to right.
    //
    // Width and height follow one routine each for measuring and placing,
    // told the axis: along the stacking axis the entries' sizes add up with
    // the larger of neighbouring margins between them and surplus space is
    // shared out by stretch weight (rounded, halves to even); across it each
    // entry spans the group. One asymmetry is kept on purpose: measured
    // across a horizontal group, heights ignore the entries' margins.
    internal class AutoLayoutGroup : AutoLayoutEntry
    {
        internal List<AutoLayoutEntry> entries = new List<AutoLayoutEntry>();
        // The group's own margin: a copy of its style's, or with the none
        // style the margins it takes over from its entries.
        internal RectInsets m_Margin = new RectInsets();
        internal bool isVertical = true;
        // Nothing in the engine sets these two yet; placing honours them.
#pragma warning disable 649
        // Placing starts at 0 instead of the given x or y.
        internal bool resetCoords;
        // A window's group, laid out against the window's rectangle.
        internal bool isWindow;
#pragma warning restore 649
        internal float spacing;
        internal int windowID = -1;
        internal int stretchableCountX = 100;
        internal int stretchableCountY = 100;
        internal bool userSpecifiedHeight;
        internal bool userSpecifiedWidth;
        internal float childMinWidth = 100;
        internal float childMaxWidth = 100;
        internal float childMinHeight = 100;
        internal float childMaxHeight = 100;

        internal AutoLayoutGroup() : base(0, 0, 0, 0, GUIStyle.none)
        {
        }

        internal override void TakeOptions(AutoLayoutOption[] options)
        {
            base.TakeOptions(options);
            if (options == null)
                return;
            foreach (AutoLayoutOption option in options)
            {
                switch (option.kind)
                {
                case AutoLayoutOptionKind.FixedWidth:
                case AutoLayoutOptionKind.MinWidth:
                case AutoLayoutOptionKind.MaxWidth:
                    userSpecifiedWidth = true;
                    break;
                case AutoLayoutOptionKind.FixedHeight:
                case AutoLayoutOptionKind.MinHeight:
                case AutoLayoutOptionKind.MaxHeight:
                    userSpecifiedHeight = true;
                    break;
                case AutoLayoutOptionKind.Spacing:
                    spacing = (int)option.value;
                    break;
                }
            }
        }

        internal override void TakeStyleSettings(GUIStyle style)
        {
            base.TakeStyleSettings(style);
            RectInsets margin = style.margin;
            m_Margin.left = margin.left;
            m_Margin.right = margin.right;
            m_Margin.top = margin.top;
            m_Margin.bottom = margin.bottom;
        }

        internal override RectInsets GetMargin()
        {
            return m_Margin;
        }

        internal override void MeasureWidth()
        {
            Measure(true);
        }

        internal override void MeasureHeight()
        {
            Measure(false);
        }

        internal override void PlaceHorizontally(float x, float width)
        {
            base.PlaceHorizontally(x, width);
            Place(true, x, width);
        }

        internal override void PlaceVertically(float y, float height)
        {
            base.PlaceVertically(y, height);
            Place(false, y, height);
        }

        public override string ToString()
        {
            StringBuilder text = new StringBuilder();
            text.Append(base.ToString());
            text.Append(string.Format(CultureInfo.InvariantCulture, " child min height {0} {{\n", childMinHeight));
            string indent = new string(' ', s_DebugIndent);
            s_DebugIndent += 4;
            try
            {
                foreach (AutoLayoutEntry entry in entries)
                    text.Append(entry.ToString()).Append('\n');
            }
            finally
            {
                s_DebugIndent -= 4;
            }
            text.Append(indent).Append('}');
            return text.ToString();
        }

        // Sets the limits along the axis (true: width) from the entries'.
        void Measure(bool horizontal)
        {
            RectInsets padding = m_Style.padding;
            int padNear = Near(padding, horizontal), padFar = Far(padding, horizontal);
            if (entries.Count == 0)
            {
                SetMin(horizontal, padNear + padFar);
                SetMax(horizontal, padNear + padFar);
                return;
            }

            float childMin = 0, childMax = 0;
            int nearMargin = 0, farMargin = 0, stretchable = 0;
            bool first = true;
            if (horizontal == isVertical)
            {
                // Across: each entry spans the group.
                foreach (AutoLayoutEntry e in entries)
                {
                    Measure(e, horizontal);
                    RectInsets m = e.GetMargin();
                    if (!e.IsSpace)
                    {
                        int near = Near(m, horizontal), far = Far(m, horizontal);
                        nearMargin = first ? near : Mathf.Min(near, nearMargin);
                        farMargin = first ? far : Mathf.Min(far, farMargin);
                        first = false;
                        int around = horizontal ? near + far : 0;
                        childMin = Mathf.Max((float)((double)e.GetMin(horizontal) + around), childMin);
                        childMax = Mathf.Max((float)((double)e.GetMax(horizontal) + around), childMax);
                    }
                    stretchable += e.GetStretch(horizontal);
                }
                if (horizontal)
                {
                    childMin = (float)((double)childMin - nearMargin - farMargin);
                    childMax = (float)((double)childMax - nearMargin - farMargin);
                }
            }
            else
            {
                // Along: sizes add up, with the larger of neighbouring
                // margins between entries.
                int lastFar = 0;
                foreach (AutoLayoutEntry e in entries)
                {
                    Measure(e, horizontal);
                    RectInsets m = e.GetMargin();
                    if (!e.IsSpace)
                    {
                        int gap = first ? 0 : Mathf.Max(lastFar, Near(m, horizontal));
                        first = false;
                        childMin = (float)((double)childMin + e.GetMin(horizontal) + spacing + gap);
                        childMax = (float)((double)childMax + e.GetMax(horizontal) + spacing + gap);
                        lastFar = Far(m, horizontal);
                    }
                    else
                    {
                        childMin = (float)((double)childMin + e.GetMin(horizontal));
                        childMax = (float)((double)childMax + e.GetMax(horizontal));
                    }
                    stretchable += e.GetStretch(horizontal);
                }
                childMin = (float)((double)childMin - spacing);
                childMax = (float)((double)childMax - spacing);
                nearMargin = Near(entries[0].GetMargin(), horizontal);
                farMargin = lastFar;
            }

            // A styled group (or one given sizes across) keeps its padding,
            // at least the entries' margins; a bare one hands the entries'
            // margins outwards as its own.
            bool sizedAcross = horizontal ? userSpecifiedHeight : userSpecifiedWidth;
            int padNearUsed = 0, padFarUsed = 0;
            if (m_Style != GUIStyle.none || sizedAcross)
            {
                padNearUsed = Mathf.Max(padNear, nearMargin);
                padFarUsed = Mathf.Max(padFar, farMargin);
            }
            else if (horizontal)
            {
                m_Margin.left = nearMargin;
                m_Margin.right = farMargin;
            }
            else
            {
                m_Margin.top = nearMargin;
                m_Margin.bottom = farMargin;
            }

            if (horizontal)
            {
                childMinWidth = childMin;
                childMaxWidth = childMax;
                stretchableCountX = stretchable;
            }
            else
            {
                childMinHeight = childMin;
                childMaxHeight = childMax;
                stretchableCountY = stretchable;
            }

            float min = Mathf.Max(GetMin(horizontal), (float)((double)childMin + padNearUsed + padFarUsed));
            SetMin(horizontal, min);
            float max = GetMax(horizontal);
            if (max == 0)
            {
                bool styleStretches = horizontal ? m_Style.stretchWidth : m_Style.stretchHeight;
                SetStretch(horizontal, GetStretch(horizontal) + stretchable + (styleStretches ? 1 : 0));
                max = (float)((double)childMax + padNearUsed + padFarUsed);
            }
            else
            {
                SetStretch(horizontal, 0);
            }
            SetMax(horizontal, Mathf.Max(max, min));

            float fixedSize = horizontal ? m_Style.fixedWidth : m_Style.fixedHeight;
            if (fixedSize != 0)
            {
                SetMin(horizontal, fixedSize);
                SetMax(horizontal, fixedSize);
                SetStretch(horizontal, 0);
            }
        }

        // Hands the entries their place along the axis (true: x and width).
        void Place(bool horizontal, float position, float size)
        {
            if (entries.Count == 0)
                return;
            if (resetCoords)
                position = 0;
            RectInsets padding = m_Style.padding;
            int padNear = Near(padding, horizontal), padFar = Far(padding, horizontal);
            bool styled = m_Style != GUIStyle.none;

            if (horizontal == isVertical)
            {
                // Across: each entry spans the group inside its margins (and
                // the padding of a styled group); no rounding.
                float start = position, span = size;
                if (!styled)
                {
                    int ownNear = Near(m_Margin, horizontal), ownFar = Far(m_Margin, horizontal);
                    start = (float)((double)position - ownNear);
                    span = (float)((double)size + ownNear + ownFar);
                }
                foreach (AutoLayoutEntry e in entries)
                {
                    RectInsets m = e.GetMargin();
                    int near = Near(m, horizontal), far = Far(m, horizontal);
                    float p, s;
                    if (styled)
                    {
                        int inset = Mathf.Max(near, padNear);
                        p = (float)((double)start + inset);
                        s = (float)((double)span - Mathf.Max(far, padFar) - inset);
                    }
                    else
                    {
                        p = (float)((double)start + near);
                        s = (float)((double)span - near - far);
                    }
                    if (e.GetStretch(horizontal) == 0)
                        s = Mathf.Clamp(s, e.GetMin(horizontal), e.GetMax(horizontal));
                    Place(e, horizontal, p, s);
                }
                return;
            }

            // Along: the surplus over the minimum first moves every entry
            // towards its maximum (t), then what exceeds the maxima goes to
            // the stretching entries by weight.
            if (styled)
            {
                int near = Mathf.Max(padNear, Near(entries[0].GetMargin(), horizontal));
                int far = Mathf.Max(padFar, Far(entries[entries.Count - 1].GetMargin(), horizontal));
                position = (float)((double)position + near);
                size = (float)((double)size - near - far);
            }
            float childMin = horizontal ? childMinWidth : childMinHeight;
            float childMax = horizontal ? childMaxWidth : childMaxHeight;
            int stretchable = horizontal ? stretchableCountX : stretchableCountY;
            float available = (float)((double)size - (double)spacing * (entries.Count - 1));
            float t = 0;
            if (childMin != childMax)
                t = Mathf.Clamp((float)(((double)available - childMin) / ((double)childMax - childMin)), 0, 1);
            float extra = 0;
            if (available > childMax && stretchable > 0)
                extra = (float)(((double)available - childMax) / stretchable);

            int lastFar = 0;
            bool first = true;
            foreach (AutoLayoutEntry e in entries)
            {
                float s = (float)((double)Mathf.Lerp(e.GetMin(horizontal), e.GetMax(horizontal), t) +
                                  (double)extra * e.GetStretch(horizontal));
                if (!e.IsSpace)
                {
                    RectInsets m = e.GetMargin();
                    int near = first ? 0 : Near(m, horizontal);
                    first = false;
                    position = (float)((double)position + Mathf.Max(lastFar, near));
                    lastFar = Far(m, horizontal);
                }
                Place(e, horizontal, Mathf.Round(position), Mathf.Round(s));
                position = (float)((double)position + s + spacing);
            }
        }

        static int Near(RectInsets insets, bool horizontal)
        {
            return horizontal ? insets.left : insets.top;
        }

        static int Far(RectInsets insets, bool horizontal)
        {
            return horizontal ? insets.right : insets.bottom;
        }

        static void Measure(AutoLayoutEntry e, bool horizontal)
        {
            if (horizontal)
                e.MeasureWidth();
            else
                e.MeasureHeight();
        }

        static void Place(AutoLayoutEntry e, bool horizontal, float position, float size)
        {
            if (horizontal)
                e.PlaceHorizontally(position, size);
            else
                e.PlaceVertically(position, size);
        }
    }
}
