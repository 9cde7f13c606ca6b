using System;

namespace QueltEngine
{
    // How GUI.DrawTexture fits a texture into its rectangle.
    public enum TextureScaleMode
    {
        FillStretched = 0,
        FillCropped = 1,
        FitInside = 2,
    }

    // The basic controls: labels, boxes, buttons, repeat buttons, toggles,
    // textured quads and groups. Each handles the current event and, on the
    // repaint event, draws.
    public partial class GUI
    {
        // The clock of the repeating scroll buttons and troughs; tests step
        // their own.
        internal static Func<DateTime> s_Clock = () => DateTime.Now;

        internal static DateTime Now
        {
            get { return s_Clock(); }
        }

        // Labels.

        public static void Label(Rect position, string text)
        {
            Label(position, GUIContentRecord.Temporary(text), skin.label);
        }

        public static void Label(Rect position, Texture image)
        {
            Label(position, GUIContentRecord.Temporary(image), skin.label);
        }

        public static void Label(Rect position, GUIContentRecord content)
        {
            Label(position, content, skin.label);
        }

        public static void Label(Rect position, string text, GUIStyle style)
        {
            Label(position, GUIContentRecord.Temporary(text), style);
        }

        public static void Label(Rect position, Texture image, GUIStyle style)
        {
            Label(position, GUIContentRecord.Temporary(image), style);
        }

        public static void Label(Rect position, GUIContentRecord content, GUIStyle style)
        {
            LabelCore(position, content, style);
        }

        internal static void LabelCore(Rect position, GUIContentRecord content, GUIStyle style)
        {
            GUIUtility.RequireGUIPass();
            Event evt = Event.current;
            if (evt.type == EventType.Repaint)
                style.Draw(position, content, false, false, false, false);
            if (!string.IsNullOrEmpty(content.tooltip) && position.Contains(evt.mousePosition))
            {
                s_MouseTooltip = content.tooltip;
                s_HoverTooltip = content.tooltip;
                Vector2 corner = GUIUtility.GUIToScreenPoint(new Vector2(position.x, position.y));
                s_TooltipRect = new Rect(corner.x, corner.y, position.width, position.height);
            }
        }

        // Boxes.

        public static void Box(Rect position, string text)
        {
            Box(position, GUIContentRecord.Temporary(text), skin.box);
        }

        public static void Box(Rect position, Texture image)
        {
            Box(position, GUIContentRecord.Temporary(image), skin.box);
        }

        public static void Box(Rect position, GUIContentRecord content)
        {
            Box(position, content, skin.box);
        }

        public static void Box(Rect position, string text, GUIStyle style)
        {
            Box(position, GUIContentRecord.Temporary(text), style);
        }

        public static void Box(Rect position, Texture image, GUIStyle style)
        {
            Box(position, GUIContentRecord.Temporary(image), style);
        }

        public static void Box(Rect position, GUIContentRecord content, GUIStyle style)
        {
            GUIUtility.RequireGUIPass();
            int id = GUIUtility.GetControlID(s_BoxHash, FocusType.Passive);
            if (Event.current.type == EventType.Repaint)
                style.Draw(position, content, id);
        }

        // Buttons: true once, on the mouse up inside the button that was
        // pressed.

        public static bool Button(Rect position, string text)
        {
            return Button(position, GUIContentRecord.Temporary(text), skin.button);
        }

        public static bool Button(Rect position, Texture image)
        {
            return Button(position, GUIContentRecord.Temporary(image), skin.button);
        }

        public static bool Button(Rect position, GUIContentRecord content)
        {
            return Button(position, content, skin.button);
        }

        public static bool Button(Rect position, string text, GUIStyle style)
        {
            return Button(position, GUIContentRecord.Temporary(text), style);
        }

        public static bool Button(Rect position, Texture image, GUIStyle style)
        {
            return Button(position, GUIContentRecord.Temporary(image), style);
        }

        public static bool Button(Rect position, GUIContentRecord content, GUIStyle style)
        {
            GUIUtility.RequireGUIPass();
            int id = GUIUtility.GetControlID(s_ButtonHash, FocusType.Native, position);
            Event evt = Event.current;
            switch (evt.FilteredTypeFor(id))
            {
            case EventType.MouseDown:
                if (position.Contains(evt.mousePosition))
                {
                    GUIUtility.captureControl = id;
                    evt.Use();
                }
                return false;
            case EventType.MouseUp:
                if (GUIUtility.captureControl != id)
                    return false;
                GUIUtility.captureControl = 0;
                evt.Use();
                return position.Contains(evt.mousePosition);
            case EventType.MouseDrag:
                if (GUIUtility.captureControl == id)
                    evt.Use();
                return false;
            case EventType.Repaint:
                style.Draw(position, content, id);
                return false;
            default:
                return false;
            }
        }

