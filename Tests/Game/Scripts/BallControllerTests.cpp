// The ball's script on the fixture levels, run by the player: the tilt
// force from accelerometer samples, the two gravities, the guard against
// passing through walls, holes, pickups and checkpoints, the goal with its
// rating table, the wall sound and the statistics reports.

#include "External/shaderlab/Library/PropertySheet.h"
#include "External/shaderlab/Library/TexEnv.h"
#include "PlatformDependent/NativePlugins/BackgroundFileWriter.h"
#include "PlatformDependent/PreferenceStore/PreferenceFileStore.h"
#include "PlatformDependent/iPhonePlayer/PlayerPrefs.h"
#include "Runtime/Animation/Animation.h"
#include "Runtime/Audio/AudioClip.h"
#include "Runtime/BaseClasses/TagManager.h"
#include "Runtime/Camera/Renderer.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Mono/MonoObjectBinding.h"
#include "Runtime/Serialize/FileUtilities.h"
#include "Runtime/Shaders/Material.h"
#include "Tests/Game/Scripts/LevelRun.h"
#include "Tests/TestSupport/InOwnProcess.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <map>
#include <unistd.h>

using namespace GameLevelTest;

namespace
{
constexpr float kFixedStep = 0.02f;

MonoBoolean Bool(bool value)
{
    return value ? 1 : 0;
}

std::string SavedText(const std::string& userFolder, const std::string& key)
{
    PreferenceFileStore saved(userFolder + "/Preferences.txt");
    std::string text;
    saved.GetText(key, text);
    return text;
}

// The game service stand-in's record of an achievement's progress.
double KeptPercent(const std::string& userFolder, const std::string& achievement)
{
    FlushBackgroundFileWriters(); // the game service writes in the background
    std::string text;
    if (!ReadStringFromFile(&text, userFolder + "/GameService.json"))
        return -1.0;
    const nlohmann::json state = nlohmann::json::parse(text, nullptr, false);
    if (!state.is_object() || !state.contains("achievements") || !state["achievements"].contains(achievement))
        return -1.0;
    return state["achievements"][achievement].value("percentComplete", -1.0);
}

std::string ClipName(const OneShot* shot)
{
    return shot != nullptr && shot->clip != nullptr ? shot->clip->GetName() : "";
}

const OneShot* LastOneShot(AudioSource& source)
{
    return source.GetOneShots().empty() ? nullptr : source.GetOneShots().back();
}
} // namespace

// Each horizontal tilt component is the calibrated sample clamped to 0.5;
// the force is minus that times the move force (100) and the sensitivity.
// Measured in the air (no friction): one fixed step from rest gives the
// velocity force x step over the ball's mass, less what its drag takes.
TEST(BallControllerLevel, TiltForceFollowsCalibrationSensitivityAndTheClamp)
{
    InOwnProcess(
        []
        {
            struct Case
            {
                Vector2f calibration;
                float sensitivity;
                const char* sample;
                float forceX, forceZ;
            };
            const Case cases[] = {
                {{0.0f, 0.0f}, 1.0f, "accel 0 0.5 -1", 50.0f, 0.0f},
                {{0.0f, 0.0f}, 1.0f, "accel 0.3 0 -1", 0.0f, -30.0f},
                // Full tilt both ways: 0.5 on each axis, about 70.7 in all.
                {{0.0f, 0.0f}, 1.0f, "accel 0.9 -0.9 -1", -50.0f, -50.0f},
                {{0.2f, -0.4f}, 1.0f, "accel 0.2 -0.4 -1", 0.0f, 0.0f},
                {{0.1f, 0.3f}, 1.0f, "accel 0.4 0 -1", -30.0f, -30.0f},
                // The clamp applies after the calibration.
                {{0.4f, 0.0f}, 1.0f, "accel -0.4 0 -1", 0.0f, 50.0f},
                {{0.0f, 0.0f}, 1.5f, "accel -0.2 0.1 -1", 15.0f, 30.0f},
                {{0.0f, 0.0f}, 0.3f, "accel 1 1 -1", 15.0f, -15.0f},
            };
            LevelRun run("1");
            size_t next = 0;
            int measuredFrom = -1;
            run.Play(
                [&](LevelRun& level, int)
                {
                    if (measuredFrom >= 0)
                    {
                        const int steps = level.FixedSteps() - measuredFrom;
                        if (steps == 0)
                            return true;
                        if (steps == 1)
                        {
                            const Case& c = cases[next];
                            Rigidbody& body = level.Body();
                            const Vector3f v = body.GetVelocity();
                            const float perForce = kFixedStep / body.GetMass();
                            // The drag takes at most its rate times the step.
                            const float tolerance = (0.01f + body.GetDrag() * kFixedStep) *
                                                    std::max(1.0f, std::hypot(c.forceX, c.forceZ));
                            EXPECT_NEAR(v.x / perForce, c.forceX, tolerance) << "case " << next;
                            EXPECT_NEAR(v.z / perForce, c.forceZ, tolerance) << "case " << next;
                            ++next;
                        }
                    }
                    if (next == std::size(cases))
                        return false;
                    // Each case starts at rest, high over the floor.
                    const Case& c = cases[next];
                    SetStatic("MainMenu", "calibration", c.calibration);
                    SetStatic("MainMenu", "sensitivity", c.sensitivity);
                    level.Tilt(c.sample);
                    level.PlaceBall(level.StartPosition() + Vector3f(0.0f, 3.0f, 0.0f));
                    measuredFrom = level.FixedSteps();
                    return true;
                });
            EXPECT_EQ(next, std::size(cases));
        });
}

