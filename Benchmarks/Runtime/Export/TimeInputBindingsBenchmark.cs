using QueltEngine;

namespace QueltBenchmarks
{
    public static class TimeInputCalls
    {
        // Each pass reads Time.deltaTime times times.
        public static int DeltaTime(int times)
        {
            float sum = 0f;
            for (int i = 0; i < times; i++)
                sum += Time.deltaTime;
            return sum > 0f ? 1 : 0;
        }

        // Each pass reads Input.acceleration times times.
        public static int Acceleration(int times)
        {
            float sum = 0f;
            for (int i = 0; i < times; i++)
                sum += Input.acceleration.x;
            return sum > 0f ? 1 : 0;
        }
    }
}
