using System;
using System.Globalization;
using QueltEngine;
using QueltGame;

// The menu scene's script. Its statics hold the game's global state for the
// whole run: the reference layout, the saved progress and settings, and the
// resources every screen shares. Each start of the menu scene reloads the
// saved values; the shared resources are loaded once.
//
// The level select, options, info and statistics screens are drawn by the
// Draw methods of the other parts of this class; a screen without its part
// draws only the background and the title.
public partial class MainMenu : MonoBehaviour
{
    // The reference layout, set by the startup scene. Layout numbers are
    // reference pixels times guiScale.
    public static int screenWidth;
    public static int screenHeight;
    public static bool isHD;
    public static string resourcePrefix;
    public static int guiScale;

    // Levels and progress.
    public static int levelCount;
    public static float[] parTimes;
    // 0-based index of the highest playable level.
    public static int highestUnlocked;
    // Best time per level in seconds; 0 means none yet.
    public static float[] bestTimes;
    // Rating per level: 0 unplayed, 1 to 3.
    public static int[] ratings;
    public static int fallCount;
    public static int pickupCount;
    public static int playSeconds;

    // Settings.
    // Accelerometer x and y that count as level.
    public static Vector2 calibration;
    public static float sensitivity;
    public static bool soundOn;
    // The rating prompt was asked for in this run.
    public static bool reviewPromptShown;

    // Layout shared by the menu and the in-level panels.
    public static int menuButtonWidth;
    public static int menuButtonHeight;
    public static int menuButtonX;
    public static int menuButtonY;
    public static int menuButtonSpacing;
    public static Rect backButtonRect;

    // The spirit level of the options screens.
    public static Vector2 indicatorSize;
    public static Vector2 indicatorCentre;
    public static Vector2 bubblePosition;
    public static Vector2 bubbleTarget;
    public static Vector2 bubbleRest;

    // Resources shared by every screen, loaded by the first menu start.
    public static Font captionFont;
    public static Font labelFont;
    // Loaded, used by no style.
    public static Font extraFont;
    public static Texture2D backgroundTexture;
    public static Texture2D buttonTexture;
    public static Texture2D panelTexture;
    // Indexed by rating 0 to 3.
    public static Texture2D[] ratingTextures;
    public static AudioClip clickClip;
    public static GUIStyle labelStyle;
    public static GUIStyle textStyle;
    public static GUIStyle menuButtonStyle;
    public static GUIStyle backButtonStyle;
    // The line that says a chosen level could not be opened.
    public static GUIStyle unopenedLevelStyle;

    // Ball style choice -> the style the levels use, and the choice's name.
    static readonly int[] kBallStyles = { 1, 0, 2, 3 };
    static readonly string[] kBallStyleNames = { GameLiterals.BallStyleName0, GameLiterals.BallStyleName1,
                                                 GameLiterals.BallStyleName2, GameLiterals.BallStyleName3 };
    const int kHighestRating = 3;
    // Dark red: an error, legible on the light background.
    static readonly Color kUnopenedLevelColor = new Color(0.6f, 0.0f, 0.0f, 1.0f);

    static MainMenu()
    {
        levelCount = GameLevelTable.LevelCount;
        parTimes = GameLevelTable.NewParTimes();
        calibration = new Vector2(0.0f, 0.0f);
        sensitivity = kDefaultSensitivity;
        soundOn = true;
    }

