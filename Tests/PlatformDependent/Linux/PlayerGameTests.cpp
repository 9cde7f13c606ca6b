// The baked game played in this process with the desktop's input: a held
// tilt towards an edge of the screen rolls the ball towards that edge,
// whichever way the interface is turned, from an input script headless and
// from the keys, the mouse and a game controller in a window; the back key
// pauses a level, resumes it from the pause menu and goes back from a menu
// screen.

#include "Game/GameLiterals.h"
#include "PlatformDependent/Linux/HeadlessBackend.h"
#include "PlatformDependent/Linux/LinuxApplication.h"
#include "PlatformDependent/Linux/SDLWindowBackend.h"
#include "PlatformDependent/iPhonePlayer/PluginEntryPoints.h"
#include "PlatformDependent/iPhonePlayer/iPhoneInput.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/Misc/Player.h"
#include "Runtime/Misc/PreloadLevelOperation.h"
#include "Runtime/Misc/ScreenManager.h"
#include "Runtime/Mono/MonoIncludes.h"
#include "Runtime/Serialize/FileRecord.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Tests/TestSupport/ConsoleCapture.h"
#include "Tests/TestSupport/InOwnProcess.h"
#include "Tests/TestSupport/TemporaryFolder.h"
#include "Tests/TestSupport/TestPaths.h"
#include "Tools/TiltBot/SceneQueries.h"
#include "VirtualDisplay.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace
{
enum class Edge
{
    kRight,
    kLeft,
    kTop,
    kBottom,
};

const char* EdgeName(Edge edge)
{
    static const char* const kNames[] = {"right", "left", "top", "bottom"};
    return kNames[static_cast<int>(edge)];
}

GameObject* ActiveBall()
{
    for (GameObject* go : GameObjectsNamed(GameLiteral::Ball))
        if (go->IsActive())
            return go;
    return nullptr;
}

// In a level whose start has open floor below it and to the right (scene
// 9): from rest, tilt towards the bottom, then the top, then the right, then
// the left, each for a while; the ball must go that way on the screen each
// time. An input source tilts towards an edge, or back to flat.
class TiltDrill
{
public:
    using TiltInput = std::function<void(std::uint64_t frame, const Edge* edge)>;

    // pushFrames: how long each push lasts; the keys', whose tilt rises
    // over a while, need longer to bring the ball to the wall it heads for.
    TiltDrill(int orientation, TiltInput input, int pushFrames = kPushFrames)
        : m_Orientation(orientation), m_PushFrames(pushFrames), m_Input(std::move(input))
    {
    }

    static constexpr const char* kScene = "9";
    static constexpr int kSettleFrames = 10;
    static constexpr int kPushFrames = 40;
    static constexpr int kKeyPushFrames = 90;
    static constexpr Edge kEdges[] = {Edge::kBottom, Edge::kTop, Edge::kRight, Edge::kLeft};
    // Pixels the ball must move on the screen (a cell is about 30).
    static constexpr float kMinimumMove = 4.0f;

    // After every frame; false when the drill has ended.
    bool AfterFrame(std::uint64_t frame)
    {
        ++m_PhaseFrames;
        if (m_PhaseFrames > 1200)
        {
            ADD_FAILURE() << "the drill did not end (phase " << m_Phase << ")";
            return false;
        }
        switch (m_Phase)
        {
        case 0: // the menu (or the last drill's level) is up: the level loads
            if (GetLoadedLevelName() == GameLiteral::StartupScene)
                return true;
            GetScreenManager().SetOrientation(m_Orientation);
            m_Load = LoadLevelAsyncFromBuild(kScene, -1, false, true);
            if (m_Load == nullptr)
            {
                ADD_FAILURE() << "scene " << kScene << " is not in the build";
                return false;
            }
            Next();
            return true;
        case 1:
            if (!m_Load->IsDone() || Ball() == nullptr)
                return true;
            m_Load->Release();
            m_Load = nullptr;
            Next();
            return true;
        case 2:
            if (m_PhaseFrames < kSettleFrames)
                return true;
            m_Positions.push_back(BallOnScreen());
            m_Input(frame, &kEdges[0]);
            Next();
            return true;
        default:
        {
            if (m_PhaseFrames < m_PushFrames)
                return true;
            m_Positions.push_back(BallOnScreen());
            const size_t done = m_Positions.size() - 1;
            if (done >= std::size(kEdges))
            {
                m_Input(frame, nullptr);
                return false;
            }
            m_Input(frame, &kEdges[done]);
            Next();
            return true;
        }
        }
    }

    // Each push moved the ball towards its edge: screen positions have their
    // origin at the bottom left.
    void Check() const
    {
        ASSERT_EQ(m_Positions.size(), std::size(kEdges) + 1) << "orientation " << m_Orientation;
        for (size_t i = 0; i < std::size(kEdges); ++i)
        {
            const Vector2f before = m_Positions[i];
            const Vector2f after = m_Positions[i + 1];
            SCOPED_TRACE(::testing::Message() << "orientation " << m_Orientation << ", towards the "
                                              << EdgeName(kEdges[i]) << " edge, from (" << before.x << ", "
                                              << before.y << ") to (" << after.x << ", " << after.y << ")");
            switch (kEdges[i])
            {
            case Edge::kRight:
                EXPECT_GT(after.x, before.x + kMinimumMove);
                break;
            case Edge::kLeft:
                EXPECT_LT(after.x, before.x - kMinimumMove);
                break;
            case Edge::kTop:
                EXPECT_GT(after.y, before.y + kMinimumMove);
                break;
            case Edge::kBottom:
                EXPECT_LT(after.y, before.y - kMinimumMove);
                break;
            }
        }
    }

private:
    void Next()
    {
        ++m_Phase;
        m_PhaseFrames = 0;
    }

    static GameObject* Ball() { return ActiveBall(); }

    static Vector2f BallOnScreen()
    {
        GameObject* ball = Ball();
        const std::vector<GameObject*> cameras = GameObjectsNamed(GameLiteral::MainCamera);
        Camera* camera = cameras.empty() ? nullptr : cameras.front()->QueryComponent<Camera>();
        if (ball == nullptr || camera == nullptr)
        {
            ADD_FAILURE() << "no ball or no camera";
            return Vector2f();
        }
        const Vector3f p = camera->WorldToScreenPoint(ball->QueryComponent<Transform>()->GetPosition());
        return Vector2f(p.x, p.y);
    }

    int m_Orientation;
    int m_PushFrames;
    TiltInput m_Input;
    int m_Phase = 0;
    int m_PhaseFrames = 0;
    PreloadLevelOperation* m_Load = nullptr;
    std::vector<Vector2f> m_Positions;
};

PlayerOptions GameOptions(const std::string& userFolder, bool headless)
{
    PlayerOptions options;
    options.dataFolder = TestBuildPath("Data");
    options.headless = headless;
    options.fixedStep = true;
    options.userDataFolder = userFolder;
    return options;
}

// Restores the screen's orientation after a test that turns it.
struct KeepScreenOrientation
{
    ~KeepScreenOrientation() { GetScreenManager().SetOrientation(orientation); }
    int orientation = GetScreenManager().GetOrientation();
};

// Runs drills one after the other in one application (the scripting runtime
// starts once a process); each loads the level again.
void RunDrills(LinuxApplication& application, std::vector<TiltDrill>& drills)
{
    size_t current = 0;
    application.SetFrameObserver(
        [&](std::uint64_t frame)
        {
            if (current < drills.size() && !drills[current].AfterFrame(frame))
                ++current;
            if (current >= drills.size())
                application.LifeCycle(LifeCycleEvent::kTerminate);
        });
    EXPECT_EQ(application.Run(), 0);
    for (const TiltDrill& drill : drills)
        drill.Check();
}

// The screen tilt of the window's arrow keys: half a g.
constexpr float kKeyTilt = 0.5f;
} // namespace

