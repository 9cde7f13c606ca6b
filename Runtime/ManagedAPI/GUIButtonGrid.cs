using System;

namespace QueltEngine
{
    // Toolbars and selection grids: a row or grid of buttons of which one is
    // selected.
    public partial class GUI
    {
        // Skin style names of a toolbar's first, middle and last buttons are
        // the base style's name with these suffixes.
        const string kFirstSuffix = "left";
        const string kMiddleSuffix = "mid";
        const string kLastSuffix = "right";

        public static int Toolbar(Rect position, int selected, string[] texts)
        {
            return Toolbar(position, selected, GUIContentRecord.FromArray(texts), skin.button);
        }

        public static int Toolbar(Rect position, int selected, Texture[] images)
        {
            return Toolbar(position, selected, GUIContentRecord.FromArray(images), skin.button);
        }

        public static int Toolbar(Rect position, int selected, GUIContentRecord[] contents)
        {
            return Toolbar(position, selected, contents, skin.button);
        }

        public static int Toolbar(Rect position, int selected, string[] texts, GUIStyle style)
        {
            return Toolbar(position, selected, GUIContentRecord.FromArray(texts), style);
        }

        public static int Toolbar(Rect position, int selected, Texture[] images, GUIStyle style)
        {
            return Toolbar(position, selected, GUIContentRecord.FromArray(images), style);
        }

        public static int Toolbar(Rect position, int selected, GUIContentRecord[] contents, GUIStyle style)
        {
            GUIStyle first, middle, last;
            FindStyles(ref style, out first, out middle, out last, kFirstSuffix, kMiddleSuffix, kLastSuffix);
            return ButtonGridCore(position, selected, contents, contents.Length, style, first, middle, last);
        }

        public static int SelectionGrid(Rect position, int selected, string[] texts, int xCount)
        {
            return SelectionGrid(position, selected, GUIContentRecord.FromArray(texts), xCount, null);
        }

        public static int SelectionGrid(Rect position, int selected, Texture[] images, int xCount)
        {
            return SelectionGrid(position, selected, GUIContentRecord.FromArray(images), xCount, null);
        }

        public static int SelectionGrid(Rect position, int selected, GUIContentRecord[] contents, int xCount)
        {
            return SelectionGrid(position, selected, contents, xCount, null);
        }

        public static int SelectionGrid(Rect position, int selected, string[] texts, int xCount, GUIStyle style)
        {
            return SelectionGrid(position, selected, GUIContentRecord.FromArray(texts), xCount, style);
        }

        public static int SelectionGrid(Rect position, int selected, Texture[] images, int xCount, GUIStyle style)
        {
            return SelectionGrid(position, selected, GUIContentRecord.FromArray(images), xCount, style);
        }

        public static int SelectionGrid(Rect position, int selected, GUIContentRecord[] contents, int xCount,
                                        GUIStyle style)
        {
            if (style == null)
                style = skin.button;
            return ButtonGridCore(position, selected, contents, xCount, style, style, style, style);
        }

        // The first, middle and last styles of a strip, found in the skin by
        // suffix; missing ones fall back to the middle style, and it to the
        // base style.
        internal static void FindStyles(ref GUIStyle style, out GUIStyle first, out GUIStyle middle,
                                        out GUIStyle last, string firstSuffix, string middleSuffix,
                                        string lastSuffix)
        {
            if (style == null)
                style = skin.button;
            GUISkin current = skin;
            string name = style.name;
            middle = current.FindStyle(name + middleSuffix) ?? style;
            first = current.FindStyle(name + firstSuffix) ?? middle;
            last = current.FindStyle(name + lastSuffix) ?? middle;
        }

        internal static float GridHorizontalSpacing(int xCount, GUIStyle style, GUIStyle first, GUIStyle middle,
                                                    GUIStyle last)
        {
            if (xCount < 2)
                return 0f;
            if (xCount == 2)
                return Math.Max(first.margin.right, last.margin.left);
            int inner = Math.Max(middle.margin.left, middle.margin.right);
            return Math.Max(first.margin.right, middle.margin.left) + Math.Max(middle.margin.right, last.margin.left) +
                   inner * (xCount - 3);
        }

        internal static Rect[] GridCellRects(Rect position, int count, int xCount, float cellWidth, float cellHeight,
                                             GUIStyle style, GUIStyle first, GUIStyle middle, GUIStyle last,
                                             bool addBorders)
        {
            Rect[] cells = new Rect[count];
            GUIStyle current = count > 1 ? first : style;
            double x = position.x, y = position.y;
            int column = 0;
            int rowGap = Math.Max(style.margin.top, style.margin.bottom);
            for (int i = 0; i < count; ++i)
            {
                double rx = x, ry = y, rw = cellWidth, rh = cellHeight;
                if (addBorders)
                {
                    RectInsets margin = current.margin;
                    rx -= margin.left;
                    ry -= margin.top;
                    rw += margin.left + margin.right;
                    rh += margin.top + margin.bottom;
                }
                float left = (float)rx;
                float right = (float)(rx + rw);
                cells[i] = new Rect(Mathf.Round(left), (float)ry, Mathf.Round(right) - Mathf.Round(left), (float)rh);
                GUIStyle next = i == count - 2 ? last : middle;
                x += (double)cellWidth + Math.Max(current.margin.right, next.margin.left);
                if (++column == xCount)
                {
                    column = 0;
                    y += (double)cellHeight + rowGap;
                    x = position.x;
                }
            }
            return cells;
        }

