using System;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;

namespace QueltEngine
{
    // The text-field settings a skin carries.
    [Serializable]
    [StructLayout(LayoutKind.Sequential)]
    public sealed class GUISettings
    {
        [SerializeField]
        bool m_DoubleClickSelectsWord = true;
        [SerializeField]
        bool m_TripleClickSelectsLine = true;
        [SerializeField]
        Color m_CursorColor = Color.white;
        [SerializeField]
        float m_CursorFlashSpeed = -1f;
        [SerializeField]
        Color m_SelectionColor = new Color(0.5f, 0.5f, 1f, 1f);

        // What a style draws with when no skin is current.
        internal static readonly GUISettings defaults = new GUISettings();

        public bool doubleClickSelectsWord
        {
            get { return m_DoubleClickSelectsWord; }
            set { m_DoubleClickSelectsWord = value; }
        }

        public bool tripleClickSelectsLine
        {
            get { return m_TripleClickSelectsLine; }
            set { m_TripleClickSelectsLine = value; }
        }

        public Color cursorColor
        {
            get { return m_CursorColor; }
            set { m_CursorColor = value; }
        }

        // Blinks per second of the text cursor: 0 never blinks; a negative
        // speed takes the platform's.
        public float cursorFlashSpeed
        {
            get
            {
                if (m_CursorFlashSpeed >= 0f)
                    return m_CursorFlashSpeed;
                return Internal_GetCursorFlashSpeed();
            }
            set { m_CursorFlashSpeed = value; }
        }

        public Color selectionColor
        {
            get { return m_SelectionColor; }
            set { m_SelectionColor = value; }
        }

        // The engine's text cursor blink rate: flashes per second.
        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern float Internal_GetCursorFlashSpeed();
    }
}