TEST(PlayerTilt, ScriptedTiltRollsTheBallTowardsTheTiltedEdgeInEveryOrientation)
{
    InOwnProcess(
        []
        {
            KeepScreenOrientation keep;
            RegisterMonoAOTModules(); // the game's plugins, as the player's entry registers them
            TemporaryFolder user;
            const PlayerOptions options = GameOptions(user.Path(), true);
            InputScript script;
            HeadlessBackend backend;
            LinuxApplication application(options, backend, script);
            // The script's lines are written as the drill goes, for the next frame.
            const TiltDrill::TiltInput tilt = [&](std::uint64_t frame, const Edge* edge)
            {
                float right = 0.0f, up = 0.0f;
                if (edge != nullptr)
                {
                    right = *edge == Edge::kRight ? kKeyTilt : *edge == Edge::kLeft ? -kKeyTilt : 0.0f;
                    up = *edge == Edge::kTop ? kKeyTilt : *edge == Edge::kBottom ? -kKeyTilt : 0.0f;
                }
                script.Parse(Format("%llu tilt %g %g\n", static_cast<unsigned long long>(frame), right, up),
                             "tilt");
            };
            std::vector<TiltDrill> drills;
            for (int orientation : {3, 4, 1, 2})
                drills.emplace_back(orientation, tilt);
            RunDrills(application, drills);
        });
}

