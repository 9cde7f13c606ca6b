using System.Globalization;

namespace QueltTests
{
    // Draws from the scripts' random numbers.
    public static class RandomCalls
    {
        // Random.Range(0, 1), Range(-5, 5), Range(0, 10), Range(3, 0) and
        // Range(7, 7), joined with ' '.
        public static string Draws()
        {
            float unit = QueltEngine.Random.Range(0f, 1f);
            float wide = QueltEngine.Random.Range(-5f, 5f);
            int up = QueltEngine.Random.Range(0, 10);
            int down = QueltEngine.Random.Range(3, 0);
            int same = QueltEngine.Random.Range(7, 7);
            return unit.ToString("R", CultureInfo.InvariantCulture) + " " +
                   wide.ToString("R", CultureInfo.InvariantCulture) + " " + up + " " + down + " " + same;
        }
    }
}
