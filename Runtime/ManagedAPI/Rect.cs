using System.Globalization;
using System.Runtime.InteropServices;

namespace QueltEngine
{
    // A rectangle: x, y, width, height, the origin at x, y. Native code reads
    // and writes it by address.
    [StructLayout(LayoutKind.Sequential)]
    public struct Rect
    {
        float m_XMin;
        float m_YMin;
        float m_Width;
        float m_Height;

        public Rect(float left, float top, float width, float height)
        {
            m_XMin = left;
            m_YMin = top;
            m_Width = width;
            m_Height = height;
        }

        public Rect(Rect source)
        {
            m_XMin = source.m_XMin;
            m_YMin = source.m_YMin;
            m_Width = source.m_Width;
            m_Height = source.m_Height;
        }

        public float x
        {
            get { return m_XMin; }
            set { m_XMin = value; }
        }

        public float y
        {
            get { return m_YMin; }
            set { m_YMin = value; }
        }

        public float width
        {
            get { return m_Width; }
            set { m_Width = value; }
        }

        public float height
        {
            get { return m_Height; }
            set { m_Height = value; }
        }

        // Moves the left edge; the right edge stays.
        public float xMin
        {
            get { return m_XMin; }
            set
            {
                float right = xMax;
                m_XMin = value;
                m_Width = (float)((double)right - m_XMin);
            }
        }

        // Moves the top edge; the bottom edge stays.
        public float yMin
        {
            get { return m_YMin; }
            set
            {
                float bottom = yMax;
                m_YMin = value;
                m_Height = (float)((double)bottom - m_YMin);
            }
        }

        // Moves the right edge; the left edge stays.
        public float xMax
        {
            get { return (float)((double)m_Width + m_XMin); }
            set { m_Width = (float)((double)value - m_XMin); }
        }

        // Moves the bottom edge; the top edge stays.
        public float yMax
        {
            get { return (float)((double)m_Height + m_YMin); }
            set { m_Height = (float)((double)value - m_YMin); }
        }

        // The left and top edges belong to the rectangle, the right and bottom
        // ones do not; NaN anywhere gives false.
        public bool Contains(Vector2 point)
        {
            return m_XMin <= point.x && point.x < xMax && m_YMin <= point.y && point.y < yMax;
        }

        public static bool operator ==(Rect a, Rect b)
        {
            return a.m_XMin == b.m_XMin && a.m_YMin == b.m_YMin && a.m_Width == b.m_Width && a.m_Height == b.m_Height;
        }

        // Plain float comparison: a NaN field makes two rectangles unequal.
        public static bool operator !=(Rect a, Rect b)
        {
            return a.m_XMin != b.m_XMin || a.m_YMin != b.m_YMin || a.m_Width != b.m_Width || a.m_Height != b.m_Height;
        }

        public override string ToString()
        {
            return string.Format(CultureInfo.InvariantCulture, "(x:{0:F2}, y:{1:F2}, width:{2:F2}, height:{3:F2})",
                                 m_XMin, m_YMin, m_Width, m_Height);
        }

        public override int GetHashCode()
        {
            return Mathf.Bits(m_XMin) ^ (Mathf.Bits(m_Width) << 2) ^ (Mathf.Bits(m_YMin) >> 2) ^
                   (Mathf.Bits(m_Height) >> 1);
        }

        public override bool Equals(object other)
        {
            if (!(other is Rect))
                return false;
            Rect r = (Rect)other;
            return m_XMin.Equals(r.m_XMin) && m_YMin.Equals(r.m_YMin) && m_Width.Equals(r.m_Width) &&
                   m_Height.Equals(r.m_Height);
        }
    }
}