// The ground ray picks the gravity: within 0.5 of the floor the normal one,
// farther the strong pull down, and over nothing it stays as it was. At
// time scale 0 the step does nothing at all.
TEST(BallControllerLevel, GravityFollowsTheFloorDistanceAndNothingHappensAtTimeScaleZero)
{
    InOwnProcess(
        []
        {
            LevelRun run("1");
            run.Play(
                [&](LevelRun& level, int)
                {
                    MonoObject* ball = level.Ball();
                    const Vector3f start = level.StartPosition(); // resting: 0.25 over the floor
                    const float floorTop = start.y - 0.25f;
                    struct Case
                    {
                        Vector3f position;
                        float gravity;
                    };
                    const Case cases[] = {
                        {Vector3f(start.x, floorTop + 0.5f, start.z), -9.81f},
                        {Vector3f(start.x, floorTop + 0.5001f, start.z), -370.0f},
                        {start, -9.81f},
                        {Vector3f(start.x, floorTop + 20.0f, start.z), -370.0f},
                        // Nothing under the ball: unchanged.
                        {Vector3f(100.0f, floorTop + 0.5f, 100.0f), -370.0f},
                    };
                    for (const Case& c : cases)
                    {
                        level.PlaceBall(c.position);
                        Call(ball, "TiltStep");
                        EXPECT_FLOAT_EQ(GetPhysicsManager().GetGravity().y, c.gravity)
                            << "at height " << c.position.y - floorTop;
                    }

                    // Paused: the step changes neither gravity nor the last position.
                    level.PlaceBall(start);
                    Call(ball, "ShowPauseMenu");
                    EXPECT_EQ(GetTimeManager().GetTimeScale(), 0.0f);
                    GetPhysicsManager().SetGravity(Vector3f(0.0f, -1.0f, 0.0f));
                    SetField(ball, "movementMagnitude", -1.0f);
                    level.Body().SetPosition(start + Vector3f(0.3f, 0.0f, 0.0f));
                    Call(ball, "TiltStep");
                    EXPECT_EQ(GetPhysicsManager().GetGravity().y, -1.0f);
                    EXPECT_EQ(GetField<Vector3f>(ball, "previousPosition"), start);
                    EXPECT_EQ(GetField<float>(ball, "movementMagnitude"), -1.0f);
                    // Resumed: the first comparison is against the position before the pause.
                    GetTimeManager().SetTimeScale(1.0f);
                    Call(ball, "TiltStep");
                    EXPECT_NEAR(GetField<float>(ball, "movementMagnitude"), 0.3f, 1e-5f);
                    EXPECT_EQ(GetPhysicsManager().GetGravity().y, -9.81f);
                    return false;
                });
        });
}

// The ball's body does not turn as it rolls (the script rolls the visual):
// the ground ray along the body's down axis keeps finding the floor under
// it, so a ball tilted across the floor stays on it with the normal gravity
// and its own up axis, over every seam between the floor's tiles. At full
// tilt it stays slower than its radius a step.
TEST(BallControllerLevel, TheRollingBallKeepsItsUpAxisAndTheFloorGravity)
{
    InOwnProcess(
        []
        {
            LevelRun run("1", "1 accel 0.2 -0.2 -1\n");
            float travelled = 0.0f;
            float fastest = 0.0f;
            int fullTiltFrom = 0;
            run.Play(
                [&](LevelRun& level, int frame)
                {
                    const Vector3f start = level.StartPosition();
                    const Vector3f position = level.Body().GetPosition();
                    EXPECT_NEAR(std::fabs(level.Body().GetRotation().w), 1.0f, 1e-4f) << "frame " << frame;
                    EXPECT_NEAR(position.y, start.y, 0.02f) << "frame " << frame;
                    if (level.FixedSteps() > 0)
                    {
                        EXPECT_FLOAT_EQ(GetPhysicsManager().GetGravity().y, -9.81f) << "frame " << frame;
                    }
                    if (fullTiltFrom == 0)
                    {
                        // The walls are three cells away on both axes.
                        travelled = std::hypot(position.x - start.x, position.z - start.z);
                        if (travelled < 2.5f && frame < 120)
                            return true;
                        // Then full tilt east from the west wall.
                        fullTiltFrom = frame;
                        level.PlaceBall(start + Vector3f(-3.0f, 0.0f, 0.0f));
                        level.Tilt("accel 0 0.5 -1");
                        return true;
                    }
                    fastest = std::max(fastest, level.Body().GetVelocity().x);
                    return position.x < start.x + 2.5f && frame < fullTiltFrom + 120;
                });
            EXPECT_GE(travelled, 2.5f) << "the tilt moved the ball";
            EXPECT_GT(fastest, 5.0f);
            EXPECT_LT(fastest * kFixedStep, 0.25f);
        });
}