        // Repeat buttons: true on every repaint while held with the finger on
        // them, and on the release inside.

        public static bool RepeatButton(Rect position, string text)
        {
            return RepeatButtonCore(position, GUIContentRecord.Temporary(text), skin.button, FocusType.Native);
        }

        public static bool RepeatButton(Rect position, Texture image)
        {
            return RepeatButtonCore(position, GUIContentRecord.Temporary(image), skin.button, FocusType.Native);
        }

        public static bool RepeatButton(Rect position, GUIContentRecord content)
        {
            return RepeatButtonCore(position, content, skin.button, FocusType.Native);
        }

        public static bool RepeatButton(Rect position, string text, GUIStyle style)
        {
            return RepeatButtonCore(position, GUIContentRecord.Temporary(text), style, FocusType.Native);
        }

        public static bool RepeatButton(Rect position, Texture image, GUIStyle style)
        {
            return RepeatButtonCore(position, GUIContentRecord.Temporary(image), style, FocusType.Native);
        }

        public static bool RepeatButton(Rect position, GUIContentRecord content, GUIStyle style)
        {
            return RepeatButtonCore(position, content, style, FocusType.Native);
        }

        internal static bool RepeatButtonCore(Rect position, GUIContentRecord content, GUIStyle style, FocusType focus)
        {
            GUIUtility.RequireGUIPass();
            int id = GUIUtility.GetControlID(s_RepeatButtonHash, focus, position);
            Event evt = Event.current;
            switch (evt.FilteredTypeFor(id))
            {
            case EventType.MouseDown:
                if (position.Contains(evt.mousePosition))
                {
                    GUIUtility.captureControl = id;
                    evt.Use();
                }
                return false;
            case EventType.MouseUp:
                if (GUIUtility.captureControl != id)
                    return false;
                GUIUtility.captureControl = 0;
                evt.Use();
                return position.Contains(evt.mousePosition);
            case EventType.Repaint:
                style.Draw(position, content, id);
                return id == GUIUtility.captureControl && position.Contains(evt.mousePosition);
            default:
                return false;
            }
        }

        // Toggles: a release inside flips the value and sets changed.

        public static bool Toggle(Rect position, bool value, string text)
        {
            return Toggle(position, value, GUIContentRecord.Temporary(text), skin.toggle);
        }

        public static bool Toggle(Rect position, bool value, Texture image)
        {
            return Toggle(position, value, GUIContentRecord.Temporary(image), skin.toggle);
        }

        public static bool Toggle(Rect position, bool value, GUIContentRecord content)
        {
            return Toggle(position, value, content, skin.toggle);
        }

        public static bool Toggle(Rect position, bool value, string text, GUIStyle style)
        {
            return Toggle(position, value, GUIContentRecord.Temporary(text), style);
        }

        public static bool Toggle(Rect position, bool value, Texture image, GUIStyle style)
        {
            return Toggle(position, value, GUIContentRecord.Temporary(image), style);
        }

        public static bool Toggle(Rect position, bool value, GUIContentRecord content, GUIStyle style)
        {
            GUIUtility.RequireGUIPass();
            int id = GUIUtility.GetControlID(s_ToggleHash, FocusType.Native, position);
            return ToggleCore(position, id, value, content, style);
        }

        internal static bool ToggleCore(Rect position, int id, bool value, GUIContentRecord content, GUIStyle style)
        {
            GUIUtility.RequireGUIPass();
            Event evt = Event.current;
            switch (evt.FilteredTypeFor(id))
            {
            case EventType.MouseDown:
                if (position.Contains(evt.mousePosition))
                {
                    GUIUtility.captureControl = id;
                    evt.Use();
                }
                return value;
            case EventType.MouseUp:
                if (GUIUtility.captureControl != id)
                    return value;
                GUIUtility.captureControl = 0;
                evt.Use();
                if (!position.Contains(evt.mousePosition))
                    return value;
                changed = true;
                return !value;
            case EventType.MouseDrag:
                if (GUIUtility.captureControl == id)
                    evt.Use();
                return value;
            case EventType.Repaint:
                style.Draw(position, content, id, value);
                return value;
            default:
                return value;
            }
        }

        // Textured quads.

        public static void DrawTexture(Rect position, Texture image)
        {
            DrawTexture(position, image, TextureScaleMode.FillStretched, true, 0f);
        }

