using System;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;

namespace QueltEngine
{
    // Base of every managed wrapper of an engine object. The native binding
    // writes both fields when it creates or connects the wrapper; managed code
    // never writes them. Derived wrapper classes add no fields.
    //
    // A wrapper whose engine object is gone counts as null: it equals null,
    // is false as a truth value, and every engine call through it raises
    // NullReferenceException.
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

        // An object of another type counts as null.
        public override bool Equals(object other)
        {
            return CompareBaseObjects(this, other as Object);
        }

        public static implicit operator bool(Object exists)
        {
            return !CompareBaseObjects(exists, null);
        }

        public static bool operator ==(Object x, Object y)
        {
            return CompareBaseObjects(x, y);
        }

        public static bool operator !=(Object x, Object y)
        {
            return !CompareBaseObjects(x, y);
        }

        public extern string name
        {
            [MethodImpl(MethodImplOptions.InternalCall)]
            get;
            [MethodImpl(MethodImplOptions.InternalCall)]
            set;
        }

        // Destroys the object: a component is removed from its game object,
        // anything else destroyed, after t seconds (at the end of this frame's
        // script passes for 0). With no delay its behaviours (for a game
        // object also those of its direct children) stop at once.
        public static void Destroy(Object obj)
        {
            Destroy(obj, 0.0f);
        }

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void Destroy(Object obj, float t);

        // The loaded objects of the type in the running scene (active game
        // objects and components on them, script objects, assets made at run
        // time), in instance-ID order.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern Object[] FindObjectsOfType(Type type);

        // Keeps the object (and what belongs to it) across level loads; a
        // null or destroyed object is ignored.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void DontDestroyOnLoad(Object target);

        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern bool CompareBaseObjects(Object lhs, Object rhs);
    }
}
