using System;
using System.Collections;
using System.Globalization;
using System.Runtime.CompilerServices;
using System.Text;

namespace QueltEngine
{
    // The application's global state and services.
    public sealed class Application
    {
        // A handler of log entries: message, stack trace, kind.
        public delegate void LogCallback(string condition, string stackTrace, LogType type);

        static volatile LogCallback s_LogCallback;

        // Asks the player to quit at the end of the frame. Scripts receive
        // "OnApplicationQuit" first; CancelQuit there keeps the player running.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void Quit();

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void CancelQuit();

        // The build index and the name of the level loaded last.
        public static extern int loadedLevel
        {
            [MethodImpl(MethodImplOptions.InternalCall)]
            get;
        }

        public static extern string loadedLevelName
        {
            [MethodImpl(MethodImplOptions.InternalCall)]
            get;
        }

        // The number of levels in the build.
        public static extern int levelCount
        {
            [MethodImpl(MethodImplOptions.InternalCall)]
            get;
        }

        public static extern bool isPlaying
        {
            [MethodImpl(MethodImplOptions.InternalCall)]
            get;
        }

        public static bool isPlayer
        {
            get { return !isEditor; }
        }

        public static extern RuntimePlatform platform
        {
            [MethodImpl(MethodImplOptions.InternalCall)]
            get;
        }

        public static extern SystemLanguage systemLanguage
        {
            [MethodImpl(MethodImplOptions.InternalCall)]
            get;
        }

        // Keep running frames while the application is in the background.
        public static extern bool runInBackground
        {
            [MethodImpl(MethodImplOptions.InternalCall)]
            get;
            [MethodImpl(MethodImplOptions.InternalCall)]
            set;
        }

        // Stored for the game; frames are paced at 60 per second regardless.
        public static extern int targetFrameRate
        {
            [MethodImpl(MethodImplOptions.InternalCall)]
            get;
            [MethodImpl(MethodImplOptions.InternalCall)]
            set;
        }

        // The folder the game's data is read from.
        public static extern string dataPath
        {
            [MethodImpl(MethodImplOptions.InternalCall)]
            get;
        }

        public static extern string srcValue
        {
            [MethodImpl(MethodImplOptions.InternalCall)]
            get;
        }

        public static extern string absoluteURL
        {
            [MethodImpl(MethodImplOptions.InternalCall)]
            get;
        }

        public static string absoluteUrl
        {
            get { return absoluteURL; }
        }

        // Stores the screen as a PNG file of that name in the documents
        // folder at the end of the frame; folders in the name are dropped.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void CaptureScreenshot(string filename);

        // Opens an http, https or mailto URL in the desktop's application for it.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void OpenURL(string url);

        // The engine version the game's data was built with, and a version
        // text, packed into comparable numbers.
        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern int GetBuildQueltVersion();

        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern int GetNumericQueltVersion(string version);

        public static extern bool isEditor
        {
            [MethodImpl(MethodImplOptions.InternalCall)]
            get;
        }

        public static extern bool isWebPlayer
        {
            [MethodImpl(MethodImplOptions.InternalCall)]
            get;
        }

        public static extern bool webSecurityEnabled
        {
            [MethodImpl(MethodImplOptions.InternalCall)]
            get;
        }

        public static extern string webSecurityHostUrl
        {
            [MethodImpl(MethodImplOptions.InternalCall)]
            get;
        }

        public static extern string queltVersion
        {
            [MethodImpl(MethodImplOptions.InternalCall)]
            get;
        }

        public static extern int streamedBytes
        {
            [MethodImpl(MethodImplOptions.InternalCall)]
            get;
        }

        // Keeps the object (and what belongs to it) across level loads; a
        // null or destroyed object is ignored.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void DontDestroyOnLoad(Object target);

        // Replaces the scene by a level of the build at the next frame, found
        // by build index or by name.
        public static void LoadLevel(int index)
        {
            LoadLevelAsync(null, index, false, true);
        }

        public static void LoadLevel(string name)
        {
            LoadLevelAsync(name, -1, false, true);
        }

        // The same in the background, while frames go on.
        public static AsyncOperation LoadLevelAsync(string levelName)
        {
            return LoadLevelAsync(levelName, -1, false, false);
        }

        // Adds a level's objects to the scene.
        public static AsyncOperation LoadLevelAdditiveAsync(string levelName)
        {
            return LoadLevelAsync(levelName, -1, true, false);
        }

