using System;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;

namespace QueltEngine
{
    // The layout of the on-screen keyboard.
    public enum iPhoneKeyboardType
    {
        Default = 0,
        ASCIICapable = 1,
        NumbersAndPunctuation = 2,
        URL = 3,
        NumberPad = 4,
        PhonePad = 5,
        NamePhonePad = 6,
        EmailAddress = 7,
    }

    // The constructor's arguments as the engine reads them: seven words.
    [StructLayout(LayoutKind.Sequential)]
    internal struct iPhoneKeyboard_InternalConstructorHelperArguments
    {
        public string text;
        public string textPlaceholder;
        public uint keyboardType;
        public uint autocorrection;
        public uint multiline;
        public uint secure;
        public uint alert;
    }

    // The on-screen keyboard. Opening one shows the system keyboard with a
    // text field (or a text view when multi-line); `text` follows the typing
    // and `done` turns true when the user has finished. A coroutine may yield
    // a keyboard to wait until it is up.
    [StructLayout(LayoutKind.Sequential)]
    public sealed class iPhoneKeyboard
    {
#pragma warning disable 169, 414
        // The engine's record of this keyboard.
        IntPtr m_KeyboardWrapper;
#pragma warning restore 169, 414

        public iPhoneKeyboard(string text, iPhoneKeyboardType keyboardType, bool autocorrection, bool multiline,
                              bool secure, bool alert, string textPlaceholder)
        {
            iPhoneKeyboard_InternalConstructorHelperArguments arguments =
                new iPhoneKeyboard_InternalConstructorHelperArguments();
            arguments.text = text;
            arguments.textPlaceholder = textPlaceholder;
            arguments.keyboardType = (uint)keyboardType;
            arguments.autocorrection = autocorrection ? 1u : 0u;
            arguments.multiline = multiline ? 1u : 0u;
            arguments.secure = secure ? 1u : 0u;
            arguments.alert = alert ? 1u : 0u;
            iPhoneKeyboard_InternalConstructorHelper(arguments);
        }

        ~iPhoneKeyboard()
        {
            Destroy();
        }

        public static iPhoneKeyboard Open(string text, iPhoneKeyboardType keyboardType, bool autocorrection,
                                          bool multiline, bool secure)
        {
            return Open(text, keyboardType, autocorrection, multiline, secure, false, "");
        }

        public static iPhoneKeyboard Open(string text, iPhoneKeyboardType keyboardType, bool autocorrection,
                                          bool multiline, bool secure, bool alert, string textPlaceholder)
        {
            return new iPhoneKeyboard(text, keyboardType, autocorrection, multiline, secure, alert,
                                      textPlaceholder);
        }

        [MethodImpl(MethodImplOptions.InternalCall)]
        extern void Destroy();

        [MethodImpl(MethodImplOptions.InternalCall)]
        extern void iPhoneKeyboard_InternalConstructorHelper(iPhoneKeyboard_InternalConstructorHelperArguments arguments);

        public extern string text
        {
            [MethodImpl(MethodImplOptions.InternalCall)]
            get;
        }

        public extern bool done
        {
            [MethodImpl(MethodImplOptions.InternalCall)]
            get;
        }

        // Whether the keyboard may turn with the device to each orientation.
        public static extern bool autorotateToPortrait
        {
            [MethodImpl(MethodImplOptions.InternalCall)]
            set;
        }

        public static extern bool autorotateToPortraitUpsideDown
        {
            [MethodImpl(MethodImplOptions.InternalCall)]
            set;
        }

        public static extern bool autorotateToLandscapeLeft
        {
            [MethodImpl(MethodImplOptions.InternalCall)]
            set;
        }

        public static extern bool autorotateToLandscapeRight
        {
            [MethodImpl(MethodImplOptions.InternalCall)]
            set;
        }
    }
}
