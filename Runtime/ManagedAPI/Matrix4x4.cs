using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;

namespace QueltEngine
{
    // A 4x4 matrix stored column by column: element (row r, column c) is the
    // field at position r + 4c.
    [StructLayout(LayoutKind.Sequential)]
    public struct Matrix4x4
    {
        public float m00;
        public float m10;
        public float m20;
        public float m30;
        public float m01;
        public float m11;
        public float m21;
        public float m31;
        public float m02;
        public float m12;
        public float m22;
        public float m32;
        public float m03;
        public float m13;
        public float m23;
        public float m33;

        public static Matrix4x4 identity
        {
            get
            {
                Matrix4x4 m = new Matrix4x4();
                m.m00 = 1f;
                m.m11 = 1f;
                m.m22 = 1f;
                m.m33 = 1f;
                return m;
            }
        }

        public Matrix4x4 inverse
        {
            get { return Inverse(this); }
        }

        // The general inverse; a singular matrix gives the zero matrix.
        public static Matrix4x4 Inverse(Matrix4x4 m)
        {
            return INTERNAL_CALL_Inverse(ref m);
        }

        // Translation, rotation and scale in one matrix.
        public static Matrix4x4 TRS(Vector3 position, Quaternion rotation, Vector3 scale)
        {
            return INTERNAL_CALL_TRS(ref position, ref rotation, ref scale);
        }

        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern Matrix4x4 INTERNAL_CALL_Inverse(ref Matrix4x4 m);

        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern Matrix4x4 INTERNAL_CALL_TRS(ref Vector3 position, ref Quaternion rotation, ref Vector3 scale);
    }
}
