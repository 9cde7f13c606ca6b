namespace QueltEngine
{
    // The kind of a log entry handed to the log callback.
    public enum LogType
    {
        Error = 0,
        Assert = 1,
        Warning = 2,
        Log = 3,
        Exception = 4,
    }
}
