using System;
using System.Collections;
using System.Globalization;
using System.Runtime.CompilerServices;
using System.Text;
using QueltEngine;

namespace QueltTests
{
    // What the animation event methods received, in call order.
    public static class EventLog
    {
        static StringBuilder s_Log = new StringBuilder();
        // The last AnimationEvent a method received, kept past the call.
        public static AnimationEvent s_Kept;

        public static void Add(string what)
        {
            if (s_Log.Length > 0)
                s_Log.Append(' ');
            s_Log.Append(what);
        }

        public static string Take()
        {
            string text = s_Log.ToString();
            s_Log.Length = 0;
            return text;
        }

        // Whether the kept event still reaches a native event; afterwards it
        // is dropped and collected.
        public static string KeptEventState()
        {
            string text = s_Kept == null ? "none" : (AnimationHooks.EventPointer(s_Kept) ? "native" : "detached");
            s_Kept = null;
            return text;
        }
    }

    // Registered by the animation tests.
    public static class AnimationHooks
    {
        // Whether the event object points at a native event now.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern bool EventPointer(AnimationEvent animationEvent);

        // Disables the animation of the game object of that name.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void DisableAnimation(string gameObjectName);
    }

    // Event methods of every parameter kind; each logs what it got.
    public class EventReceiver : MonoBehaviour
    {
        void Mark(string text) { EventLog.Add(text); }
        void DisableAnimation(string name) { AnimationHooks.DisableAnimation(name); }
        void NoArgument() { EventLog.Add("none"); }
        void FloatArgument(float value) { EventLog.Add("float:" + value.ToString(CultureInfo.InvariantCulture)); }
        void IntArgument(int value) { EventLog.Add("int:" + value); }
        void StringArgument(string value) { EventLog.Add("string:" + value); }
        void EnumArgument(Mode value) { EventLog.Add("enum:" + value); }
        void ObjectArgument(QueltEngine.Object value) { EventLog.Add("object:" + (value == null ? "null" : value.GetType().Name)); }
        void EventArgument(AnimationEvent value)
        {
            EventLog.Add("event:" + (AnimationHooks.EventPointer(value) ? "native" : "empty"));
            EventLog.s_Kept = value;
        }
        void DoubleArgument(double value) { EventLog.Add("double"); }
        void BoolArgument(bool value) { EventLog.Add("bool"); }
        void TwoArguments(int a, int b) { EventLog.Add("two"); }
        IEnumerator Routine()
        {
            EventLog.Add("routine-start");
            yield return null;
            EventLog.Add("routine-resumed");
        }
        void Throws() { throw new InvalidOperationException("event failed"); }
    }

    // A second script with one of the same methods.
    public class SecondEventReceiver : MonoBehaviour
    {
        void Mark(string text) { EventLog.Add("second:" + text); }
    }

    // A script field an animation drives.
    public class AnimatedFields : MonoBehaviour
    {
        public float speed;
        public bool lit;
    }

    // A curve between two stored fields.
    public class CurveField : MonoBehaviour
    {
        public int before;
        public AnimationCurve curve;
        public int after;
    }

    // What a script does with an animation: each call's outcome, or the
    // exception's name and message.
    public static class AnimationCalls
    {
        public static string Play(Animation animation, string name, int mode)
        {
            try
            {
                return animation.Play(name, (PlayMode)mode) ? "true" : "false";
            }
            catch (Exception e)
            {
                return e.GetType().Name;
            }
        }

        // The number of states, and for each the same handle twice.
        public static string States(Animation animation)
        {
            try
            {
                int count = 0;
                foreach (AnimationState state in animation)
                {
                    if (state == null)
                        return "null state";
                    count++;
                }
                return count.ToString();
            }
            catch (Exception e)
            {
                return e.GetType().Name;
            }
        }

        public static AnimationState StateAt(Animation animation, int index)
        {
            return animation.GetStateAtIndex(index);
        }

        public static string StateAtOutcome(Animation animation, int index)
        {
            try
            {
                return animation.GetStateAtIndex(index) == null ? "null" : "state";
            }
            catch (Exception e)
            {
                return e.GetType().Name + ": " + e.Message;
            }
        }

        public static bool IsNull(AnimationState state)
        {
            return state == null;
        }

        // A full collection once the pending finalisers have run.
        public static void Collect()
        {
            GC.Collect();
            GC.WaitForPendingFinalizers();
            GC.Collect();
        }
    }
}
