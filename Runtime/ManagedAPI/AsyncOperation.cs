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

    // The load of an asset from an asset bundle in the background. A coroutine
    // that yields it waits as for its operation; the three references after
    // the operation's pointer are the bundle, the asset's path and its type.
    [StructLayout(LayoutKind.Sequential)]
    public class AssetBundleRequest : AsyncOperation
    {
        internal Object m_AssetBundle;
        internal string m_Path;
        internal Type m_Type;
    }
}
