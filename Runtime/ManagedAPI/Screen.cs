using System.Runtime.CompilerServices;

namespace QueltEngine
{
    // The screen as the game is turned.
    public sealed class Screen
    {
        public static extern int width
        {
            [MethodImpl(MethodImplOptions.InternalCall)]
            get;
        }

        public static extern int height
        {
            [MethodImpl(MethodImplOptions.InternalCall)]
            get;
        }
    }
}
