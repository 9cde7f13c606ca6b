using System.Runtime.CompilerServices;

namespace QueltEngine
{
    // A shader with its property values.
    public class Material : Object
    {
        // The texture of the main texture property.
        public Texture mainTexture
        {
            set { SetTexture("_MainTex", value); }
        }

        // The texture of a property (null clears it).
        [MethodImpl(MethodImplOptions.InternalCall)]
        public extern void SetTexture(string propertyName, Texture texture);

        public void SetTextureOffset(string propertyName, Vector2 offset)
        {
            INTERNAL_CALL_SetTextureOffset(this, propertyName, ref offset);
        }

        public void SetTextureScale(string propertyName, Vector2 scale)
        {
            INTERNAL_CALL_SetTextureScale(this, propertyName, ref scale);
        }

        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern void INTERNAL_CALL_SetTextureOffset(Material self, string propertyName, ref Vector2 offset);

        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern void INTERNAL_CALL_SetTextureScale(Material self, string propertyName, ref Vector2 scale);
    }
}