// A step that moved the ball more than 0.25 casts a ray along the move; a
// wall on the way puts the ball 0.225 in front of it, unless the ball waits
// after a fall. The position kept for the next step is the one after the fix.
TEST(BallControllerLevel, LongStepsAreCastAndPutInFrontOfTheWall)
{
    InOwnProcess(
        []
        {
            LevelRun run("1");
            run.Play(
                [&](LevelRun& level, int)
                {
                    MonoObject* ball = level.Ball();
                    const Vector3f start = level.StartPosition();
                    // The east wall's face: the ball starts in the middle of a 9-cell floor.
                    const float wallFace = start.x + 3.5f;
                    struct Case
                    {
                        Vector3f from;
                        Vector3f to;
                        bool respawning;
                        bool cast;
                        float keptX;
                    };
                    const Vector3f nearWall(start.x + 3.0f, start.y, start.z);
                    const Case cases[] = {
                        {start, start + Vector3f(0.25f, 0.0f, 0.0f), false, false, start.x + 0.25f},
                        {start, start + Vector3f(0.2501f, 0.0f, 0.0f), false, true, start.x + 0.2501f},
                        {start, start + Vector3f(0.0f, 0.0f, -0.25f), false, false, start.x},
                        {nearWall, nearWall + Vector3f(0.6f, 0.0f, 0.0f), false, true, wallFace - 0.225f},
                        {nearWall, nearWall + Vector3f(0.6f, 0.0f, 0.0f), true, true, nearWall.x + 0.6f},
                    };
                    for (const Case& c : cases)
                    {
                        level.PlaceBall(c.to);
                        SetField(ball, "previousPosition", c.from);
                        SetField(ball, "movementMagnitude", -1.0f);
                        SetField(ball, "respawning", Bool(c.respawning));
                        Call(ball, "TiltStep");
                        const float moved = (c.to - c.from).x + (c.to - c.from).z;
                        EXPECT_NEAR(GetField<float>(ball, "movementMagnitude"),
                                    c.cast ? std::fabs(moved) : -1.0f, 1e-5f)
                            << "a move of " << moved;
                        EXPECT_NEAR(GetField<Vector3f>(ball, "previousPosition").x, c.keptX, 1e-4f)
                            << "a move of " << moved;
                    }
                    SetField(ball, "respawning", Bool(false));
                    return false;
                });
        });
}

