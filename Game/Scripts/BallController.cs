using System;
using System.Collections;
using System.Globalization;
using QueltEngine;
using QueltGame;

// The ball's script in every maze level: the tilt control with its two
// gravities and the guard against passing through thin walls, holes,
// pickups, the goal with its timing and rating, the statistics and the
// level's screens (playing, paused, level complete, options). Its statics
// belong to the game's global state: they live for the whole run, across
// scene loads. The options panel is drawn by the DrawOptions of another
// part of this class.
public partial class BallController : MonoBehaviour
{
    // Ball style 0 to 3 the levels use (chosen in the menu's options).
    public static int ballStyle;
    // Index of the level being played.
    public static int currentLevel;
    // Scene number of each level index: the scene of level i is named by the
    // decimal text of entry i.
    public static int[] levelOrder;
    // Where a fallen ball is put back: its start, later the last checkpoint.
    public static Vector3 respawnPoint;
    // Loaded by the first level that finds them empty.
    public static Texture ballTexture0;
    public static Texture ballTexture1;
    public static AudioClip goalClip;
    public static AudioClip wallClip;
    public static AudioClip wallClipStyle2;
    public static AudioClip pickupClip;
    public static AudioClip[] fallClips;

    // Above this distance to the floor the ball is pulled down hard.
    const float kFloorDistance = 0.5f;
    const float kFallingGravity = -370.0f;
    const float kFloorGravity = -9.81f;
    const float kGroundRayLength = 100.0f;
    // Each horizontal tilt component is clamped to this.
    const float kMaximumTilt = 0.5f;
    const float kRollingSpeed = 0.2f;
    const float kRollingDegrees = 1.6f;
    const float kFallWait = 0.3f;
    // A run within this many seconds over par still rates 2.
    const float kParMargin = 5.0f;
    const float kWallSoundSpeed = 2.5f;
    const float kWallSoundAngle = 80.0f;
    const float kWallSoundSpeedToVolume = 1.0f / 20.0f;
    // The pause button hides this long after the tap that showed it.
    const float kPauseButtonSeconds = 2.0f;
    const string kPauseCaption =
        GameLiterals.BestTimeCaption + GameLiterals.CaptionSeparator + GameLiterals.ParTimeCaption;
    const string kCompletionCaption = GameLiterals.RunTimeCaption + GameLiterals.CaptionSeparator + kPauseCaption;

    // Achievements: the counter each follows and its threshold. The
    // percentage reported is count / threshold x 100, not clamped.
    static readonly string[] kFallAchievements = { GameLiterals.AchievementFalls1000, GameLiterals.AchievementFalls3000,
                                                   GameLiterals.AchievementFalls5000 };
    static readonly int[] kFallThresholds = { 1000, 3000, 5000 };
    static readonly string[] kPickupAchievements = { GameLiterals.AchievementPickups500,
                                                     GameLiterals.AchievementPickups1000,
                                                     GameLiterals.AchievementPickups2000,
                                                     GameLiterals.AchievementPickups5000 };
    static readonly int[] kPickupThresholds = { 500, 1000, 2000, 5000 };
    static readonly string[] kPlayTimeAchievements = { GameLiterals.AchievementPlay1Hour,
                                                       GameLiterals.AchievementPlay5Hours,
                                                       GameLiterals.AchievementPlay10Hours,
                                                       GameLiterals.AchievementPlay24Hours };
    static readonly int[] kPlayTimeThresholds = { 3600, 18000, 36000, 86400 };

    static BallController()
    {
        ballStyle = 2;
        levelOrder = GameLevelTable.NewLevelOrder();
    }

