using System;
using System.Runtime.CompilerServices;

namespace QueltEngine
{
    // The hint list of a GUI behaviour or of the in-game windows: controls
    // ask it for their IDs in order. The engine makes it over its native
    // record, which is gone (calls raise NullReferenceException) once the
    // behaviour is.
    public sealed class IDList
    {
        internal IntPtr m_Ptr;

        internal IDList(IntPtr ptr)
        {
            m_Ptr = ptr;
        }

        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern void Internal_SkipToControlID(IntPtr list, int controlID);

        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern int CalculateNextFromHintList(IntPtr list, int hint);

        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern void ResetIdx(IntPtr list);
    }
}
