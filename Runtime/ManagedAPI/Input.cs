using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;

namespace QueltEngine
{
    // The phase of a touch in the current frame.
    public enum TouchPhase
    {
        Began = 0,
        Moved = 1,
        Stationary = 2,
        Ended = 3,
        Canceled = 4,
    }

    // One finger on the screen as the current frame sees it. The engine fills
    // the fields in this order.
    [StructLayout(LayoutKind.Sequential)]
    public struct Touch
    {
#pragma warning disable 649
        int m_FingerId;
        Vector2 m_Position;
        Vector2 m_PositionDelta;
        float m_TimeDelta;
        int m_TapCount;
        TouchPhase m_Phase;
#pragma warning restore 649

        public int fingerId { get { return m_FingerId; } }
        // Pixels, origin at the bottom left of the screen.
        public Vector2 position { get { return m_Position; } }
        // Movement since the previous frame.
        public Vector2 deltaPosition { get { return m_PositionDelta; } }
        // Seconds since the touch's previous change.
        public float deltaTime { get { return m_TimeDelta; } }
        public int tapCount { get { return m_TapCount; } }
        public TouchPhase phase { get { return m_Phase; } }
    }

    // Touches and the accelerometer.
    public sealed class Input
    {
        // The last accelerometer sample, in g, in the device's own axes.
        public static extern Vector3 acceleration
        {
            [MethodImpl(MethodImplOptions.InternalCall)]
            get;
        }

        // The index-th touch of the frame; an index outside 0 .. touchCount - 1
        // raises an exception.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern Touch GetTouch(int index);

        public static extern int touchCount
        {
            [MethodImpl(MethodImplOptions.InternalCall)]
            get;
        }
    }
}
