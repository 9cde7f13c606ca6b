using System;
using System.Runtime.InteropServices;

namespace QueltEngine
{
    // The stream a network view's state is packed into, handed to
    // OnSerializeNetworkView. It points at the engine's packer only during
    // that call; the engine clears it afterwards, so a kept stream reaches
    // nothing.
    [StructLayout(LayoutKind.Sequential)]
    public sealed class BitStream
    {
#pragma warning disable 0649
        internal IntPtr m_Ptr;
#pragma warning restore 0649
    }
}
