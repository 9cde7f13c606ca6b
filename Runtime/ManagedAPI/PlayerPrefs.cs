using System;
using System.Runtime.CompilerServices;

namespace QueltEngine
{
    // Raised when a preference value cannot be stored.
    public class PlayerPrefsException : Exception
    {
        public PlayerPrefsException(string message) : base(message)
        {
        }
    }

    // Small named values (integers, floats, strings) kept across runs. A key
    // written as one kind can be read as another: the value's text is
    // converted.
    public sealed class PlayerPrefs
    {
        const string kNotStored = "The preference value could not be stored.";

        public static void SetInt(string key, int value)
        {
            if (!TrySetInt(key, value))
                throw new PlayerPrefsException(kNotStored);
        }

        public static void SetFloat(string key, float value)
        {
            if (!TrySetFloat(key, value))
                throw new PlayerPrefsException(kNotStored);
        }

        public static void SetString(string key, string value)
        {
            if (!TrySetSetString(key, value))
                throw new PlayerPrefsException(kNotStored);
        }

        public static string GetString(string key)
        {
            return GetString(key, "");
        }

        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern bool TrySetInt(string key, int value);

        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern bool TrySetFloat(string key, float value);

        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern bool TrySetSetString(string key, string value);

        // defaultValue when the key has no value.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern int GetInt(string key, int defaultValue);

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern float GetFloat(string key, float defaultValue);

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern string GetString(string key, string defaultValue);

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern bool HasKey(string key);
    }
}
