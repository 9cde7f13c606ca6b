using System.Globalization;
using System.Text;

namespace QueltEngine
{
    // One rectangle of the automatic layout: the sizes it accepts, how it
    // takes surplus space and, once placed, its rectangle. A max width or
    // height of 0 means "not set" for groups.
    internal class AutoLayoutEntry
    {
        internal GUIStyle m_Style;
        internal float minWidth;
        internal float maxWidth;
        internal float minHeight;
        internal float maxHeight;
        internal Rect rect;
        // Weights with which the entry takes surplus width and height; 0 is
        // fixed.
        internal int stretchWidth;
        internal int stretchHeight;

        // Indentation of the nested text forms.
        internal static int s_DebugIndent;

        internal AutoLayoutEntry(float minWidth, float maxWidth, float minHeight, float maxHeight, GUIStyle style)
        {
            rect = new Rect(0, 0, 0, 0);
            this.minWidth = minWidth;
            this.maxWidth = maxWidth;
            this.minHeight = minHeight;
            this.maxHeight = maxHeight;
            SetStyle(style);
        }

        internal GUIStyle GetStyle()
        {
            return m_Style;
        }

        // A null style is the none style.
        internal void SetStyle(GUIStyle style)
        {
            if (style == null)
                style = GUIStyle.none;
            m_Style = style;
            TakeStyleSettings(style);
        }

        // Whether the entry is a space: it counts in sizes and stretch, not
        // in margins.
        internal bool IsSpace
        {
            get { return m_Style == AutoLayoutCache.s_SpaceStyle; }
        }

        public override string ToString()
        {
            StringBuilder text = new StringBuilder();
            for (int i = 0; i < s_DebugIndent; ++i)
                text.Append(' ');
            text.Append(string.Format(CultureInfo.InvariantCulture, "{0} {1} [{2} - {3} | {4} - {5}]",
                                      m_Style != null ? m_Style.name : "(no style)", GetType().Name, rect.xMin,
                                      rect.xMax, rect.yMin, rect.yMax));
            text.Append(string.Format(CultureInfo.InvariantCulture, " w {0} - {1}", minWidth, maxWidth));
            if (stretchWidth != 0)
                text.Append(" +");
            text.Append(string.Format(CultureInfo.InvariantCulture, ", h {0} - {1}", minHeight, maxHeight));
            if (stretchHeight != 0)
                text.Append(" +");
            return text.ToString();
        }

        // Applies the options in order; afterwards a set maximum below the
        // minimum is raised to it. A null array does nothing.
        internal virtual void TakeOptions(AutoLayoutOption[] options)
        {
            if (options == null)
                return;
            foreach (AutoLayoutOption option in options)
            {
                AutoLayoutOptionKind kind = option.kind;
                bool horizontal = kind == AutoLayoutOptionKind.FixedWidth || kind == AutoLayoutOptionKind.MinWidth ||
                                  kind == AutoLayoutOptionKind.MaxWidth || kind == AutoLayoutOptionKind.StretchWidth;
                switch (kind)
                {
                case AutoLayoutOptionKind.FixedWidth:
                case AutoLayoutOptionKind.FixedHeight:
                {
                    float size = (float)option.value;
                    SetMin(horizontal, size);
                    SetMax(horizontal, size);
                    SetStretch(horizontal, 0);
                    break;
                }
                case AutoLayoutOptionKind.MinWidth:
                case AutoLayoutOptionKind.MinHeight:
                {
                    float size = (float)option.value;
                    SetMin(horizontal, size);
                    if (GetMax(horizontal) < size)
                        SetMax(horizontal, size);
                    break;
                }
                case AutoLayoutOptionKind.MaxWidth:
                case AutoLayoutOptionKind.MaxHeight:
                {
                    float size = (float)option.value;
                    SetMax(horizontal, size);
                    if (size < GetMin(horizontal))
                        SetMin(horizontal, size);
                    SetStretch(horizontal, 0);
                    break;
                }
                case AutoLayoutOptionKind.StretchWidth:
                case AutoLayoutOptionKind.StretchHeight:
                    SetStretch(horizontal, (int)option.value);
                    break;
                }
            }
            if (maxWidth != 0 && maxWidth < minWidth)
                maxWidth = minWidth;
            if (maxHeight != 0 && maxHeight < minHeight)
                maxHeight = minHeight;
        }

        // Stretch in a direction only where the style stretches and fixes no
        // size.
        internal virtual void TakeStyleSettings(GUIStyle style)
        {
            stretchWidth = style.fixedWidth == 0 && style.stretchWidth ? 1 : 0;
            stretchHeight = style.fixedHeight == 0 && style.stretchHeight ? 1 : 0;
            m_Style = style;
        }

        internal virtual void PlaceVertically(float y, float height)
        {
            rect.y = y;
            rect.height = height;
        }

        internal virtual void PlaceHorizontally(float x, float width)
        {
            rect.x = x;
            rect.width = width;
        }

        // A plain entry's limits come from its constructor and options.
        internal virtual void MeasureHeight()
        {
        }

        internal virtual void MeasureWidth()
        {
        }

        // The limits and stretch weight along one axis (true: the width).
        internal float GetMin(bool horizontal)
        {
            return horizontal ? minWidth : minHeight;
        }

        internal float GetMax(bool horizontal)
        {
            return horizontal ? maxWidth : maxHeight;
        }

        internal int GetStretch(bool horizontal)
        {
            return horizontal ? stretchWidth : stretchHeight;
        }

        internal void SetMin(bool horizontal, float value)
        {
            if (horizontal)
                minWidth = value;
            else
                minHeight = value;
        }

        internal void SetMax(bool horizontal, float value)
        {
            if (horizontal)
                maxWidth = value;
            else
                maxHeight = value;
        }

        internal void SetStretch(bool horizontal, int value)
        {
            if (horizontal)
                stretchWidth = value;
            else
                stretchHeight = value;
        }

        // The space kept around the entry.
        internal virtual RectInsets GetMargin()
        {
            return m_Style.margin;
        }
    }
}
