using QueltEngine;

namespace QueltBenchmarks
{
    public static class TransformCalls
    {
        static Transform s_Transform;

        // The transform the loops work on: that of the game object "Timed".
        public static bool Setup()
        {
            GameObject timed = GameObject.Find("Timed");
            s_Transform = (object)timed != null ? timed.transform : null;
            return (object)s_Transform != null;
        }

        // Each pass reads the world position times times.
        public static int GetPosition(int times)
        {
            Transform t = s_Transform;
            float sum = 0f;
            for (int i = 0; i < times; i++)
                sum += t.position.x;
            return sum > 0f ? 1 : 0;
        }

        // Each pass sets the world position times times.
        public static int SetPosition(int times)
        {
            Transform t = s_Transform;
            Vector3 p = new Vector3(1f, 2f, 3f);
            for (int i = 0; i < times; i++)
            {
                p.x = i;
                t.position = p;
            }
            return 0;
        }

        // The same loop around an empty engine call.
        public static int EmptyCall(int times)
        {
            int count = 0;
            for (int i = 0; i < times; i++)
            {
                if (!Application.isEditor)
                    count++;
            }
            return count;
        }
    }
}
