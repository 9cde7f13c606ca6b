using System.Runtime.InteropServices;

namespace QueltEngine
{
    // Base of the objects a coroutine yields to say when it resumes.
    [StructLayout(LayoutKind.Sequential)]
    public class YieldInstruction
    {
    }

    // Resumes after that many seconds of game time. The engine reads the first
    // field.
    [StructLayout(LayoutKind.Sequential)]
    public class WaitForSeconds : YieldInstruction
    {
        internal float m_Seconds;

        public WaitForSeconds(float seconds)
        {
            m_Seconds = seconds;
        }
    }

    // Resumes after the next fixed step.
    public sealed class WaitForFixedUpdate : YieldInstruction
    {
    }

    // Resumes at the end of the frame.
    public sealed class WaitForEndOfFrame : YieldInstruction
    {
    }
}
