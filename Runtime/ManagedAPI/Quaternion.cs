using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;

namespace QueltEngine
{
    // A rotation: x, y, z, w; the identity is (0, 0, 0, 1).
    [StructLayout(LayoutKind.Sequential)]
    public struct Quaternion
    {
        public float x;
        public float y;
        public float z;
        public float w;

        public Quaternion(float x, float y, float z, float w)
        {
            this.x = x;
            this.y = y;
            this.z = z;
            this.w = w;
        }

        public static Quaternion identity
        {
            get { return new Quaternion(0f, 0f, 0f, 1f); }
        }

        // Rotation by z, then x, then y degrees.
        public static Quaternion Euler(float x, float y, float z)
        {
            return Euler(new Vector3(x, y, z));
        }

        public static Quaternion Euler(Vector3 euler)
        {
            const double degreesToRadians = 0.0174532924;
            Vector3 radians = new Vector3((float)(euler.x * degreesToRadians), (float)(euler.y * degreesToRadians),
                (float)(euler.z * degreesToRadians));
            return INTERNAL_CALL_Internal_FromEulerRad(ref radians);
        }

        // The conjugate; equal to the inverse for a unit quaternion.
        public static Quaternion Inverse(Quaternion rotation)
        {
            return INTERNAL_CALL_Inverse(ref rotation);
        }

        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern Quaternion INTERNAL_CALL_Inverse(ref Quaternion rotation);

        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern Quaternion INTERNAL_CALL_Internal_FromEulerRad(ref Vector3 euler);
    }
}