    // The instance fields are the script's own: none is stored with the scene.
    [NonSerialized] public Texture2D titleTexture;
    [NonSerialized] public GUIStyle infoButtonStyle = new GUIStyle();
    [NonSerialized] public GUIStyle statisticsButtonStyle = new GUIStyle();
    // Both from the same font.
    [NonSerialized] public Font optionFont;
    [NonSerialized] public Font numberFont;
    [NonSerialized] public string ballStyleName;
    [NonSerialized] public string infoText;
    // 0 main, 1 loading, 2 level select, 3 options, 4 info, 5 statistics.
    [NonSerialized] public int screen;
    // The title slides between its hidden and shown x.
    [NonSerialized] public float titleHiddenX;
    [NonSerialized] public float titleShownX;
    [NonSerialized] public float titleX;
    [NonSerialized] public float titleTargetX;
    [NonSerialized] public Vector2 tiltOffset;
    // The ball style marker and the grid of its places.
    [NonSerialized] public float markerX;
    [NonSerialized] public float markerTargetX;
    [NonSerialized] public float markerY;
    [NonSerialized] public float markerTargetY;
    [NonSerialized] public float[] markerColumnX;
    [NonSerialized] public float[] markerRowY;

    // The level select.
    [NonSerialized] public Texture2D pageDotTexture;
    [NonSerialized] public Texture2D pageMarkerTexture;
    [NonSerialized] public GUIStyle pageNumberStyle;
    [NonSerialized] public GUIStyle levelButtonStyle;
    [NonSerialized] public GUIStyle nextPageButtonStyle;
    [NonSerialized] public GUIStyle previousPageButtonStyle;

    // Pending page change: 0 next, 1 previous, 2 none.
    [NonSerialized] public int pageRequest;
    [NonSerialized] public int pageIndicatorY;
    [NonSerialized] public int levelsPerPage;
    [NonSerialized] public int pageCount;
    [NonSerialized] public int page;
    [NonSerialized] public float pageScroll;
    [NonSerialized] public int touchStartX;
    [NonSerialized] public int touchX;
    [NonSerialized] public int touchStartY;
    [NonSerialized] public int touchY;
    [NonSerialized] public int gridX;
    [NonSerialized] public int gridY;
    [NonSerialized] public int gridButtonWidth;
    [NonSerialized] public int gridButtonHeight;
    [NonSerialized] public int gridStepX;
    [NonSerialized] public int gridStepY;
    // The current level before a level was chosen: current again when the
    // chosen one is refused.
    [NonSerialized] public int levelBeforeChoice;
    // The chosen level that could not be opened, said on the level select
    // until the next choice; -1 for none.
    [NonSerialized] public int unopenedLevel;

    // The layout numbers come from the reference layout, so the startup
    // scene must have run first.
    public MainMenu()
    {
        int s = guiScale;
        ballStyleName = "";
        infoText = GameLiterals.InfoText;
        titleShownX = 20 * s;
        titleX = titleHiddenX;
        titleTargetX = titleShownX;
        tiltOffset = new Vector2(0.0f, 0.0f);
        markerX = markerTargetX = 16 * s;
        markerY = markerTargetY = 130 * s;
        markerColumnX = new float[] { 16 * s, 68 * s };
        markerRowY = new float[] { 130 * s, 180 * s };
        pageRequest = 2;
        pageIndicatorY = screenHeight - 25 * s;
        levelsPerPage = 10;
        pageCount = levelCount / levelsPerPage;
        gridX = 80 * s;
        gridY = 105 * s;
        gridButtonWidth = 50 * s;
        gridButtonHeight = 40 * s;
        gridStepX = 70 * s;
        gridStepY = 70 * s;
        unopenedLevel = -1;
    }

    public void Main()
    {
        infoText = infoText + GameLiterals.InfoTextLine2 + GameLiterals.InfoTextLine3;
    }

