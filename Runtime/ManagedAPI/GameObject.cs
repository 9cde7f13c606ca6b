using System.Runtime.CompilerServices;

namespace QueltEngine
{
    // A game object: a named holder of components. The accessors give its
    // first component of that kind, or null.
    public sealed class GameObject : Object
    {
        public extern Transform transform
        {
            [MethodImpl(MethodImplOptions.InternalCall)]
            get;
        }

        public extern Animation animation
        {
            [MethodImpl(MethodImplOptions.InternalCall)]
            get;
        }

        public extern Renderer renderer
        {
            [MethodImpl(MethodImplOptions.InternalCall)]
            get;
        }

        public extern AudioSource audio
        {
            [MethodImpl(MethodImplOptions.InternalCall)]
            get;
        }

        // Activates or deactivates the game object.
        public extern bool active
        {
            [MethodImpl(MethodImplOptions.InternalCall)]
            set;
        }

        // The active game object at the name path ("Root/Arm/Hand"; a leading
        // "/" asks for a root object); null when there is none.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern GameObject Find(string name);
    }
}
