using System;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;

namespace QueltEngine
{
    // A running coroutine, as StartCoroutine returns it. Yielding it from
    // another coroutine waits until it ends (one waiter per coroutine). The
    // engine keeps the native record in the first field; the object holds it
    // until it is finalised.
    [StructLayout(LayoutKind.Sequential)]
    public sealed class Coroutine : YieldInstruction
    {
#pragma warning disable 0649
        internal IntPtr m_Ptr;
#pragma warning restore 0649

        private Coroutine()
        {
        }

        [MethodImpl(MethodImplOptions.InternalCall)]
        extern void ReleaseCoroutine();

        ~Coroutine()
        {
            ReleaseCoroutine();
        }
    }
}
