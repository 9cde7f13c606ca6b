using System;
using System.Globalization;
using System.Runtime.InteropServices;

namespace QueltEngine
{
    // What owns a RectInsets and keeps a copy of it elsewhere: told after every
    // change.
    internal interface IRectInsetsOwner
    {
        void OnInsetsChanged(RectInsets insets);
    }

    // Insets of a rectangle's four edges in pixels (a style's border, margin,
    // padding or overflow).
    [Serializable]
    [StructLayout(LayoutKind.Sequential)]
    public sealed class RectInsets
    {
        [SerializeField]
        int m_Left;
        [SerializeField]
        int m_Right;
        [SerializeField]
        int m_Top;
        [SerializeField]
        int m_Bottom;
        // The style these insets belong to; null for a free-standing record.
        [NonSerialized]
        internal IRectInsetsOwner m_SourceStyle;

        public RectInsets()
        {
        }

        public RectInsets(int left, int right, int top, int bottom)
        {
            m_Left = left;
            m_Right = right;
            m_Top = top;
            m_Bottom = bottom;
        }

        public int left
        {
            get { return m_Left; }
            set
            {
                m_Left = value;
                Changed();
            }
        }

        public int right
        {
            get { return m_Right; }
            set
            {
                m_Right = value;
                Changed();
            }
        }

        public int top
        {
            get { return m_Top; }
            set
            {
                m_Top = value;
                Changed();
            }
        }

        public int bottom
        {
            get { return m_Bottom; }
            set
            {
                m_Bottom = value;
                Changed();
            }
        }

        public int horizontal
        {
            get { return m_Left + m_Right; }
        }

        public int vertical
        {
            get { return m_Top + m_Bottom; }
        }

        // The rectangle grown by the insets.
        public Rect Add(Rect rect)
        {
            return new Rect((float)((double)rect.x - m_Left), (float)((double)rect.y - m_Top),
                            (float)((double)rect.width + m_Left + m_Right),
                            (float)((double)rect.height + m_Top + m_Bottom));
        }

        // The rectangle shrunk by the insets.
        public Rect Remove(Rect rect)
        {
            return new Rect((float)((double)rect.x + m_Left), (float)((double)rect.y + m_Top),
                            (float)((double)rect.width - m_Left - m_Right),
                            (float)((double)rect.height - m_Top - m_Bottom));
        }

        public override string ToString()
        {
            return string.Format(CultureInfo.InvariantCulture, "RectInsets (l:{0} r:{1} t:{2} b:{3})", m_Left,
                                 m_Right, m_Top, m_Bottom);
        }

        void Changed()
        {
            if (m_SourceStyle != null)
                m_SourceStyle.OnInsetsChanged(this);
        }
    }
}
