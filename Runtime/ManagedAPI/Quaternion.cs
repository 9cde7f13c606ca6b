using System.Globalization;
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
            // pi / 180 as a float.
            Vector3 radians = euler * 0.0174532924f;
            return INTERNAL_CALL_Internal_FromEulerRad(ref radians);
        }

        // The conjugate; equal to the inverse for a unit quaternion.
        public static Quaternion Inverse(Quaternion rotation)
        {
            return INTERNAL_CALL_Inverse(ref rotation);
        }

        // The rotation rhs followed by lhs.
        public static Quaternion operator *(Quaternion lhs, Quaternion rhs)
        {
            return new Quaternion(
                (float)((double)lhs.w * rhs.x + (double)lhs.x * rhs.w + (double)lhs.y * rhs.z - (double)lhs.z * rhs.y),
                (float)((double)lhs.w * rhs.y + (double)lhs.y * rhs.w + (double)lhs.z * rhs.x - (double)lhs.x * rhs.z),
                (float)((double)lhs.w * rhs.z + (double)lhs.z * rhs.w + (double)lhs.x * rhs.y - (double)lhs.y * rhs.x),
                (float)((double)lhs.w * rhs.w - (double)lhs.x * rhs.x - (double)lhs.y * rhs.y - (double)lhs.z * rhs.z));
        }

        // The point turned by the rotation; the quaternion is not normalised
        // first. Every named product is a float.
        public static Vector3 operator *(Quaternion rotation, Vector3 point)
        {
            float s = (float)((double)rotation.x * 2.0);
            float t = (float)((double)rotation.y * 2.0);
            float u = (float)((double)rotation.z * 2.0);
            float xx = (float)((double)rotation.x * s);
            float yy = (float)((double)rotation.y * t);
            float zz = (float)((double)rotation.z * u);
            float xy = (float)((double)rotation.x * t);
            float xz = (float)((double)rotation.x * u);
            float yz = (float)((double)rotation.y * u);
            float wx = (float)((double)rotation.w * s);
            float wy = (float)((double)rotation.w * t);
            float wz = (float)((double)rotation.w * u);
            Vector3 result;
            result.x = (float)((1.0 - ((double)yy + zz)) * point.x + ((double)xy - wz) * point.y +
                               ((double)xz + wy) * point.z);
            result.y = (float)(((double)xy + wz) * point.x + (1.0 - ((double)xx + zz)) * point.y +
                               ((double)yz - wx) * point.z);
            result.z = (float)(((double)xz - wy) * point.x + ((double)yz + wx) * point.y +
                               (1.0 - ((double)xx + yy)) * point.z);
            return result;
        }

        public override string ToString()
        {
            return string.Format(CultureInfo.InvariantCulture, "({0:F1}, {1:F1}, {2:F1}, {3:F1})", x, y, z, w);
        }

        public override int GetHashCode()
        {
            return Vector4.Hash(x, y, z, w);
        }

        public override bool Equals(object other)
        {
            if (!(other is Quaternion))
                return false;
            Quaternion q = (Quaternion)other;
            return x.Equals(q.x) && y.Equals(q.y) && z.Equals(q.z) && w.Equals(q.w);
        }

        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern Quaternion INTERNAL_CALL_Inverse(ref Quaternion rotation);

        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern Quaternion INTERNAL_CALL_Internal_FromEulerRad(ref Vector3 euler);
    }
}