// A fall puts the ball back at the respawn point at rest, counts it, plays
// a fall sound and waits 0.3 s of game time before the wall guard works
// again. A checkpoint moves the respawn point to itself, waves its flag and
// shows its marker (the level's, hidden until then; one whose marker is
// cleared works the same without); its sound plays at the first entry
// only, or at every entry when set so.
// A pickup is taken and counted; a hole that is also a pickup is both.
TEST(BallControllerLevel, HolesPickupsAndCheckpoints)
{
    InOwnProcess(
        []
        {
            LevelRun run("2");
            enum Phase
            {
                kIntoHole,
                kFalling,
                kWaiting,
                kCheckpoint,
                kFallToCheckpoint,
                kSecondCheckpoint,
                kBackToFirst,
                kPickup,
                kHolePickup,
                kHolePickupWait,
            };
            Phase phase = kIntoHole;
            int falls = 0, pickups = 0;
            float waitStart = 0.0f;
            int phaseFrames = 0;
            GameObject* hole = nullptr;
            GameObject* sound = nullptr;
            auto into = [&](LevelRun& level, const char* name)
            {
                GameObject* target = FindGameObject(name);
                EXPECT_NE(target, nullptr) << name;
                level.PlaceBall(Position(target) +
                                Vector3f(0.0f, name == std::string("Hole") ? 1.25f : 0.0f, 0.0f));
            };
            auto soundShots = [&] { return sound->QueryComponent<AudioSource>()->GetOneShots().size(); };
            auto markerShown = [&](const char* name)
            {
                GameObject* marker = FindGameObject(name);
                EXPECT_NE(marker, nullptr) << name;
                return marker != nullptr && marker->QueryComponent<Renderer>()->GetEnabled();
            };
            size_t shotsBefore = 0;
            std::chrono::steady_clock::time_point soundsEndBy;
            run.Play(
                [&](LevelRun& level, int frame)
                {
                    MonoObject* ball = level.Ball();
                    ++phaseFrames;
                    if (frame == 1)
                    {
                        falls = GetStatic<int>("MainMenu", "fallCount");
                        pickups = GetStatic<int>("MainMenu", "pickupCount");
                        hole = FindGameObject("Hole");
                        sound = FindGameObject("CheckpointSound");
                        for (const char* marker : {"Marker1", "Marker2"})
                        {
                            EXPECT_FALSE(markerShown(marker)) << marker;
                        }
                        MonoObject* first =
                            FindScript(FindGameObject("Checkpoint1"), "Checkpoint")->GetInstance();
                        EXPECT_EQ(GetField<MonoObject*>(first, "markerObject"),
                                  ObjectToMonoObject(FindGameObject("Marker1")));
                        // The second checkpoint goes without a marker.
                        SetField<MonoObject*>(
                            FindScript(FindGameObject("Checkpoint2"), "Checkpoint")->GetInstance(),
                            "markerObject", nullptr);
                    }
                    auto next = [&](Phase p)
                    {
                        phase = p;
                        phaseFrames = 0;
                    };
                    switch (phase)
                    {
                    case kIntoHole:
                        into(level, "Hole");
                        next(kFalling);
                        return true;
                    case kFalling:
                        if (!GetField<MonoBoolean>(ball, "respawning"))
                            return phaseFrames < 300;
                        EXPECT_EQ(GetStatic<int>("MainMenu", "fallCount"), falls + 1);
                        EXPECT_LT(Magnitude(Position(&level.BallObject()) - level.StartPosition()), 0.05f);
                        EXPECT_LT(Magnitude(level.Body().GetVelocity()), 0.5f)
                            << "one step from rest at most";
                        EXPECT_NE(ClipName(LastOneShot(level.BallSource())).find("fall"), std::string::npos);
                        waitStart = static_cast<float>(GetTimeManager().GetCurTime());
                        next(kWaiting);
                        return true;
                    case kWaiting:
                        if (GetField<MonoBoolean>(ball, "respawning"))
                            return phaseFrames < 300;
                        {
                            const float waited =
                                static_cast<float>(GetTimeManager().GetCurTime()) - waitStart;
                            EXPECT_GE(waited, 0.3f - 1e-4f);
                            EXPECT_LT(waited, 0.3f + 2.0f / 60.0f);
                        }
                        shotsBefore = soundShots();
                        into(level, "Checkpoint1");
                        next(kCheckpoint);
                        return true;
                    case kCheckpoint:
                    {
                        const Vector3f checkpoint = Position(FindGameObject("Checkpoint1"));
                        if (GetStatic<Vector3f>("BallController", "respawnPoint") != checkpoint)
                            return phaseFrames < 60;
                        EXPECT_TRUE(FindGameObject("Flag1")->QueryComponent<Animation>()->IsPlaying());
                        EXPECT_TRUE(markerShown("Marker1"));
                        EXPECT_FALSE(markerShown("Marker2"));
                        EXPECT_EQ(soundShots(), shotsBefore + 1) << "the checkpoint sound";
                        into(level, "Hole");
                        next(kFallToCheckpoint);
                        return true;
                    }
                    case kFallToCheckpoint:
                        if (!GetField<MonoBoolean>(ball, "respawning"))
                            return phaseFrames < 300;
                        // Back at the checkpoint's own position, not where the ball touched it.
                        EXPECT_LT(Magnitude(Position(&level.BallObject()) -
                                            Position(FindGameObject("Checkpoint1"))),
                                  0.05f);
                        EXPECT_EQ(GetStatic<int>("MainMenu", "fallCount"), falls + 2);
                        next(kSecondCheckpoint);
                        return true;
                    case kSecondCheckpoint:
                        if (GetField<MonoBoolean>(ball, "respawning"))
                            return phaseFrames < 300;
                        // A one-shot leaves the list when it has played, in real time:
                        // each entry's sound is counted a few frames after it.
                        if (phaseFrames == 1 || phaseFrames == 20)
                        {
                            // Entered twice: out and in again.
                            level.PlaceBall(level.StartPosition());
                            return true;
                        }
                        if (phaseFrames == 2 || phaseFrames == 21)
                        {
                            shotsBefore = soundShots();
                            into(level, "Checkpoint2");
                            return true;
                        }
                        if (phaseFrames == 6 || phaseFrames == 25)
                        {
                            // The level sets it to play every time.
                            EXPECT_EQ(soundShots(), shotsBefore + 1) << "played at entry " << phaseFrames;
                            return true;
                        }
                        if (phaseFrames < 40)
                            return true;
                        EXPECT_EQ(GetStatic<Vector3f>("BallController", "respawnPoint"),
                                  Position(FindGameObject("Checkpoint2")));
                        EXPECT_TRUE(FindGameObject("Flag2")->QueryComponent<Animation>()->IsPlaying());
                        EXPECT_FALSE(markerShown("Marker2"));
                        level.PlaceBall(level.StartPosition());
                        shotsBefore = 1; // wait for the sounds to end
                        soundsEndBy = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                        next(kBackToFirst);
                        return true;
                    case kBackToFirst:
                        // Once the sounds before have ended, entering again plays none.
                        // They end in real time, however fast the frames run.
                        if (shotsBefore != 0)
                        {
                            shotsBefore = soundShots();
                            return std::chrono::steady_clock::now() < soundsEndBy;
                        }
                        if (phaseFrames < 1000)
                        {
                            into(level, "Checkpoint1");
                            phaseFrames = 1000;
                            return true;
                        }
                        if (GetStatic<Vector3f>("BallController", "respawnPoint") !=
                                Position(FindGameObject("Checkpoint1")) &&
                            phaseFrames < 1300)
                            return true;
                        // The last checkpoint reached wins; the first one's sound played already.
                        EXPECT_EQ(GetStatic<Vector3f>("BallController", "respawnPoint"),
                                  Position(FindGameObject("Checkpoint1")));
                        EXPECT_EQ(soundShots(), 0u);
                        into(level, "Pickup");
                        next(kPickup);
                        return true;
                    case kPickup:
                        if (FindGameObject("Pickup") != nullptr)
                            return phaseFrames < 60;
                        EXPECT_EQ(GetStatic<int>("MainMenu", "pickupCount"), pickups + 1);
                        EXPECT_NE(ClipName(LastOneShot(level.BallSource())).find("pickup"),
                                  std::string::npos);
                        // The hole now carries the pickup tag too.
                        hole->SetTag(static_cast<std::uint16_t>(StringToTag("Pickup")));
                        level.PlaceBall(level.StartPosition());
                        next(kHolePickup);
                        return true;
                    case kHolePickup:
                        if (phaseFrames == 2)
                            into(level, "Hole");
                        if (!GetField<MonoBoolean>(ball, "respawning"))
                            return phaseFrames < 300;
                        EXPECT_NE(FindGameObject("Hole"), nullptr) << "taken only after the wait";
                        EXPECT_EQ(GetStatic<int>("MainMenu", "fallCount"), falls + 3);
                        next(kHolePickupWait);
                        return true;
                    case kHolePickupWait:
                        if (FindGameObject("Hole") != nullptr)
                            return phaseFrames < 60;
                        EXPECT_FALSE(GetField<MonoBoolean>(ball, "respawning"));
                        EXPECT_EQ(GetStatic<int>("MainMenu", "pickupCount"), pickups + 2);
                        return false;
                    }
                    return false;
                });
            EXPECT_EQ(phase, kHolePickupWait) << "stopped at frame " << phaseFrames << " of its phase";
        });
}