        internal static int GridCellUnderMouse(Rect[] cells, Vector2 point, bool findNearest)
        {
            for (int i = 0; i < cells.Length; ++i)
                if (cells[i].Contains(point))
                    return i;
            if (!findNearest)
                return -1;
            int best = -1;
            double bestDistance = 10000000.0;
            for (int i = 0; i < cells.Length; ++i)
            {
                Rect r = cells[i];
                double cx = Math.Min(Math.Max(point.x, r.xMin), r.xMax);
                double cy = Math.Min(Math.Max(point.y, r.yMin), r.yMax);
                double dx = point.x - cx, dy = point.y - cy;
                double distance = dx * dx + dy * dy;
                if (distance < bestDistance)
                {
                    bestDistance = distance;
                    best = i;
                }
            }
            return best;
        }

        internal static int ButtonGridCore(Rect position, int selected, GUIContentRecord[] contents, int xCount,
                                           GUIStyle style, GUIStyle first, GUIStyle middle, GUIStyle last)
        {
            GUIUtility.RequireGUIPass();
            int count = contents.Length;
            if (count == 0)
                return selected;
            if (xCount < 1)
            {
                Debug.LogError("A selection grid needs at least one cell per row; the selection is left as it is");
                return selected;
            }
            int id = GUIUtility.GetControlID(s_ButtonGridHash, FocusType.Native, position);
            int rows = count / xCount + (count % xCount != 0 ? 1 : 0);
            double rowGap = Math.Max(style.margin.top, style.margin.bottom);
            float cellWidth =
                (float)(((double)position.width - GridHorizontalSpacing(xCount, style, first, middle, last)) / xCount);
            float cellHeight = (float)(((double)position.height - rowGap * (rows - 1)) / rows);
            if (style.fixedWidth != 0f)
                cellWidth = style.fixedWidth;
            if (style.fixedHeight != 0f)
                cellHeight = style.fixedHeight;

            Event evt = Event.current;
            switch (evt.FilteredTypeFor(id))
            {
            case EventType.MouseDown:
                if (position.Contains(evt.mousePosition))
                {
                    Rect[] cells =
                        GridCellRects(position, count, xCount, cellWidth, cellHeight, style, first, middle, last, false);
                    if (GridCellUnderMouse(cells, evt.mousePosition, true) != -1)
                    {
                        GUIUtility.captureControl = id;
                        evt.Use();
                    }
                }
                return selected;
            case EventType.MouseDrag:
                if (GUIUtility.captureControl == id)
                    evt.Use();
                return selected;
            case EventType.MouseUp:
            {
                if (GUIUtility.captureControl != id)
                    return selected;
                GUIUtility.captureControl = 0;
                evt.Use();
                Rect[] cells =
                    GridCellRects(position, count, xCount, cellWidth, cellHeight, style, first, middle, last, false);
                changed = true;
                return GridCellUnderMouse(cells, evt.mousePosition, true);
            }
            case EventType.Repaint:
                DrawButtonGrid(position, selected, contents, xCount, cellWidth, cellHeight, style, first, middle, last,
                               id);
                return selected;
            default:
                return selected;
            }
        }

        static void DrawButtonGrid(Rect position, int selected, GUIContentRecord[] contents, int xCount,
                                   float cellWidth, float cellHeight, GUIStyle style, GUIStyle first,
                                   GUIStyle middle, GUIStyle last, int id)
        {
            int count = contents.Length;
            GUIClip.Push(position);
            Rect local = new Rect(0, 0, position.width, position.height);
            Rect[] cells = GridCellRects(local, count, xCount, cellWidth, cellHeight, style, first, middle, last, false);
            Event evt = Event.current;
            Vector2 mouse = evt.mousePosition;
            int hot = GUIUtility.captureControl;
            int over = GridCellUnderMouse(cells, mouse, hot == id);
            GUIUtility.mouseUsed = GUIUtility.mouseUsed || local.Contains(mouse);
            bool hoverAllowed = (GUIClip.enabled || hot == id) && (hot == id || hot == 0);
            for (int i = 0; i < count; ++i)
            {
                if (i == selected)
                    continue;
                CellStyle(i, count, style, first, middle, last)
                    .Draw(cells[i], contents[i], i == over && hoverAllowed, hot == id && enabled, false, false);
            }
            if (selected >= 0 && selected < count)
            {
                bool active = hot == id || (selected == over && hot == 0);
                CellStyle(selected, count, style, first, middle, last)
                    .Draw(cells[selected], contents[selected], selected == over && hoverAllowed, active, true, false);
            }
            GUIClip.Pop(evt, evt.type);
        }

        static GUIStyle CellStyle(int index, int count, GUIStyle style, GUIStyle first, GUIStyle middle,
                                  GUIStyle last)
        {
            GUIStyle cell = index == 0 ? first : middle;
            if (index == count - 1)
                cell = last;
            if (count == 1)
                cell = style;
            return cell;
        }
    }
}
