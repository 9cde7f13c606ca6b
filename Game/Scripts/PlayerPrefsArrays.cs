using System;
using System.Globalization;
using System.Text;
using QueltEngine;
using QueltGame;

// Stores an int or float array as one string preference: the values' texts
// joined by the separator. Numbers are written and read in the invariant
// culture, so a decimal comma can never meet the separator. A stored piece
// that is not a number reads as the default (with a warning), so a damaged
// store cannot stop the menu from loading.
public class PlayerPrefsArrays : MonoBehaviour
{
    public static bool SetIntArray(string key, int[] values)
    {
        return Store(key, values);
    }

    public static bool SetFloatArray(string key, float[] values)
    {
        return Store(key, values);
    }

    public static int[] GetIntArray(string key, int defaultValue, int size)
    {
        return Read<int>(key, defaultValue, size, ParseInt);
    }

    public static float[] GetFloatArray(string key, float defaultValue, int size)
    {
        return Read<float>(key, defaultValue, size, ParseFloat);
    }

    delegate bool Parser<T>(string text, out T value);

    // size entries: piece i of the stored text, or the default where the
    // text has no piece i or the piece is not a number (warned).
    static T[] Read<T>(string key, T defaultValue, int size, Parser<T> parse)
    {
        T[] result = new T[size];
        string[] pieces = Pieces(key);
        for (int i = 0; i < size; i++)
        {
            result[i] = defaultValue;
            if (pieces == null || i >= pieces.Length)
                continue;
            T value;
            if (parse(pieces[i], out value))
                result[i] = value;
            else
                Debug.LogWarning("Saved preference \"" + key + "\", entry " + Text(i) + ": \"" + pieces[i] +
                                 "\" is not a number; the default is used.");
        }
        return result;
    }

    static bool ParseInt(string text, out int value)
    {
        return int.TryParse(text, NumberStyles.Integer, CultureInfo.InvariantCulture, out value);
    }

    static bool ParseFloat(string text, out float value)
    {
        return float.TryParse(text, NumberStyles.Float, CultureInfo.InvariantCulture, out value);
    }

    // Every value but the last followed by the separator, then the last one.
    // False, with the key unchanged, when anything fails: an empty array has
    // no last value, and the store may refuse the text.
    static bool Store(string key, Array values)
    {
        try
        {
            StringBuilder text = new StringBuilder();
            int last = values.Length - 1;
            for (int i = 0; i < last; i++)
                text.Append(Text(values.GetValue(i))).Append(GameLiterals.Separator);
            text.Append(Text(values.GetValue(last)));
            PlayerPrefs.SetString(key, text.ToString());
            return true;
        }
        catch (Exception)
        {
            return false;
        }
    }

    static string Text(object value)
    {
        return ((IFormattable)value).ToString(null, CultureInfo.InvariantCulture);
    }

    // The stored text split at the separator's first character, empty pieces
    // kept; null when the key has no value.
    static string[] Pieces(string key)
    {
        if (!PlayerPrefs.HasKey(key))
            return null;
        return PlayerPrefs.GetString(key).Split(GameLiterals.Separator[0]);
    }
}
