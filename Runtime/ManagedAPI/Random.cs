using System.Runtime.CompilerServices;

namespace QueltEngine
{
    // Random numbers from the engine's generator, seeded when the program
    // starts.
    public sealed class Random
    {
        // A float between min and max: max when the draw is 0, never quite min
        // unless rounding lands on it. min > max is allowed.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern float Range(float min, float max);

        // An int in [min, max) (or (max, min] when min > max); min when the
        // two are equal.
        public static int Range(int min, int max)
        {
            return RandomRangeInt(min, max);
        }

        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern int RandomRangeInt(int min, int max);
    }
}
