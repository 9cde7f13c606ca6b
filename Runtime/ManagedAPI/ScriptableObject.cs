using System.Runtime.CompilerServices;

namespace QueltEngine
{
    // Base class of script-defined assets.
    public class ScriptableObject : Object
    {
        [MethodImpl(MethodImplOptions.InternalCall)]
        public extern ScriptableObject();
    }
}