TEST(PlayerTilt, WindowKeysMouseAndControllerRollTheBallTowardsTheTiltedEdge)
{
    InOwnProcess(
        []
        {
            VirtualDisplay display;
            ASSERT_TRUE(display.IsRunning()) << "Xvfb did not start (tools/setup.sh installs it)";
            KeepScreenOrientation keep;
            RegisterMonoAOTModules(); // the game's plugins, as the player's entry registers them
            TemporaryFolder user;
            const PlayerOptions options = GameOptions(user.Path(), false);
            InputScript script;
            ConsoleCapture console;
            SDLWindowBackend backend;
            ASSERT_TRUE(backend.IsReady()) << console.Text();
            LinuxApplication application(options, backend, script);

            const auto push = [&](SDL_Event event)
            {
                if (event.type == SDL_KEYDOWN || event.type == SDL_KEYUP)
                    event.key.windowID = SDL_GetWindowID(backend.GetWindow());
                else if (event.type == SDL_MOUSEMOTION)
                    event.motion.windowID = SDL_GetWindowID(backend.GetWindow());
                ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
            };
            const auto key = [&](SDL_Scancode code, bool down)
            {
                SDL_Event event{};
                event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
                event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
                event.key.keysym.scancode = code;
                event.key.keysym.sym = SDL_GetKeyFromScancode(code);
                push(event);
            };
            // Holds the key of the edge; releases the one held before.
            const auto keys = [&](const SDL_Scancode(&codes)[4])
            {
                return [&, codes, held = -1](std::uint64_t, const Edge* edge) mutable
                {
                    if (held >= 0)
                        key(codes[held], false);
                    held = edge != nullptr ? static_cast<int>(*edge) : -1;
                    if (held >= 0)
                        key(codes[held], true);
                };
            };
            const SDL_Scancode arrows[4] = {SDL_SCANCODE_RIGHT, SDL_SCANCODE_LEFT, SDL_SCANCODE_UP,
                                            SDL_SCANCODE_DOWN};
            const SDL_Scancode wasd[4] = {SDL_SCANCODE_D, SDL_SCANCODE_A, SDL_SCANCODE_W, SDL_SCANCODE_S};
            // T turns mouse tilt on: the pointer at an edge of the window tilts
            // towards it, in the middle it lies flat.
            bool mouseTilt = false;
            const TiltDrill::TiltInput mouse = [&](std::uint64_t, const Edge* edge)
            {
                if (!mouseTilt)
                {
                    key(SDL_SCANCODE_T, true);
                    key(SDL_SCANCODE_T, false);
                    mouseTilt = true;
                }
                int w = 0, h = 0;
                SDL_GetWindowSize(backend.GetWindow(), &w, &h);
                SDL_Event event{};
                event.type = SDL_MOUSEMOTION;
                event.motion.x = w / 2;
                event.motion.y = h / 2;
                if (edge != nullptr)
                {
                    if (*edge == Edge::kRight || *edge == Edge::kLeft)
                        event.motion.x = *edge == Edge::kRight ? w - 1 : 0;
                    else
                        event.motion.y = *edge == Edge::kTop ? 0 : h - 1;
                }
                push(event);
                if (edge == nullptr)
                {
                    key(SDL_SCANCODE_T, true);
                    key(SDL_SCANCODE_T, false);
                    mouseTilt = false;
                }
            };
            // The left stick at full throw (its y grows downwards).
            const TiltDrill::TiltInput stick = [&](std::uint64_t, const Edge* edge)
            {
                for (Uint8 axis : {Uint8(SDL_CONTROLLER_AXIS_LEFTX), Uint8(SDL_CONTROLLER_AXIS_LEFTY)})
                {
                    Sint16 value = 0;
                    if (edge != nullptr && axis == SDL_CONTROLLER_AXIS_LEFTX)
                        value = *edge == Edge::kRight ? 32767 : *edge == Edge::kLeft ? -32767 : 0;
                    if (edge != nullptr && axis == SDL_CONTROLLER_AXIS_LEFTY)
                        value = *edge == Edge::kBottom ? 32767 : *edge == Edge::kTop ? -32767 : 0;
                    SDL_Event event{};
                    event.type = SDL_CONTROLLERAXISMOTION;
                    event.caxis.axis = axis;
                    event.caxis.value = value;
                    push(event);
                }
            };
            std::vector<TiltDrill> drills;
            drills.emplace_back(3, keys(arrows), TiltDrill::kKeyPushFrames);
            drills.emplace_back(3, keys(wasd), TiltDrill::kKeyPushFrames);
            drills.emplace_back(3, mouse);
            drills.emplace_back(3, stick);
            drills.emplace_back(4, keys(arrows), TiltDrill::kKeyPushFrames);
            RunDrills(application, drills);
        });
}

