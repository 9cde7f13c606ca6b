using System;

// Statics that native code reads in place (Tests/Runtime/Mono/MonoUtilityTests.cpp).
namespace QueltTests
{
    public struct StaticPair
    {
        public float x;
        public float y;
    }

    public class StaticFields
    {
        public static int count = 7;
        public static double scale = 2.5;
        public static StaticPair pair = new StaticPair { x = 1.5f, y = -2.0f };
        public static string label = "statics";
        public static int[] numbers = { 4, 5, 6 };
        public static int fromConstructor;
        public const int Constant = 3;
        [ThreadStatic] public static int perThread;
        public int instance = 9;

        static StaticFields() { fromConstructor = 42; }

        public static int Count() { return count; }
    }

    public class DerivedStaticFields : StaticFields
    {
    }
}
