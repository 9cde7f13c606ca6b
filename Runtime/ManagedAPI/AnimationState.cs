using System.Runtime.InteropServices;

namespace QueltEngine
{
    // One clip playing on an Animation. The handle equals null once the
    // state is gone.
    [StructLayout(LayoutKind.Sequential)]
    public sealed class AnimationState : NativeHandleBase
    {
        private AnimationState()
        {
        }
    }
}