// The direction keys through the input script, as the window's keys go: at
// the default sensitivity a tap of 0.1 s (6 frames) moves the ball less than
// a cell, where it used to roll it on across the floor, and a held key
// brings the tilt up to the full tilt and, released, back to flat.
TEST(PlayerTilt, AKeyTapNudgesTheBallAndAHeldKeyReachesTheFullTilt)
{
    InOwnProcess(
        []
        {
            RegisterMonoAOTModules();
            TemporaryFolder user;
            const PlayerOptions options = GameOptions(user.Path(), true);
            InputScript script;
            HeadlessBackend backend;
            LinuxApplication application(options, backend, script);
            const auto send = [&](std::uint64_t frame, const char* line)
            { script.Parse(Format("%llu %s\n", static_cast<unsigned long long>(frame), line), "keys"); };
            const auto ballPosition = []
            {
                GameObject* ball = ActiveBall();
                return ball != nullptr ? ball->QueryComponent<Transform>()->GetPosition() : Vector3f();
            };

            constexpr int kTapFrames = 6;
            constexpr int kRollFrames = 180;
            constexpr int kHoldFrames = 60;
            const Vector3f flat = ScreenTiltToAcceleration(0.0f, 0.0f);
            const Vector3f full = ScreenTiltToAcceleration(KeyTilt::kFullTilt, 0.0f);
            int phase = 0, frames = 0;
            PreloadLevelOperation* load = nullptr;
            Vector3f start, afterTap;
            std::vector<Vector3f> held; // the samples while the key is held, then after it is let go
            application.SetFrameObserver(
                [&](std::uint64_t frame)
                {
                    ++frames;
                    if (frames > 3000)
                    {
                        ADD_FAILURE() << "stuck in phase " << phase;
                        application.LifeCycle(LifeCycleEvent::kTerminate);
                        return;
                    }
                    switch (phase)
                    {
                    case 0:
                        if (GetLoadedLevelName() != GameLiteral::MenuScene)
                            return;
                        load = LoadLevelAsyncFromBuild(TiltDrill::kScene, -1, false, true);
                        ASSERT_NE(load, nullptr);
                        ++phase;
                        return;
                    case 1: // the ball at rest on open floor, which runs on to the right
                        if (!load->IsDone() || ActiveBall() == nullptr)
                            return;
                        load->Release();
                        frames = 0;
                        ++phase;
                        return;
                    case 2:
                        if (frames < TiltDrill::kSettleFrames)
                            return;
                        start = ballPosition();
                        send(frame, "press right");
                        frames = 0;
                        ++phase;
                        return;
                    case 3:
                        if (frames == kTapFrames)
                            send(frame, "release right");
                        if (frames < kRollFrames)
                            return;
                        afterTap = ballPosition();
                        send(frame, "press right");
                        frames = 0;
                        ++phase;
                        return;
                    default:
                        held.push_back(GetAcceleration());
                        if (frames == kHoldFrames)
                            send(frame, "release right");
                        if (frames == 2 * kHoldFrames)
                            application.LifeCycle(LifeCycleEvent::kTerminate);
                        return;
                    }
                });
            EXPECT_EQ(application.Run(), 0);
            const float moved = std::hypot(afterTap.x - start.x, afterTap.z - start.z);
            // A cell is 1 unit; the keys' tilt at once rolled it 0.6.
            EXPECT_GT(moved, 0.02f) << "the tap moves the ball";
            EXPECT_LT(moved, 0.3f) << "well within its cell";
            ASSERT_EQ(held.size(), static_cast<size_t>(2 * kHoldFrames));
            const auto near = [](const Vector3f& a, const Vector3f& b) {
                return std::fabs(a.x - b.x) < 1e-4f && std::fabs(a.y - b.y) < 1e-4f &&
                       std::fabs(a.z - b.z) < 1e-4f;
            };
            // Rising: each sample tilts more than the last until the full tilt.
            const int rise = static_cast<int>(std::ceil(KeyTilt::kRiseSeconds * 60.0)) + 2;
            EXPECT_LT(held[1].y, held[3].y);
            EXPECT_LT(held[3].y, full.y);
            for (int i = rise; i < kHoldFrames; ++i)
                EXPECT_TRUE(near(held[static_cast<size_t>(i)], full))
                    << "frame " << i << " of the hold: " << held[static_cast<size_t>(i)].y;
            const int fall = kHoldFrames + static_cast<int>(std::ceil(KeyTilt::kFallSeconds * 60.0)) + 2;
            EXPECT_GT(held[kHoldFrames + 1].y, flat.y) << "let back over a while";
            for (int i = fall; i < 2 * kHoldFrames; ++i)
                EXPECT_TRUE(near(held[static_cast<size_t>(i)], flat))
                    << "frame " << i << ": " << held[static_cast<size_t>(i)].y;
        });
}