    // The instance fields are the script's own: none is stored with the scene.
    [NonSerialized] public GameObject ballVisual;
    // Shown only for ball style 2.
    [NonSerialized] public GameObject altBallVisual;
    // Hidden for ball style 2.
    [NonSerialized] public GameObject ballAccessory;
    // Shown only for ball style 3.
    [NonSerialized] public GameObject style3Accessory;
    [NonSerialized] public Transform cachedTransform;
    [NonSerialized] public Rigidbody cachedRigidbody;
    [NonSerialized] public RaycastHit tunnelHit;
    [NonSerialized] public GUIStyle nextButtonStyle;
    [NonSerialized] public GUIStyle prevButtonStyle;
    [NonSerialized] public GUIStyle pauseButtonStyle;
    [NonSerialized] public string statusText;
    [NonSerialized] public int guiScale;
    // The layers both rays hit: the floor and the walls.
    [NonSerialized] public int groundLayerMask;
    [NonSerialized] public float moveForce;
    // The finished run's time.
    [NonSerialized] public float levelTime;
    [NonSerialized] public float skinWidth;
    [NonSerialized] public float minimumExtent;
    [NonSerialized] public float partialExtent;
    [NonSerialized] public float sqrMinimumExtent;
    // The body's position after the last tilt step.
    [NonSerialized] public Vector3 previousPosition;
    [NonSerialized] public Vector3 movementThisStep;
    [NonSerialized] public float movementMagnitude;
    // While the ball waits after a fall, the wall guard leaves it be.
    [NonSerialized] public bool respawning;
    [NonSerialized] public Vector2 backgroundOffset;
    [NonSerialized] public bool pauseButtonVisible;
    [NonSerialized] public bool paused;
    [NonSerialized] public bool showOptions;
    [NonSerialized] public bool finished;
    [NonSerialized] public bool loading;
    // The level in play while another loads: current again when that load fails.
    [NonSerialized] public int levelInPlay;
    // The level whose scene loads, -1 while the menu's does.
    [NonSerialized] public int loadingLevel;
    // The chosen level that could not be opened, said on the paused and
    // level-complete screens until the next choice; -1 for none.
    [NonSerialized] public int unopenedLevel;
    // Whole seconds of this level's play already added to the statistics.
    [NonSerialized] public int countedPlaySeconds;
    // The finished run's rating, 1 to 3.
    [NonSerialized] public int runRating;

    public BallController()
    {
        guiScale = MainMenu.guiScale;
        moveForce = 100.0f;
        skinWidth = 0.1f;
        statusText = "";
        unopenedLevel = -1;
        groundLayerMask = GameLiterals.GroundLayerMask;
    }

    public void Awake()
    {
        cachedRigidbody = rigidbody;
        previousPosition = cachedRigidbody.position;
        minimumExtent = 0.25f;
        partialExtent = (float)(minimumExtent * (1.0 - skinWidth));
        sqrMinimumExtent = (float)((double)minimumExtent * minimumExtent);
    }

    public void Start()
    {
        Time.timeScale = 1.0f;
        useGUILayout = false;
        iPhoneSettings.screenCanDarken = false;
        MainMenu.DisableAutorotation();

        cachedTransform = transform;
        respawnPoint = cachedTransform.position;
        paused = false;
        finished = false;
        loading = false;

        ballVisual = GameObject.Find(GameLiterals.BallVisual);
        altBallVisual = GameObject.Find(GameLiterals.AltBallVisual);
        ballAccessory = GameObject.Find(GameLiterals.BallAccessory);
        style3Accessory = GameObject.Find(GameLiterals.Style3Accessory);

        // The styles are made here rather than with the object, which a level
        // load may build on the loading thread.
        nextButtonStyle = ButtonStyle(GameResourcePaths.NextButtonImage);
        prevButtonStyle = ButtonStyle(GameResourcePaths.PreviousButtonImage);
        pauseButtonStyle = ButtonStyle(GameResourcePaths.PauseButtonImage);

        if (goalClip == null)
            goalClip = Clip(GameResourcePaths.GoalClip);
        if (wallClip == null)
            wallClip = Clip(GameResourcePaths.WallClip);
        if (wallClipStyle2 == null)
            wallClipStyle2 = Clip(GameResourcePaths.WallClipStyle2);
        if (pickupClip == null)
            pickupClip = Clip(GameResourcePaths.PickupClip);
        if (fallClips == null)
            fallClips = new AudioClip[] { Clip(GameResourcePaths.FallClip0), Clip(GameResourcePaths.FallClip1) };
        if (ballTexture0 == null)
            ballTexture0 = (Texture)Resources.Load(GameResourcePaths.BallTexture0, typeof(Texture2D));
        if (ballTexture1 == null)
            ballTexture1 = (Texture)Resources.Load(GameResourcePaths.BallTexture1, typeof(Texture2D));

        switch (ballStyle)
        {
        case 0:
            ballVisual.renderer.material.mainTexture = ballTexture0;
            altBallVisual.active = false;
            style3Accessory.active = false;
            break;
        case 1:
            ballVisual.renderer.material.mainTexture = ballTexture1;
            altBallVisual.active = false;
            style3Accessory.active = false;
            break;
        case 2:
            ballVisual.active = false;
            ballAccessory.active = false;
            style3Accessory.active = false;
            break;
        case 3:
            ballVisual.renderer.material = (Material)Resources.Load(GameResourcePaths.Style3Material, typeof(Material));
            altBallVisual.active = false;
            break;
        }
    }

