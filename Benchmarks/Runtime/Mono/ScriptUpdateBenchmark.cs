using QueltEngine;

namespace QueltBenchmarks
{
    // The Update of every benchmark behaviour: one counter bump.
    public class Counter : MonoBehaviour
    {
        public static int s_Updates;

        void Update() { s_Updates++; }

        public static int Take()
        {
            int n = s_Updates;
            s_Updates = 0;
            return n;
        }
    }
}