namespace
{
// A field of the script behaviour of the class on the named object; false
// when there is none.
template <typename T> bool ScriptField(const char* object, const char* className, const char* field, T& value)
{
    for (GameObject* go : GameObjectsNamed(object))
        if (MonoBehaviour* behaviour = ScriptBehaviourOn(go, className))
            if (MonoObject* instance = behaviour->GetInstance())
                if (MonoClassField* f =
                        mono_class_get_field_from_name(mono_object_get_class(instance), field))
                {
                    mono_field_get_value(instance, f, &value);
                    return true;
                }
    return false;
}

template <typename T>
void SetScriptField(const char* object, const char* className, const char* field, T value)
{
    for (GameObject* go : GameObjectsNamed(object))
        if (MonoBehaviour* behaviour = ScriptBehaviourOn(go, className))
            if (MonoObject* instance = behaviour->GetInstance())
                if (MonoClassField* f =
                        mono_class_get_field_from_name(mono_object_get_class(instance), field))
                    mono_field_set_value(instance, f, &value);
}
} // namespace

TEST(PlayerKeys, EscapeGoesBackFromAMenuScreenAndPausesAndResumesALevel)
{
    InOwnProcess(
        []
        {
            VirtualDisplay display;
            ASSERT_TRUE(display.IsRunning()) << "Xvfb did not start (tools/setup.sh installs it)";
            RegisterMonoAOTModules();
            TemporaryFolder user;
            const PlayerOptions options = GameOptions(user.Path(), false);
            InputScript script;
            ConsoleCapture console;
            SDLWindowBackend backend;
            ASSERT_TRUE(backend.IsReady()) << console.Text();
            LinuxApplication application(options, backend, script);
            const auto press = [&](SDL_Keycode code)
            {
                for (Uint32 type : {Uint32(SDL_KEYDOWN), Uint32(SDL_KEYUP)})
                {
                    SDL_Event event{};
                    event.type = type;
                    event.key.windowID = SDL_GetWindowID(backend.GetWindow());
                    event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
                    event.key.keysym.sym = code;
                    event.key.keysym.scancode = SDL_GetScancodeFromKey(code);
                    ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
                }
            };

            // What each step leaves, read before the next one.
            int phase = 0, frames = 0;
            int menuScreen = -1;
            MonoBoolean paused = 0, pausedInOptions = 0, optionsShown = 1;
            MonoBoolean pausedAfterEscape = 1, pauseButtonShown = 1, pausedByP = 0, pausedAfterP = 1;
            float timeScale = -1.0f, timeScaleAfterEscape = -1.0f, timeScaleAfterP = -1.0f;
            PreloadLevelOperation* load = nullptr;
            application.SetFrameObserver(
                [&](std::uint64_t)
                {
                    ++frames;
                    if (frames > 2000)
                    {
                        ADD_FAILURE() << "stuck in phase " << phase;
                        application.LifeCycle(LifeCycleEvent::kTerminate);
                        return;
                    }
                    const char* camera = GameLiteral::MainCamera;
                    switch (phase)
                    {
                    case 0: // the menu: its options screen, then Escape
                        if (GetLoadedLevelName() != GameLiteral::MenuScene ||
                            !ScriptField(camera, "MainMenu", "screen", menuScreen))
                            return;
                        SetScriptField(camera, "MainMenu", "screen", 3);
                        press(SDLK_ESCAPE);
                        ++phase;
                        return;
                    case 1:
                        ScriptField(camera, "MainMenu", "screen", menuScreen);
                        load = LoadLevelAsyncFromBuild(TiltDrill::kScene, -1, false, true);
                        ASSERT_NE(load, nullptr);
                        ++phase;
                        return;
                    case 2: // the level plays: Escape pauses it
                        if (!load->IsDone() || GameObjectsNamed(GameLiteral::Ball).empty())
                            return;
                        load->Release();
                        press(SDLK_ESCAPE);
                        ++phase;
                        return;
                    case 3: // on the pause menu's options panel, P goes back from it
                        ScriptField(GameLiteral::Ball, "BallController", "paused", paused);
                        timeScale = GetTimeManager().GetTimeScale();
                        SetScriptField(GameLiteral::Ball, "BallController", "showOptions", MonoBoolean(1));
                        press(SDLK_p);
                        ++phase;
                        return;
                    case 4: // on the pause menu, Escape resumes as its resume button does
                        ScriptField(GameLiteral::Ball, "BallController", "paused", pausedInOptions);
                        ScriptField(GameLiteral::Ball, "BallController", "showOptions", optionsShown);
                        SetScriptField(GameLiteral::Ball, "BallController", "pauseButtonVisible",
                                       MonoBoolean(1));
                        press(SDLK_ESCAPE);
                        ++phase;
                        return;
                    case 5: // P pauses again
                        ScriptField(GameLiteral::Ball, "BallController", "paused", pausedAfterEscape);
                        ScriptField(GameLiteral::Ball, "BallController", "pauseButtonVisible",
                                    pauseButtonShown);
                        timeScaleAfterEscape = GetTimeManager().GetTimeScale();
                        press(SDLK_p);
                        ++phase;
                        return;
                    case 6: // and P resumes
                        ScriptField(GameLiteral::Ball, "BallController", "paused", pausedByP);
                        press(SDLK_p);
                        ++phase;
                        return;
                    default:
                        ScriptField(GameLiteral::Ball, "BallController", "paused", pausedAfterP);
                        timeScaleAfterP = GetTimeManager().GetTimeScale();
                        application.LifeCycle(LifeCycleEvent::kTerminate);
                        return;
                    }
                });
            EXPECT_EQ(application.Run(), 0);
            EXPECT_EQ(menuScreen, 0) << "the options screen's back button goes to the main screen";
            EXPECT_TRUE(paused);
            EXPECT_EQ(timeScale, 0.0f);
            EXPECT_TRUE(pausedInOptions);
            EXPECT_FALSE(optionsShown);
            EXPECT_FALSE(pausedAfterEscape) << "Escape on the pause menu resumes";
            EXPECT_FALSE(pauseButtonShown) << "as the resume button does, the pause button hidden";
            EXPECT_EQ(timeScaleAfterEscape, 1.0f);
            EXPECT_TRUE(pausedByP);
            EXPECT_FALSE(pausedAfterP) << "P on the pause menu resumes";
            EXPECT_EQ(timeScaleAfterP, 1.0f);
            EXPECT_EQ(console.Text().find("SendMessage"), std::string::npos) << console.Text();
        });
}