    public void Start()
    {
        int s = guiScale;
        Time.timeScale = 1.0f;
        useGUILayout = false;
        iPhoneSettings.screenCanDarken = true;
        DisableAutorotation();

        // The level select opens on the page of the highest open level.
        highestUnlocked = Clamp(PlayerPrefs.GetInt(GameLiterals.HighestUnlockedKey, 0), 0, levelCount,
                                GameLiterals.HighestUnlockedKey);
        page = highestUnlocked / levelsPerPage;
        if (page >= levelCount / levelsPerPage && page > 0)
            page -= 1;

        // A missing title image leaves the title without width instead of
        // ending the start before the saved values load.
        titleTexture = Image(resourcePrefix + GameResourcePaths.TitleImage);
        titleHiddenX = -(titleTexture != null ? titleTexture.width : 0) - 10 * s;

        menuButtonWidth = 180 * s;
        menuButtonHeight = 40 * s;
        menuButtonX = 280 * s;
        menuButtonY = 60 * s;
        menuButtonSpacing = 45 * s;

        SelectBallStyle(PlayerPrefs.GetInt(GameLiterals.BallStyleKey, 2));

        optionFont = LoadFont(resourcePrefix + GameResourcePaths.LabelFont);
        numberFont = optionFont;
        if (captionFont == null)
            captionFont = LoadFont(resourcePrefix + GameResourcePaths.CaptionFont);
        if (labelFont == null)
            labelFont = LoadFont(resourcePrefix + GameResourcePaths.LabelFont);
        if (extraFont == null)
            extraFont = LoadFont(resourcePrefix + GameResourcePaths.CaptionFont);
        LoadOptionResources();
        calibration = new Vector2(PlayerPrefs.GetFloat(GameLiterals.CalibrationXKey, 0.0f),
                                  PlayerPrefs.GetFloat(GameLiterals.CalibrationYKey, 0.0f));
        indicatorSize = new Vector2(53 * s, 53 * s);
        indicatorCentre = new Vector2(250 * s, 125 * s);
        bubbleRest = new Vector2((float)(indicatorCentre.x - 12.5 * s), (float)(indicatorCentre.y - 12.5 * s));
        bubblePosition = bubbleRest;
        bubbleTarget = bubbleRest;
        // The slider's range: a saved value outside it would scale the tilt
        // force beyond what the options allow.
        sensitivity = Clamp(PlayerPrefs.GetFloat(GameLiterals.SensitivityKey, kDefaultSensitivity), kLowestSensitivity,
                            kHighestSensitivity, GameLiterals.SensitivityKey);
        soundOn = PlayerPrefs.GetInt(GameLiterals.SoundOnKey, 1) != 0;

        // 0 is a level without a time yet; a time below it (or not a number)
        // would never be beaten, and shows as none.
        bestTimes = PlayerPrefsArrays.GetFloatArray(GameLiterals.BestTimesKey, 0.0f, levelCount);
        for (int i = 0; i < bestTimes.Length; i++)
            bestTimes[i] = Clamp(bestTimes[i], 0.0f, float.MaxValue, GameLiterals.BestTimesKey);
        ratings = PlayerPrefsArrays.GetIntArray(GameLiterals.RatingsKey, 0, levelCount);
        for (int i = 0; i < ratings.Length; i++)
            ratings[i] = Clamp(ratings[i], 0, kHighestRating, GameLiterals.RatingsKey);
        fallCount = PlayerPrefs.GetInt(GameLiterals.FallsKey, 0);
        playSeconds = PlayerPrefs.GetInt(GameLiterals.PlaySecondsKey, 0);
        pickupCount = PlayerPrefs.GetInt(GameLiterals.PickupsKey, 0);

        if (backgroundTexture == null)
            backgroundTexture = Image(resourcePrefix + GameResourcePaths.BackgroundImage);
        if (buttonTexture == null)
            buttonTexture = Image(GameResourcePaths.LevelButtonImage);
        if (panelTexture == null)
            panelTexture = Image(GameResourcePaths.PanelImage);
        pageDotTexture = Image(GameResourcePaths.PageDotImage);
        pageMarkerTexture = Image(GameResourcePaths.PageMarkerImage);
        if (ratingTextures == null)
        {
            string[] paths = { GameResourcePaths.RatingImage0, GameResourcePaths.RatingImage1,
                               GameResourcePaths.RatingImage2, GameResourcePaths.RatingImage3 };
            ratingTextures = new Texture2D[paths.Length];
            for (int i = 0; i < paths.Length; i++)
                ratingTextures[i] = Image(resourcePrefix + paths[i]);
        }

        backButtonRect = new Rect(5 * s, screenHeight - 55 * s, 50 * s, 50 * s);

        // The shared styles, made once a run.
        if (labelStyle == null)
            labelStyle = TextStyle(labelFont, Color.black, TextAnchor.MiddleRight);
        if (textStyle == null)
            textStyle = TextStyle(captionFont, Color.black, TextAnchor.MiddleCenter);
        if (menuButtonStyle == null)
        {
            menuButtonStyle = TextStyle(labelFont, Color.black, TextAnchor.MiddleLeft);
            // A face in the normal state too, so that the buttons look pressable.
            menuButtonStyle.normal.background = Image(GameResourcePaths.MenuButtonImage);
            menuButtonStyle.active.background = Image(GameResourcePaths.MenuButtonPressedImage);
            menuButtonStyle.active.textColor = Color.white;
            menuButtonStyle.padding.top = 5 * s;
            menuButtonStyle.padding.left = 10 * s;
        }
        if (backButtonStyle == null)
            backButtonStyle = ImageStyle(resourcePrefix + GameResourcePaths.BackButtonImage);
        if (unopenedLevelStyle == null)
            unopenedLevelStyle = TextStyle(labelFont, kUnopenedLevelColor, TextAnchor.MiddleCenter);

        // This menu's own styles.
        pageNumberStyle = TextStyle(numberFont, Color.black, TextAnchor.MiddleCenter);
        levelButtonStyle = TextStyle(labelFont, Color.white, TextAnchor.MiddleCenter);
        levelButtonStyle.normal.background = Image(GameResourcePaths.LevelButtonImage);
        levelButtonStyle.active.background = Image(GameResourcePaths.LevelButtonPressedImage);
        nextPageButtonStyle = ImageStyle(resourcePrefix + GameResourcePaths.NextButtonImage);
        previousPageButtonStyle = ImageStyle(resourcePrefix + GameResourcePaths.PreviousButtonImage);
        infoButtonStyle.normal.background = Image(resourcePrefix + GameResourcePaths.InfoButtonImage);
        statisticsButtonStyle.normal.background = Image(resourcePrefix + GameResourcePaths.StatisticsButtonImage);

        if (clickClip == null)
            clickClip = (AudioClip)Resources.Load(GameResourcePaths.ClickClip, typeof(AudioClip));

        if (!reviewPromptShown)
        {
            reviewPromptShown = true;
            // An empty message: the plugin shows its own.
            DialogPlugin.AskForReview(1, 1, GameLiterals.RatingPromptTitle, "", GameLiterals.StoreLink);
        }
    }

