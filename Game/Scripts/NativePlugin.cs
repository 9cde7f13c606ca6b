using System;
using QueltEngine;

// Calls into the player's plugin entry points. A player without the plugins
// (the library or an entry point missing) warns once; its requests then do
// nothing and its queries answer 0, so the game goes on without the service.
static class NativePlugin
{
    static bool s_Missing;

    public static void Request(Action call)
    {
        Query(delegate { call(); return 0; });
    }

    public static int Query(Func<int> call)
    {
        if (s_Missing)
            return 0;
        try
        {
            return call();
        }
        catch (DllNotFoundException e)
        {
            Missing(e);
        }
        catch (EntryPointNotFoundException e)
        {
            Missing(e);
        }
        return 0;
    }

    static void Missing(Exception e)
    {
        s_Missing = true;
        Debug.LogWarning("The native plugins are not available: " + e.Message);
    }
}
