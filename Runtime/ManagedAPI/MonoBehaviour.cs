using System.Runtime.CompilerServices;

namespace QueltEngine
{
    // Base class of behaviour scripts.
    public class MonoBehaviour : Behaviour
    {
        [MethodImpl(MethodImplOptions.InternalCall)]
        public extern MonoBehaviour();

        // Whether OnGUI runs the layout pass for this behaviour.
        public extern bool useGUILayout
        {
            [MethodImpl(MethodImplOptions.InternalCall)]
            set;
        }
    }
}