    // One GUI event: the tilting background, the sliding title, then the
    // current screen. Each call eases the animations one step.
    public void OnGUI()
    {
        int s = guiScale;
        Vector3 a = Input.acceleration;
        tiltOffset.x += (float)(((double)a.x * 50 * s - tiltOffset.x) / 20);
        tiltOffset.y += (float)(((double)a.y * 50 * s - tiltOffset.y) / 20);
        // The picture overhangs the screen by 50 on every side; its x follows
        // the accelerometer's y.
        DrawImage(new Rect(-50 * s + tiltOffset.y, -50 * s + tiltOffset.x, screenWidth + 100 * s,
                           screenHeight + 100 * s),
                  backgroundTexture);

        titleX += (float)(((double)titleTargetX - titleX) / 12);
        if (titleX > titleHiddenX + 5 && titleTexture != null)
            DrawImage(new Rect(titleX, 20 * s, titleTexture.width, titleTexture.height), titleTexture);

        switch (screen)
        {
        case 0:
            DrawMainMenu();
            break;
        case 1:
            // A load that ends with this menu still here did not replace the
            // scene: the engine refused the level (and said why). The level
            // select is drawn in this same pass, so no frame goes without it.
            if (Application.isLoadingLevel)
            {
                DrawLoadingScreen();
            }
            else
            {
                ReturnFromRefusedLevel();
                DrawLevelSelect();
            }
            break;
        case 2:
            DrawLevelSelect();
            break;
        case 3:
            DrawOptions();
            break;
        case 4:
            DrawInfo();
            break;
        case 5:
            DrawStatistics();
            break;
        }
    }

