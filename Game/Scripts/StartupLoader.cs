using QueltEngine;
using QueltGame;

// The first scene's script: fixes the reference layout every screen uses,
// starts the sign-in to the game service and loads the menu. Runs once a
// process and draws nothing.
public class StartupLoader : MonoBehaviour
{
    // A 480 x 320 screen, either way round.
    const int kSmallScreenPixels = 480 * 320;

    public void Main()
    {
    }

    public void Start()
    {
        if (Screen.width * Screen.height == kSmallScreenPixels)
        {
            MainMenu.isHD = false;
            MainMenu.screenWidth = 480;
            MainMenu.screenHeight = 320;
            MainMenu.resourcePrefix = "";
            MainMenu.guiScale = 1;
        }
        else
        {
            // Any other screen lays out as 960 x 640, whatever its real size.
            MainMenu.isHD = true;
            MainMenu.screenWidth = 960;
            MainMenu.screenHeight = 640;
            MainMenu.resourcePrefix = GameLiterals.HDPrefix;
            MainMenu.guiScale = 2;
        }
        // Requests only: their answers come later, and the menu loads without them.
        GameService.Authenticate();
        GameService.LoadLeaderboardTitles();
        Application.LoadLevel(GameLiterals.MenuScene);
    }
}