// The goal: the time truncated to hundredths, the best time kept (a slower
// run saves nothing), the run's rating against par (under par 3, up to par
// + 5 s 2, above 1), the kept rating only rising, and the next level
// unlocked when the highest one was finished, up to 50.
TEST(BallControllerLevel, TheGoalTimesRatesKeepsTheBestAndUnlocks)
{
    InOwnProcess(
        []
        {
            struct Case
            {
                float secondsSinceLoad;
                float bestBefore;
                int ratingBefore;
                int highestBefore;
                int level;
                float time;
                int runRating;
                float bestAfter;
                int ratingAfter;
                int highestAfter;
            };
            // Par 8 s for every level.
            const Case cases[] = {
                {8.0f, 0.0f, 0, 0, 0, 8.0f, 2, 8.0f, 2, 1},
                {13.0f, 0.0f, 0, 0, 0, 13.0f, 2, 13.0f, 2, 1},
                {13.01f, 0.0f, 0, 0, 0, 13.01f, 1, 13.01f, 1, 1},
                {12.349f, 0.0f, 0, 0, 0, 12.34f, 2, 12.34f, 2, 1},
                {7.999f, 0.0f, 0, 0, 0, 7.99f, 3, 7.99f, 3, 1},
                // 10.199999809 x 100 rounds to 1020 in float.
                {10.2f, 0.0f, 0, 0, 0, 10.2f, 2, 10.2f, 2, 1},
                // A slower run keeps the best; the kept rating does not fall.
                {14.0f, 9.0f, 3, 1, 0, 14.0f, 1, 9.0f, 3, 1},
                {9.0f, 20.0f, 1, 1, 0, 9.0f, 2, 9.0f, 2, 1},
                {7.0f, 10.0f, 2, 3, 0, 7.0f, 3, 7.0f, 3, 3},
                {7.0f, 15.0f, 1, 3, 0, 7.0f, 3, 7.0f, 3, 3},
                // An earlier level unlocks nothing; the last one unlocks up to 50.
                {9.0f, 0.0f, 0, 5, 2, 9.0f, 2, 9.0f, 2, 5},
                {9.0f, 0.0f, 0, 49, 49, 9.0f, 2, 9.0f, 2, 50},
            };
            LevelRun run("1");
            run.Play(
                [&](LevelRun& level, int)
                {
                    MonoObject* ball = level.Ball();
                    MonoClass* floatClass = mono_get_single_class();
                    MonoClass* intClass = mono_get_int32_class();
                    SetStatic("MainMenu", "parTimes", NewArray(floatClass, std::vector<float>(50, 8.0f)));
                    for (const Case& c : cases)
                    {
                        std::vector<float> best(50, 0.0f);
                        std::vector<int> ratings(50, 0);
                        best[c.level] = c.bestBefore;
                        ratings[c.level] = c.ratingBefore;
                        SetStatic("MainMenu", "bestTimes", NewArray(floatClass, best));
                        SetStatic("MainMenu", "ratings", NewArray(intClass, ratings));
                        SetStatic("MainMenu", "highestUnlocked", c.highestBefore);
                        SetStatic("BallController", "currentLevel", c.level);
                        SetField(ball, "finished", Bool(false));
                        PlayerPrefs::SetString("bestTimes", "unchanged");
                        PlayerPrefs::SetString("ratings", "unchanged");
                        PlayerPrefs::SetInt("highestUnlocked", -7);

                        float seconds = c.secondsSinceLoad;
                        Call(ball, "FinishLevel", {&seconds});

                        const std::string what = "after " + std::to_string(c.secondsSinceLoad) +
                                                 " s on level " + std::to_string(c.level);
                        EXPECT_FLOAT_EQ(GetField<float>(ball, "levelTime"), c.time) << what;
                        EXPECT_EQ(GetField<int>(ball, "runRating"), c.runRating) << what;
                        EXPECT_FLOAT_EQ(
                            Element<float>(GetStatic<MonoArray*>("MainMenu", "bestTimes"), c.level),
                            c.bestAfter)
                            << what;
                        EXPECT_EQ(Element<int>(GetStatic<MonoArray*>("MainMenu", "ratings"), c.level),
                                  c.ratingAfter)
                            << what;
                        EXPECT_EQ(GetStatic<int>("MainMenu", "highestUnlocked"), c.highestAfter) << what;
                        // Saved only what changed.
                        EXPECT_EQ(PlayerPrefs::GetString("bestTimes", "") == "unchanged",
                                  c.bestAfter == c.bestBefore)
                            << what;
                        EXPECT_EQ(PlayerPrefs::GetString("ratings", "") == "unchanged",
                                  c.ratingAfter == c.ratingBefore)
                            << what;
                        EXPECT_EQ(PlayerPrefs::GetInt("highestUnlocked", 0),
                                  c.highestAfter != c.highestBefore ? c.highestAfter : -7)
                            << what;
                        // The level-complete screen: paused, time going on.
                        EXPECT_TRUE(GetField<MonoBoolean>(ball, "finished")) << what;
                        EXPECT_TRUE(GetField<MonoBoolean>(ball, "paused")) << what;
                        EXPECT_EQ(GetTimeManager().GetTimeScale(), 1.0f) << what;
                    }
                    return false;
                });
        });
}

