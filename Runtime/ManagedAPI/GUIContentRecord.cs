using System;

namespace QueltEngine
{
    // What a control shows: a text, an image and a tooltip.
    [Serializable]
    public class GUIContentRecord
    {
        [SerializeField]
        string m_Text = "";
        [SerializeField]
        Texture m_Image;
        [SerializeField]
        string m_Tooltip = "";

        public static readonly GUIContentRecord none = new GUIContentRecord("");

        // Shared records the controls wrap a bare text or image in: each
        // request overwrites the one object.
        static readonly GUIContentRecord s_Text = new GUIContentRecord();
        static readonly GUIContentRecord s_Image = new GUIContentRecord();
        static readonly GUIContentRecord s_TextImage = new GUIContentRecord();

        public GUIContentRecord()
        {
        }

        public GUIContentRecord(string text)
        {
            m_Text = text;
        }

        public GUIContentRecord(Texture image)
        {
            m_Image = image;
        }

        public GUIContentRecord(string text, Texture image)
        {
            m_Text = text;
            m_Image = image;
        }

        public GUIContentRecord(string text, Texture image, string tooltip)
        {
            m_Text = text;
            m_Image = image;
            m_Tooltip = tooltip;
        }

        public string text
        {
            get { return m_Text; }
            set { m_Text = value; }
        }

        public Texture image
        {
            get { return m_Image; }
            set { m_Image = value; }
        }

        public string tooltip
        {
            get { return m_Tooltip; }
            set { m_Tooltip = value; }
        }

        // The control-ID hint of a content: its text's hash times 37, 0 for
        // no text. Image and tooltip do not count.
        public override int GetHashCode()
        {
            if (String.IsNullOrEmpty(m_Text))
                return 0;
            return unchecked(m_Text.GetHashCode() * 37);
        }

        internal static GUIContentRecord Temporary(string text)
        {
            s_Text.m_Text = text;
            return s_Text;
        }

        internal static GUIContentRecord Temporary(Texture image)
        {
            s_Image.m_Image = image;
            return s_Image;
        }

        internal static GUIContentRecord Temporary(string text, Texture image)
        {
            s_TextImage.m_Text = text;
            s_TextImage.m_Image = image;
            return s_TextImage;
        }

        internal static GUIContentRecord[] FromArray(string[] texts)
        {
            GUIContentRecord[] records = new GUIContentRecord[texts.Length];
            for (int i = 0; i < texts.Length; ++i)
                records[i] = new GUIContentRecord(texts[i]);
            return records;
        }

        internal static GUIContentRecord[] FromArray(Texture[] images)
        {
            GUIContentRecord[] records = new GUIContentRecord[images.Length];
            for (int i = 0; i < images.Length; ++i)
                records[i] = new GUIContentRecord(images[i]);
            return records;
        }
    }
}
