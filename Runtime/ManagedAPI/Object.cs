using System;
using System.Runtime.InteropServices;

namespace QueltEngine
{
    // Base of every managed wrapper of an engine object. The native binding
    // writes both fields when it creates or connects the wrapper; managed code
    // never writes them. Derived wrapper classes add no fields.
    [StructLayout(LayoutKind.Sequential)]
    public class Object
    {
#pragma warning disable 0649
        private int m_NativeInstanceID;
        private IntPtr m_NativePointer;
#pragma warning restore 0649

        public int GetInstanceID()
        {
            return m_NativeInstanceID;
        }

        public override int GetHashCode()
        {
            return m_NativeInstanceID;
        }
    }
}