    // What the back button of the level select, options, info and statistics
    // screens does: the main screen again, the title sliding back in where
    // the screen had hidden it.
    void BackToMainScreen()
    {
        if (screen == 2 || screen == 4)
            titleTargetX = titleShownX;
        screen = 0;
        PlayClickSound();
    }

    // The desktop's Escape key: on a screen with a back button, what that
    // button does (leaving the options stores the sensitivity).
    public void OnBackKey()
    {
        if (screen < 2 || screen > 5)
            return;
        if (screen == 3)
            StoreSensitivity();
        BackToMainScreen();
    }

    partial void DrawLevelSelect();
    partial void DrawOptions();
    partial void DrawInfo();
    partial void DrawStatistics();

    // The main screen: the menu buttons over a see-through panel, and the
    // info and statistics buttons at the bottom left.
    public void DrawMainMenu()
    {
        int s = guiScale;
        SetAlpha(0.7f);
        DrawImage(new Rect(280 * s, 0, 180 * s, screenHeight), panelTexture);
        SetAlpha(1.0f);

        int row = 0;
        if (MenuButton(row++, GameLiterals.PlayText))
        {
            screen = 2;
            titleTargetX = titleHiddenX;
            PlayClickSound();
        }
        if (MenuButton(row++, GameLiterals.OptionsText))
        {
            screen = 3;
            PlayClickSound();
        }
        if (GameService.IsAvailable())
        {
            if (MenuButton(row++, GameLiterals.LeaderboardsText))
            {
                PlayClickSound();
                GameService.LoadLeaderboardTitles();
                GameService.ShowLeaderboards(2);
            }
            if (MenuButton(row++, GameLiterals.AchievementsText))
            {
                PlayClickSound();
                GameService.ShowAchievements();
            }
            row = 4;
        }
        if (MenuButton(row, GameLiterals.WebText))
        {
            PlayClickSound();
            Application.OpenURL(GameLiterals.WebPage);
        }

        if (GUI.Button(new Rect(15 * s, screenHeight - 65 * s, 50 * s, 50 * s), "", infoButtonStyle))
        {
            screen = 4;
            titleTargetX = titleHiddenX;
            PlayClickSound();
        }
        // The title stays for the statistics.
        if (GUI.Button(new Rect(90 * s, screenHeight - 65 * s, 50 * s, 50 * s), "", statisticsButtonStyle))
        {
            screen = 5;
            PlayClickSound();
        }
    }

    // While the chosen level loads: the title in place and the loading text.
    void DrawLoadingScreen()
    {
        int s = guiScale;
        if (titleTexture != null)
            DrawImage(new Rect(titleShownX, 20 * s, titleTexture.width, titleTexture.height), titleTexture);
        GUI.Label(new Rect(screenWidth - 160 * s, screenHeight - 60 * s, 150 * s, 40 * s), GameLiterals.LoadingText,
                  labelStyle);
    }

    // The k-th button of the menu column, shared by the in-level panels.
    public static bool MenuButton(int row, string text)
    {
        return GUI.Button(new Rect(menuButtonX, menuButtonY + row * menuButtonSpacing, menuButtonWidth,
                                   menuButtonHeight),
                          text, menuButtonStyle);
    }

    // "Level N could not be opened" for the level index, aligned so in the
    // rectangle; nothing for -1. The level select and the level's screens
    // say it so.
    public static void DrawUnopenedLevel(Rect position, int level, TextAnchor alignment)
    {
        if (level < 0)
            return;
        unopenedLevelStyle.alignment = alignment;
        GUI.Label(position,
                  GameLiterals.LevelText + (level + 1).ToString(CultureInfo.InvariantCulture) +
                      GameLiterals.NotOpenedSuffix,
                  unopenedLevelStyle);
    }