namespace
{
MonoObject* ScriptInstance(const char* object, const char* className)
{
    for (GameObject* go : GameObjectsNamed(object))
        if (MonoBehaviour* behaviour = ScriptBehaviourOn(go, className))
            return behaviour->GetInstance();
    return nullptr;
}

// Calls a method of the script instance with at most one argument (a value
// of the parameter's type).
void CallScript(MonoObject* instance, const char* method, const void* argument)
{
    ASSERT_NE(instance, nullptr) << method;
    MonoMethod* m =
        mono_class_get_method_from_name(mono_object_get_class(instance), method, argument != nullptr ? 1 : 0);
    ASSERT_NE(m, nullptr) << method;
    void* arguments[1] = {const_cast<void*>(argument)};
    MonoObject* exception = nullptr;
    mono_runtime_invoke(m, instance, argument != nullptr ? arguments : nullptr, &exception);
    EXPECT_EQ(exception, nullptr) << method;
}

struct LevelDataDamage
{
    const char* name;
    bool sharedAssets; // the level's shared assets, else its level file
    bool recordAgain;
    void (*damage)(const std::filesystem::path& file, const std::filesystem::path& intact);
};

void PrintTo(const LevelDataDamage& damage, std::ostream* out)
{
    *out << damage.name;
}

// The level being played: the ball script's static.
int CurrentLevel()
{
    int level = -1;
    MonoObject* ball = ScriptInstance(GameLiteral::Ball, "BallController");
    if (ball == nullptr)
        return level;
    MonoClass* klass = mono_object_get_class(ball);
    mono_field_static_get_value(mono_class_vtable(mono_domain_get(), klass),
                                mono_class_get_field_from_name(klass, "currentLevel"), &level);
    return level;
}

void CutTo17Bytes(const std::filesystem::path& file, const std::filesystem::path&)
{
    std::filesystem::resize_file(file, 17);
}

// The scene number at an index of the game's level order.
int SceneAt(MonoObject* menu, int index)
{
    MonoClass* ball =
        mono_class_from_name(mono_class_get_image(mono_object_get_class(menu)), "", "BallController");
    MonoClassField* field = ball != nullptr ? mono_class_get_field_from_name(ball, "levelOrder") : nullptr;
    if (field == nullptr)
        return -1;
    MonoArray* order = nullptr;
    mono_field_static_get_value(mono_class_vtable(mono_domain_get(), ball), field, &order);
    return order != nullptr && static_cast<uintptr_t>(index) < mono_array_length(order)
               ? mono_array_get(order, int, index)
               : -1;
}
} // namespace

