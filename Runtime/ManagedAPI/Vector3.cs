using System.Globalization;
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

        public static Vector3 zero
        {
            get { return new Vector3(0f, 0f, 0f); }
        }

        public static Vector3 one
        {
            get { return new Vector3(1f, 1f, 1f); }
        }

        public static Vector3 forward
        {
            get { return new Vector3(0f, 0f, 1f); }
        }

        public static Vector3 up
        {
            get { return new Vector3(0f, 1f, 0f); }
        }

        public float magnitude
        {
            get { return Magnitude(this); }
        }

        public float sqrMagnitude
        {
            get { return (float)((double)x * x + (double)y * y + (double)z * z); }
        }

        public Vector3 normalized
        {
            get { return Normalize(this); }
        }

        public static float Magnitude(Vector3 v)
        {
            return Mathf.Sqrt(v.sqrMagnitude);
        }

        // Zero for a length of 1e-05 or less, and for a NaN length.
        public static Vector3 Normalize(Vector3 v)
        {
            float m = Magnitude(v);
            if (m > 1e-05f)
                return v / m;
            return zero;
        }

        public void Normalize()
        {
            this = Normalize(this);
        }

        public static float Dot(Vector3 a, Vector3 b)
        {
            return (float)((double)a.x * b.x + (double)a.y * b.y + (double)a.z * b.z);
        }

        // Degrees between the two directions; 90 when either is zero.
        public static float Angle(Vector3 from, Vector3 to)
        {
            return (float)((double)Mathf.Acos(Mathf.Clamp(Dot(from.normalized, to.normalized), -1f, 1f)) *
                           57.29578f);
        }

        public static Vector3 operator +(Vector3 a, Vector3 b)
        {
            return new Vector3((float)((double)a.x + b.x), (float)((double)a.y + b.y), (float)((double)a.z + b.z));
        }

        public static Vector3 operator -(Vector3 a, Vector3 b)
        {
            return new Vector3((float)((double)a.x - b.x), (float)((double)a.y - b.y), (float)((double)a.z - b.z));
        }

        public static Vector3 operator -(Vector3 a)
        {
            return new Vector3(-a.x, -a.y, -a.z);
        }

        public static Vector3 operator *(Vector3 a, float d)
        {
            return new Vector3((float)((double)a.x * d), (float)((double)a.y * d), (float)((double)a.z * d));
        }

        public static Vector3 operator *(float d, Vector3 a)
        {
            return a * d;
        }

        // Each component divided, not multiplied by the reciprocal.
        public static Vector3 operator /(Vector3 a, float d)
        {
            return new Vector3((float)((double)a.x / d), (float)((double)a.y / d), (float)((double)a.z / d));
        }

        public static bool operator ==(Vector3 a, Vector3 b)
        {
            return a.x == b.x && a.y == b.y && a.z == b.z;
        }

        public static bool operator !=(Vector3 a, Vector3 b)
        {
            return !(a == b);
        }

        public override string ToString()
        {
            return string.Format(CultureInfo.InvariantCulture, "({0:F1}, {1:F1}, {2:F1})", x, y, z);
        }

        public override int GetHashCode()
        {
            return Mathf.Bits(x) ^ (Mathf.Bits(y) << 2) ^ (Mathf.Bits(z) >> 2);
        }

        public override bool Equals(object other)
        {
            if (!(other is Vector3))
                return false;
            Vector3 v = (Vector3)other;
            return x.Equals(v.x) && y.Equals(v.y) && z.Equals(v.z);
        }
    }
}