    // The tilt step runs with the physics step.
    public void FixedUpdate()
    {
        TiltStep();
    }

    // Gravity by the distance to the floor, the force of the calibrated
    // tilt, the guard against passing through walls, and the rolling look.
    // Nothing at all while the time scale is 0.
    public void TiltStep()
    {
        if (Time.timeScale == 0.0f)
            return;

        RaycastHit ground;
        if (Physics.Raycast(cachedRigidbody.position, -cachedTransform.up, out ground, kGroundRayLength,
                            groundLayerMask))
            Physics.gravity = new Vector3(0.0f, ground.distance > kFloorDistance ? kFallingGravity : kFloorGravity,
                                          0.0f);

        Vector3 acceleration = Input.acceleration;
        Vector2 calibration = MainMenu.calibration;
        Vector3 tilt = new Vector3(ClampTilt((double)calibration.y - acceleration.y), 0.0f,
                                   ClampTilt((double)acceleration.x - calibration.x));
        cachedRigidbody.AddForce(-tilt * (float)((double)moveForce * MainMenu.sensitivity));

        // A step longer than the ball's extent may have crossed a wall: put
        // the ball back in front of the first one on the way.
        Vector3 position = cachedRigidbody.position;
        if ((previousPosition - position).sqrMagnitude > sqrMinimumExtent)
        {
            movementThisStep = position - previousPosition;
            movementMagnitude = movementThisStep.magnitude;
            if (Physics.Raycast(previousPosition, movementThisStep, out tunnelHit, movementMagnitude, groundLayerMask) &&
                !respawning)
                cachedRigidbody.position = tunnelHit.point - (movementThisStep / movementMagnitude) * partialExtent;
        }
        previousPosition = cachedRigidbody.position;

        if (ballStyle != 2)
        {
            Vector3 velocity = cachedRigidbody.velocity;
            if (velocity.magnitude > kRollingSpeed)
                ballVisual.transform.Rotate((float)((double)velocity.z * kRollingDegrees), 0.0f,
                                            (float)(-(double)velocity.x * kRollingDegrees), Space.World);
        }
    }

    // Holes and pickups: run as a coroutine of the ball.
    public IEnumerator OnTriggerEnter(Collider other)
    {
        return new TriggerRoutine(other, this).GetEnumerator();
    }

    // A hole (known by its name) puts the ball back at the respawn point and
    // waits before the wall guard takes over again; a pickup (known by its
    // tag) is taken. A hole that is also a pickup does both, in that order.
    public class TriggerRoutine : IEnumerable
    {
        readonly Collider m_Other;
        readonly BallController m_Ball;

        public TriggerRoutine(Collider other, BallController ball)
        {
            m_Other = other;
            m_Ball = ball;
        }

