using System;
using System.Runtime.CompilerServices;

namespace QueltEngine
{
    // Base of the wrappers of components. The accessors find the first
    // component of that kind on the component's game object (null when there
    // is none); all but gameObject raise QueltException for a component that
    // is not attached to a game object.
    public class Component : Object
    {
        public extern Transform transform
        {
            [MethodImpl(MethodImplOptions.InternalCall)]
            get;
        }

        public extern Rigidbody rigidbody
        {
            [MethodImpl(MethodImplOptions.InternalCall)]
            get;
        }

        public extern Renderer renderer
        {
            [MethodImpl(MethodImplOptions.InternalCall)]
            get;
        }

        public extern AudioSource audio
        {
            [MethodImpl(MethodImplOptions.InternalCall)]
            get;
        }

        public extern Collider collider
        {
            [MethodImpl(MethodImplOptions.InternalCall)]
            get;
        }

        // The game object the component is attached to; null when none.
        public extern GameObject gameObject
        {
            [MethodImpl(MethodImplOptions.InternalCall)]
            get;
        }

        // The first component of the type on the game object (an engine
        // class or a script class or interface); null when there is none.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public extern Component GetComponent(Type type);

        public T GetComponent<T>() where T : class
        {
            return GetComponent(typeof(T)) as T;
        }

        // The name of the game object's tag.
        public extern string tag
        {
            [MethodImpl(MethodImplOptions.InternalCall)]
            get;
        }
    }
}
