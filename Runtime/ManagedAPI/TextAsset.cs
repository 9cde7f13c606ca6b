using System.Runtime.CompilerServices;

namespace QueltEngine
{
    // A text file of the build (its bytes as the engine stores them).
    public class TextAsset : Object
    {
        // The text up to its first NUL character; empty when the stored bytes
        // are not valid UTF-8.
        public extern string text
        {
            [MethodImpl(MethodImplOptions.InternalCall)]
            get;
        }

        public override string ToString()
        {
            return text;
        }
    }
}
