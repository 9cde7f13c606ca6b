using System.Runtime.InteropServices;

namespace QueltEngine
{
    // A point or direction in 3D. Native code reads and writes it by address.
    [StructLayout(LayoutKind.Sequential)]
    public struct Vector3
    {
        public float x;
        public float y;
        public float z;

        public Vector3(float x, float y, float z)
        {
            this.x = x;
            this.y = y;
            this.z = z;
        }
    }
}
