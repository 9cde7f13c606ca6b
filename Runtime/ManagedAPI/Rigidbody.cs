using System.Runtime.CompilerServices;

namespace QueltEngine
{
    // How AddForce reads its vector.
    public enum ForceMode
    {
        // Newtons over the next physics step.
        Force = 0,
        // Newton seconds, at once.
        Impulse = 1,
        // Metres per second, whatever the mass.
        VelocityChange = 2,
        // Metres per second squared over the next physics step.
        Acceleration = 5,
    }

    // A physics body moved by the simulation.
    public class Rigidbody : Component
    {
        // Metres per second, in world space.
        public Vector3 velocity
        {
            get
            {
                Vector3 value;
                INTERNAL_get_velocity(out value);
                return value;
            }
            set { INTERNAL_set_velocity(ref value); }
        }

        // The body's world position; setting it places the body at once.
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

        // A force over the next physics step; nothing on a kinematic body.
        public void AddForce(Vector3 force)
        {
            INTERNAL_CALL_AddForce(this, ref force, (int)ForceMode.Force);
        }

        [MethodImpl(MethodImplOptions.InternalCall)]
        extern void INTERNAL_get_velocity(out Vector3 value);

        [MethodImpl(MethodImplOptions.InternalCall)]
        extern void INTERNAL_set_velocity(ref Vector3 value);

        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern void INTERNAL_CALL_AddForce(Rigidbody self, ref Vector3 force, int mode);

        [MethodImpl(MethodImplOptions.InternalCall)]
        extern void INTERNAL_get_position(out Vector3 value);

        [MethodImpl(MethodImplOptions.InternalCall)]
        extern void INTERNAL_set_position(ref Vector3 value);
    }
}
