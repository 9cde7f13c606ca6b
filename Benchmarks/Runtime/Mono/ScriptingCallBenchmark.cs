using System.Runtime.CompilerServices;
using QueltEngine;

namespace QueltBenchmarks
{
    public static class Calls
    {
        // One engine internal call per pass.
        public static int CallEngine(int times)
        {
            int count = 0;
            for (int i = 0; i < times; i++)
            {
                if (!Application.isEditor)
                    count++;
            }
            return count;
        }

        // The same loop around an internal call that the benchmark registers
        // as a blocking call, to tell the price of that kind.
        public static int CallBlockingEngine(int times)
        {
            int count = 0;
            for (int i = 0; i < times; i++)
            {
                if (!BlockingIsEditor())
                    count++;
            }
            return count;
        }

        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern bool BlockingIsEditor();

        // The same loop around a managed call, to tell the loop's own cost.
        public static int CallManaged(int times)
        {
            int count = 0;
            for (int i = 0; i < times; i++)
            {
                if (!ManagedIsEditor())
                    count++;
            }
            return count;
        }

        [MethodImpl(MethodImplOptions.NoInlining)]
        static bool ManagedIsEditor()
        {
            return false;
        }

        public static int Nothing()
        {
            return 0;
        }

        public static int Echo(int value)
        {
            return value;
        }
    }
}
