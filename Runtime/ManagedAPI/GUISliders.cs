using System;

namespace QueltEngine
{
    // A slider's drag, kept between events as the control's state object.
    internal sealed class SliderDragRecord
    {
        internal float dragStartPos;
        internal float dragStartValue;
        internal bool isDragging;
    }

    internal sealed partial class ScrollViewRecord
    {
        // Scrolls just enough to bring a rectangle (in the view's content
        // coordinates) into view.
        internal void ScrollTo(Rect target)
        {
            hasScrollTo = true;
            scrollTo = target;
            double left = (double)visibleRect.x + scrollPosition.x;
            double top = (double)visibleRect.y + scrollPosition.y;
            double right = (double)target.x + target.width;
            double bottom = (double)target.y + target.height;
            double x = scrollPosition.x, y = scrollPosition.y;
            if (visibleRect.width + left < right)
                x += right - (visibleRect.width + left);
            if (target.x < left)
                x -= left - target.x;
            if (visibleRect.height + top < bottom)
                y += bottom - (visibleRect.height + top);
            if (target.y < top)
                y -= top - target.y;
            scrollPosition = new Vector2((float)x, (float)y);
            apply = true;
            hasScrollTo = false;
        }
    }

    // Sliders, scroll bars and scroll views.
    public partial class GUI
    {
        // Minimum size of the area that grabs a slider's thumb.
        const float kFatThumbSize = 12f;
        // Scroll-wheel pixels per unit of wheel delta.
        const float kWheelStep = 20f;
        // Suffixes of a scroll bar's part styles in the skin.
        const string kThumbSuffix = "thumb";
        const string kLeftButtonSuffix = "leftbutton";
        const string kRightButtonSuffix = "rightbutton";
        const string kUpButtonSuffix = "upbutton";
        const string kDownButtonSuffix = "downbutton";

        public static float HorizontalSlider(Rect position, float value, float leftValue, float rightValue)
        {
            return HorizontalSlider(position, value, leftValue, rightValue, skin.horizontalSlider,
                                    skin.horizontalSliderThumb);
        }

        public static float HorizontalSlider(Rect position, float value, float leftValue, float rightValue,
                                             GUIStyle slider, GUIStyle thumb)
        {
            int id = GUIUtility.GetControlID(s_SliderHash, FocusType.Native, position);
            return Slider(position, value, 0f, leftValue, rightValue, slider, thumb, true, id);
        }

        public static float VerticalSlider(Rect position, float value, float topValue, float bottomValue)
        {
            return VerticalSlider(position, value, topValue, bottomValue, skin.verticalSlider,
                                  skin.verticalSliderThumb);
        }

        public static float VerticalSlider(Rect position, float value, float topValue, float bottomValue,
                                           GUIStyle slider, GUIStyle thumb)
        {
            int id = GUIUtility.GetControlID(s_SliderHash, FocusType.Native, position);
            return Slider(position, value, 0f, topValue, bottomValue, slider, thumb, false, id);
        }

        public static float HorizontalScrollbar(Rect position, float value, float size, float leftValue,
                                                float rightValue)
        {
            GUISkin current = skin;
            return Scroller(position, value, size, leftValue, rightValue, current.horizontalScrollbar,
                            current.horizontalScrollbarThumb, current.horizontalScrollbarLeftButton,
                            current.horizontalScrollbarRightButton, true);
        }

        public static float HorizontalScrollbar(Rect position, float value, float size, float leftValue,
                                                float rightValue, GUIStyle style)
        {
            GUISkin current = skin;
            return Scroller(position, value, size, leftValue, rightValue, style,
                            current.GetStyle(style.name + kThumbSuffix),
                            current.GetStyle(style.name + kLeftButtonSuffix),
                            current.GetStyle(style.name + kRightButtonSuffix), true);
        }

        public static float VerticalScrollbar(Rect position, float value, float size, float topValue,
                                              float bottomValue)
        {
            GUISkin current = skin;
            return Scroller(position, value, size, topValue, bottomValue, current.verticalScrollbar,
                            current.verticalScrollbarThumb, current.verticalScrollbarUpButton,
                            current.verticalScrollbarDownButton, false);
        }

