using System.Runtime.InteropServices;

namespace QueltEngine
{
    // A point or direction in 2D (screen pixels for touches). Native code
    // reads and writes it by address.
    [StructLayout(LayoutKind.Sequential)]
    public struct Vector2
    {
        public float x;
        public float y;

        public Vector2(float x, float y)
        {
            this.x = x;
            this.y = y;
        }
    }
}
