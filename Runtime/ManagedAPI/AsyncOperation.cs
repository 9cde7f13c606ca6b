using System;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;

namespace QueltEngine
{
    // Work that finishes later, such as a level loaded in the background. A
    // coroutine that yields it resumes once it is done. The engine keeps the
    // native operation in the first field and holds one reference to it for
    // this object, dropped when the object is finalised.
    [StructLayout(LayoutKind.Sequential)]
    public class AsyncOperation : YieldInstruction
    {
        internal IntPtr m_Ptr;

        [MethodImpl(MethodImplOptions.InternalCall)]
        extern void InternalDestroy();

        ~AsyncOperation()
        {
            InternalDestroy();
        }
    }
}