        public static float VerticalScrollbar(Rect position, float value, float size, float topValue,
                                              float bottomValue, GUIStyle style)
        {
            GUISkin current = skin;
            return Scroller(position, value, size, topValue, bottomValue, style,
                            current.GetStyle(style.name + kThumbSuffix),
                            current.GetStyle(style.name + kUpButtonSuffix),
                            current.GetStyle(style.name + kDownButtonSuffix), false);
        }

        static float Clamp(float value, float lo, float hi)
        {
            // Lower bound first, as Mathf.Clamp does.
            return Mathf.Clamp(value, lo, hi);
        }

        // The one core of sliders and scroll-bar troughs. A value nobody
        // touched comes back as it came, even outside the range.
        internal static float Slider(Rect position, float value, float size, float start, float end,
                                     GUIStyle sliderStyle, GUIStyle thumbStyle, bool horizontal, int id)
        {
            GUIUtility.RequireGUIPass();
            float lo = Math.Min(start, end), hi = Math.Max(start, end);
            float clamped = Clamp(value, lo, (float)((double)hi - size));
            int dir = end >= start || float.IsNaN(end - start) ? 1 : -1;
            if (sliderStyle == null || thumbStyle == null)
                return value;
            SliderDragRecord state = (SliderDragRecord)GUIUtility.GetControlState(typeof(SliderDragRecord), id);
            RectInsets pad = sliderStyle.padding;

            double thumbSize;
            double ppu;
            Rect thumb;
            if (horizontal)
            {
                thumbSize = thumbStyle.fixedWidth != 0f ? thumbStyle.fixedWidth
                                                        : thumbStyle.padding.left + thumbStyle.padding.right;
                ppu = ((double)position.width - pad.left - pad.right - thumbSize) / ((double)end - start);
                double along = start < end ? clamped - (double)start : (double)clamped + size - start;
                double length = start < end ? size * ppu + thumbSize : -size * ppu + thumbSize;
                thumb = new Rect((float)(position.x + pad.left + along * ppu), position.y + pad.top, (float)length,
                                 position.height - pad.top - pad.bottom);
            }
            else
            {
                thumbSize = thumbStyle.fixedHeight != 0f ? thumbStyle.fixedHeight
                                                         : thumbStyle.padding.top + thumbStyle.padding.bottom;
                ppu = ((double)position.height - pad.top - pad.bottom - thumbSize) / ((double)end - start);
                double along = start < end ? clamped - (double)start : (double)clamped + size - start;
                double length = start < end ? size * ppu + thumbSize : -size * ppu + thumbSize;
                thumb = new Rect(position.x + pad.left, (float)(position.y + pad.top + along * ppu),
                                 position.width - pad.left - pad.right, (float)length);
            }

            Event evt = Event.current;
            Vector2 mouse = evt.mousePosition;
            double m = horizontal ? (double)mouse.x - position.x : (double)mouse.y - position.y;
            double mouseAlong = horizontal ? mouse.x : mouse.y;
            double thumbLead = horizontal ? thumb.x : thumb.y;

            switch (evt.FilteredTypeFor(id))
            {
            case EventType.MouseDown:
            {
                if (!position.Contains(mouse) || lo == hi)
                    return value;
                scrollTroughSide = 0;
                Rect fat = FatThumb(thumb);
                if (fat.Contains(mouse))
                {
                    state.dragStartPos = (float)m;
                    state.dragStartValue = clamped;
                    state.isDragging = true;
                    GUIUtility.captureControl = id;
                    evt.Use();
                    return value;
                }
                if (size != 0f && usePageScrollbars)
                {
                    value = PageStep(value, size, dir, thumb, position, m, horizontal);
                    state.isDragging = false;
                    changed = true;
                    nextScrollStepTime = Now.AddMilliseconds(repeatDelay);
                    scrollTroughSide = thumbLead < mouseAlong ? 1 : -1;
                }
                else
                {
                    double thumbExtent = horizontal ? thumb.width : thumb.height;
                    value = (float)((m - thumbExtent * 0.5) / ppu + start - size * 0.5);
                    state.dragStartPos = (float)m;
                    state.dragStartValue = value;
                    state.isDragging = true;
                    changed = true;
                }
                GUIUtility.captureControl = id;
                value = Clamp(value, lo, (float)((double)hi - size));
                evt.Use();
                return value;
            }
            case EventType.MouseDrag:
                if (GUIUtility.captureControl != id || !state.isDragging)
                    return value;
                value = Clamp((float)(state.dragStartValue + (m - state.dragStartPos) / ppu), lo,
                              (float)((double)hi - size));
                changed = true;
                evt.Use();
                return value;
            case EventType.MouseUp:
                if (GUIUtility.captureControl == id)
                {
                    evt.Use();
                    GUIUtility.captureControl = 0;
                }
                return value;
            case EventType.Repaint:
            {
                sliderStyle.Draw(position, GUIContentRecord.none, id);
                thumbStyle.Draw(thumb, GUIContentRecord.none, id);
                if (GUIUtility.captureControl != id || !position.Contains(mouse) || lo == hi)
                    return value;
                if (thumb.Contains(mouse))
                {
                    // The held trough has reached the finger.
                    if (scrollTroughSide != 0)
                        GUIUtility.captureControl = 0;
                    return value;
                }
                InternalRepaintEditorWindow();
                if (Now < nextScrollStepTime)
                    return value;
                int side = thumbLead < mouseAlong ? 1 : -1;
                if (side != scrollTroughSide)
                    return value;
                if (size != 0f && usePageScrollbars)
                {
                    value = PageStep(value, size, dir, thumb, position, m, horizontal);
                    state.isDragging = false;
                    changed = true;
                }
                value = Clamp(value, lo, (float)((double)hi - size));
                nextScrollStepTime = Now.AddMilliseconds(repeatInterval);
                return value;
            }
            default:
                return value;
            }
        }