// A level whose data cannot be read, chosen from the level select, from a
// paused level's next-level arrow and from the level-complete screen's (three
// levels damaged alike, so that each is first found unreadable by its own
// load): each load fails with the damaged file named once, and the screen
// it came from stays usable: the level select comes back and answers its back
// key, the level in play stays current and plays on. The data record finds a
// changed file; a copy recorded again leaves it to the reading.
class PlayerLevels : public ::testing::TestWithParam<LevelDataDamage>
{
};

TEST_P(PlayerLevels, ALevelThatCannotBeReadIsRefusedAndTheScreenStaysUsable)
{
    InOwnProcess(
        [damage = GetParam()]
        {
            RegisterMonoAOTModules();
            TemporaryFolder folder;
            const std::filesystem::path data = folder / "Data";
            std::filesystem::copy(TestBuildPath("Data"), data, std::filesystem::copy_options::recursive);
            PlayerOptions options = GameOptions(folder / "User", true);
            options.dataFolder = data;
            InputScript script;
            HeadlessBackend backend;
            LinuxApplication application(options, backend, script);
            ConsoleCapture console;
            const char* camera = GameLiteral::MainCamera;
            const char* ball = GameLiteral::Ball;
            // Order indices: chosen in the level select, played then left by
            // the pause menu's arrow, played to the goal then left by the arrow.
            const int chosen = 1, paused = 2, finished = 4;
            std::vector<std::string> damaged;
            std::vector<std::string> scenes;
            int phase = 0, frames = 0, waited = 0;
            int screenAfterLoad = -1, screenAfterBack = -1;
            struct LevelAfterArrow
            {
                MonoBoolean loading = 1;
                int currentLevel = -1;
                std::string loaded;
            } afterPause, afterGoal;
            MonoBoolean pausedAfterBack = 1, finishedAfterArrow = 0;
            float timeScaleAfterBack = 0.0f;
            auto sceneOf = [&](int index)
            { return std::to_string(SceneAt(ScriptInstance(camera, "MainMenu"), index)); };
            // The last load has ended and the GUI has seen it.
            auto loadEnded = [&]
            {
                if (IsLoadingLevel())
                    waited = 0;
                return !IsLoadingLevel() && ++waited >= 3;
            };
            auto levelPlays = [&](int index)
            {
                return loadEnded() && GetLoadedLevelName() == scenes[static_cast<size_t>(index)] &&
                       ScriptInstance(ball, "BallController");
            };
            auto afterArrow = [&](LevelAfterArrow& after)
            {
                ScriptField(ball, "BallController", "loading", after.loading);
                after.currentLevel = CurrentLevel();
                after.loaded = GetLoadedLevelName();
            };
            application.SetFrameObserver(
                [&](std::uint64_t)
                {
                    if (++frames > 3000)
                    {
                        ADD_FAILURE() << "stuck in phase " << phase;
                        application.LifeCycle(LifeCycleEvent::kTerminate);
                        return;
                    }
                    switch (phase)
                    {
                    case 0: // the menu: the three levels' data is damaged, the first chosen
                    {
                        MonoObject* menu = ScriptInstance(camera, "MainMenu");
                        if (GetLoadedLevelName() != GameLiteral::MenuScene || menu == nullptr)
                            return;
                        const BuildSettings* build = GetBuildSettingsPtr();
                        ASSERT_NE(build, nullptr);
                        auto fileOf = [&](int index)
                        {
                            const int level = build->GetLevelIndexByName(sceneOf(index));
                            return damage.sharedAssets ? "sharedassets" + std::to_string(level) + ".assets"
                                                       : build->GetLevelPathName(level);
                        };
                        for (int index = 0; index < 6; ++index)
                            scenes.push_back(sceneOf(index));
                        for (int index : {chosen + 0, paused + 1, finished + 1})
                        {
                            damaged.push_back(fileOf(index));
                            ASSERT_TRUE(std::filesystem::is_regular_file(data / damaged.back()));
                            damage.damage(data / damaged.back(), data / fileOf(0));
                        }
                        if (damage.recordAgain)
                        {
                            std::string error;
                            ASSERT_TRUE(RecordFolderFiles(data, error)) << error;
                            ASSERT_EQ(GetDataFolderRecord().Load(data, error),
                                      DataFolderRecord::Coverage::kEveryFile)
                                << error;
                        }
                        SetScriptField(camera, "MainMenu", "screen", 2);
                        CallScript(menu, "ChooseLevel", &chosen);
                        ++phase;
                        return;
                    }
                    case 1: // the level select again; its back key answers; a level that loads
                        if (!loadEnded())
                            return;
                        ScriptField(camera, "MainMenu", "screen", screenAfterLoad);
                        CallScript(ScriptInstance(camera, "MainMenu"), "OnBackKey", nullptr);
                        ScriptField(camera, "MainMenu", "screen", screenAfterBack);
                        CallScript(ScriptInstance(camera, "MainMenu"), "ChooseLevel", &paused);
                        ++phase;
                        return;
                    case 2: // paused in it, the next-level arrow
                        if (!levelPlays(paused))
                            return;
                        CallScript(ScriptInstance(ball, "BallController"), "ShowPauseMenu", nullptr);
                        CallScript(ScriptInstance(ball, "BallController"), "LoadNextLevel", nullptr);
                        ++phase;
                        return;
                    case 3: // the paused level stays; its back key resumes it; then a level to finish
                        if (!loadEnded())
                            return;
                        afterArrow(afterPause);
                        CallScript(ScriptInstance(ball, "BallController"), "OnBackKey", nullptr);
                        ScriptField(ball, "BallController", "paused", pausedAfterBack);
                        timeScaleAfterBack = GetTimeManager().GetTimeScale();
                        CallScript(ScriptInstance(ball, "BallController"), "LoadLevelAt", &finished);
                        ++phase;
                        return;
                    case 4: // at its goal, the next-level arrow
                    {
                        if (!levelPlays(finished))
                            return;
                        const float seconds = 3.0f;
                        CallScript(ScriptInstance(ball, "BallController"), "FinishLevel", &seconds);
                        CallScript(ScriptInstance(ball, "BallController"), "LoadNextLevel", nullptr);
                        ++phase;
                        return;
                    }
                    default: // the finished level stays
                        if (!loadEnded())
                            return;
                        afterArrow(afterGoal);
                        ScriptField(ball, "BallController", "finished", finishedAfterArrow);
                        application.LifeCycle(LifeCycleEvent::kTerminate);
                        return;
                    }
                });
            EXPECT_EQ(application.Run(), 0);
            ASSERT_EQ(phase, 5);
            EXPECT_EQ(screenAfterLoad, 2) << "the level select comes back";
            EXPECT_EQ(screenAfterBack, 0) << "and answers its back key";
            EXPECT_FALSE(afterPause.loading) << "the paused screen does not wait for the load";
            EXPECT_EQ(afterPause.currentLevel, paused);
            EXPECT_EQ(afterPause.loaded, scenes[paused]);
            EXPECT_FALSE(pausedAfterBack) << "the level plays on";
            EXPECT_EQ(timeScaleAfterBack, 1.0f);
            EXPECT_FALSE(afterGoal.loading) << "the level-complete screen does not wait for the load";
            EXPECT_EQ(afterGoal.currentLevel, finished);
            EXPECT_EQ(afterGoal.loaded, scenes[finished]);
            EXPECT_TRUE(finishedAfterArrow);
            // Each damaged file is named on one line.
            const std::string text = console.Text();
            for (const std::string& file : damaged)
            {
                size_t lines = 0;
                std::istringstream in(text);
                for (std::string line; std::getline(in, line);)
                    lines += line.find("/" + file + "'") != std::string::npos ||
                             line.find("'" + file + "'") != std::string::npos;
                EXPECT_EQ(lines, 1u) << file << "\n" << text;
            }
        });
}