        public IEnumerator GetEnumerator()
        {
            BallController ball = m_Ball;
            if (m_Other.name == GameLiterals.Hole)
            {
                if (MainMenu.soundOn)
                    ball.PlaySound(fallClips[QueltEngine.Random.Range(0, 2)], 1.0f);
                ball.respawning = true;
                ball.cachedTransform.position = respawnPoint;
                ball.cachedRigidbody.velocity = Vector3.zero;
                MainMenu.fallCount += 1;
                yield return new WaitForSeconds(kFallWait);
                ball.respawning = false;
            }
            if (m_Other.tag == GameLiterals.PickupTag)
            {
                Destroy(m_Other.gameObject);
                MainMenu.pickupCount += 1;
                if (MainMenu.soundOn)
                    ball.PlaySound(pickupClip, 1.0f);
            }
        }
    }

    // The goal ends the level once; a wall hit hard enough plays its sound.
    public void OnCollisionEnter(Collision collision)
    {
        Collider other = collision.collider;
        if (other.name == GameLiterals.Goal && !finished)
            FinishLevel(Time.timeSinceLevelLoad);

        // A collision without contact points has no normal to measure.
        ContactPoint[] contacts = collision.contacts;
        if (other.tag == GameLiterals.WallTag && contacts != null && contacts.Length > 0)
            HitWall(collision.relativeVelocity, contacts[0].normal);
    }

    // The wall sound: with sound on, the ball's source not playing its own
    // clip, a hit faster than 2.5 and less than 80 degrees from the contact's
    // normal; louder the harder the hit. The hit is the collision's relative
    // velocity, what the ball met the wall with (seen from the ball, away
    // from the wall like the normal): by the time the message comes, the
    // wall has already stopped or turned the ball's own velocity.
    public void HitWall(Vector3 hit, Vector3 normal)
    {
        if (!MainMenu.soundOn || audio.isPlaying)
            return;
        float speed = hit.magnitude;
        if (speed <= kWallSoundSpeed || Vector3.Angle(hit, normal) >= kWallSoundAngle)
            return;
        PlaySound(ballStyle == 2 ? wallClipStyle2 : wallClip, (float)((double)speed * kWallSoundSpeedToVolume));
    }

    // The goal, secondsSinceLoad after the level loaded: times the run to the
    // hundredth, keeps the best time and the rating (which only rises),
    // unlocks the next level and opens the level-complete screen. What
    // changed is saved at once.
    public void FinishLevel(float secondsSinceLoad)
    {
        int i = currentLevel;
        // The product is rounded to float before the floor: a float time of
        // 10.199999809 is 1020 hundredths, 10.2 s.
        float hundredths = Mathf.Floor((float)(secondsSinceLoad * 100.0f));
        float time = (float)(hundredths / 100.0f);
        levelTime = time;

        float[] bestTimes = MainMenu.bestTimes;
        if (bestTimes[i] == 0.0f || time < bestTimes[i])
        {
            bestTimes[i] = time;
            PlayerPrefsArrays.SetFloatArray(GameLiterals.BestTimesKey, bestTimes);
        }

        float par = MainMenu.parTimes[i];
        runRating = Rating(time, par);
        int[] ratings = MainMenu.ratings;
        if (ratings[i] == 0)
        {
            ratings[i] = runRating;
            PlayerPrefsArrays.SetIntArray(GameLiterals.RatingsKey, ratings);
        }
        if (time < par && (ratings[i] == 1 || ratings[i] == 2))
        {
            ratings[i] = 3;
            PlayerPrefsArrays.SetIntArray(GameLiterals.RatingsKey, ratings);
        }
        if (time <= par + kParMargin && ratings[i] == 1)
        {
            ratings[i] = 2;
            PlayerPrefsArrays.SetIntArray(GameLiterals.RatingsKey, ratings);
        }

        AddLevelPlayTime(secondsSinceLoad);
        if (MainMenu.soundOn)
            PlaySound(goalClip, 1.0f);

        if (MainMenu.highestUnlocked == i)
        {
            MainMenu.highestUnlocked = i + 1;
            PlayerPrefs.SetInt(GameLiterals.HighestUnlockedKey, MainMenu.highestUnlocked);
        }
        finished = true;
        ShowPauseMenu();
    }

