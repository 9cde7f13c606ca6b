using System;
using System.Reflection;

namespace QueltEngine
{
    // The engine calls these by name when it cannot call a script method
    // directly (an argument that does not fit the parameter, a coroutine
    // started by name); reflection finds the method and converts the
    // argument. Failures propagate as managed exceptions.
    internal static class SetupCoroutine
    {
        internal static object InvokeMember(object target, string name, object argument)
        {
            object[] arguments = argument == null ? null : new object[] { argument };
            return target.GetType().InvokeMember(name,
                BindingFlags.InvokeMethod | BindingFlags.Public | BindingFlags.NonPublic | BindingFlags.Instance,
                null, target, arguments, null, null, null);
        }

        internal static object InvokeStatic(Type type, string name, object argument)
        {
            object[] arguments = argument == null ? null : new object[] { argument };
            return type.InvokeMember(name,
                BindingFlags.InvokeMethod | BindingFlags.Public | BindingFlags.NonPublic | BindingFlags.Static,
                null, null, arguments, null, null, null);
        }
    }
}
