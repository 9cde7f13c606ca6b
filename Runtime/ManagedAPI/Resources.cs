using System;
using System.Runtime.CompilerServices;

namespace QueltEngine
{
    // Assets the build stored under a name (a path in the project's
    // resources, any case).
    public sealed class Resources
    {
        public static Object Load(string path)
        {
            return Load(path, typeof(Object));
        }

        // The first asset of that name that is of the type, or for a game
        // object its component of the type; null when none.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern Object Load(string path, Type systemTypeInstance);
    }
}
