using System.Globalization;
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

        public static Vector2 zero
        {
            get { return new Vector2(0f, 0f); }
        }

        public float sqrMagnitude
        {
            get { return SqrMagnitude(this); }
        }

        public static float SqrMagnitude(Vector2 a)
        {
            return (float)((double)a.x * a.x + (double)a.y * a.y);
        }

        public static Vector2 operator +(Vector2 a, Vector2 b)
        {
            return new Vector2((float)((double)a.x + b.x), (float)((double)a.y + b.y));
        }

        public static Vector2 operator -(Vector2 a, Vector2 b)
        {
            return new Vector2((float)((double)a.x - b.x), (float)((double)a.y - b.y));
        }

        public static Vector2 operator -(Vector2 a)
        {
            return new Vector2(-a.x, -a.y);
        }

        public static Vector2 operator *(Vector2 a, float d)
        {
            return new Vector2((float)((double)a.x * d), (float)((double)a.y * d));
        }

        // Each component divided, not multiplied by the reciprocal.
        public static Vector2 operator /(Vector2 a, float d)
        {
            return new Vector2((float)((double)a.x / d), (float)((double)a.y / d));
        }

        // Approximate: the squared distance (of the float difference) is below
        // 9.99999944e-11, one float step under 1e-10. NaN is never equal.
        public static bool operator ==(Vector2 a, Vector2 b)
        {
            return SqrMagnitude(a - b) < 9.99999944e-11f;
        }

        public static bool operator !=(Vector2 a, Vector2 b)
        {
            return !(a == b);
        }

        public static implicit operator Vector2(Vector3 v)
        {
            return new Vector2(v.x, v.y);
        }

        public static implicit operator Vector3(Vector2 v)
        {
            return new Vector3(v.x, v.y, 0f);
        }

        public override string ToString()
        {
            return string.Format(CultureInfo.InvariantCulture, "({0:F1}, {1:F1})", x, y);
        }

        public override int GetHashCode()
        {
            return Mathf.Bits(x) ^ (Mathf.Bits(y) << 2);
        }

        // Exact, component by component; NaN equals NaN here.
        public override bool Equals(object other)
        {
            if (!(other is Vector2))
                return false;
            Vector2 v = (Vector2)other;
            return x.Equals(v.x) && y.Equals(v.y);
        }
    }
}