    // 3 under par, 2 up to par + 5 s, 1 above.
    static int Rating(float time, float par)
    {
        if (time < par)
            return 3;
        return time <= par + kParMargin ? 2 : 1;
    }

    // Opens the paused screen (the goal's level-complete panel once finished);
    // time stands still there unless the level is finished.
    public void ShowPauseMenu()
    {
        iPhoneSettings.screenCanDarken = true;
        SaveStatisticsAndReportAchievements();
        audio.volume = 1.0f;
        paused = true;
        if (!finished)
            Time.timeScale = 0.0f;
    }

    // The desktop's Escape key: what the pause button does while the level
    // plays, what the resume button does on the pause panel, and what the
    // options panel's back button does on that panel.
    public void OnBackKey()
    {
        if (loading)
            return;
        if (!paused)
        {
            PlayClickSound();
            ShowPauseMenu();
        }
        else if (showOptions)
        {
            MainMenu.StoreSensitivity();
            CloseOptions();
        }
        else if (!finished)
            Resume();
    }

    // The pause panel's resume button: back to playing, the pause button hidden.
    void Resume()
    {
        unopenedLevel = -1;
        iPhoneSettings.screenCanDarken = false;
        PlayClickSound();
        Time.timeScale = 1.0f;
        paused = false;
        pauseButtonVisible = false;
    }

    // What the options panel's back button does after storing the sensitivity.
    void CloseOptions()
    {
        showOptions = false;
        PlayClickSound();
    }

    // The application going to the background saves the statistics; coming
    // back opens the pause menu, unless a paused or finished screen is up.
    public void OnApplicationPause(bool pause)
    {
        if (pause)
            SaveStatisticsAndReportAchievements();
        else if (!paused && !finished)
            ShowPauseMenu();
    }

    // Run by Invoke 2 s of game time after the tap that showed the button.
    public void HidePauseButton()
    {
        pauseButtonVisible = false;
    }

    public void PlayClickSound()
    {
        if (MainMenu.soundOn && MainMenu.clickClip != null)
            audio.PlayOneShot(MainMenu.clickClip);
    }

    public void LoadPreviousLevel()
    {
        LoadLevelAt(currentLevel - 1);
    }

    public void LoadNextLevel()
    {
        LoadLevelAt(currentLevel + 1);
    }

    // Makes the level of the index current and loads its scene, named by the
    // decimal text of its level-order entry. An index outside the order, or
    // a scene the build does not have, changes nothing and says why: the
    // screen stays usable instead of waiting for a load that never comes.
    bool LoadLevelAt(int index)
    {
        unopenedLevel = -1;
        if (index < 0 || index >= levelOrder.Length)
        {
            Debug.LogError("Level " + Number(index + 1) + " does not exist: the level order has " +
                           Number(levelOrder.Length) + " levels.");
            return false;
        }
        string scene = Number(levelOrder[index]);
        if (!Application.CanStreamedLevelBeLoaded(scene))
        {
            Debug.LogError("Level " + Number(index + 1) + " cannot be loaded: the build has no scene \"" + scene +
                           "\".");
            unopenedLevel = index;
            return false;
        }
        return LoadScene(scene, index);
    }

    // Loads the scene behind the loading text, the level of the index made
    // current. When the data cannot load it (the engine has said why, at
    // once or when the load ends: LoadWasRefused) the paused screen stays
    // as it was, usable, with the level in play, instead of showing the
    // loading text for ever; a level's scene refused so is said on it.
    bool LoadScene(string scene, int level)
    {
        unopenedLevel = -1;
        loadingLevel = scene == GameLiterals.MenuScene ? -1 : level;
        Application.LoadLevel(scene);
        loading = Application.isLoadingLevel;
        if (!loading)
        {
            unopenedLevel = loadingLevel;
            return false;
        }
        levelInPlay = currentLevel;
        currentLevel = level;
        return true;
    }

