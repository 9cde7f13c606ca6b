using System.Runtime.CompilerServices;

namespace QueltEngine
{
    // Logging from scripts into the engine's log.
    public sealed class Debug
    {
        const string kNullMessage = "Null";

        public static void Log(object message)
        {
            Internal_Log(0, message != null ? message.ToString() : kNullMessage, null);
        }

        public static void LogWarning(object message)
        {
            Internal_Log(1, message.ToString(), null);
        }

        public static void LogError(object message)
        {
            Internal_Log(2, message.ToString(), null);
        }

        // level: 0 log, 1 warning, 2 error.
        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern void Internal_Log(int level, string message, Object context);
    }
}
