namespace QueltBenchmarks
{
    // A script's static that native code reads every frame, as the tilt bot
    // reads the game's calibration.
    public static class Statics
    {
        public static float calibrationX = 0.25f;
        public static float calibrationY = -0.5f;
    }
}