        public static void LoadLevelAdditive(int index)
        {
            LoadLevelAsync(null, index, true, true);
        }

        public static void LoadLevelAdditive(string name)
        {
            LoadLevelAsync(name, -1, true, true);
        }

        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern AsyncOperation LoadLevelAsync(string monoLevelName, int index, bool additive,
                                                    bool mustCompleteNextFrame);

        // A level is being loaded or waits to be.
        public static extern bool isLoadingLevel
        {
            [MethodImpl(MethodImplOptions.InternalCall)]
            get;
        }

        public static extern ThreadPriority backgroundLoadingPriority
        {
            [MethodImpl(MethodImplOptions.InternalCall)]
            get;
            [MethodImpl(MethodImplOptions.InternalCall)]
            set;
        }

        public static float GetStreamProgressForLevel(string levelName)
        {
            return GetStreamProgressForLevelByName(levelName);
        }

        // 1 for a level of the build, 0 for an index outside it.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern float GetStreamProgressForLevel(int levelIndex);

        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern float GetStreamProgressForLevelByName(string levelName);

        public static bool CanStreamedLevelBeLoaded(string levelName)
        {
            return CanStreamedLevelBeLoadedByName(levelName);
        }

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern bool CanStreamedLevelBeLoaded(int levelIndex);

        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern bool CanStreamedLevelBeLoadedByName(string levelName);

        // Installs a handler for every log entry, called on the main thread
        // only; null removes it.
        public static void RegisterLogCallback(LogCallback handler)
        {
            s_LogCallback = handler;
            SetLogCallbackDefined(handler != null, false);
        }

        // The same, but the handler may be called on any thread.
        public static void RegisterLogCallbackThreaded(LogCallback handler)
        {
            s_LogCallback = handler;
            SetLogCallbackDefined(handler != null, true);
        }

        // Called by the engine for each log entry while a handler is installed.
        static void CallLogCallback(string logString, string stackTrace, LogType type)
        {
            LogCallback handler = s_LogCallback;
            if (handler != null)
                handler(logString, stackTrace, type);
        }

        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern void SetLogCallbackDefined(bool defined, bool threaded);

        // functionName(arguments...); handed to the host page, which this
        // platform does not have: the engine logs the call.
        public static void ExternalCall(string functionName, params object[] args)
        {
            Internal_ExternalCall(BuildInvocationForArguments(functionName, args));
        }

        public static void ExternalEval(string script)
        {
            if (script.Length > 0 && script[script.Length - 1] != ';')
                script += ';';
            Internal_ExternalCall(script);
        }

        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern void Internal_ExternalCall(string script);

        // 1 logs a fatal error; 0 and 2 end the process abnormally.
        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern void CommitSuicide(int mode);

        const string kArgumentSeparator = ", ";

        static string BuildInvocationForArguments(string functionName, object[] args)
        {
            StringBuilder builder = new StringBuilder();
            builder.Append(functionName);
            builder.Append('(');
            int count = args != null ? args.Length : 0;
            for (int i = 0; i < count; i++)
            {
                if (i != 0)
                    builder.Append(kArgumentSeparator);
                builder.Append(ObjectToLiteral(args[i]));
            }
            builder.Append(')');
            builder.Append(';');
            return builder.ToString();
        }

        static string ObjectToLiteral(object value)
        {
            if (value == null)
                return "null";
            string text = value as string;
            if (text != null)
                return "\"" + text.Replace("\"", "\\\"") + "\"";
            if (value is int || value is short || value is long || value is byte || value is uint)
                return value.ToString();
            if (value is float)
                return ((float)value).ToString(CultureInfo.InvariantCulture);
            if (value is double)
                return ((double)value).ToString(CultureInfo.InvariantCulture);
            if (value is char)
            {
                char c = (char)value;
                return c == '"' ? "\"\\\"\"" : "\"" + c + "\"";
            }
            IList list = value as IList;
            if (list != null)
            {
                StringBuilder builder = new StringBuilder();
                builder.Append("new Array(");
                for (int i = 0; i < list.Count; i++)
                {
                    if (i != 0)
                        builder.Append(kArgumentSeparator);
                    builder.Append(ObjectToLiteral(list[i]));
                }
                builder.Append(")");
                return builder.ToString();
            }
            return ObjectToLiteral(value.ToString());
        }
    }
}
