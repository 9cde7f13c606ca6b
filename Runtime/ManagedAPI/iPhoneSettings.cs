using System.Runtime.CompilerServices;

namespace QueltEngine
{
    // Settings of the device the game runs on.
    public sealed class iPhoneSettings
    {
        // False keeps the screen from dimming and locking while the game
        // runs (a tilt game is played without touching the screen).
        public static extern bool screenCanDarken
        {
            [MethodImpl(MethodImplOptions.InternalCall)]
            set;
        }
    }
}
