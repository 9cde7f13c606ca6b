using QueltEngine;

namespace QueltBenchmarks
{
    // A small menu: a title, two buttons, a picture, a slider and a toggle,
    // with plain styles; counts its OnGUI calls.
    public class GUIMenu : MonoBehaviour
    {
        static GUIStyle s_Plain;
        static Texture2D s_Picture;
        static Font s_Font;
        public static int s_Calls;
        float m_Volume = 30f;
        bool m_Sound;

        void OnGUI()
        {
            if (s_Plain == null)
            {
                s_Plain = new GUIStyle();
                s_Plain.font = s_Font;
            }
            GUI.Label(new Rect(4, 2, 120, 20), "MENU", s_Plain);
            GUI.Button(new Rect(4, 24, 120, 30), "PLAY", s_Plain);
            GUI.Button(new Rect(4, 58, 120, 30), "OPTIONS", s_Plain);
            GUI.DrawTexture(new Rect(130, 4, 60, 40), s_Picture, TextureScaleMode.FitInside);
            m_Volume = GUI.HorizontalSlider(new Rect(4, 92, 180, 12), m_Volume, 0f, 100f, s_Plain, s_Plain);
            m_Sound = GUI.Toggle(new Rect(4, 108, 120, 30), m_Sound, "SOUND", s_Plain);
            s_Calls++;
        }

        public static void Use(Texture2D picture, Font font)
        {
            s_Picture = picture;
            s_Font = font;
        }

        public static int Take()
        {
            int n = s_Calls;
            s_Calls = 0;
            return n;
        }
    }
}
