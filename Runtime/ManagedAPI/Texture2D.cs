using System.Runtime.CompilerServices;

namespace QueltEngine
{
    // Base of the texture wrappers.
    public class Texture : Object
    {
        // Size in pixels.
        public virtual int width
        {
            get { return Internal_GetWidth(this); }
        }

        public virtual int height
        {
            get { return Internal_GetHeight(this); }
        }

        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern int Internal_GetWidth(Texture texture);

        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern int Internal_GetHeight(Texture texture);
    }

    // A 2D texture, such as a downloaded image.
    public class Texture2D : Texture
    {
    }

    // A texture that cameras draw into.
    public class RenderTexture : Texture
    {
        public override int width
        {
            get { return Internal_GetWidth(this); }
        }

        public override int height
        {
            get { return Internal_GetHeight(this); }
        }

        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern int Internal_GetWidth(RenderTexture texture);

        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern int Internal_GetHeight(RenderTexture texture);
    }
}
