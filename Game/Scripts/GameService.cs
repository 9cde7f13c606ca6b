using System.Runtime.InteropServices;
using QueltGame;

// The game-service plugin (sign-in, leaderboards, achievements), called
// through the player's plugin entry points. Only the three queries answer;
// every other call is a request whose outcome the game does not wait for.
public static class GameService
{
    public static bool IsAvailable()
    {
        return NativePlugin.Query(delegate { return QueltGameServiceIsAvailable(); }) != 0;
    }

    // Starts the sign-in of the local player.
    public static void Authenticate()
    {
        NativePlugin.Request(delegate { QueltGameServiceAuthenticateLocalPlayer(); });
    }

    public static bool IsAuthenticated()
    {
        return NativePlugin.Query(delegate { return QueltGameServiceIsPlayerAuthenticated(); }) != 0;
    }

    public static void LoadLeaderboardTitles()
    {
        NativePlugin.Request(delegate { QueltGameServiceLoadLeaderboardTitles(); });
    }

    public static void ReportScore(int value, string leaderboard)
    {
        NativePlugin.Request(delegate { QueltGameServiceReportScore(value, leaderboard); });
    }

    // Time scope 0 today, 1 this week, 2 all time.
    public static void ShowLeaderboards(int timeScope)
    {
        NativePlugin.Request(delegate { QueltGameServiceShowLeaderboard(timeScope); });
    }

    // The percentage goes to the service as it is, above 100 too.
    public static void ReportAchievement(string achievement, float percentComplete)
    {
        NativePlugin.Request(
            delegate { QueltGameServiceReportAchievement(achievement, percentComplete); });
    }

    public static void ShowAchievements()
    {
        NativePlugin.Request(delegate { QueltGameServiceShowAchievements(); });
    }

    [DllImport(GameLiterals.PluginLibrary)]
    static extern int QueltGameServiceIsAvailable();
    [DllImport(GameLiterals.PluginLibrary)]
    static extern void QueltGameServiceAuthenticateLocalPlayer();
    [DllImport(GameLiterals.PluginLibrary)]
    static extern int QueltGameServiceIsPlayerAuthenticated();
    [DllImport(GameLiterals.PluginLibrary)]
    static extern void QueltGameServiceLoadLeaderboardTitles();
    [DllImport(GameLiterals.PluginLibrary)]
    static extern void QueltGameServiceReportScore(int score, string category);
    [DllImport(GameLiterals.PluginLibrary)]
    static extern void QueltGameServiceShowLeaderboard(int timeScope);
    [DllImport(GameLiterals.PluginLibrary)]
    static extern void QueltGameServiceReportAchievement(string identifier, float percentComplete);
    [DllImport(GameLiterals.PluginLibrary)]
    static extern void QueltGameServiceShowAchievements();
}
