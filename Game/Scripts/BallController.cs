using System;
using System.Collections;
using QueltEngine;
using QueltGame;

// The ball's script in every maze level: the tilt control with its two
// gravities and the guard against passing through thin walls, holes,
// pickups, the goal with its timing and rating, and the statistics. Its
// statics belong to the game's global state: they live for the whole run,
// across scene loads.
public class BallController : MonoBehaviour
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
    // The finished run's rating, 1 to 3.
    [NonSerialized] public int runRating;

    public BallController()
    {
        guiScale = MainMenu.guiScale;
        moveForce = 100.0f;
        skinWidth = 0.1f;
        statusText = "";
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
            HitWall(contacts[0].normal);
    }

    // The wall sound: with sound on, the ball's source not playing its own
    // clip, faster than 2.5 and less than 80 degrees from the contact's
    // normal; louder the faster the ball.
    public void HitWall(Vector3 normal)
    {
        if (!MainMenu.soundOn || audio.isPlaying)
            return;
        Vector3 velocity = cachedRigidbody.velocity;
        if (velocity.magnitude <= kWallSoundSpeed || Vector3.Angle(velocity, normal) >= kWallSoundAngle)
            return;
        PlaySound(ballStyle == 2 ? wallClipStyle2 : wallClip,
                  (float)((double)cachedRigidbody.velocity.magnitude * kWallSoundSpeedToVolume));
    }

    // The goal, secondsSinceLoad after the level loaded: times the run to the
    // hundredth, keeps the best time and the rating (which only rises),
    // unlocks the next level and opens the level-complete screen. What
    // changed is saved at once.
    public void FinishLevel(float secondsSinceLoad)
    {
        int i = currentLevel;
        float time = (float)(Math.Floor((double)secondsSinceLoad * 100.0) / 100.0);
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

        AddPlayTime(secondsSinceLoad);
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
        AddPlayTime(Time.timeSinceLevelLoad);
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
