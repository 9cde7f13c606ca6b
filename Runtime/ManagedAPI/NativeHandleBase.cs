using System;
using System.Runtime.InteropServices;

namespace QueltEngine
{
    // Base of the managed handles of native records that are not engine
    // objects. The engine writes the record's address when it makes the
    // handle and zeroes it when the record goes.
    [StructLayout(LayoutKind.Sequential)]
    public class NativeHandleBase
    {
#pragma warning disable 0649
        private IntPtr m_Ptr;
#pragma warning restore 0649

        // Both null, or both pointing at the same record; a handle whose
        // record is gone equals null.
        public static bool operator ==(NativeHandleBase x, NativeHandleBase y)
        {
            bool xIsNull = (object)x == null;
            bool yIsNull = (object)y == null;
            if (xIsNull && yIsNull)
                return true;
            if (xIsNull)
                return y.m_Ptr == IntPtr.Zero;
            if (yIsNull)
                return x.m_Ptr == IntPtr.Zero;
            return x.m_Ptr == y.m_Ptr;
        }

        public static bool operator !=(NativeHandleBase x, NativeHandleBase y)
        {
            return !(x == y);
        }

        public override bool Equals(object other)
        {
            return (other as NativeHandleBase) == this;
        }

        // The pointer value (its low 32 bits).
        public override int GetHashCode()
        {
            return unchecked((int)m_Ptr.ToInt64());
        }
    }
}