        static Rect FatThumb(Rect thumb)
        {
            Rect fat = thumb;
            if (fat.width < kFatThumbSize)
            {
                fat.x = (float)((double)fat.x - (kFatThumbSize - fat.width) * 0.5);
                fat.width = kFatThumbSize;
            }
            if (fat.height < kFatThumbSize)
            {
                fat.y = (float)((double)fat.y - (kFatThumbSize - fat.height) * 0.5);
                fat.height = kFatThumbSize;
            }
            return fat;
        }

        static float PageStep(float value, float size, int dir, Rect thumb, Rect position, double m, bool horizontal)
        {
            double farEdge = horizontal ? (double)thumb.x + thumb.width - position.x
                                        : (double)thumb.y + thumb.height - position.y;
            double step = (double)size * dir * 0.9;
            return (float)(m > farEdge ? value + step : value - step);
        }

        internal static float Scroller(Rect position, float value, float size, float leftValue, float rightValue,
                                       GUIStyle slider, GUIStyle thumb, GUIStyle firstButton, GUIStyle secondButton,
                                       bool horizontal)
        {
            GUIUtility.RequireGUIPass();
            int id = GUIUtility.GetControlID(s_SliderHash, FocusType.Passive, position);
            Rect trough, first, second;
            if (horizontal)
            {
                trough = new Rect(position.x + firstButton.fixedWidth, position.y,
                                  (float)((double)position.width - firstButton.fixedWidth - secondButton.fixedWidth),
                                  position.height);
                first = new Rect(position.x, position.y, firstButton.fixedWidth, position.height);
                second = new Rect((float)((double)position.x + position.width - secondButton.fixedWidth),
                                  position.y, secondButton.fixedWidth, position.height);
            }
            else
            {
                trough = new Rect(position.x, position.y + firstButton.fixedHeight, position.width,
                                  (float)((double)position.height - firstButton.fixedHeight -
                                          secondButton.fixedHeight));
                first = new Rect(position.x, position.y, position.width, firstButton.fixedHeight);
                second = new Rect(position.x,
                                  (float)((double)position.y + position.height - secondButton.fixedHeight),
                                  position.width, secondButton.fixedHeight);
            }
            value = Slider(trough, value, size, leftValue, rightValue, slider, thumb, horizontal, id);

            Event evt = Event.current;
            bool wasMouseUp = evt.type == EventType.MouseUp;
            int dir = rightValue <= leftValue ? -1 : 1;
            if (ScrollArrowButton(id, first, firstButton))
                value = (float)((double)value - scrollStepSize * dir);
            if (ScrollArrowButton(id, second, secondButton))
                value = (float)((double)value + scrollStepSize * dir);
            if (wasMouseUp && evt.type == EventType.Used)
                s_HeldScroller = 0;
            return Clamp(value, Math.Min(leftValue, rightValue), (float)((double)Math.Max(leftValue, rightValue) - size));
        }