    // A load that ended with this ball still here did not replace the scene:
    // the engine refused the level.
    bool LoadWasRefused()
    {
        return loading && !Application.isLoadingLevel;
    }

    // After a refused load: the level in play is current again and the
    // paused screen comes back.
    void ReturnToLevelInPlay()
    {
        loading = false;
        currentLevel = levelInPlay;
        unopenedLevel = loadingLevel;
    }

    // One GUI event: the playing screen, or the paused screen with its panel.
    public void OnGUI()
    {
        if (paused)
            DrawPausedScreen();
        else
            DrawPlayingScreen();
    }

    // The pause button while it is shown, and an invisible button over the
    // whole screen whose taps show and hide it. The pause button comes first
    // and so takes a tap on it.
    void DrawPlayingScreen()
    {
        int s = guiScale;
        if (pauseButtonVisible &&
            GUI.Button(new Rect(MainMenu.screenWidth - 127 * s, 100 * s, 127 * s, 72 * s), "", pauseButtonStyle))
        {
            PlayClickSound();
            ShowPauseMenu();
        }
        MainMenu.SetAlpha(0.0f);
        bool tapped = GUI.Button(new Rect(0, 0, MainMenu.screenWidth, MainMenu.screenHeight), "", GUI.skin.button);
        MainMenu.SetAlpha(1.0f);
        if (tapped)
        {
            pauseButtonVisible = !pauseButtonVisible;
            if (pauseButtonVisible)
            {
                CancelInvoke("HidePauseButton");
                Invoke("HidePauseButton", kPauseButtonSeconds);
            }
        }
    }

    // The tilting background; then the loading text alone, or the side
    // panel, the status line, the current panel and the arrows to the
    // neighbouring levels (not over the options).
    void DrawPausedScreen()
    {
        int s = guiScale;
        int width = MainMenu.screenWidth;
        int height = MainMenu.screenHeight;
        Vector3 a = Input.acceleration;
        backgroundOffset.x += (float)(((double)a.x * 50 * s - backgroundOffset.x) / 20);
        backgroundOffset.y += (float)(((double)a.y * 50 * s - backgroundOffset.y) / 20);
        MainMenu.DrawImage(new Rect(backgroundOffset.y - 50 * s, backgroundOffset.x - 50 * s, width + 100 * s,
                                    height + 100 * s),
                           MainMenu.backgroundTexture);
        GUIStyle labelStyle = MainMenu.labelStyle;
        if (LoadWasRefused())
            ReturnToLevelInPlay();
        if (loading)
        {
            GUI.Label(new Rect(width - 160 * s, height - 60 * s, 150 * s, 40 * s), GameLiterals.LoadingText,
                      labelStyle);
            return;
        }

        if (!showOptions)
        {
            MainMenu.SetAlpha(0.7f);
            MainMenu.DrawImage(new Rect(280 * s, 0, 180 * s, height), MainMenu.panelTexture);
            MainMenu.SetAlpha(1.0f);
        }
        labelStyle.alignment = TextAnchor.UpperLeft;
        statusText = StatusLine();
        GUI.Label(new Rect(18 * s, 13 * s, width, 80 * s), statusText, labelStyle);
        labelStyle.alignment = TextAnchor.MiddleRight;
        // Under the status line, above the panel's captions.
        if (!showOptions)
            MainMenu.DrawUnopenedLevel(new Rect(18 * s, 50 * s, 260 * s, 40 * s), unopenedLevel,
                                       TextAnchor.MiddleLeft);

        if (finished)
            DrawLevelComplete();
        else if (showOptions)
            DrawOptions();
        else
            DrawPauseMenu();

        if (showOptions)
            return;
        if (currentLevel > 0 && GUI.Button(new Rect(285 * s, height - 50 * s, 60 * s, 50 * s), "", prevButtonStyle))
        {
            PlayClickSound();
            LoadPreviousLevel();
        }
        if (currentLevel < levelOrder.Length - 1 && currentLevel < MainMenu.highestUnlocked &&
            GUI.Button(new Rect(395 * s, height - 50 * s, 60 * s, 50 * s), "", nextButtonStyle))
        {
            PlayClickSound();
            LoadNextLevel();
        }
    }

