using System.Runtime.CompilerServices;

namespace QueltEngine
{
    // Draws its game object.
    public class Renderer : Component
    {
        // Whether the renderer draws.
        public extern bool enabled
        {
            [MethodImpl(MethodImplOptions.InternalCall)]
            set;
        }

        // The renderer's own copy of its first material, made on first use;
        // setting stores a shared material as the first.
        public extern Material material
        {
            [MethodImpl(MethodImplOptions.InternalCall)]
            get;
            [MethodImpl(MethodImplOptions.InternalCall)]
            set;
        }
    }
}
