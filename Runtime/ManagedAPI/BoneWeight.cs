using System.Runtime.InteropServices;

namespace QueltEngine
{
    // The four bones that move one skinned vertex and their weights.
    [StructLayout(LayoutKind.Sequential)]
    public struct BoneWeight
    {
        float m_Weight0;
        float m_Weight1;
        float m_Weight2;
        float m_Weight3;
        int m_BoneIndex0;
        int m_BoneIndex1;
        int m_BoneIndex2;
        int m_BoneIndex3;

        public float weight0
        {
            get { return m_Weight0; }
            set { m_Weight0 = value; }
        }

        public float weight1
        {
            get { return m_Weight1; }
            set { m_Weight1 = value; }
        }

        public float weight2
        {
            get { return m_Weight2; }
            set { m_Weight2 = value; }
        }

        public float weight3
        {
            get { return m_Weight3; }
            set { m_Weight3 = value; }
        }

        public int boneIndex0
        {
            get { return m_BoneIndex0; }
            set { m_BoneIndex0 = value; }
        }

        public int boneIndex1
        {
            get { return m_BoneIndex1; }
            set { m_BoneIndex1 = value; }
        }

        public int boneIndex2
        {
            get { return m_BoneIndex2; }
            set { m_BoneIndex2 = value; }
        }

        public int boneIndex3
        {
            get { return m_BoneIndex3; }
            set { m_BoneIndex3 = value; }
        }

        public override int GetHashCode()
        {
            return m_BoneIndex0 ^ (m_BoneIndex1 << 2) ^ (m_BoneIndex2 >> 2) ^ (m_BoneIndex3 >> 1) ^
                   (Mathf.Bits(m_Weight0) << 5) ^ (Mathf.Bits(m_Weight1) << 4) ^ (Mathf.Bits(m_Weight2) >> 4) ^
                   (Mathf.Bits(m_Weight3) >> 3);
        }

        public override bool Equals(object other)
        {
            if (!(other is BoneWeight))
                return false;
            BoneWeight o = (BoneWeight)other;
            return m_BoneIndex0 == o.m_BoneIndex0 && m_BoneIndex1 == o.m_BoneIndex1 &&
                   m_BoneIndex2 == o.m_BoneIndex2 && m_BoneIndex3 == o.m_BoneIndex3 &&
                   new Vector4(m_Weight0, m_Weight1, m_Weight2, m_Weight3)
                       .Equals(new Vector4(o.m_Weight0, o.m_Weight1, o.m_Weight2, o.m_Weight3));
        }
    }
}