        internal static bool ScrollArrowButton(int scrollerID, Rect position, GUIStyle style)
        {
            bool result = false;
            if (RepeatButtonCore(position, GUIContentRecord.none, style, FocusType.Passive))
            {
                DateTime now = Now;
                if (s_HeldScroller == scrollerID)
                {
                    if (now >= nextScrollStepTime)
                    {
                        changed = true;
                        result = true;
                        nextScrollStepTime = now.AddMilliseconds(repeatInterval);
                    }
                }
                else
                {
                    changed = true;
                    result = true;
                    nextScrollStepTime = now.AddMilliseconds(repeatDelay);
                }
                s_HeldScroller = scrollerID;
                if (Event.current.type == EventType.Repaint)
                    InternalRepaintEditorWindow();
            }
            return result;
        }

        // Scroll views.

        public static Vector2 BeginScrollView(Rect position, Vector2 scrollPosition, Rect viewRect)
        {
            return BeginScrollView(position, scrollPosition, viewRect, false, false);
        }

        public static Vector2 BeginScrollView(Rect position, Vector2 scrollPosition, Rect viewRect,
                                              bool alwaysShowHorizontal, bool alwaysShowVertical)
        {
            GUISkin current = skin;
            return BeginScrollView(position, scrollPosition, viewRect, alwaysShowHorizontal, alwaysShowVertical,
                                   current.horizontalScrollbar, current.verticalScrollbar, current.scrollView);
        }

        public static Vector2 BeginScrollView(Rect position, Vector2 scrollPosition, Rect viewRect,
                                              GUIStyle horizontalScrollbar, GUIStyle verticalScrollbar)
        {
            return BeginScrollView(position, scrollPosition, viewRect, false, false, horizontalScrollbar,
                                   verticalScrollbar, skin.scrollView);
        }

        public static Vector2 BeginScrollView(Rect position, Vector2 scrollPosition, Rect viewRect,
                                              bool alwaysShowHorizontal, bool alwaysShowVertical,
                                              GUIStyle horizontalScrollbar, GUIStyle verticalScrollbar)
        {
            return BeginScrollView(position, scrollPosition, viewRect, alwaysShowHorizontal, alwaysShowVertical,
                                   horizontalScrollbar, verticalScrollbar, skin.scrollView);
        }

