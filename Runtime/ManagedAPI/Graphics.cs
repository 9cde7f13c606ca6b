using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;

namespace QueltEngine
{
    // One textured GUI quad: where on the screen, which part of the texture
    // (0..1), the nine-slice borders in pixels, the tint and the material
    // (null for the shared GUI texture material).
    [StructLayout(LayoutKind.Sequential)]
    internal struct TextureDrawArguments
    {
        public Rect screenRect;
        public Texture texture;
        public Rect sourceRect;
        public int leftBorder;
        public int rightBorder;
        public int topBorder;
        public int bottomBorder;
        public Color32 color;
        public Material material;
    }

    // Immediate drawing.
    public sealed class Graphics
    {
        // Draws the quad now, in call order.
        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern void DrawTexture(ref TextureDrawArguments arguments);
    }
}
