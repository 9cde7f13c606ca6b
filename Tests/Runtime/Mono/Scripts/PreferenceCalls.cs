using System.Globalization;
using QueltEngine;

namespace QueltTests
{
    // What a script sees of the saved preferences.
    public static class PreferenceCalls
    {
        public static void Store()
        {
            PlayerPrefs.SetInt("lives", 3);
            PlayerPrefs.SetFloat("speed", 2.75f);
            PlayerPrefs.SetString("name", "Zo\u00eb");
            PlayerPrefs.SetString("empty", "");
        }

        // Every getter on every kind, joined with '|'.
        public static string ReadBack()
        {
            CultureInfo c = CultureInfo.InvariantCulture;
            return PlayerPrefs.GetInt("lives", -1).ToString(c) + "|" +
                   PlayerPrefs.GetInt("speed", -1).ToString(c) + "|" +
                   PlayerPrefs.GetFloat("lives", -1f).ToString(c) + "|" +
                   PlayerPrefs.GetString("speed") + "|" +
                   PlayerPrefs.GetString("name") + "|" +
                   PlayerPrefs.GetInt("name", -1).ToString(c) + "|" +
                   PlayerPrefs.HasKey("empty") + "|" +
                   PlayerPrefs.HasKey("missing") + "|" +
                   PlayerPrefs.GetInt("missing", 7).ToString(c) + "|" +
                   PlayerPrefs.GetFloat("missing", 0.5f).ToString(c) + "|" +
                   PlayerPrefs.GetString("missing", "fallback") + "|" +
                   (PlayerPrefs.GetString("missing", null) == null) + "|" +
                   PlayerPrefs.GetString("missing");
        }
    }
}
