using System.Globalization;
using QueltEngine;

namespace QueltTests
{
    // What a script sees of rigid bodies, rays and collisions.
    public static class PhysicsCalls
    {
        static string F(float f)
        {
            return f.ToString("0.####", CultureInfo.InvariantCulture);
        }

        static string V(Vector3 v)
        {
            return F(v.x) + "," + F(v.y) + "," + F(v.z);
        }

        static string Name(Object o)
        {
            return o == null ? "null" : o.name;
        }

        // "hit point normal distance collider" or "miss collider".
        public static string Raycast(float ox, float oy, float oz, float dx, float dy, float dz, float distance,
                                     int mask)
        {
            RaycastHit hit;
            if (Physics.Raycast(new Vector3(ox, oy, oz), new Vector3(dx, dy, dz), out hit, distance, mask))
                return "hit " + V(hit.point) + " " + V(hit.normal) + " " + F(hit.distance) + " " + Name(hit.collider);
            return "miss " + Name(hit.collider);
        }

        public static string Velocity(Rigidbody body)
        {
            return V(body.velocity);
        }

        public static void SetVelocity(Rigidbody body, float x, float y, float z)
        {
            body.velocity = new Vector3(x, y, z);
        }

        public static string Position(Rigidbody body)
        {
            return V(body.position);
        }

        public static void SetPosition(Rigidbody body, float x, float y, float z)
        {
            body.position = new Vector3(x, y, z);
        }

        public static void Push(Rigidbody body, float x, float y, float z)
        {
            body.AddForce(new Vector3(x, y, z));
        }

        public static void SetGravity(float x, float y, float z)
        {
            Physics.gravity = new Vector3(x, y, z);
        }

        // The exception a call on the body raises, or "none".
        public static string VelocityOfGone(Rigidbody body)
        {
            try
            {
                Vector3 v = body.velocity;
                return "none " + V(v);
            }
            catch (System.NullReferenceException)
            {
                return "NullReferenceException";
            }
        }

        // "relativeVelocity rigidbody collider | point normal this other | ...".
        public static string Describe(Collision c)
        {
            string s = V(c.relativeVelocity) + " " + Name(c.rigidbody) + " " + Name(c.collider);
            foreach (ContactPoint p in c.contacts)
                s += " | " + V(p.point) + " " + V(p.normal) + " " + Name(p.thisCollider) + " " + Name(p.otherCollider);
            return s;
        }
    }
}

namespace QueltTests
{
    // Pushes its body along x and z in every fixed step.
    public class BallPusher : MonoBehaviour
    {
        void FixedUpdate()
        {
            rigidbody.AddForce(new Vector3(2.0f, 0.0f, 0.2f));
        }
    }
}