    // The current tint with another alpha.
    public static void SetAlpha(float alpha)
    {
        Color color = GUI.color;
        color.a = alpha;
        GUI.color = color;
    }

    // A missing image draws nothing, instead of ending the GUI pass and
    // with it the rest of the screen.
    public static void DrawImage(Rect position, Texture2D image)
    {
        if (image != null)
            GUI.DrawTexture(position, image);
    }

    // Choices 0 to 3 set the levels' ball style, the marker's place and the
    // style's name; any other leaves them. The choice is stored either way.
    public void SelectBallStyle(int choice)
    {
        if (choice >= 0 && choice < kBallStyles.Length)
        {
            BallController.ballStyle = kBallStyles[choice];
            markerTargetX = markerColumnX[choice % 2];
            markerTargetY = markerRowY[choice / 2];
            ballStyleName = kBallStyleNames[choice];
        }
        PlayerPrefs.SetInt(GameLiterals.BallStyleKey, choice);
    }

    // Hours, minutes and seconds, each only when not zero, without leading
    // zeros: 3725 gives 1h 2min 5s.
    public static string FormatTime(int seconds)
    {
        int hours = seconds / 3600;
        int minutes = seconds / 60 % 60;
        int rest = seconds % 60;
        string text = "";
        if (hours > 0)
            text += hours.ToString(CultureInfo.InvariantCulture) + GameLiterals.HoursSuffix;
        if (minutes > 0)
            text += minutes.ToString(CultureInfo.InvariantCulture) + GameLiterals.MinutesSuffix;
        if (rest > 0)
            text += rest.ToString(CultureInfo.InvariantCulture) + GameLiterals.SecondsSuffix;
        return text;
    }

    public void PlayClickSound()
    {
        AudioSource source = audio;
        if (soundOn && clickClip != null && source != null)
            source.PlayOneShot(clickClip);
    }

    // Keeps the on-screen keyboard from turning with the device.
    public static void DisableAutorotation()
    {
        iPhoneKeyboard.autorotateToPortrait = false;
        iPhoneKeyboard.autorotateToPortraitUpsideDown = false;
        iPhoneKeyboard.autorotateToLandscapeLeft = false;
        iPhoneKeyboard.autorotateToLandscapeRight = false;
    }

    static Texture2D Image(string path)
    {
        return (Texture2D)Resources.Load(path, typeof(Texture2D));
    }

    static GUIStyle TextStyle(Font font, Color color, TextAnchor alignment)
    {
        GUIStyle style = new GUIStyle();
        style.font = font;
        style.normal.textColor = color;
        style.alignment = alignment;
        return style;
    }

    static GUIStyle ImageStyle(string path)
    {
        GUIStyle style = new GUIStyle();
        style.normal.background = Image(path);
        return style;
    }

    static Font LoadFont(string path)
    {
        return (Font)Resources.Load(path, typeof(Font));
    }

    // A loaded value outside [lowest, highest] comes from a damaged store: it
    // is brought inside, so the screens that index by it keep working (a float
    // that is not a number orders below all and gives the lowest).
    static T Clamp<T>(T value, T lowest, T highest, string key) where T : IComparable<T>, IFormattable
    {
        if (value.CompareTo(lowest) >= 0 && value.CompareTo(highest) <= 0)
            return value;
        CultureInfo invariant = CultureInfo.InvariantCulture;
        Debug.LogWarning("Saved preference \"" + key + "\" holds " + value.ToString(null, invariant) + ", outside " +
                         lowest.ToString(null, invariant) + " to " + highest.ToString(null, invariant) +
                         "; it is brought inside.");
        return value.CompareTo(lowest) < 0 ? lowest : highest;
    }
}
