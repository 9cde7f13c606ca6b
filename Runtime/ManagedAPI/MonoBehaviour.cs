using System.Collections;
using System.Runtime.CompilerServices;

namespace QueltEngine
{
    // Base class of behaviour scripts.
    public class MonoBehaviour : Behaviour
    {
        [MethodImpl(MethodImplOptions.InternalCall)]
        public extern MonoBehaviour();

        // Calls the parameterless method methodName after time seconds (not
        // before the next fixed step or Update pass for 0).
        [MethodImpl(MethodImplOptions.InternalCall)]
        public extern void Invoke(string methodName, float time);

        // Cancels the pending invokes of exactly that name.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public extern void CancelInvoke(string methodName);

        // Starts a coroutine: its first step runs at once. The Coroutine can
        // be yielded by another coroutine to wait for this one; null when it
        // ended in its first step or could not start (an inactive game object).
        public Coroutine StartCoroutine(IEnumerator routine)
        {
            return StartCoroutine_Auto(routine);
        }

        [MethodImpl(MethodImplOptions.InternalCall)]
        public extern Coroutine StartCoroutine_Auto(IEnumerator routine);

        // Whether OnGUI runs the layout pass for this behaviour.
        public extern bool useGUILayout
        {
            [MethodImpl(MethodImplOptions.InternalCall)]
            get;
            [MethodImpl(MethodImplOptions.InternalCall)]
            set;
        }
    }
}