// The wall sound plays only for a hit (the collision's relative velocity)
// faster than 2.5 and less than 80 degrees from the contact's normal, at a
// twentieth of its speed as volume, with the clip of the ball style; sound
// off keeps it silent.
TEST(BallControllerLevel, TheWallSoundGate)
{
    InOwnProcess(
        []
        {
            LevelRun run("1");
            run.Play(
                [&](LevelRun& level, int)
                {
                    MonoObject* ball = level.Ball();
                    const double kDegrees = 3.14159265358979323846 / 180.0;
                    struct Case
                    {
                        float speed;
                        double degrees;
                        bool soundOn;
                        int style;
                        const char* clip; // "" for silence
                    };
                    const Case cases[] = {
                        {2.5f, 0.0, true, 2, ""},     {2.6f, 0.0, true, 2, "wall2"},
                        {2.6f, 0.0, true, 0, "wall"}, {2.6f, 79.0, true, 2, "wall2"},
                        {2.6f, 80.0, true, 2, ""},    {2.6f, 120.0, true, 2, ""},
                        {10.0f, 0.0, false, 2, ""},
                    };
                    for (const Case& c : cases)
                    {
                        SetStatic("MainMenu", "soundOn", Bool(c.soundOn));
                        SetStatic("BallController", "ballStyle", c.style);
                        const size_t before = level.BallSource().GetOneShots().size();
                        Vector3f hit(static_cast<float>(c.speed * std::cos(c.degrees * kDegrees)), 0.0f,
                                     static_cast<float>(c.speed * std::sin(c.degrees * kDegrees)));
                        Vector3f normal(1.0f, 0.0f, 0.0f);
                        Call(ball, "HitWall", {&hit, &normal});
                        const std::string what = "speed " + std::to_string(c.speed) + " at " +
                                                 std::to_string(c.degrees) + " degrees, style " +
                                                 std::to_string(c.style);
                        if (*c.clip == 0)
                        {
                            EXPECT_EQ(level.BallSource().GetOneShots().size(), before) << what;
                            continue;
                        }
                        EXPECT_EQ(level.BallSource().GetOneShots().size(), before + 1) << what;
                        if (level.BallSource().GetOneShots().size() != before + 1)
                            continue;
                        EXPECT_EQ(ClipName(LastOneShot(level.BallSource())), c.clip) << what;
                        EXPECT_NEAR(level.BallSource().GetVolume(), c.speed / 20.0f, 1e-5f) << what;
                    }
                    SetStatic("MainMenu", "soundOn", Bool(true));
                    return false;
                });
        });
}

// The totals are saved and the achievements reported as count / threshold
// x 100, not clamped (the service keeps at most 100); whole seconds of play
// are added.
TEST(BallControllerLevel, StatisticsAreSavedAndReported)
{
    InOwnProcess(
        []
        {
            LevelRun run("1");
            run.Play(
                [&](LevelRun& level, int)
                {
                    MonoObject* ball = level.Ball();
                    SetStatic("MainMenu", "fallCount", 250);
                    SetStatic("MainMenu", "pickupCount", 1500);
                    Call(ball, "SaveStatisticsAndReportAchievements");
                    EXPECT_EQ(PlayerPrefs::GetInt("falls", -1), 250);
                    EXPECT_EQ(PlayerPrefs::GetInt("pickups", -1), 1500);

                    SetStatic("MainMenu", "playSeconds", 7000);
                    float seconds = 59.9f;
                    Call(ball, "AddPlayTime", {&seconds});
                    EXPECT_EQ(GetStatic<int>("MainMenu", "playSeconds"), 7059);
                    seconds = 0.9f;
                    Call(ball, "AddPlayTime", {&seconds});
                    EXPECT_EQ(GetStatic<int>("MainMenu", "playSeconds"), 7059);
                    seconds = 141.0f;
                    Call(ball, "AddPlayTime", {&seconds});
                    EXPECT_EQ(PlayerPrefs::GetInt("playSeconds", -1), 7200);
                    return false;
                });
            const std::map<std::string, double> kept = {
                {"quelt.falls.1000", 25.0},   {"quelt.falls.3000", 8.333333}, {"quelt.falls.5000", 5.0},
                {"quelt.pickups.500", 100.0}, {"quelt.pickups.1000", 100.0},  {"quelt.pickups.2000", 75.0},
                {"quelt.pickups.5000", 30.0}, {"quelt.play.1h", 100.0},       {"quelt.play.5h", 40.0},
                {"quelt.play.10h", 20.0},     {"quelt.play.24h", 8.333333},
            };
            for (const auto& [achievement, percent] : kept)
                EXPECT_NEAR(KeptPercent(run.UserFolder(), achievement), percent, 1e-4) << achievement;
        });
}

