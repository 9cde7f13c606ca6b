using System.Runtime.CompilerServices;

namespace QueltEngine
{
    // Game time, in seconds.
    public sealed class Time
    {
        // Since the game started: the fixed step's time inside FixedUpdate,
        // the frame's time elsewhere.
        public static extern float time
        {
            [MethodImpl(MethodImplOptions.InternalCall)]
            get;
        }

        // Since the last level finished loading.
        public static extern float timeSinceLevelLoad
        {
            [MethodImpl(MethodImplOptions.InternalCall)]
            get;
        }

        // The length of the last frame (the fixed step inside FixedUpdate).
        public static extern float deltaTime
        {
            [MethodImpl(MethodImplOptions.InternalCall)]
            get;
        }

        // How fast game time runs: 1 normal, 0 stopped. Values from 0 up to
        // below 100 are kept; others are refused with an error.
        public static extern float timeScale
        {
            [MethodImpl(MethodImplOptions.InternalCall)]
            get;
            [MethodImpl(MethodImplOptions.InternalCall)]
            set;
        }

        // Real seconds since start-up, whatever the time scale.
        public static extern float realtimeSinceStartup
        {
            [MethodImpl(MethodImplOptions.InternalCall)]
            get;
        }
    }
}
