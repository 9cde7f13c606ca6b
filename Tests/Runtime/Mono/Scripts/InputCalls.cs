using System.Globalization;
using QueltEngine;

namespace QueltTests
{
    // What a script sees of touches, the accelerometer and the on-screen keyboard.
    public static class InputCalls
    {
        public static iPhoneKeyboard keyboard;

        static string F(float f)
        {
            return f.ToString(CultureInfo.InvariantCulture);
        }

        // Every touch of the frame as "id phase x,y dx,dy dt taps", joined with '|'.
        public static string Touches()
        {
            string s = Input.touchCount.ToString(CultureInfo.InvariantCulture);
            for (int i = 0; i < Input.touchCount; ++i)
            {
                Touch t = Input.GetTouch(i);
                s += "|" + t.fingerId + " " + t.phase + " " + F(t.position.x) + "," + F(t.position.y) + " " +
                     F(t.deltaPosition.x) + "," + F(t.deltaPosition.y) + " " + F(t.deltaTime) + " " + t.tapCount;
            }
            return s;
        }

        public static string Acceleration()
        {
            Vector3 a = Input.acceleration;
            return F(a.x) + "," + F(a.y) + "," + F(a.z);
        }

        // The message of the exception GetTouch raises, or "none".
        public static string TouchAt(int index)
        {
            try
            {
                Input.GetTouch(index);
                return "none";
            }
            catch (QueltException e)
            {
                return e.Message;
            }
        }

        public static void OpenKeyboard(string text, int type, bool multiline, bool secure, bool alert,
                                        string placeholder)
        {
            keyboard = iPhoneKeyboard.Open(text, (iPhoneKeyboardType)type, false, multiline, secure, alert,
                                           placeholder);
        }

        public static void OpenShortForm(string text)
        {
            keyboard = iPhoneKeyboard.Open(text, iPhoneKeyboardType.Default, true, false, false);
        }

        public static string KeyboardState()
        {
            return keyboard.text + "|" + keyboard.done;
        }

        public static void NoAutorotation()
        {
            iPhoneKeyboard.autorotateToPortrait = false;
            iPhoneKeyboard.autorotateToPortraitUpsideDown = false;
            iPhoneKeyboard.autorotateToLandscapeLeft = false;
            iPhoneKeyboard.autorotateToLandscapeRight = true;
        }
    }
}
