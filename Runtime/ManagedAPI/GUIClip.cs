using System.Runtime.CompilerServices;

namespace QueltEngine
{
    // The engine's clip stack of the running GUI pass: nested clip
    // rectangles, the GUI matrix and the mouse in the top clip's
    // coordinates. The pass frame begins and ends it.
    public static class GUIClip
    {
        // Pushes a clip of the current event's pass.
        public static void Push(Rect screenRect)
        {
            Push(screenRect, Vector2.zero);
        }

        public static void Push(Rect screenRect, Vector2 scrollOffset)
        {
            Event evt = Event.current;
            Vector2 none = Vector2.zero;
            INTERNAL_CALL_Push(evt, evt.type, ref screenRect, ref scrollOffset, ref none, false);
        }

        public static void Push(Event evt, EventType type, Rect screenRect, Vector2 scrollOffset, Vector2 renderOffset,
                                bool resetOffset)
        {
            INTERNAL_CALL_Push(evt, type, ref screenRect, ref scrollOffset, ref renderOffset, resetOffset);
        }

        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern void INTERNAL_CALL_Push(Event evt, EventType type, ref Rect screenRect, ref Vector2 scrollOffset,
                                              ref Vector2 renderOffset, bool resetOffset);

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void Pop(Event evt, EventType type);

        // Whether the mouse lies inside the top clip.
        public static extern bool enabled
        {
            [MethodImpl(MethodImplOptions.InternalCall)]
            get;
        }

        // From the top clip's coordinates to the screen's, and back.
        public static Vector2 Unclip(Vector2 pos)
        {
            INTERNAL_CALL_Unclip_Vector2(ref pos);
            return pos;
        }

        public static Rect Unclip(Rect rect)
        {
            INTERNAL_CALL_Unclip_Rect(ref rect);
            return rect;
        }

        public static Vector2 Clip(Vector2 absolutePos)
        {
            INTERNAL_CALL_Clip_Vector2(ref absolutePos);
            return absolutePos;
        }

        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern void INTERNAL_CALL_Unclip_Vector2(ref Vector2 pos);

        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern void INTERNAL_CALL_Unclip_Rect(ref Rect rect);

        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern void INTERNAL_CALL_Clip_Vector2(ref Vector2 absolutePos);

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern Matrix4x4 GetMatrix();

        // A matrix without an inverse is refused with an error.
        public static void SetMatrix(Event evt, EventType type, Matrix4x4 m)
        {
            INTERNAL_CALL_SetMatrix(evt, type, ref m);
        }

        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern void INTERNAL_CALL_SetMatrix(Event evt, EventType type, ref Matrix4x4 m);

        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern void Begin(Event evt, EventType type);

        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern void End(EventType type);

        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern void EndThroughException();

        public static Vector2 GetAbsoluteMousePosition()
        {
            Vector2 position = Vector2.zero;
            INTERNAL_GetAbsoluteMousePosition(out position);
            return position;
        }

        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern void INTERNAL_GetAbsoluteMousePosition(out Vector2 output);
    }
}
