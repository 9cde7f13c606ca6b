using System;
using System.Collections;
using System.Globalization;
using QueltEngine;

namespace QueltTests
{
    // What a script sees of the application, the clock, the log and the
    // preferences.
    public static class ApplicationCalls
    {
        static string F(float f)
        {
            return f.ToString(CultureInfo.InvariantCulture);
        }

        // "<time>|<since level load>|<delta>|<scale>".
        public static string TimeFacts()
        {
            return F(Time.time) + "|" + F(Time.timeSinceLevelLoad) + "|" + F(Time.deltaTime) + "|" + F(Time.timeScale);
        }

        public static string SetTimeScale(float scale)
        {
            Time.timeScale = scale;
            return F(Time.timeScale);
        }

        public static float Realtime()
        {
            return Time.realtimeSinceStartup;
        }

        // The six level-load forms in a fixed order; "op" for each form that
        // handed back an operation, "-" for one that did not.
        public static string LoadForms()
        {
            string s = "";
            Application.LoadLevel(1);
            Application.LoadLevel("Maze");
            s += Application.LoadLevelAsync("Maze") != null ? "op" : "-";
            s += Application.LoadLevelAdditiveAsync("Maze") != null ? " op" : " -";
            Application.LoadLevelAdditive(1);
            Application.LoadLevelAdditive("Maze");
            return s;
        }

        public static string StreamProgress(int index)
        {
            return F(Application.GetStreamProgressForLevel(index));
        }

        public static string StreamProgressByName(string name)
        {
            return F(Application.GetStreamProgressForLevel(name));
        }

        public static bool CanBeLoaded(int index)
        {
            return Application.CanStreamedLevelBeLoaded(index);
        }

        public static bool CanBeLoadedByName(string name)
        {
            return Application.CanStreamedLevelBeLoaded(name);
        }

        // "<level>|<name>|<count>|<playing>|<player>|<platform>|<language>|<frame rate>|<background>".
        public static string PlayerFacts()
        {
            return Application.loadedLevel + "|" + Application.loadedLevelName + "|" + Application.levelCount + "|" +
                   Application.isPlaying + "|" + Application.isPlayer + "|" + (int)Application.platform + "|" +
                   (int)Application.systemLanguage + "|" + Application.targetFrameRate + "|" +
                   Application.runInBackground;
        }

        public static void SetFrameRateAndBackground(int rate, bool background)
        {
            Application.targetFrameRate = rate;
            Application.runInBackground = background;
        }

        public static string Paths()
        {
            return Application.dataPath + "|" + Application.srcValue + "|" + Application.absoluteURL + "|" +
                   Application.absoluteUrl;
        }

        public static void ExternalEval(string script)
        {
            Application.ExternalEval(script);
        }

        public static void Screenshot(string name)
        {
            Application.CaptureScreenshot(name);
        }

        public static void OpenURL(string url)
        {
            Application.OpenURL(url);
        }

        public static void ScreenCanDarken(bool value)
        {
            iPhoneSettings.screenCanDarken = value;
        }

        public static void Quit()
        {
            Application.Quit();
        }

        // What Resources.Load found: "<class>:<name>", "null", or the
        // exception's class.
        public static string Load(string path, Type type)
        {
            try
            {
                QueltEngine.Object found = type == typeof(QueltEngine.Object) ? Resources.Load(path)
                                                                              : Resources.Load(path, type);
                return found == null ? "null" : found.GetType().Name + ":" + found.name;
            }
            catch (Exception e)
            {
                return e.GetType().Name;
            }
        }

        // "<type>|<message>" as the log callback saw them.
        public static string LastLog = "";
        // The log callback logs again from inside itself while set.
        public static bool LogFromCallback;

        public static void InstallLogCallback()
        {
            LastLog = "";
            Application.RegisterLogCallback(delegate(string message, string stackTrace, LogType type)
            {
                LastLog += (LastLog.Length > 0 ? " " : "") + type + "|" + message;
                if (LogFromCallback)
                    Debug.Log("from the callback");
            });
        }

        public static void RemoveLogCallback()
        {
            Application.RegisterLogCallback(null);
            LogFromCallback = false;
        }

        // "<type name>|<message>" of what the call raised, or "none".
        public static string LogNull(int level)
        {
            try
            {
                EngineCalls.Log(level, null);
                return "none";
            }
            catch (Exception e)
            {
                return e.GetType().Name;
            }
        }

        // The value read back, or "<exception type>" when the setter raised.
        public static string StoreInt(string key, int value)
        {
            try
            {
                PlayerPrefs.SetInt(key, value);
                return PlayerPrefs.GetInt(key, -1).ToString(CultureInfo.InvariantCulture);
            }
            catch (PlayerPrefsException e)
            {
                return e.GetType().Name;
            }
        }

        public static string StoreFloat(string key, float value)
        {
            try
            {
                PlayerPrefs.SetFloat(key, value);
                return F(PlayerPrefs.GetFloat(key, -1f));
            }
            catch (PlayerPrefsException e)
            {
                return e.GetType().Name;
            }
        }

        public static string StoreString(string key, string value)
        {
            try
            {
                PlayerPrefs.SetString(key, value);
                return PlayerPrefs.GetString(key, "<none>");
            }
            catch (PlayerPrefsException e)
            {
                return e.GetType().Name;
            }
        }

    }

    // Opens the on-screen keyboard and waits for it: first until it is up,
    // then frame by frame until the user has finished.
    public class WaitsForKeyboard : MonoBehaviour
    {
        IEnumerator Start()
        {
            iPhoneKeyboard keyboard = iPhoneKeyboard.Open("abc", iPhoneKeyboardType.Default, false, false, false);
            LifeLog.Add(this, "opened");
            yield return keyboard;
            LifeLog.Add(this, "up:" + keyboard.done);
            while (!keyboard.done)
                yield return null;
            LifeLog.Add(this, "finished:" + keyboard.text);
        }
    }

    // Takes the quit back when told it is happening.
    public class CancelsQuit : MonoBehaviour
    {
        void OnApplicationQuit()
        {
            LifeLog.Add(this, "OnApplicationQuit");
            Application.CancelQuit();
        }
    }

    // Required components: the attribute's shortcut and the walk up the
    // class chain.
    [RequiredComponentsAttribute(typeof(Transform))]
    public class NeedsOne : MonoBehaviour
    {
    }

    public class BelowNeedsOne : NeedsOne
    {
    }

    [RequiredComponentsAttribute(typeof(Renderer))]
    public class NeedsOneBelow : BelowNeedsOne
    {
    }

    [RequiredComponentsAttribute(typeof(Transform))]
    [RequiredComponentsAttribute(typeof(Renderer), typeof(AudioSource))]
    public class NeedsTwoAttributes : MonoBehaviour
    {
    }

    public class NeedsNothing : MonoBehaviour
    {
    }

    [RequiredComponentsAttribute(typeof(Transform))]
    public class TwoBelow : NeedsNothing
    {
    }

    [EditModeScriptAttribute]
    public class RunsInEditMode : MonoBehaviour
    {
    }

    public class BelowRunsInEditMode : RunsInEditMode
    {
    }
}
