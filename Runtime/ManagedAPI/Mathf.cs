using System;
using System.Runtime.InteropServices;

namespace QueltEngine
{
    // Float math for scripts. Every expression of the managed API is worked
    // out in double and rounded to float when it is stored; the runtime may
    // keep float arithmetic in single precision, so the managed value types
    // write their expressions with explicit double operands.
    public struct Mathf
    {
        public static float Acos(float f)
        {
            return (float)Math.Acos(f);
        }

        public static float Sqrt(float f)
        {
            return (float)Math.Sqrt(f);
        }

        public static float Floor(float f)
        {
            return (float)Math.Floor(f);
        }

        // Halves go to the even neighbour: 2.5 gives 2, -0.5 gives -0.
        public static float Round(float f)
        {
            return (float)Math.Round(f);
        }

        // b when either is NaN.
        public static float Min(float a, float b)
        {
            return a < b ? a : b;
        }

        public static float Max(float a, float b)
        {
            return b < a ? a : b;
        }

        public static int Min(int a, int b)
        {
            return a < b ? a : b;
        }

        public static int Max(int a, int b)
        {
            return b < a ? a : b;
        }

        // The lower bound is tested first, so Clamp(5, 10, 0) is 10; a NaN
        // value stays NaN.
        public static float Clamp(float value, float min, float max)
        {
            if (value < min)
                return min;
            if (max < value)
                return max;
            return value;
        }

        public static int Clamp(int value, int min, int max)
        {
            if (value < min)
                return min;
            if (max < value)
                return max;
            return value;
        }

        public static float Clamp01(float value)
        {
            if (value < 0f)
                return 0f;
            if (1f < value)
                return 1f;
            return value;
        }

        public static float Lerp(float a, float b, float t)
        {
            return (float)(a + ((double)b - a) * Clamp01(t));
        }

        // The bit pattern of f as a signed int, for the value types' hashes.
        internal static int Bits(float f)
        {
            FloatBits bits = new FloatBits();
            bits.value = f;
            return bits.bits;
        }

        [StructLayout(LayoutKind.Explicit)]
        struct FloatBits
        {
            [FieldOffset(0)]
            public float value;
            [FieldOffset(0)]
            public int bits;
        }
    }
}
