using System.Runtime.CompilerServices;

namespace QueltEngine
{
    // Settings of the GUI that a skin carries.
    public partial class GUISettings
    {
        // The engine's text cursor blink rate: flashes per second.
        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern float Internal_GetCursorFlashSpeed();
    }
}
