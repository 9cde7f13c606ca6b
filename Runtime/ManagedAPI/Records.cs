using System.Runtime.InteropServices;

// Plain records that native code fills and scripts read. Their field order
// and widths are shared with the engine's twins of them; the layout test
// checks both sides.
namespace QueltEngine
{
#pragma warning disable 0169, 0649

    // The point where a ray met a collider.
    [StructLayout(LayoutKind.Sequential)]
    public struct RaycastHit
    {
        Vector3 m_Point;
        Vector3 m_Normal;
        int m_FaceID;
        float m_Distance;
        Vector2 m_UV;
        Collider m_Collider;

        // World space.
        public Vector3 point
        {
            get { return m_Point; }
        }

        // From the ray's origin.
        public float distance
        {
            get { return m_Distance; }
        }

        // The surface's normal where the ray met it.
        public Vector3 normal
        {
            get { return m_Normal; }
        }

        // The collider that was hit.
        public Collider collider
        {
            get { return m_Collider; }
        }
    }

    // One contact of a collision, from the receiver's side.
    [StructLayout(LayoutKind.Sequential)]
    public struct ContactPoint
    {
        Vector3 m_Point;
        Vector3 m_Normal;
        Collider m_ThisCollider;
        Collider m_OtherCollider;

        public Vector3 normal
        {
            get { return m_Normal; }
        }

        public Vector3 point
        {
            get { return m_Point; }
        }

        // The receiver's collider.
        public Collider thisCollider
        {
            get { return m_ThisCollider; }
        }

        public Collider otherCollider
        {
            get { return m_OtherCollider; }
        }
    }

    // What a collision message tells its receiver about the other side.
    [StructLayout(LayoutKind.Sequential)]
    public class Collision
    {
        Vector3 m_RelativeVelocity;
        Rigidbody m_Rigidbody;
        Collider m_Collider;
        ContactPoint[] m_Contacts;

        // The collider that was hit.
        public Collider collider
        {
            get { return m_Collider; }
        }

        // The other body's velocity minus the receiver's.
        public Vector3 relativeVelocity
        {
            get { return m_RelativeVelocity; }
        }

        // The other side's body, or null for a static collider.
        public Rigidbody rigidbody
        {
            get { return m_Rigidbody; }
        }

        public ContactPoint[] contacts
        {
            get { return m_Contacts; }
        }
    }

    // What a character controller hit while moving.
    [StructLayout(LayoutKind.Sequential)]
    public class ControllerColliderHit
    {
        CharacterController m_Controller;
        Collider m_Collider;
        Vector3 m_Point;
        Vector3 m_Normal;
        Vector3 m_MoveDirection;
        float m_MoveLength;
        short m_Push;
    }

    // One particle of a particle system as scripts receive it.
    [StructLayout(LayoutKind.Sequential)]
    public struct Particle
    {
        Vector3 m_Position;
        Vector3 m_Velocity;
        float m_Size;
        float m_Rotation;
        float m_AngularVelocity;
        float m_Energy;
        float m_StartEnergy;
        Color m_Color;
    }

    // A screen mode.
    [StructLayout(LayoutKind.Sequential)]
    public struct Resolution
    {
        int m_Width;
        int m_Height;
        int m_RefreshRate;
    }

    // One key of an animation curve.
    [StructLayout(LayoutKind.Sequential)]
    public struct Keyframe
    {
        float m_Time;
        float m_Value;
        float m_InTangent;
        float m_OutTangent;
    }

    // A set of layers, one bit each.
    [StructLayout(LayoutKind.Sequential)]
    public struct LayerMask
    {
        int m_Mask;

        public int value
        {
            get { return m_Mask; }
            set { m_Mask = value; }
        }

        public static implicit operator int(LayerMask mask)
        {
            return mask.m_Mask;
        }
    }

    // One entry of the download cache's index.
    [StructLayout(LayoutKind.Sequential)]
    public struct CacheIndex
    {
        string m_Name;
        int m_BytesUsed;
        int m_Expires;
    }

    // A reference to an engine object as scripts hold it.
    [StructLayout(LayoutKind.Sequential)]
    public struct ReferenceData
    {
        int m_InstanceID;
        System.IntPtr m_CachedPtr;
    }

#pragma warning restore 0169, 0649
}
