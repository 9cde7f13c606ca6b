using System;
using System.Runtime.InteropServices;

namespace QueltEngine
{
    // The looks of a style in one state: a background and a text colour. A
    // change re-applies the style that holds the state.
    [Serializable]
    [StructLayout(LayoutKind.Sequential)]
    public sealed class GUIStyleState
    {
        [SerializeField]
        Texture2D m_Background;
        [SerializeField]
        Color m_TextColor = new Color(0f, 0f, 0f, 1f);
        // The style this state belongs to; null for a free-standing state.
        [NonSerialized]
        internal GUIStyle m_SourceStyle;

        public GUIStyleState()
        {
        }

        // A state without a background is never drawn.
        public Texture2D background
        {
            get { return m_Background; }
            set
            {
                m_Background = value;
                Changed();
            }
        }

        public Color textColor
        {
            get { return m_TextColor; }
            set
            {
                m_TextColor = value;
                Changed();
            }
        }

        void Changed()
        {
            if (m_SourceStyle != null)
                m_SourceStyle.ApplyToCache();
        }
    }
}