        public static void DrawTexture(Rect position, Texture image, TextureScaleMode scaleMode)
        {
            DrawTexture(position, image, scaleMode, true, 0f);
        }

        public static void DrawTexture(Rect position, Texture image, TextureScaleMode scaleMode, bool alphaBlend)
        {
            DrawTexture(position, image, scaleMode, alphaBlend, 0f);
        }

        public static void DrawTexture(Rect position, Texture image, TextureScaleMode scaleMode, bool alphaBlend,
                                       float imageAspect)
        {
            if (Event.current == null || Event.current.type != EventType.Repaint)
                return;
            TextureDrawArguments arguments;
            if (!TextureDrawArgumentsFor(position, image, scaleMode, alphaBlend, imageAspect, out arguments))
                return;
            Graphics.DrawTexture(ref arguments);
        }

        // The quad's record for DrawTexture; false for a scale mode that
        // draws nothing.
        internal static bool TextureDrawArgumentsFor(Rect position, Texture image, TextureScaleMode scaleMode,
                                                     bool alphaBlend, float imageAspect,
                                                     out TextureDrawArguments arguments)
        {
            arguments = new TextureDrawArguments();
            if (imageAspect == 0f && image != null)
                imageAspect = (float)((double)image.width / image.height);
            arguments.material = alphaBlend ? blendMaterial : blitMaterial;
            double destinationAspect = (double)position.width / position.height;
            arguments.texture = image;
            arguments.color = color;
            switch (scaleMode)
            {
            case TextureScaleMode.FillStretched:
                arguments.screenRect = position;
                arguments.sourceRect = new Rect(0, 0, 1, 1);
                return true;
            case TextureScaleMode.FillCropped:
                arguments.screenRect = position;
                if (imageAspect < destinationAspect)
                {
                    double s = imageAspect / destinationAspect;
                    arguments.sourceRect = new Rect(0, (float)((1.0 - s) * 0.5), 1, (float)s);
                }
                else
                {
                    double s = destinationAspect / imageAspect;
                    arguments.sourceRect = new Rect((float)(0.5 - s * 0.5), 0, (float)s, 1);
                }
                return true;
            case TextureScaleMode.FitInside:
                arguments.sourceRect = new Rect(0, 0, 1, 1);
                if (imageAspect < destinationAspect)
                {
                    double s = imageAspect / destinationAspect;
                    arguments.screenRect =
                        new Rect((float)(position.x + position.width * (1.0 - s) * 0.5), position.y,
                                 (float)(s * position.width), position.height);
                }
                else
                {
                    double s = destinationAspect / imageAspect;
                    arguments.screenRect =
                        new Rect(position.x, (float)(position.y + position.height * (1.0 - s) * 0.5),
                                 position.width, (float)(s * position.height));
                }
                return true;
            default:
                return false;
            }
        }

        // Groups: later controls are placed relative to the group and clipped
        // to it until EndGroup.

        public static void BeginGroup(Rect position)
        {
            BeginGroup(position, GUIContentRecord.none, GUIStyle.none);
        }

        public static void BeginGroup(Rect position, string text)
        {
            BeginGroup(position, GUIContentRecord.Temporary(text), GUIStyle.none);
        }

        public static void BeginGroup(Rect position, Texture image)
        {
            BeginGroup(position, GUIContentRecord.Temporary(image), GUIStyle.none);
        }

        public static void BeginGroup(Rect position, GUIContentRecord content)
        {
            BeginGroup(position, content, GUIStyle.none);
        }

        public static void BeginGroup(Rect position, GUIStyle style)
        {
            BeginGroup(position, GUIContentRecord.none, style);
        }

        public static void BeginGroup(Rect position, string text, GUIStyle style)
        {
            BeginGroup(position, GUIContentRecord.Temporary(text), style);
        }

        public static void BeginGroup(Rect position, Texture image, GUIStyle style)
        {
            BeginGroup(position, GUIContentRecord.Temporary(image), style);
        }

        public static void BeginGroup(Rect position, GUIContentRecord content, GUIStyle style)
        {
            GUIUtility.RequireGUIPass();
            int id = GUIUtility.GetControlID(s_BeginGroupHash, FocusType.Passive);
            Event evt = Event.current;
            if (content != GUIContentRecord.none || style != GUIStyle.none)
            {
                if (evt.type == EventType.Repaint)
                    style.Draw(position, content, id);
                else if (position.Contains(evt.mousePosition))
                    GUIUtility.mouseUsed = true;
            }
            GUIClip.Push(position, Vector2.zero);
        }

        public static void EndGroup()
        {
            Event evt = Event.current;
            GUIClip.Pop(evt, evt.type);
        }
    }
}