        public static Vector2 BeginScrollView(Rect position, Vector2 scrollPosition, Rect viewRect,
                                              bool alwaysShowHorizontal, bool alwaysShowVertical,
                                              GUIStyle horizontalScrollbar, GUIStyle verticalScrollbar,
                                              GUIStyle background)
        {
            GUIUtility.RequireGUIPass();
            int id = GUIUtility.GetControlID(s_ScrollviewHash, FocusType.Passive);
            ScrollViewRecord state = (ScrollViewRecord)GUIUtility.GetControlState(typeof(ScrollViewRecord), id);
            if (state.apply)
            {
                scrollPosition = state.scrollPosition;
                state.apply = false;
            }
            state.position = position;
            state.scrollPosition = scrollPosition;
            state.visibleRect = viewRect;
            state.visibleRect.width = (float)((double)position.width - verticalScrollbar.fixedWidth +
                                              verticalScrollbar.margin.left);
            state.visibleRect.height = (float)((double)position.height - horizontalScrollbar.fixedHeight +
                                               horizontalScrollbar.margin.top);
            s_ScrollViewStates.Push(state);

            Rect clip = position;
            Event evt = Event.current;
            EventType type = evt.type;
            if (type == EventType.Layout)
            {
                GUIUtility.GetControlID(s_SliderHash, FocusType.Passive);
                GUIUtility.GetControlID(s_RepeatButtonHash, FocusType.Passive);
                GUIUtility.GetControlID(s_RepeatButtonHash, FocusType.Passive);
                GUIUtility.GetControlID(s_SliderHash, FocusType.Passive);
                GUIUtility.GetControlID(s_RepeatButtonHash, FocusType.Passive);
                GUIUtility.GetControlID(s_RepeatButtonHash, FocusType.Passive);
            }
            else if (type != EventType.Used)
            {
                bool needHorizontal = alwaysShowHorizontal;
                bool needVertical = alwaysShowVertical;
                if (alwaysShowHorizontal || viewRect.width > clip.width)
                {
                    clip.height = (float)((double)clip.height - horizontalScrollbar.fixedHeight -
                                          horizontalScrollbar.margin.top);
                    needHorizontal = true;
                }
                if (alwaysShowVertical || viewRect.height > clip.height)
                {
                    clip.width = (float)((double)clip.width - verticalScrollbar.fixedWidth -
                                         verticalScrollbar.margin.left);
                    needVertical = true;
                    if (!needHorizontal && viewRect.width > clip.width)
                    {
                        clip.height = (float)((double)clip.height - horizontalScrollbar.fixedHeight -
                                              horizontalScrollbar.margin.top);
                        needHorizontal = true;
                    }
                }
                if (type == EventType.Repaint && background != GUIStyle.none)
                    background.Draw(position, position.Contains(evt.mousePosition), false,
                                    needHorizontal && needVertical, false);
                if (needHorizontal && horizontalScrollbar != GUIStyle.none)
                {
                    scrollPosition.x = HorizontalScrollbar(
                        new Rect(position.x, (float)((double)position.y + position.height - horizontalScrollbar.fixedHeight),
                                 clip.width, horizontalScrollbar.fixedHeight),
                        scrollPosition.x, clip.width, 0f, viewRect.width, horizontalScrollbar);
                }
                else
                {
                    TakeScrollbarIDs();
                    scrollPosition.x = 0f;
                }
                if (needVertical)
                {
                    scrollPosition.y = VerticalScrollbar(
                        new Rect((float)((double)clip.x + clip.width + verticalScrollbar.margin.left), clip.y,
                                 verticalScrollbar.fixedWidth, clip.height),
                        scrollPosition.y, clip.height, 0f, viewRect.height, verticalScrollbar);
                }
                else
                {
                    TakeScrollbarIDs();
                    scrollPosition.y = 0f;
                }
            }
            GUIClip.Push(clip, new Vector2(Mathf.Round((float)(-(double)scrollPosition.x - viewRect.x)),
                                           Mathf.Round((float)(-(double)scrollPosition.y - viewRect.y))));
            return scrollPosition;
        }

        static void TakeScrollbarIDs()
        {
            GUIUtility.GetControlID(s_SliderHash, FocusType.Passive);
            GUIUtility.GetControlID(s_RepeatButtonHash, FocusType.Passive);
            GUIUtility.GetControlID(s_RepeatButtonHash, FocusType.Passive);
        }

        public static void EndScrollView()
        {
            ScrollViewRecord state = (ScrollViewRecord)s_ScrollViewStates.Peek();
            GUIUtility.RequireGUIPass();
            Event evt = Event.current;
            GUIClip.Pop(evt, evt.type);
            s_ScrollViewStates.Pop();
            if (evt.type == EventType.ScrollWheel && state.position.Contains(evt.mousePosition))
            {
                state.scrollPosition = new Vector2((float)((double)state.scrollPosition.x + evt.delta.x * kWheelStep),
                                                   (float)((double)state.scrollPosition.y + evt.delta.y * kWheelStep));
                state.apply = true;
                evt.Use();
            }
        }

        public static void ScrollTo(Rect position)
        {
            ScrollViewRecord state = InnermostScrollView();
            if (state == null)
                throw new NullReferenceException("There is no open scroll view to scroll");
            // Out of the current clip, then into the view's content
            // coordinates, where its scroll position is measured.
            Rect screen = GUIClip.Unclip(position);
            screen.x = (float)((double)screen.x - state.position.x + state.scrollPosition.x + state.visibleRect.x);
            screen.y = (float)((double)screen.y - state.position.y + state.scrollPosition.y + state.visibleRect.y);
            state.ScrollTo(screen);
        }
    }
}
