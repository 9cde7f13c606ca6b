using System;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;

namespace QueltEngine
{
    // The event an animation fires, as a method that takes it receives it.
    // The engine points it at the clip's event for the duration of the call
    // only; m_Source is not 0 when the object owns its native event.
    [StructLayout(LayoutKind.Sequential)]
    public sealed class AnimationEvent
    {
#pragma warning disable 0649
        internal IntPtr m_Ptr;
        internal int m_Source;
#pragma warning restore 0649

        public AnimationEvent()
        {
        }

        [MethodImpl(MethodImplOptions.InternalCall)]
        extern void Destroy();

        ~AnimationEvent()
        {
            if (m_Source != 0)
                Destroy();
        }
    }
}