INSTANTIATE_TEST_SUITE_P(
    Damages, PlayerLevels,
    ::testing::Values(
        LevelDataDamage{"its file missing", false, false,
                        [](const std::filesystem::path& file, const std::filesystem::path&)
                        { std::filesystem::remove(file); }},
        LevelDataDamage{"its file cut to 17 bytes and recorded so", false, true, CutTo17Bytes},
        LevelDataDamage{"a byte of its file flipped", false, false,
                        [](const std::filesystem::path& file, const std::filesystem::path&)
                        {
                            std::fstream stream(file, std::ios::in | std::ios::out | std::ios::binary);
                            const std::streamoff middle =
                                static_cast<std::streamoff>(std::filesystem::file_size(file) / 2);
                            stream.seekg(middle);
                            const char byte = static_cast<char>(stream.get() ^ 0x20);
                            stream.seekp(middle);
                            stream.put(byte);
                        }},
        LevelDataDamage{"another level's file in its place", false, false,
                        [](const std::filesystem::path& file, const std::filesystem::path& intact) {
                            std::filesystem::copy_file(intact, file,
                                                       std::filesystem::copy_options::overwrite_existing);
                        }},
        LevelDataDamage{"its shared assets cut to 17 bytes and recorded so", true, true, CutTo17Bytes}));
