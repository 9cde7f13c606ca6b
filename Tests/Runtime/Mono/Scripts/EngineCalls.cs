using System;
using System.Runtime.CompilerServices;
using QueltEngine;

namespace QueltTests
{
    // Calls into the engine's internal calls, and internal calls the tests
    // register themselves.
    public static class EngineCalls
    {
        // Registered by the tests, the first directly and the second as a
        // blocking call, both to one body: raise the numbered exception kind
        // from native code.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern int RaiseFromNative(int kind);

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern int RaiseFromBlockingNative(int kind);

        // Registered by the tests as a blocking call: waits until the test
        // lets it go.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void BlockInNative();

        // Registered by the tests as a blocking call: makes wrappers of engine
        // objects until the runtime collects, then collects again; answers the
        // collections it saw.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern int WrapAndCollectInNative();

        // Registered by the tests: counts finalised objects.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void ReportFinalized();

        // What a script sees of the native call: "<type>|<message>" when it
        // raises, else "returned <result>".
        public static string CatchFromNative(int kind, bool blocking)
        {
            try
            {
                int result = blocking ? RaiseFromBlockingNative(kind) : RaiseFromNative(kind);
                return "returned " + result;
            }
            catch (Exception e)
            {
                return e.GetType().FullName + "|" + e.Message;
            }
        }

        // Registered by the tests: managed code runs from the return on.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void ReportSpinning();

        static long s_Turns;

        // Runs managed code for good; an exception the runtime made of a
        // signal is caught and named.
        public static string SpinForGood()
        {
            try
            {
                ReportSpinning();
                while (true)
                    s_Turns++;
            }
            catch (Exception e)
            {
                return e.GetType().FullName;
            }
        }

        public static void MakeFinalizable(int count)
        {
            for (int i = 0; i < count; i++)
                new Finalizable();
        }

        public static void Log(int level, string message)
        {
            if (level == 0)
                Debug.Log(message);
            else if (level == 1)
                Debug.LogWarning(message);
            else
                Debug.LogError(message);
        }

        public static string LastLog = "";

        public static void InstallLogCallback(bool threaded)
        {
            Application.LogCallback handler = delegate(string message, string stackTrace, LogType type)
            {
                LastLog = type + "|" + message;
            };
            if (threaded)
                Application.RegisterLogCallbackThreaded(handler);
            else
                Application.RegisterLogCallback(handler);
        }

        public static void RemoveLogCallback()
        {
            Application.RegisterLogCallback(null);
        }

        public static string ApplicationFacts()
        {
            return Application.isEditor + "|" + Application.isWebPlayer + "|" + Application.webSecurityEnabled + "|" +
                   Application.webSecurityHostUrl + "|" + Application.queltVersion + "|" + Application.streamedBytes +
                   "|" + Application.GetStreamProgressForLevel("any");
        }

        // Level loading without a build: "<operation is null>|<loading>|<priority>".
        public static string LevelLoadingFacts(int priority)
        {
            Application.backgroundLoadingPriority = (ThreadPriority)priority;
            AsyncOperation operation = Application.LoadLevelAsync("Nowhere");
            return (operation == null) + "|" + Application.isLoadingLevel + "|" +
                   (int)Application.backgroundLoadingPriority;
        }

        public static void External(string function, object argument)
        {
            Application.ExternalCall(function, argument, 2, "q\"uote");
        }

        public static string Inverse(float scale)
        {
            Matrix4x4 m = Matrix4x4.TRS(new Vector3(1f, 2f, 3f), Quaternion.identity, new Vector3(scale, scale, scale));
            Matrix4x4 i = m.inverse;
            return i.m00 + "," + i.m03 + "," + i.m13 + "," + i.m23;
        }

        public static string QuaternionRoundTrip()
        {
            Quaternion q = Quaternion.Euler(0f, 90f, 0f);
            Quaternion inverse = Quaternion.Inverse(q);
            return Math.Round(q.y, 4) + "," + Math.Round(q.w, 4) + "|" + Math.Round(inverse.y, 4) + "," +
                   Math.Round(inverse.w, 4);
        }

        // The engine's internal call from a loop, for the benchmark.
        public static int CallEngine(int times)
        {
            int count = 0;
            for (int i = 0; i < times; i++)
            {
                if (!Application.isEditor)
                    count++;
            }
            return count;
        }

        public static int Nothing()
        {
            return 0;
        }
    }

    public class Finalizable
    {
        ~Finalizable()
        {
            EngineCalls.ReportFinalized();
        }
    }

    // A script-side wrapper class for class-ID lookups.
    public class PlayerScript : MonoBehaviour
    {
    }

    [RequiredComponentsAttribute(typeof(Behaviour))]
    public class NeedsBehaviour : MonoBehaviour
    {
    }

    [RequiredComponentsAttribute(typeof(Component), typeof(PlayerScript))]
    public class NeedsTwo : NeedsBehaviour
    {
    }
}
