using System.Collections;
using System.Runtime.CompilerServices;

namespace QueltEngine
{
    // Position, rotation and scale of a game object, and its place in the
    // hierarchy. Enumerating a transform gives its children in order.
    public class Transform : Component, IEnumerable
    {
        // World position.
        public Vector3 position
        {
            get
            {
                Vector3 value;
                INTERNAL_get_position(out value);
                return value;
            }
            set { INTERNAL_set_position(ref value); }
        }

        // World rotation.
        public Quaternion rotation
        {
            get
            {
                Quaternion value;
                INTERNAL_get_rotation(out value);
                return value;
            }
            set { INTERNAL_set_rotation(ref value); }
        }

        // Rotation relative to the parent; normalised when set.
        public Quaternion localRotation
        {
            get
            {
                Quaternion value;
                INTERNAL_get_localRotation(out value);
                return value;
            }
            set { INTERNAL_set_localRotation(ref value); }
        }

        // The transform's own y axis in world space.
        public Vector3 up
        {
            get { return rotation * Vector3.up; }
        }

        // A direction turned from the transform's space into world space (no
        // scale).
        public Vector3 TransformDirection(Vector3 direction)
        {
            return INTERNAL_CALL_TransformDirection(this, ref direction);
        }

        // Turns by Euler angles in degrees about the transform's own axes
        // (Space.Self) or the world's.
        public void Rotate(Vector3 eulerAngles, Space relativeTo)
        {
            Quaternion euler = Quaternion.Euler(eulerAngles);
            if (relativeTo == Space.Self)
            {
                localRotation = localRotation * euler;
            }
            else
            {
                Quaternion r1 = rotation;
                Quaternion r2 = rotation;
                Quaternion r3 = rotation;
                rotation = r1 * ((Quaternion.Inverse(r2) * euler) * r3);
            }
        }

        public void Rotate(float xAngle, float yAngle, float zAngle, Space relativeTo)
        {
            Rotate(new Vector3(xAngle, yAngle, zAngle), relativeTo);
        }

        // Turns by angle degrees about an axis of the transform's own.
        public void Rotate(Vector3 axis, float angle)
        {
            Rotate(axis, angle, Space.Self);
        }

        public void Rotate(Vector3 axis, float angle, Space relativeTo)
        {
            float radians = (float)((double)angle * 0.0174532924f);
            if (relativeTo == Space.Self)
                axis = transform.TransformDirection(axis);
            INTERNAL_CALL_RotateAround(this, ref axis, radians);
        }

        public extern int childCount
        {
            [MethodImpl(MethodImplOptions.InternalCall)]
            get;
        }

        // The child at index in child order; raises QueltException for an
        // index outside 0 .. childCount - 1.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public extern Transform GetChild(int index);

        public IEnumerator GetEnumerator()
        {
            return new Enumerator(this);
        }

        sealed class Enumerator : IEnumerator
        {
            readonly Transform m_Outer;
            int m_CurrentIndex = -1;

            internal Enumerator(Transform outer)
            {
                m_Outer = outer;
            }

            public object Current
            {
                get { return m_Outer.GetChild(m_CurrentIndex); }
            }

            public bool MoveNext()
            {
                return ++m_CurrentIndex < m_Outer.childCount;
            }

            public void Reset()
            {
                m_CurrentIndex = -1;
            }
        }

        [MethodImpl(MethodImplOptions.InternalCall)]
        extern void INTERNAL_get_position(out Vector3 value);

        [MethodImpl(MethodImplOptions.InternalCall)]
        extern void INTERNAL_set_position(ref Vector3 value);

        [MethodImpl(MethodImplOptions.InternalCall)]
        extern void INTERNAL_get_rotation(out Quaternion value);

        [MethodImpl(MethodImplOptions.InternalCall)]
        extern void INTERNAL_set_rotation(ref Quaternion value);

        [MethodImpl(MethodImplOptions.InternalCall)]
        extern void INTERNAL_get_localRotation(out Quaternion value);

        [MethodImpl(MethodImplOptions.InternalCall)]
        extern void INTERNAL_set_localRotation(ref Quaternion value);

        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern Vector3 INTERNAL_CALL_TransformDirection(Transform self, ref Vector3 direction);

        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern void INTERNAL_CALL_RotateAround(Transform self, ref Vector3 axis, float angle);
    }
}