    partial void DrawOptions();

    string StatusLine()
    {
        string level = GameLiterals.LevelText + Number(currentLevel + 1);
        if (finished)
            return currentLevel < levelOrder.Length - 1 ? level + GameLiterals.CompletedSuffix
                                                        : GameLiterals.AllLevelsCompletedText;
        if (showOptions)
            return GameLiterals.OptionsText;
        return level + GameLiterals.PausedSuffix;
    }

    // Resume, options, restart and menu; the level's best and par times with
    // its rating.
    public void DrawPauseMenu()
    {
        int s = guiScale;
        if (MainMenu.MenuButton(0, GameLiterals.ResumeText))
            Resume();
        if (MainMenu.MenuButton(1, GameLiterals.OptionsText))
        {
            PlayClickSound();
            unopenedLevel = -1;
            showOptions = true;
        }
        if (MainMenu.MenuButton(2, GameLiterals.RestartText))
        {
            AddPlayTimeAndReportAchievements();
            PlayClickSound();
            LoadScene(Application.loadedLevelName, currentLevel);
        }
        if (MainMenu.MenuButton(3, GameLiterals.MenuText))
        {
            AddPlayTimeAndReportAchievements();
            PlayClickSound();
            LoadScene(GameLiterals.MenuScene, currentLevel);
        }

        DrawCaption(kPauseCaption);
        GUIStyle labelStyle = MainMenu.labelStyle;
        labelStyle.alignment = TextAnchor.MiddleLeft;
        float best = MainMenu.bestTimes[currentLevel];
        GUI.Label(new Rect(40 * s, 115 * s, 200 * s, 40 * s), best == 0.0f ? GameLiterals.NoTimeText : Seconds(best),
                  labelStyle);
        GUI.Label(new Rect(40 * s, 185 * s, 200 * s, 40 * s), Seconds(MainMenu.parTimes[currentLevel]), labelStyle);
        labelStyle.alignment = TextAnchor.MiddleRight;
        MainMenu.DrawImage(new Rect(120 * s, 105 * s, 51 * s, 15 * s),
                           MainMenu.ratingTextures[MainMenu.ratings[currentLevel]]);
    }

    // Retry, menu and, while the game service is there, the scores; the
    // run's time and rating beside the level's best and par.
    public void DrawLevelComplete()
    {
        int s = guiScale;
        if (MainMenu.MenuButton(0, GameLiterals.RetryText))
        {
            // The play time was added at the goal.
            PlayClickSound();
            LoadScene(Application.loadedLevelName, currentLevel);
        }
        if (MainMenu.MenuButton(1, GameLiterals.MenuText))
        {
            PlayClickSound();
            LoadScene(GameLiterals.MenuScene, currentLevel);
        }
        if (GameService.IsAvailable() && MainMenu.MenuButton(2, GameLiterals.SubmitScoresText))
        {
            PlayClickSound();
            if (GameService.IsAuthenticated())
            {
                GameService.ReportScore((currentLevel + 1) * 1000, GameLiterals.LevelsBoard);
                GameService.ReportScore(MainMenu.playSeconds, GameLiterals.PlayTimeBoard);
                GameService.ReportScore(MainMenu.pickupCount, GameLiterals.PickupsBoard);
            }
            else
            {
                GameService.Authenticate();
            }
        }

        DrawCaption(kCompletionCaption);
        GUIStyle labelStyle = MainMenu.labelStyle;
        labelStyle.alignment = TextAnchor.MiddleLeft;
        GUI.Label(new Rect(40 * s, 115 * s, 200 * s, 40 * s), Seconds(levelTime), labelStyle);
        GUI.Label(new Rect(40 * s, 185 * s, 200 * s, 40 * s), Seconds(MainMenu.bestTimes[currentLevel]), labelStyle);
        GUI.Label(new Rect(40 * s, 255 * s, 200 * s, 40 * s), Seconds(MainMenu.parTimes[currentLevel]), labelStyle);
        labelStyle.alignment = TextAnchor.MiddleRight;
        Texture2D[] ratingTextures = MainMenu.ratingTextures;
        MainMenu.DrawImage(new Rect(120 * s, 105 * s, 51 * s, 15 * s), ratingTextures[runRating]);
        MainMenu.DrawImage(new Rect(120 * s, 173 * s, 51 * s, 15 * s), ratingTextures[MainMenu.ratings[currentLevel]]);
    }

