using System.Runtime.InteropServices;

namespace QueltEngine
{
    // A player of a network game, by number (-1: none).
    [StructLayout(LayoutKind.Sequential)]
    public struct NetworkPlayer
    {
        internal int m_Index;

        public NetworkPlayer(int index)
        {
            m_Index = index;
        }

        public static bool operator ==(NetworkPlayer a, NetworkPlayer b)
        {
            return a.m_Index == b.m_Index;
        }

        public static bool operator !=(NetworkPlayer a, NetworkPlayer b)
        {
            return a.m_Index != b.m_Index;
        }

        public override bool Equals(object other)
        {
            return other is NetworkPlayer && ((NetworkPlayer)other).m_Index == m_Index;
        }

        public override int GetHashCode()
        {
            return m_Index;
        }

        public override string ToString()
        {
            return m_Index.ToString();
        }
    }
}
