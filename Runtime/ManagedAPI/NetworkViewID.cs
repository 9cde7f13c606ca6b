using System.Runtime.InteropServices;

namespace QueltEngine
{
    // The name of a network view on every machine: a scene ID (type 1, with
    // the level prefix of its level) or an allocated ID (type 0). All zero is
    // the unassigned ID. The engine fills it in place (three 32-bit words).
    [StructLayout(LayoutKind.Sequential)]
    public struct NetworkViewID
    {
        internal int m_LevelPrefix;
        internal int m_ID;
        internal int m_Type;

        public static NetworkViewID unassigned
        {
            get { return new NetworkViewID(); }
        }

        public static bool operator ==(NetworkViewID a, NetworkViewID b)
        {
            return a.m_LevelPrefix == b.m_LevelPrefix && a.m_ID == b.m_ID && a.m_Type == b.m_Type;
        }

        public static bool operator !=(NetworkViewID a, NetworkViewID b)
        {
            return !(a == b);
        }

        public override bool Equals(object other)
        {
            return other is NetworkViewID && (NetworkViewID)other == this;
        }

        public override int GetHashCode()
        {
            return m_ID ^ (m_LevelPrefix << 16) ^ (m_Type << 31);
        }

        public override string ToString()
        {
            if (m_Type == 1)
                return "SceneID: " + m_ID + " Level Prefix: " + m_LevelPrefix;
            return "AllocatedID: " + m_ID;
        }
    }
}
