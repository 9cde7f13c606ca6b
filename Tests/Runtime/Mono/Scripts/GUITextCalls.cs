using System;
using QueltEngine;

namespace QueltTests
{
    // What a script does with a GUI text: "set", or "<null reference>" when
    // that is thrown.
    public static class GUITextCalls
    {
        public static string SetText(GUIText text, string value)
        {
            try
            {
                text.text = value;
                return "set";
            }
            catch (NullReferenceException)
            {
                return "<null reference>";
            }
        }

        // The managed class the engine hands out for a component.
        public static string ClassOf(QueltEngine.Object component)
        {
            return component.GetType().Name;
        }
    }
}
