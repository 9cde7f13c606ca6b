namespace QueltEngine
{
    // Priority of the background loading thread. The higher it is, the more
    // of each frame the main thread spends integrating what it loaded.
    public enum ThreadPriority
    {
        Low = 0,
        BelowNormal = 1,
        Normal = 2,
        High = 4,
    }
}