// A run tilted to the goal: the level ends once, and what the goal saved is
// on disk at the end of that frame, so a player killed right then starts
// again with the best time, the rating and the unlock.
TEST(BallControllerLevel, AGoalReachedByTiltSurvivesThePlayerBeingKilled)
{
    const OwnProcessFolder user("ball-goal");
    const std::string& userFolder = user.Path();
    ThreadsafeDeathTests style;
    EXPECT_EXIT(
        {
            // Tilt to +x, along the top row to the goal.
            LevelRun run("2", "1 accel 0 0.5 -1\n", userFolder);
            run.Play(
                [&](LevelRun& level, int frame)
                {
                    if (frame == 1)
                        SetStatic("BallController", "currentLevel", 0);
                    if (!GetField<MonoBoolean>(level.Ball(), "finished"))
                        return frame < 1200;
                    std::raise(SIGKILL);
                    return false;
                });
            std::exit(1);
        },
        ::testing::KilledBySignal(SIGKILL), "");

    const std::string best = SavedText(userFolder, "bestTimes");
    ASSERT_FALSE(best.empty()) << "no best time saved";
    const float time = std::stof(best.substr(0, best.find(';')));
    EXPECT_GT(time, 0.0f);
    EXPECT_LT(time, 8.0f) << "well under par at full tilt";
    EXPECT_EQ(SavedText(userFolder, "ratings").substr(0, 2), "3;");
    EXPECT_EQ(SavedText(userFolder, "highestUnlocked"), "1");
    EXPECT_FALSE(SavedText(userFolder, "playSeconds").empty());
    EXPECT_FALSE(SavedText(userFolder, "falls").empty());

    // The next start of the menu loads them.
    InOwnProcess(
        [&]
        {
            LevelRun run("1", "", userFolder);
            run.Play(
                [&](LevelRun&, int)
                {
                    EXPECT_FLOAT_EQ(Element<float>(GetStatic<MonoArray*>("MainMenu", "bestTimes"), 0), time);
                    EXPECT_EQ(Element<int>(GetStatic<MonoArray*>("MainMenu", "ratings"), 0), 3);
                    EXPECT_EQ(GetStatic<int>("MainMenu", "highestUnlocked"), 1);
                    return false;
                });
        });
}

// The level's start applies the ball style: the ball mesh with either ball
// texture (0, 1), the other ball in its place (2), or the stone material
// (3); the rolling look turns the ball mesh unless the style hides it.
TEST(BallControllerLevel, TheFourBallStylesAndTheRollingLook)
{
    InOwnProcess(
        []
        {
            LevelRun run("1");
            run.Play(
                [&](LevelRun& level, int)
                {
                    MonoObject* ball = level.Ball();
                    const char* kParts[] = {"BallVisual", "BallVisualAlt", "BallAccessory", "BallAccessory3"};
                    GameObject* parts[4];
                    for (int i = 0; i < 4; ++i)
                        parts[i] = FindGameObject(kParts[i]);
                    struct Case
                    {
                        int style;
                        bool active[4];
                        const char* texture;  // the static the ball mesh's material shows; "" for none asked
                        const char* material; // "" for the level's own
                        bool rolls;
                    };
                    const Case cases[] = {
                        {0, {true, false, true, false}, "ballTexture0", "", true},
                        {1, {true, false, true, false}, "ballTexture1", "", true},
                        {2, {false, true, false, false}, "", "", false},
                        {3, {true, false, true, true}, "", "style3", true},
                    };
                    for (const Case& c : cases)
                    {
                        for (GameObject* part : parts)
                            part->Activate();
                        SetStatic("BallController", "ballStyle", c.style);
                        Call(ball, "Start");
                        const std::string what = "style " + std::to_string(c.style);
                        for (int i = 0; i < 4; ++i)
                            EXPECT_EQ(parts[i]->IsActive(), c.active[i]) << what << " " << kParts[i];
                        auto* renderer = parts[0]->QueryComponent<Renderer>();
                        Material* material = renderer->GetMaterial(0);
                        EXPECT_NE(material, nullptr) << what;
                        if (material != nullptr && *c.texture != 0)
                        {
                            // The texture the material's main texture property draws with.
                            const ShaderLab::TexEnv* env =
                                material->GetProperties().GetTexEnv(FastPropertyName("_MainTex").index);
                            auto* texture = static_cast<Texture*>(MonoObjectToObjectOrNull(
                                GetStatic<MonoObject*>("BallController", c.texture)));
                            EXPECT_TRUE(env != nullptr && texture != nullptr &&
                                        env->GetAssignedTextureName() == texture->GetTextureName())
                                << what;
                        }
                        if (material != nullptr && *c.material != 0)
                        {
                            EXPECT_NE(std::string(material->GetName()).find(c.material), std::string::npos)
                                << what << ": " << material->GetName();
                        }

                        Transform& mesh = *parts[0]->QueryComponent<Transform>();
                        const Quaternionf before = mesh.GetRotation();
                        level.PlaceBall(level.StartPosition());
                        level.Body().SetVelocity(Vector3f(1.0f, 0.0f, 0.0f));
                        Call(ball, "TiltStep");
                        const Quaternionf after = mesh.GetRotation();
                        // About the world z axis by -1.6 degrees per unit of x velocity.
                        const float turned = std::fabs(after.z - before.z) + std::fabs(after.x - before.x);
                        EXPECT_EQ(turned > 1e-4f, c.rolls) << what;
                    }
                    level.PlaceBall(level.StartPosition());
                    SetStatic("BallController", "ballStyle", 2);
                    return false;
                });
        });
}

