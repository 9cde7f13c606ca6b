using System;
using QueltEngine;

namespace QueltTests
{
    // What a script reads of a text asset.
    public static class TextAssetCalls
    {
        // The text, or "<null reference>" when reading it throws that.
        public static string Read(TextAsset asset)
        {
            try
            {
                return asset.text;
            }
            catch (NullReferenceException)
            {
                return "<null reference>";
            }
        }

        // A text asset as a string is its text.
        public static string AsString(TextAsset asset)
        {
            return asset.ToString();
        }

        public static string ReadNull()
        {
            return Read(null);
        }
    }
}
