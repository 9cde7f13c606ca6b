using System.Runtime.CompilerServices;

namespace QueltEngine
{
    // A string drawn on the screen at its transform's viewport position.
    public class GUIText : GUIElement
    {
        // Raises NullReferenceException when the component is gone.
        public extern string text
        {
            [MethodImpl(MethodImplOptions.InternalCall)]
            set;
        }
    }
}
