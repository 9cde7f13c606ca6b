using System.Collections;
using System.Globalization;
using QueltEngine;

namespace QueltTests
{
    // What a script sees of rigid bodies, rays and collisions.
    public static class PhysicsCalls
    {
        internal static string F(float f)
        {
            return f.ToString("0.####", CultureInfo.InvariantCulture);
        }

        internal static string V(Vector3 v)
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

namespace QueltTests
{
    // Logs the collisions and triggers its game object hears, without a
    // handler for controller hits.
    public class PhysicsLogger : MonoBehaviour
    {
        void OnCollisionEnter(Collision c)
        {
            LifeLog.Add(this, name + ".CollisionEnter." + (c.collider == null ? "null" : c.collider.name));
        }

        void OnTriggerEnter(Collider other)
        {
            LifeLog.Add(this, name + ".TriggerEnter." + other.name);
        }
    }

    // Logs what a controller hit, as the record's fields hold it, and asks
    // for the push when told to.
    public class ControllerHitReader : MonoBehaviour
    {
        static bool s_Push;

        public static void SetPush(bool push)
        {
            s_Push = push;
        }

        static object Field(ControllerColliderHit hit, string field)
        {
            return typeof(ControllerColliderHit)
                .GetField(field, System.Reflection.BindingFlags.NonPublic | System.Reflection.BindingFlags.Instance)
                .GetValue(hit);
        }

        internal static string Describe(ControllerColliderHit hit)
        {
            CharacterController controller = (CharacterController)Field(hit, "m_Controller");
            Collider collider = (Collider)Field(hit, "m_Collider");
            return controller.name + "/" + (collider == null ? "null" : collider.name) + "/" +
                   PhysicsCalls.V((Vector3)Field(hit, "m_Point")) + "/" + PhysicsCalls.V((Vector3)Field(hit, "m_Normal")) +
                   "/" + PhysicsCalls.V((Vector3)Field(hit, "m_MoveDirection")) + "/" +
                   PhysicsCalls.F((float)Field(hit, "m_MoveLength")) + "/" + Field(hit, "m_Push");
        }

        void OnControllerColliderHit(ControllerColliderHit hit)
        {
            LifeLog.Add(this, "Hit." + Describe(hit));
            if (s_Push)
                typeof(ControllerColliderHit)
                    .GetField("m_Push", System.Reflection.BindingFlags.NonPublic | System.Reflection.BindingFlags.Instance)
                    .SetValue(hit, (short)1);
        }
    }

    // Physics messages handled as coroutines: each logs, waits and logs again
    // with what it was given.
    public class PhysicsCoroutines : MonoBehaviour
    {
        IEnumerator OnCollisionEnter(Collision c)
        {
            string other = c.collider.name;
            LifeLog.Add(this, "CollisionEnter." + other);
            yield return new WaitForFixedUpdate();
            LifeLog.Add(this, "CollisionEnterResumed." + other + "." + c.contacts.Length);
        }

        IEnumerator OnTriggerEnter(Collider other)
        {
            LifeLog.Add(this, "TriggerEnter." + other.name);
            yield return null;
            LifeLog.Add(this, "TriggerEnterResumed." + other.name);
        }

        IEnumerator OnControllerColliderHit(ControllerColliderHit hit)
        {
            LifeLog.Add(this, "Hit");
            yield return null;
            LifeLog.Add(this, "HitResumed." + ControllerHitReader.Describe(hit));
        }
    }
}
