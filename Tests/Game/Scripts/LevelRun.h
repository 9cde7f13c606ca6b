#pragma once
// The player run in this process, headless and one fixed frame at a time, on
// the fixture levels of Tests/Game/Scripts/Levels (baked into LevelData with
// the game's resources and assemblies). The startup scene signs in and loads
// the menu; then the run loads the level scene asked for and, once the
// ball's script has started, hands every frame to the test. Accelerometer
// samples come from an input script whose frame counts start at the level's
// first frame; they reach the engine through the application's sink, as the
// device's do. The sound goes into a WAV file, so one-shots really play.
// A run of the menu scene stays in the menu and hands the test every frame
// from the one after the menu's script started (with ReloadMenuAfter, the
// second menu's).
//
// The scripting runtime starts once per process: a test that runs the
// player runs in a process of its own (InOwnProcess).

#include "Game/GameLiterals.h"
#include "PlatformDependent/Linux/HeadlessBackend.h"
#include "PlatformDependent/Linux/InputScript.h"
#include "PlatformDependent/Linux/LinuxApplication.h"
#include "PlatformDependent/iPhonePlayer/PluginEntryPoints.h"
#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioSource.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/Misc/Player.h"
#include "Runtime/Misc/PreloadLevelOperation.h"
#include "Runtime/Misc/ResourceManager.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoIncludes.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoMethodCall.h"
#include "Runtime/Mono/MonoObjectBinding.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Mono/MonoUtility.h"
#include "Tests/Game/Scripts/ManagedValues.h"
#include "Tests/TestSupport/InOwnProcess.h"
#include "Tests/TestSupport/LogEntryCapture.h"
#include "Tests/TestSupport/PngImage.h"
#include "Tests/TestSupport/TemporaryFolder.h"
#include "Tests/TestSupport/TestPaths.h"
#include "Tools/TiltBot/SceneQueries.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace GameLevelTest
{
inline MonoClass* GameClass(const char* name)
{
    MonoClass* klass = GetMonoManager().GetMonoClassInAssembly(name, "", "Assembly-CSharp.dll");
    EXPECT_NE(klass, nullptr) << name;
    return klass;
}

template <typename T> T GetStatic(const char* className, const char* fieldName)
{
    return ManagedValues::GetStatic<T>(GameClass(className), fieldName);
}

template <typename T> void SetStatic(const char* className, const char* fieldName, T value)
{
    ManagedValues::SetStatic<T>(GameClass(className), fieldName, value);
}

using ManagedValues::GetField;
using ManagedValues::SetField;

template <typename T> T& Element(MonoArray* array, uintptr_t index)
{
    return *reinterpret_cast<T*>(mono_array_addr_with_size(array, sizeof(T), index));
}

template <typename T> MonoArray* NewArray(MonoClass* elementClass, const std::vector<T>& values)
{
    MonoArray* array = mono_array_new(mono_domain_get(), elementClass, values.size());
    for (size_t i = 0; i < values.size(); ++i)
        Element<T>(array, i) = values[i];
    return array;
}

// The instance method's result; arguments as the runtime takes them.
inline MonoObject* Call(MonoObject* instance, const char* method, std::vector<void*> arguments = {})
{
    MonoMethod* found = mono_class_get_method_from_name(mono_object_get_class(instance), method,
                                                        static_cast<int>(arguments.size()));
    EXPECT_NE(found, nullptr) << method;
    if (found == nullptr)
        return nullptr;
    return InvokeMonoMethodLogged(found, instance, arguments.data(), 0);
}

inline GameObject* FindGameObject(const std::string& name)
{
    const std::vector<GameObject*> found = GameObjectsNamed(name);
    return found.empty() ? nullptr : found.front();
}

// The behaviour of the game's script class on the game object, or null.
inline MonoBehaviour* FindScript(GameObject* go, const std::string& className)
{
    return ScriptBehaviourOn(go, className);
}

inline Vector3f Position(GameObject* go)
{
    return go->QueryComponent<Transform>()->GetPosition();
}

// Runs the player in this process, headless, with the options; after each
// frame step is called until it answers false, which ends the run as a
// terminate request does. False when the run ended before that.
inline bool RunHeadlessPlayer(const PlayerOptions& options,
                              const std::function<bool(LinuxApplication&)>& step)
{
    bool done = false;
    EXPECT_EQ(::RunHeadlessPlayer(options, step, &done), 0);
    return done;
}

class LevelRun
{
public:
    // scene: the fixture level's scene name; input: an input script whose
    // frame counts start at the level's first frame.
    LevelRun(std::string scene, const std::string& input = "", std::string userFolder = "")
        : m_Scene(std::move(scene)),
          m_UserFolder(userFolder.empty() ? m_Folder.Path() : std::move(userFolder))
    {
        m_Input.Parse(input, "level input");
        // In a folder named Data, as the player finds the built-in resources
        // beside the levels only there.
        m_Options.dataFolder = TestBuildPath("Tests/Game/Scripts/LevelData/Data");
        m_Options.headless = true;
        m_Options.fixedStep = true;
        m_Options.frames = 6000; // a bound against a hang; tests stop earlier
        m_Options.userDataFolder = m_UserFolder;
        m_Options.audioWav = m_Folder / "sound.wav";
    }

    // Runs the player until the test's frame function answers false; frame
    // counts the frames of the level, 1 for its first.
    void Play(const std::function<bool(LevelRun&, int frame)>& onFrame)
    {
        const bool done = RunHeadlessPlayer(m_Options,
                                            [&](LinuxApplication& application)
                                            {
                                                m_Application = &application;
                                                return Step(onFrame);
                                            });
        EXPECT_TRUE(m_Ball != nullptr || m_Menu != nullptr) << "the scene " << m_Scene << " never started";
        EXPECT_TRUE(done) << "the test's frames did not end before the bound";
        m_Application = nullptr;
    }

    // What a test does after a frame of the scene (counted from its first).
    struct Cue
    {
        int frame;
        std::function<void(LevelRun&)> action;
    };
    // Plays the cues in frame order and ends the run after the last;
    // everyFrame, when given, first looks at each frame.
    void PlayCues(std::vector<Cue> cues, const std::function<void(LevelRun&)>& everyFrame = nullptr)
    {
        std::stable_sort(cues.begin(), cues.end(),
                         [](const Cue& a, const Cue& b) { return a.frame < b.frame; });
        size_t next = 0;
        Play(
            [&](LevelRun& run, int frame)
            {
                if (everyFrame)
                    everyFrame(run);
                while (next < cues.size() && cues[next].frame <= frame)
                    cues[next++].action(run);
                return next < cues.size();
            });
    }
    // A tap at a point of the 480 x 320 layout: down after the frame, up
    // after the next one; a button answers in the frame after that.
    static void AddTap(std::vector<Cue>& cues, int frame, float x, float y)
    {
        const std::string at = " 0 " + std::to_string(x) + " " + std::to_string(y);
        cues.push_back({frame, [at](LevelRun& run) { run.Send("touch began" + at); }});
        cues.push_back({frame + 1, [at](LevelRun& run) { run.Send("touch ended" + at); }});
    }
    // A drag: down after the frame, moved to the end after the next, up
    // there after the one after.
    static void AddDrag(std::vector<Cue>& cues, int frame, float x, float y, float toX, float toY)
    {
        const std::string from = " 0 " + std::to_string(x) + " " + std::to_string(y);
        const std::string to = " 0 " + std::to_string(toX) + " " + std::to_string(toY);
        cues.push_back({frame, [from](LevelRun& run) { run.Send("touch began" + from); }});
        cues.push_back({frame + 1, [to](LevelRun& run) { run.Send("touch moved" + to); }});
        cues.push_back({frame + 2, [to](LevelRun& run) { run.Send("touch ended" + to); }});
    }

    // The ball and its script, valid from the level's first frame.
    GameObject& BallObject() { return *m_Ball; }
    Rigidbody& Body() { return *m_Ball->QueryComponent<Rigidbody>(); }
    AudioSource& BallSource() { return *m_Ball->QueryComponent<AudioSource>(); }
    MonoObject* Ball() { return m_Script->GetInstance(); }
    // The menu's script and its object, valid from the menu's first frame.
    MonoObject* Menu() { return m_Menu->GetInstance(); }
    AudioSource& MenuSource() { return *m_Menu->GetGameObject().QueryComponent<AudioSource>(); }
    const Vector3f& StartPosition() const { return m_Start; }
    // The number of fixed steps since the level started.
    int FixedSteps() const
    {
        return static_cast<int>((GetTimeManager().GetFixedTime() - m_FixedStart) /
                                    static_cast<double>(GetTimeManager().GetFixedDeltaTime()) +
                                0.5);
    }
    // Puts the ball at rest at the position, as if it had been there at the
    // last step (the wall guard would otherwise take the jump for a pass
    // through the walls on the way).
    void PlaceBall(const Vector3f& position)
    {
        Body().SetPosition(position);
        Body().SetVelocity(Vector3f(0.0f, 0.0f, 0.0f));
        Body().SetAngularVelocity(Vector3f(0.0f, 0.0f, 0.0f));
        SetField(Ball(), "previousPosition", position);
    }
    // Accelerometer samples, touches and life-cycle events as the device
    // delivers them (input script lines without their frame count).
    void Tilt(const std::string& sample) { Send(sample); }
    void Send(const std::string& event)
    {
        InputScript script;
        script.Parse("0 " + event + "\n", "level input");
        script.DeliverDue(0, *m_Application);
    }
    // The player's options, to change before Play (the data folder, the
    // screen's scale, a screenshot of the last frame).
    PlayerOptions& Options() { return m_Options; }
    const std::string& UserFolder() const { return m_UserFolder; }
    // The WAV file the run's sound goes into (one frame's sound a frame),
    // complete once Play has returned.
    const std::string& SoundFile() const { return m_Options.audioWav; }
    // A menu run: once the first menu has started, prepare runs (to change
    // the statics the menu's start reads) and the menu scene loads again;
    // the test's frames then begin with the new menu's first.
    void ReloadMenuAfter(std::function<void()> prepare) { m_PrepareMenu = std::move(prepare); }
    // The menu scene's script instance now, null while another scene is
    // loaded (Menu() is only for the menu run's own scene).
    static MonoObject* CurrentMenu()
    {
        MonoBehaviour* script = FindScript(FindGameObject(GameLiteral::MainCamera), "MainMenu");
        return script != nullptr ? script->GetInstance() : nullptr;
    }

private:
    bool Step(const std::function<bool(LevelRun&, int)>& onFrame)
    {
        if (m_LevelFrame == 0 && m_Scene == GameLiteral::MenuScene)
        {
            if (GetLoadedLevelName() != m_Scene || (m_Reload != nullptr && !m_Reload->IsDone()))
                return true;
            MonoBehaviour* menu = FindScript(FindGameObject(GameLiteral::MainCamera), "MainMenu");
            // Its start makes the page number style.
            if (menu == nullptr || menu->GetInstance() == nullptr ||
                GetField<MonoObject*>(menu->GetInstance(), "pageNumberStyle") == nullptr)
                return true;
            if (m_PrepareMenu)
            {
                std::exchange(m_PrepareMenu, nullptr)();
                m_Reload = LoadLevelAsyncFromBuild(m_Scene, -1, false, true);
                EXPECT_NE(m_Reload, nullptr);
                return m_Reload != nullptr;
            }
            if (m_Reload != nullptr)
                std::exchange(m_Reload, nullptr)->Release();
            m_Menu = menu;
        }
        else if (m_LevelFrame == 0 && !m_Requested && GetLoadedLevelName() == "Menu")
        {
            m_Requested = true;
            PreloadLevelOperation* operation = LoadLevelAsyncFromBuild(m_Scene, -1, false, true);
            EXPECT_NE(operation, nullptr) << m_Scene;
            if (operation == nullptr)
                return false;
            operation->Release();
            return true;
        }
        if (m_LevelFrame == 0 && m_Menu == nullptr)
        {
            if (!m_Requested || GetLoadedLevelName() != m_Scene)
                return true;
            GameObject* ball = FindGameObject("Ball");
            MonoBehaviour* script = FindScript(ball, "BallController");
            if (script == nullptr || script->GetInstance() == nullptr ||
                GetField<MonoObject*>(script->GetInstance(), "cachedTransform") == nullptr)
                return true;
            m_Ball = ball;
            m_Script = script;
            m_Start = Position(ball);
            m_FixedStart = GetTimeManager().GetFixedTime();
        }
        ++m_LevelFrame;
        m_Input.DeliverDue(static_cast<std::uint64_t>(m_LevelFrame), *m_Application);
        return onFrame(*this, m_LevelFrame);
    }

    TemporaryFolder m_Folder;
    std::string m_Scene;
    std::string m_UserFolder;
    PlayerOptions m_Options;
    InputScript m_Input;
    LinuxApplication* m_Application = nullptr;
    bool m_Requested = false;
    int m_LevelFrame = 0;
    GameObject* m_Ball = nullptr;
    MonoBehaviour* m_Script = nullptr;
    MonoBehaviour* m_Menu = nullptr;
    std::function<void()> m_PrepareMenu;
    PreloadLevelOperation* m_Reload = nullptr;
    Vector3f m_Start;
    double m_FixedStart = 0.0;
};

// Counts the one-shots (clicks) a source starts. It looks at every frame: a
// finished one-shot's record may be reused by the next one, which a look
// only once in a while would take for the old one.
class OneShotWatch
{
public:
    void Look(AudioSource& source)
    {
        std::set<const OneShot*> playing(source.GetOneShots().begin(), source.GetOneShots().end());
        for (const OneShot* shot : playing)
            m_Started += m_Known.count(shot) == 0 ? 1 : 0;
        m_Known = std::move(playing);
    }
    // The one-shots started since the last call.
    int TakeStarted() { return std::exchange(m_Started, 0); }

private:
    std::set<const OneShot*> m_Known;
    int m_Started = 0;
};

// The menu's click made the baked goal sound (0.76 s instead of 0.04 s): the
// mixer runs in real time, so a slow frame could see a short click end before
// the look after it.
inline void LengthenMenuClick()
{
    const ResourceManager::Range range = GetResourceManager().FindResourcesByName("sounds/goal");
    for (auto entry = range.first; entry != range.second; ++entry)
        if (dynamic_object_cast<AudioClip>(entry->second) != nullptr)
            SetStatic<MonoObject*>("MainMenu", "clickClip", ObjectToMonoObject(entry->second));
    ASSERT_NE(GetStatic<MonoObject*>("MainMenu", "clickClip"), nullptr);
}

// The last frame of a run of the cues at a scale (1 or 2), played in a
// process of its own, which writes it as the PNG file name in the build
// tree's Tests/Game/Scripts/Screens. That process runs the test again up to
// here: a temporary folder would have another name there, and a file of an
// earlier capture of the same test must still be there to read.
inline void CaptureScreen(const std::string& scene, int scale, const std::vector<LevelRun::Cue>& cues,
                          const std::string& name, RGBAImage& screen)
{
    const std::filesystem::path folder = TestBuildPath("Tests/Game/Scripts/Screens");
    const std::string shot = (folder / name).string();
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    InOwnProcess(
        [&]
        {
            LevelRun run(scene);
            run.Options().screenshot = shot;
            run.Options().headlessScale = scale;
            run.PlayCues(cues);
        });
    ASSERT_TRUE(ReadPng(shot, screen)) << shot;
    EXPECT_EQ(screen.width, 480 * scale);
    EXPECT_EQ(screen.height, 320 * scale);
}

// Cuts the file of the build's level `scene` in the data folder `data` to 17
// bytes (a header and no more); returns the file's name in the folder, or ""
// where the build is not loaded.
inline std::string CutLevelFile(const std::filesystem::path& data, const std::string& scene)
{
    const BuildSettings* build = GetBuildSettingsPtr();
    EXPECT_NE(build, nullptr);
    if (build == nullptr)
        return "";
    const std::string file = build->GetLevelPathName(build->GetLevelIndexByName(scene));
    std::filesystem::resize_file(data / file, 17);
    return file;
}

// How many captured lines name the level file `file` of the data folder; a
// line that calls its level one outside the build fails the test.
inline size_t LinesNamingLevelFile(const LogEntryCapture& log, const std::string& file)
{
    size_t naming = 0;
    for (const CapturedLogEntry& entry : log.Entries())
    {
        naming += entry.message.find("/" + file + "'") != std::string::npos;
        EXPECT_EQ(entry.message.find("not been added to the build settings"), std::string::npos)
            << entry.message;
    }
    return naming;
}

} // namespace GameLevelTest
