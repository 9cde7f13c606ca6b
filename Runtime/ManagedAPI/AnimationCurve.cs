using System;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;

namespace QueltEngine
{
    // A curve of keys over time. A script field of this type is stored with
    // its behaviour: the engine keeps the native curve in the first field
    // and frees it when the object is finalised.
    [StructLayout(LayoutKind.Sequential)]
    public sealed class AnimationCurve
    {
#pragma warning disable 0649
        internal IntPtr m_Ptr;
#pragma warning restore 0649

        public AnimationCurve()
        {
        }

        [MethodImpl(MethodImplOptions.InternalCall)]
        extern void Cleanup();

        ~AnimationCurve()
        {
            Cleanup();
        }
    }
}