// After the goal time goes on (the level-complete screen does not stop it):
// the ball rolls on, and touching the goal again changes nothing.
TEST(BallControllerLevel, TheGoalCountsOnce)
{
    InOwnProcess(
        []
        {
            LevelRun run("2", "1 accel 0 0.5 -1\n");
            int finishedAt = 0;
            float time = 0.0f;
            run.Play(
                [&](LevelRun& level, int frame)
                {
                    MonoObject* ball = level.Ball();
                    if (frame == 1)
                        SetStatic("BallController", "currentLevel", 0);
                    if (finishedAt == 0)
                    {
                        if (!GetField<MonoBoolean>(ball, "finished"))
                            return frame < 1200;
                        finishedAt = frame;
                        time = GetField<float>(ball, "levelTime");
                        // Back to the start, to roll into the goal a second time.
                        level.PlaceBall(level.StartPosition());
                        return true;
                    }
                    if (frame < finishedAt + 90)
                        return true;
                    EXPECT_EQ(GetTimeManager().GetTimeScale(), 1.0f);
                    EXPECT_GT(Position(&level.BallObject()).x, level.StartPosition().x + 3.0f) << "rolled on";
                    EXPECT_EQ(GetField<float>(ball, "levelTime"), time);
                    EXPECT_EQ(GetStatic<int>("MainMenu", "highestUnlocked"), 1);
                    EXPECT_FLOAT_EQ(Element<float>(GetStatic<MonoArray*>("MainMenu", "bestTimes"), 0), time);
                    return false;
                });
            EXPECT_GT(finishedAt, 0);
        });
}

// At full tilt the ball does not fly over a one-cell hole: the ground ray
// finds the pit's floor far below, the strong gravity pulls the ball into
// the trigger, and the fall is counted once before it reaches the far side.
TEST(BallControllerLevel, AFullTiltRunAcrossAHoleFallsIntoIt)
{
    InOwnProcess(
        []
        {
            LevelRun run("3", "1 accel 0 0.5 -1\n");
            int fallsBefore = 0;
            int fellAt = 0;
            float holeX = 0.0f;
            float farthest = -1000.0f;
            run.Play(
                [&](LevelRun& level, int frame)
                {
                    MonoObject* ball = level.Ball();
                    if (frame == 1)
                    {
                        fallsBefore = GetStatic<int>("MainMenu", "fallCount");
                        float nearest = 1000.0f;
                        for (GameObject* hole : GameObjectsNamed("Hole"))
                            if (std::fabs(Position(hole).y - level.StartPosition().y) < nearest)
                            {
                                nearest = std::fabs(Position(hole).y - level.StartPosition().y);
                                holeX = Position(hole).x;
                            }
                    }
                    if (GetField<MonoBoolean>(ball, "finished"))
                    {
                        ADD_FAILURE() << "the ball rolled over the hole to the goal (frame " << frame << ")";
                        return false;
                    }
                    if (fellAt == 0)
                    {
                        farthest = std::max(farthest, level.Body().GetPosition().x);
                        if (GetStatic<int>("MainMenu", "fallCount") == fallsBefore)
                            return frame < 600;
                        fellAt = frame;
                        // Held level while the ball waits at the start.
                        level.Tilt("accel 0 0 -1");
                        return true;
                    }
                    if (frame < fellAt + 30)
                        return true;
                    EXPECT_EQ(GetStatic<int>("MainMenu", "fallCount"), fallsBefore + 1);
                    return false;
                });
            EXPECT_GT(fellAt, 0) << "the ball never fell";
            EXPECT_LT(farthest, holeX + 0.5f) << "the ball crossed the hole";
        });
}

// A decoration of a baked level plays its sheet: the texture sheet animator
// on it scales its material's texture to one of the 10 x 2 cells and steps
// the offset from cell to cell as the level runs.
TEST(LevelDecoration, ADecorationPlaysItsSheet)
{
    InOwnProcess(
        []
        {
            LevelRun run("3");
            std::set<std::pair<float, float>> offsets;
            run.Play(
                [&](LevelRun&, int frame)
                {
                    GameObject* decoration = FindGameObject("Decoration");
                    EXPECT_NE(decoration, nullptr);
                    if (decoration == nullptr)
                        return false;
                    MonoBehaviour* animator = FindScript(decoration, "TextureSheetAnimator");
                    EXPECT_NE(animator, nullptr) << "no texture sheet animator on the decoration";
                    if (animator == nullptr)
                        return false;
                    Renderer* renderer = decoration->QueryComponent<Renderer>();
                    Material* material = renderer != nullptr ? renderer->GetMaterial(0) : nullptr;
                    EXPECT_NE(material, nullptr);
                    if (material == nullptr)
                        return false;
                    const auto& envs = material->GetSavedProperties().m_TexEnvs;
                    const auto sheet = envs.find(FastPropertyName("_MainTex"));
                    EXPECT_NE(sheet, envs.end());
                    if (sheet == envs.end())
                        return false;
                    const Texture* texture = dynamic_object_cast<Texture>(
                        Object::FindByInstanceID(sheet->second.m_Texture.GetInstanceID()));
                    EXPECT_NE(texture, nullptr) << "the sheet's texture is baked with the level";
                    EXPECT_NEAR(sheet->second.m_Scale.x, 0.1f, 1e-6f);
                    EXPECT_NEAR(sheet->second.m_Scale.y, 0.5f, 1e-6f);
                    offsets.insert({sheet->second.m_Offset.x, sheet->second.m_Offset.y});
                    return frame < 60;
                });
            // A second at 15 frames a second shows many cells.
            EXPECT_GE(offsets.size(), 10u);
        });
}
