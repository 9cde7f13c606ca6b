using System.Globalization;
using System.Runtime.InteropServices;

namespace QueltEngine
{
    // Four floats: a matrix column, a colour as a vector, a shader value.
    [StructLayout(LayoutKind.Sequential)]
    public struct Vector4
    {
        public float x;
        public float y;
        public float z;
        public float w;

        public Vector4(float x, float y, float z, float w)
        {
            this.x = x;
            this.y = y;
            this.z = z;
            this.w = w;
        }

        public override string ToString()
        {
            return string.Format(CultureInfo.InvariantCulture, "({0:F1}, {1:F1}, {2:F1}, {3:F1})", x, y, z, w);
        }

        public override int GetHashCode()
        {
            return Hash(x, y, z, w);
        }

        // The hash of four components, shared by the four-float types.
        internal static int Hash(float x, float y, float z, float w)
        {
            return Mathf.Bits(x) ^ (Mathf.Bits(y) << 2) ^ (Mathf.Bits(z) >> 2) ^ (Mathf.Bits(w) >> 1);
        }

        public override bool Equals(object other)
        {
            if (!(other is Vector4))
                return false;
            Vector4 v = (Vector4)other;
            return x.Equals(v.x) && y.Equals(v.y) && z.Equals(v.z) && w.Equals(v.w);
        }
    }
}
