using System;
using System.Reflection;

namespace QueltTests
{
    // Calls the engine's hint-list calls as the GUI code does.
    public static class GUIStateCalls
    {
        static string Call(string name, params object[] args)
        {
            MethodInfo method =
                typeof(QueltEngine.IDList).GetMethod(name, BindingFlags.NonPublic | BindingFlags.Static);
            try
            {
                object result = method.Invoke(null, args);
                return result == null ? "-" : result.ToString();
            }
            catch (TargetInvocationException e)
            {
                return e.InnerException.GetType().Name + ": " + e.InnerException.Message;
            }
        }

        // Hints 5, 5, 7; a reset and the same again; a reset, a skip to
        // the ID of the second control and hint 5. Joined with ' '.
        public static string Passes(IntPtr list)
        {
            string ids = "";
            for (int pass = 0; pass < 2; ++pass)
            {
                Call("ResetIdx", list);
                foreach (int hint in new int[] { 5, 5, 7 })
                    ids += Call("CalculateNextFromHintList", list, hint) + " ";
            }
            Call("ResetIdx", list);
            string second = ids.Split(' ')[1];
            Call("Internal_SkipToControlID", list, int.Parse(second));
            return ids + Call("CalculateNextFromHintList", list, 5);
        }

        // The three calls on a list whose behaviour is gone, joined with '|'.
        public static string Destroyed()
        {
            return Call("ResetIdx", IntPtr.Zero) + "|" + Call("CalculateNextFromHintList", IntPtr.Zero, 5) + "|" +
                   Call("Internal_SkipToControlID", IntPtr.Zero, 1);
        }
    }
}