    // The captions of a panel's times, one under another.
    void DrawCaption(string caption)
    {
        int s = guiScale;
        GUIStyle textStyle = MainMenu.textStyle;
        textStyle.alignment = TextAnchor.UpperLeft;
        GUI.Label(new Rect(20 * s, 100 * s, 300 * s, 300 * s), caption, textStyle);
        textStyle.alignment = TextAnchor.MiddleCenter;
    }

    // A time in the default decimal form of a float (12.34) and the suffix.
    static string Seconds(float seconds)
    {
        return seconds.ToString(CultureInfo.InvariantCulture) + GameLiterals.SecondsSuffix;
    }

    static string Number(int value)
    {
        return value.ToString(CultureInfo.InvariantCulture);
    }

    // Saves the fall and pickup totals and reports their achievements.
    public void SaveStatisticsAndReportAchievements()
    {
        PlayerPrefs.SetInt(GameLiterals.FallsKey, MainMenu.fallCount);
        PlayerPrefs.SetInt(GameLiterals.PickupsKey, MainMenu.pickupCount);
        ReportAchievements(kFallAchievements, kFallThresholds, MainMenu.fallCount);
        ReportAchievements(kPickupAchievements, kPickupThresholds, MainMenu.pickupCount);
    }

    // Adds the level's whole seconds of game time to the play time, saves it
    // and reports its achievements.
    public void AddPlayTimeAndReportAchievements()
    {
        AddLevelPlayTime(Time.timeSinceLevelLoad);
    }

    // Adds the whole seconds of this level's play up to secondsSinceLoad that
    // are not in the play time yet: a press whose load is refused, pressed
    // again, adds nothing twice.
    void AddLevelPlayTime(float secondsSinceLoad)
    {
        int uncounted = Math.Max(0, (int)Mathf.Floor(secondsSinceLoad) - countedPlaySeconds);
        countedPlaySeconds += uncounted;
        AddPlayTime(uncounted);
    }

    // Adds the whole seconds of secondsSinceLoad.
    public void AddPlayTime(float secondsSinceLoad)
    {
        MainMenu.playSeconds += (int)Mathf.Floor(secondsSinceLoad);
        PlayerPrefs.SetInt(GameLiterals.PlaySecondsKey, MainMenu.playSeconds);
        ReportAchievements(kPlayTimeAchievements, kPlayTimeThresholds, MainMenu.playSeconds);
    }

    static void ReportAchievements(string[] achievements, int[] thresholds, int count)
    {
        for (int i = 0; i < achievements.Length; i++)
            GameService.ReportAchievement(achievements[i], (float)count / (float)thresholds[i] * 100.0f);
    }

    void PlaySound(AudioClip clip, float volume)
    {
        AudioSource source = audio;
        source.volume = volume;
        source.PlayOneShot(clip);
    }

    static float ClampTilt(double value)
    {
        return (float)Math.Max(-kMaximumTilt, Math.Min(kMaximumTilt, value));
    }

    static AudioClip Clip(string path)
    {
        return (AudioClip)Resources.Load(path, typeof(AudioClip));
    }

    static GUIStyle ButtonStyle(string image)
    {
        GUIStyle style = new GUIStyle();
        style.normal.background = (Texture2D)Resources.Load(MainMenu.resourcePrefix + image, typeof(Texture2D));
        return style;
    }
}
