using System.Runtime.InteropServices;
using QueltGame;

// The dialog plugin (alerts, the mail composer, the rating prompt), called
// through the player's plugin entry points. The plugin answers, if at all,
// through messages no game script listens to.
public static class DialogPlugin
{
    public static void ShowAlert(string title, string message, string button)
    {
        NativePlugin.Request(delegate { QueltDialogShowAlert(title, message, button); });
    }

    public static bool IsMailAvailable()
    {
        return NativePlugin.Query(delegate { return QueltDialogIsEmailAvailable(); }) != 0;
    }

    public static void ShowMailComposer(string recipient, string subject, string body, bool isHTML)
    {
        NativePlugin.Request(
            delegate { QueltDialogShowMailComposer(recipient, subject, body, isHTML ? 1 : 0); });
    }

    // The plugin decides whether and when to ask, from the launches it counted
    // and the hours since it last asked.
    public static void AskForReview(int launchCount, int hoursBetweenPrompts, string title, string message,
                                    string storeLink)
    {
        NativePlugin.Request(delegate
        {
            QueltDialogAskForReview(launchCount, hoursBetweenPrompts, title, message, storeLink);
        });
    }

    [DllImport(GameLiterals.PluginLibrary)]
    static extern void QueltDialogShowAlert(string title, string message, string button);
    [DllImport(GameLiterals.PluginLibrary)]
    static extern int QueltDialogIsEmailAvailable();
    [DllImport(GameLiterals.PluginLibrary)]
    static extern void QueltDialogShowMailComposer(string to, string subject, string body, int isHTML);
    [DllImport(GameLiterals.PluginLibrary)]
    static extern void QueltDialogAskForReview(int launchCount, float hoursBetweenPrompts, string title,
                                               string message, string storeLink);
}
