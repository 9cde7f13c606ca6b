// Scripts reach the application, the clock, the preferences and the log
// through the Application, Time, PlayerPrefs, Debug and iPhoneSettings
// internal calls; the engine asks scripts about their classes through
// AttributeHelperEngine.

#include "PlatformDependent/NativePlugins/NativePluginHost.h"
#include "PlatformDependent/iPhonePlayer/PlayerPlatformServices.h"
#include "PlatformDependent/iPhonePlayer/PlayerPrefs.h"
#include "Runtime/BaseClasses/TextAsset.h"
#include "Runtime/Export/ApplicationBindings.h"
#include "Runtime/Export/DebugBindings.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/Misc/CaptureScreenshot.h"
#include "Runtime/Misc/PlayerLoop.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Misc/PreloadLevelOperation.h"
#include "Runtime/Misc/PreloadManager.h"
#include "Runtime/Misc/ResourceManager.h"
#include "Runtime/Mono/CommonMonoClasses.h"
#include "Runtime/Mono/MonoObjectBinding.h"
#include "Runtime/Serialize/FileUtilities.h"
#include "Tests/Runtime/Mono/ScriptBehaviourFixture.h"
#include "Tests/TestSupport/ConsoleCapture.h"
#include "Tests/TestSupport/InOwnProcess.h"
#include "Tests/TestSupport/MemoryPreferenceStore.h"
#include "Tests/TestSupport/ScopedCurrentDirectory.h"
#include "Tests/TestSupport/ScopedInputManager.h"
#include "Tests/TestSupport/ScopedPluginFolders.h"
#include "Tests/TestSupport/TemporaryFolder.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace
{
// The time the tests move by hand, in seconds. It lives outside the fixture because the time
// manager takes a plain function pointer, which cannot carry an object with it.
double gClock = 0.0;
double FakeClock()
{
    return gClock;
}

// Script behaviours with the managers a script's application calls read,
// each put back when the test ends.
class ApplicationCalls : public ScriptBehaviourTest
{
protected:
    void SetUp() override
    {
        ScriptBehaviourTest::SetUp();
        // The table is recorded before anything is installed, so that TearDown can tell a test's
        // own managers from those that were there.
        for (int slot : kSlots)
            saved[slot] = GetManagerPtrFromTable(slot);
        // The start-up reading. It has to be in place, along with the fake clock, before the time
        // manager is made: real time is later checked as gClock - 50.
        gClock = 50.0;
        TimeManager::SetClock(&FakeClock);
        time = CreateObjectFromCode<TimeManager>();
        SetManagerPtrInTable(kManagerTimeManager, time);
    }
    void TearDown() override
    {
        // Level loads still queued go away with their manager here, so none is carried into the
        // next test.
        PreloadManager::Destroy();
        for (int slot : kSlots)
        {
            // Only a manager that the test put in is deleted. One that still equals the saved
            // pointer was there before and stays alive.
            if (GameManager* made = GetManagerPtrFromTable(slot); made != saved[slot])
                DeleteObject(made);
            SetManagerPtrInTable(slot, saved[slot]);
        }
        // The fake clock stays until the test's own time manager has been deleted in the loop
        // above.
        TimeManager::SetClock(nullptr);
        ResetPlayerState();
        ScriptBehaviourTest::TearDown();
    }

    // Runs a static method of the script class ApplicationCalls and gives its result as text.
    // Names of exceptions compared in the tests come back the same way, as the text the method
    // returned.
    std::string Call(const char* method, void** args = nullptr)
    {
        return Text(CallStaticMonoMethodNoOut(TestMethod("ApplicationCalls", method), args));
    }
    bool CallBool(const char* method, void** args)
    {
        return IsMonoBooleanTrue(CallStaticMonoMethodNoOut(TestMethod("ApplicationCalls", method), args));
    }

    // A build of two levels, "Menu" (file "mainData") and "Maze" ("level0").
    BuildSettings& MakeBuild()
    {
        auto* build = CreateObjectFromCode<BuildSettings>();
        build->levels = {"Assets/Scenes/Menu.scene", "Assets/Scenes/Maze.scene"};
        build->m_Version = "2.6.1f3";
        // The file names are worked out from the level list, so this has to follow the assignment
        // of levels: the first becomes "mainData", the second "level0".
        build->UpdateLevelFileNames();
        // From here the fixture deletes the build in TearDown; the returned reference is good
        // until then.
        SetManagerPtrInTable(kManagerBuildSettings, build);
        return *build;
    }

    // Only these slots are saved and put back. A test that installs a manager in another slot has
    // to add it here, or the manager stays in the table for later tests.
    static constexpr int kSlots[] = {kManagerTimeManager, kManagerBuildSettings, kManagerPlayerSettings,
                                     kManagerResourceManager};
    // Indexed by slot number, not by the position in kSlots, hence the full table size.
    GameManager* saved[kManagerCount] = {};
    TimeManager* time = nullptr;
};

TEST_F(ApplicationCalls, TimeReadsTheTimeManager)
{
    // What the script read beside what the time manager holds, narrowed to
    // float as the calls narrow it.
    auto expectTimeFacts = [&](const char* when)
    {
        // The script joins four numbers with '|' in the order of the array below: current time,
        // time since the level load, delta time and scale. A failed ASSERT in this lambda returns
        // from the lambda only, and the test goes on.
        std::stringstream facts(Call("TimeFacts"));
        const double expected[] = {time->GetCurTime(), time->GetTimeSinceLevelLoad(), time->GetDeltaTime(),
                                   time->GetTimeScale()};
        std::string part;
        for (double value : expected)
        {
            ASSERT_TRUE(std::getline(facts, part, '|')) << when;
            EXPECT_NEAR(std::stod(part), static_cast<float>(value), 1e-6) << when << " " << facts.str();
        }
    };
    expectTimeFacts("before the first frame");
    for (int frame = 0; frame < 4; ++frame)
    {
        gClock += 0.1;
        time->Update();
    }
    // The fifth frame runs at half scale, so game time falls behind the clock, which has moved 0.5
    // s by then. A mix-up of scaled and real time would show in the comparison.
    time->SetTimeScale(0.5f);
    gClock += 0.1;
    time->Update();
    // Makes sure that time has really moved, since comparing zeros with zeros would prove nothing.
    ASSERT_GT(time->GetCurTime(), 0.2);
    expectTimeFacts("after five frames");

    // After a level load the time since it starts again from 0.
    time->SetLevelLoadOrigin();
    gClock += 0.1;
    time->Update();
    ASSERT_LT(time->GetTimeSinceLevelLoad(), 0.1);
    ASSERT_GT(time->GetTimeSinceLevelLoad(), 0.0);
    expectTimeFacts("after a level load");

    // Real time is the clock since start-up, whatever the scale.
    float real = 0.0f;
    MonoObject* boxed = CallStaticMonoMethodNoOut(TestMethod("ApplicationCalls", "Realtime"), nullptr);
    // The float comes back boxed as an object, so its bytes are copied out. Six advances of 0.1 s
    // make it about 0.6.
    std::memcpy(&real, mono_object_unbox(boxed), sizeof real);
    EXPECT_FLOAT_EQ(real, static_cast<float>(gClock - 50.0));
}

TEST_F(ApplicationCalls, TimeScaleFromZeroToBelowOneHundred)
{
    const char* const kRefused = "Time.timeScale is out of range. Needs to be between 0.01 and 100.";
    // The cases depend on their order: a refused value leaves the scale of the case before. After
    // 99.5 is accepted, the three refused ones all read back 99.5, until 0.25 replaces it.
    struct Case
    {
        float scale;
        const char* after;
        bool refused;
    } cases[] = {
        {0.0f, "0", false},     {0.005f, "0.005", false}, {2.5f, "2.5", false},  {99.5f, "99.5", false},
        {100.0f, "99.5", true}, {-1.0f, "99.5", true},    {1e30f, "99.5", true}, {0.25f, "0.25", false},
    };
    for (const Case& c : cases)
    {
        // Made anew for each case, so that the entry count is this case's: one for a refusal and
        // none for a value that is taken.
        LogEntryCapture entries;
        ConsoleCapture quiet;
        float scale = c.scale;
        void* args[] = {&scale};
        EXPECT_EQ(Call("SetTimeScale", args), c.after) << c.scale;
        EXPECT_EQ(entries.Find(kRefused) != nullptr, c.refused) << c.scale;
        EXPECT_EQ(entries.Entries().size(), c.refused ? 1u : 0u) << c.scale;
    }
}

TEST_F(ApplicationCalls, SixLevelLoadFormsPassNameIndexAndFlags)
{
    TemporaryFolder folder;
    // Declared after the folder and so destroyed first: the process has left the folder by the
    // time it is removed.
    ScopedCurrentDirectory restore;
    SetCurrentDirectory(folder.Path());
    // The files only have to exist under the names the build gives the levels. No frame is run, so
    // the loads stay in the queue and the single byte is never read as a level.
    for (const char* file : {"mainData", "level0"})
        std::ofstream(std::string(folder.Path()) + "/" + file) << "x";
    MakeBuild();
    PreloadManager& preload = GetPreloadManager(); // its thread starts with the first frame

    // Asks for "Maze" six times, by name or by index 1. The text shows an operation that came back
    // as "op"; a failed load gives "-", as in the next test.
    EXPECT_EQ(Call("LoadForms"), "op op");
    struct Expected
    {
        const char* path;
        int index;
        LevelLoadMode mode;
        // One row for each form, in the order in which the script calls them. Path and index are
        // the same throughout, so the forms differ only in mode and in whether the load must
        // finish in the next frame.
        bool nextFrame;
    } expected[] = {
        {"level0", 1, kLevelLoadReplace, true},  {"level0", 1, kLevelLoadReplace, true},
        {"level0", 1, kLevelLoadReplace, false}, {"level0", 1, kLevelLoadAdditive, false},
        {"level0", 1, kLevelLoadAdditive, true}, {"level0", 1, kLevelLoadAdditive, true},
    };
    ASSERT_EQ(preload.GetQueuedCount(), 6);
    for (int i = 0; i < 6; ++i)
    {
        // The cast holds because nothing but level loads has been queued in this test.
        auto* operation = static_cast<PreloadLevelOperation*>(preload.GetQueuedOperation(i));
        ASSERT_NE(operation, nullptr) << i;
        EXPECT_EQ(operation->GetLevelPath(), expected[i].path) << i;
        EXPECT_EQ(operation->GetLevelIndex(), expected[i].index) << i;
        EXPECT_EQ(operation->GetMode(), expected[i].mode) << i;
        EXPECT_EQ(operation->MustCompleteNextFrame(), expected[i].nextFrame) << i;
    }
    EXPECT_EQ(preload.GetQueuedOperation(6), nullptr);
}

TEST_F(ApplicationCalls, LevelFormsNameTheLevelTheyCouldNotFind)
{
    // Without a build every form fails; the resolution's error names what
    // each form passed: the name with index -1, or no name with the index.
    LogEntryCapture entries;
    ConsoleCapture quiet;
    EXPECT_EQ(Call("LoadForms"), "- -");
    std::vector<std::string> resolutions;
    // Keeps the messages that begin with "Level '" and cuts them before " couldn't", which leaves
    // the name and the index. The other error of each form is left to the total of 12, six forms
    // with two errors each.
    for (const CapturedLogEntry& e : entries.Entries())
        if (e.message.rfind("Level '", 0) == 0)
            resolutions.push_back(e.message.substr(0, e.message.find(" couldn't")));
    EXPECT_EQ(resolutions,
              (std::vector<std::string>{"Level '' (1)", "Level 'Maze' (-1)", "Level 'Maze' (-1)",
                                        "Level 'Maze' (-1)", "Level '' (1)", "Level 'Maze' (-1)"}));
    EXPECT_EQ(entries.Entries().size(), 12u) << "two errors for each form";
    // A form that cannot find its level leaves nothing behind in the queue.
    EXPECT_EQ(GetPreloadManager().GetQueuedCount(), 0);
}

TEST_F(ApplicationCalls, StreamProgressAndCanBeLoadedFollowTheBuild)
{
    // No level files are written in this test, so the answers follow from the build's list and not
    // from what is on disk.
    MakeBuild();
    // Two levels make 0 and 1 the valid indices. The cases sit just outside at -1 and 2, and far
    // outside at 1 << 30.
    struct IndexCase
    {
        int index;
        const char* progress;
        bool loadable;
    } byIndex[] = {{-1, "0", false}, {0, "1", true}, {1, "1", true}, {2, "0", false}, {1 << 30, "0", false}};
    for (const IndexCase& c : byIndex)
    {
        int index = c.index;
        void* args[] = {&index};
        EXPECT_EQ(Call("StreamProgress", args), c.progress) << c.index;
        EXPECT_EQ(CallBool("CanBeLoaded", args), c.loadable) << c.index;
    }
    // A level is known by its bare name in any case, so "mAzE" is found, while a name with part of
    // its folder, "Scenes/Maze", is not.
    struct NameCase
    {
        const char* name;
        bool loadable;
    } byName[] = {{"Maze", true},         {"mAzE", true},     {"Menu", true},
                  {"Scenes/Maze", false}, {"Nowhere", false}, {"", false}};
    for (const NameCase& c : byName)
    {
        void* args[] = {CreateMonoString(c.name)};
        EXPECT_EQ(Call("StreamProgressByName", args), "1") << "any name is streamed completely: " << c.name;
        EXPECT_EQ(CallBool("CanBeLoadedByName", args), c.loadable) << c.name;
    }
}

TEST_F(ApplicationCalls, PlayerFactsAndSettings)
{
    MakeBuild();
    auto* settings = CreateObjectFromCode<PlayerSettings>();
    SetManagerPtrInTable(kManagerPlayerSettings, settings);
    // The last two fields are the frame rate and the background setting, which the call below
    // changes to 30 and True. The others have to read the same both times.
    EXPECT_EQ(Call("PlayerFacts"), "0|Menu|2|True|True|8|40|-1|False");

    MonoBoolean background = 1;
    int rate = 30;
    void* args[] = {&rate, &background};
    // Cleared first, so that a dirty mark found afterwards comes from the script's call and would
    // get the change saved.
    settings->ClearDirty();
    CallStaticMonoMethodNoOut(TestMethod("ApplicationCalls", "SetFrameRateAndBackground"), args);
    EXPECT_EQ(Call("PlayerFacts"), "0|Menu|2|True|True|8|40|30|True");
    EXPECT_TRUE(settings->IsDirty());

    // The build's version string, set in MakeBuild, has to go through the same conversion as the
    // string passed directly.
    EXPECT_EQ(Application_GetBuildQueltVersion(), static_cast<int>(GetNumericVersion("2.6.1f3")));
    EXPECT_EQ(Application_GetNumericQueltVersion(CreateMonoString("3.0.0f5")), 0x03008005);

    const std::string paths = Call("Paths");
    // The text from the first separator on has to be separators only, which means that the three
    // values after the data path are empty.
    EXPECT_EQ(paths.substr(paths.find('|')), "|||") << "no source value or URL in a player";
    EXPECT_EQ(std::filesystem::path(paths.substr(0, paths.find('|'))).filename(), "Data") << paths;
}

TEST_F(ApplicationCalls, ResourcesLoadByLowerCasedNameTypeAndComponent)
{
    auto* resources = CreateObjectFromCode<ResourceManager>();
    SetManagerPtrInTable(kManagerResourceManager, resources);
    auto* text = CreateObjectFromCode<TextAsset>();
    text->SetName("Greeting");
    GameObject* ball = CreateGameObject("Ball", {ClassID_Transform});
    MonoBehaviour* scripted = MakeBehaviour(MakeScript("NeedsNothing"), kAwakenLoadedFromFile);
    // The names are entered in lower case because a lookup lowers the case of what it was asked
    // for before comparing.
    resources->AddResource("texts/greeting", text);
    resources->AddResource("prefabs/ball", ball);
    resources->AddResource("shared", text);
    // Entered second under a name already in use. Both entries stay, and the order matters: a
    // search for Object stops at the text, one for GameObject passes over it to the ball.
    resources->AddResource("shared", ball);
    resources->AddResource("scripted", &scripted->GetGameObject());

    // The result is written as the type found and its name, or "null". A game object that is not
    // itself of the type asked for is searched for a component that is, and a base class such as
    // Behaviour finds a derived script.
    struct Case
    {
        const char* path;
        MonoClass* type;
        const char* found;
    } cases[] = {
        {"texts/greeting", EngineClass("Object"), "TextAsset:Greeting"},
        {"Texts/GREETING", EngineClass("TextAsset"), "TextAsset:Greeting"}, // any case
        {"texts/greeting", EngineClass("GameObject"), "null"},
        {"prefabs/ball", EngineClass("Object"), "GameObject:Ball"},
        {"Prefabs/Ball", EngineClass("Transform"), "Transform:Ball"}, // a component of the asset
        {"prefabs/ball", EngineClass("Component"), "Transform:Ball"},
        {"prefabs/ball", EngineClass("Renderer"), "null"},        // neither the asset nor a component
        {"shared", EngineClass("GameObject"), "GameObject:Ball"}, // the next entry of the name
        {"shared", EngineClass("Object"), "TextAsset:Greeting"},  // the first that matches
        {"scripted", TestClass("NeedsNothing"), "NeedsNothing:NeedsNothing"},
        {"scripted", EngineClass("Behaviour"), "NeedsNothing:NeedsNothing"},
        {"missing", EngineClass("Object"), "null"},
        {"", EngineClass("Object"), "null"},
    };
    for (const Case& c : cases)
    {
        void* args[] = {CreateMonoString(c.path), MonoClassToTypeObject(c.type)};
        EXPECT_EQ(Call("Load", args), c.found) << c.path << " " << mono_class_get_name(c.type);
    }
    void* nullType[] = {CreateMonoString("texts/greeting"), nullptr};
    EXPECT_EQ(Call("Load", nullType), "NullReferenceException");
}

// The platform layer with what the calls hand it recorded.
class RecordingPlatform : public PlatformServices
{
public:
    void OpenURL(const std::string& url) override { opened.push_back(url); }
    void SetScreenCanDarken(bool canDarken) override { darken.push_back(canDarken); }
    bool ResolvePathInDocuments(const char* fileName, std::string& path) override
    {
        // The leading :: picks the free function. Without it the name would find this member again
        // and the call would never end. Forwarding also means that the screenshot test runs
        // against the real path rules.
        return ::ResolvePathInDocuments(fileName, path);
    }
    bool ReadScreenPixels(std::vector<std::uint8_t>& rgba, int& width, int& height) override
    {
        // A picture of 2 by 1 pixels at four bytes each, hence the 8 bytes filled in below.
        width = 2;
        height = 1;
        rgba.assign(8, 0x80);
        return true;
    }
    std::vector<std::string> opened;
    std::vector<bool> darken;
};

TEST_F(ApplicationCalls, ScreenshotsStayInTheDocumentsFolder)
{
    TemporaryFolder folder;
    const std::string documents = std::string(folder.Path()) + "/Documents";
    ScopedPluginFolders plugins(folder.Path(), documents);
    RecordingPlatform platform;
    // Declared after the platform, so it is taken down before the object it points to is
    // destroyed.
    ScopedService<PlatformServices> installed(&platform);

    // A path with ".." is refused even where it would end up inside again: "sub/../shot5.png"
    // resolves to a plain file in Documents, yet nothing is stored.
    struct Case
    {
        const char* name;
        const char* stored; // "" when nothing is stored
    } cases[] = {
        {"shot.png", "shot.png"},
        {"sub/dir/shot2.png", "sub/dir/shot2.png"},
        {"../x.png", ""},
        {"../../etc/shot3.png", ""},
        {"sub/../../shot4.png", ""},
        {"sub/../shot5.png", ""},
        {"/tmp/abs/shot6.png", ""},
        {"..", ""},
        {"dir/", ""},
        {"", ""},
    };
    for (const Case& c : cases)
    {
        LogEntryCapture entries;
        ConsoleCapture quiet;
        void* args[] = {CreateMonoString(c.name)};
        CallStaticMonoMethodNoOut(TestMethod("ApplicationCalls", "Screenshot"), args);
        // A bad name is refused during the script call itself, so no request is left waiting for
        // the next update.
        EXPECT_EQ(IsScreenshotRequested(), c.stored[0] != '\0') << c.name;
        // Carries out the waiting request and ends it. The case "../x.png" comes right after a
        // stored one and expects no request, so one left over would fail it.
        UpdateCaptureScreenshot();
        if (c.stored[0] != '\0')
            EXPECT_TRUE(IsFileCreated(documents + "/" + c.stored)) << c.name;
        else
            EXPECT_FALSE(entries.Entries().empty()) << "refused with a report: " << c.name;
    }
    // Nothing landed outside the documents folder.
    std::vector<std::string> outside;
    // The walk starts at the parent of Documents, where "../x.png" would have landed, and collects
    // each regular file whose path does not begin with the documents folder.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.Path()))
        if (entry.is_regular_file() && entry.path().string().rfind(documents + "/", 0) != 0)
            outside.push_back(entry.path().string());
    // The message is built only when the check fails, so front() is not called on an empty list.
    EXPECT_TRUE(outside.empty()) << outside.front();
}

TEST_F(ApplicationCalls, UrlsAndScreenDimmingReachThePlatform)
{
    RecordingPlatform platform;
    ScopedService<PlatformServices> installed(&platform);
    // The last two bytes are one character in UTF-8. They have to come out the same after the trip
    // through a script string.
    void* url[] = {CreateMonoString("https://example.org/a?b=\xC3\xA9")};
    CallStaticMonoMethodNoOut(TestMethod("ApplicationCalls", "OpenURL"), url);
    EXPECT_EQ(platform.opened, (std::vector<std::string>{"https://example.org/a?b=\xC3\xA9"}));
    for (MonoBoolean value : {0, 1})
    {
        void* args[] = {&value};
        CallStaticMonoMethodNoOut(TestMethod("ApplicationCalls", "ScreenCanDarken"), args);
    }
    EXPECT_EQ(platform.darken, (std::vector<bool>{false, true}));
}

TEST_F(ApplicationCalls, QuitCancelledInOnApplicationQuitKeepsThePlayerRunning)
{
    ScopedInputManager input(true);
    auto* settings = CreateObjectFromCode<PlayerSettings>();
    SetManagerPtrInTable(kManagerPlayerSettings, settings);
    MakeBehaviour(MakeScript("CancelsQuit"), kAwakenLoadedFromFile);
    // Lets the behaviour start up; Take then empties the record of calls, so that the next one
    // shows only what quitting caused.
    Frame();
    Take();

    // The script's call only raises the request. The messages are sent by PlayerCleanup, which
    // returns false when a script cancels.
    CallStaticMonoMethodNoOut(TestMethod("ApplicationCalls", "Quit"), nullptr);
    EXPECT_TRUE(input->GetShouldQuit());
    EXPECT_FALSE(PlayerCleanup(false, false));
    EXPECT_EQ(Take(), "CancelsQuit.OnApplicationQuit");
    // The cancelled request has to be taken back too, or the player would still be marked to quit.
    EXPECT_FALSE(input->GetShouldQuit());
    EXPECT_EQ(GetPlayerPause(), kPlayerRunning);
}

TEST_F(ApplicationCalls, ExternalCallsAreLogged)
{
    // A semicolon is added where the script does not end in one: "a;b" becomes "a;b;" while
    // "alert(1);" stays. Empty text stays empty, but it is logged all the same.
    struct Case
    {
        const char* script;
        const char* logged;
    } cases[] = {
        {"alert(1)", "alert(1);"}, {"alert(1);", "alert(1);"}, {"", ""}, {";", ";"}, {"a;b", "a;b;"},
    };
    for (const Case& c : cases)
    {
        LogEntryCapture entries;
        ConsoleCapture quiet;
        void* args[] = {CreateMonoString(c.script)};
        CallStaticMonoMethodNoOut(TestMethod("ApplicationCalls", "ExternalEval"), args);
        ASSERT_EQ(entries.Entries().size(), 1u) << c.script;
        EXPECT_EQ(entries.Entries()[0].message, std::string("External Call: ") + c.logged) << c.script;
        EXPECT_EQ(entries.Entries()[0].mode, kLogModeLog);
    }
}

TEST_F(ApplicationCalls, DebugLevelsReachTheLogCallbackAsLogTypes)
{
    ConsoleCapture quiet;
    CallStaticMonoMethodNoOut(TestMethod("ApplicationCalls", "InstallLogCallback"), nullptr);
    // The levels 0, 1 and 2 arrive as Log, Warning and Error. The script's LastLog gathers the
    // entries in order, which is why one comparison covers all three.
    for (int level : {0, 1, 2})
    {
        void* args[] = {&level, CreateMonoStringFromStd("m" + std::to_string(level))};
        CallStaticMonoMethodNoOut(TestMethod("EngineCalls", "Log"), args);
    }
    EXPECT_EQ(ReadStaticString("ApplicationCalls", "LastLog"), "Log|m0 Warning|m1 Error|m2");

    // A null message: Debug.Log logs a fixed text, the other two raise
    // before anything is logged.
    MonoClass* klass = TestClass("ApplicationCalls");
    // LastLog keeps growing, so it is emptied before the second half. For a field that holds a
    // reference Mono takes the object itself here, while a value field, such as the flag in the
    // next test, needs the address of the value.
    mono_field_static_set_value(mono_class_vtable(mono_domain_get(), klass),
                                mono_class_get_field_from_name(klass, "LastLog"), CreateMonoString(""));
    const char* raised[] = {"none", "NullReferenceException", "NullReferenceException"};
    for (int level : {0, 1, 2})
    {
        void* args[] = {&level};
        EXPECT_EQ(Call("LogNull", args), raised[level]) << level;
    }
    EXPECT_EQ(ReadStaticString("ApplicationCalls", "LastLog"), "Log|Null");
    // The callback is script state that would otherwise go on receiving entries after this test.
    CallStaticMonoMethodNoOut(TestMethod("ApplicationCalls", "RemoveLogCallback"), nullptr);
}

TEST_F(ApplicationCalls, ALogCallbackThatLogsIsNotEnteredAgain)
{
    ConsoleCapture console;
    CallStaticMonoMethodNoOut(TestMethod("ApplicationCalls", "InstallLogCallback"), nullptr);
    MonoClass* klass = TestClass("ApplicationCalls");
    MonoBoolean yes = 1;
    mono_field_static_set_value(mono_class_vtable(mono_domain_get(), klass),
                                mono_class_get_field_from_name(klass, "LogFromCallback"), &yes);
    int level = 0;
    void* args[] = {&level, CreateMonoString("outer")};
    CallStaticMonoMethodNoOut(TestMethod("EngineCalls", "Log"), args);
    // A single entry shows that the callback ran once. Had the message it logs itself been passed
    // back to it, that would have been added here too.
    EXPECT_EQ(ReadStaticString("ApplicationCalls", "LastLog"), "Log|outer");
    EXPECT_FALSE(console.Contains("from the callback")) << "the inner entry is dropped";
    EXPECT_TRUE(console.Contains("outer"));
    CallStaticMonoMethodNoOut(TestMethod("ApplicationCalls", "RemoveLogCallback"), nullptr);
}

TEST_F(ApplicationCalls, DebugLogNamesADestroyedContext)
{
    GameObject* context = CreateGameObject("Context", {ClassID_Transform});
    // Read while the object still exists, since the pointer is of no use after DeleteObject.
    const int id = context->GetInstanceID();
    MonoObject* wrapper = ObjectToMonoObject(context);
    ASSERT_NE(wrapper, nullptr);
    DeleteObject(context);
    EXPECT_EQ(MonoObjectToObjectOrNull(wrapper), nullptr);

    LogEntryCapture entries;
    ConsoleCapture quiet;
    Debug_Internal_Log(1, CreateMonoString("about a gone object"), wrapper);
    ASSERT_EQ(entries.Entries().size(), 1u);
    // The native object is gone, but its id can still be had through the wrapper, so the entry
    // names what it was about.
    EXPECT_EQ(entries.Entries()[0].contextInstanceID, id);
    EXPECT_EQ(entries.Entries()[0].mode, kLogModeScriptWarning);
}

class PreferenceCalls : public ApplicationCalls
{
protected:
    void SetUp() override
    {
        ApplicationCalls::SetUp();
        SetPreferenceStore(&store);
    }
    void TearDown() override
    {
        // The store is a member and is destroyed after TearDown, so the preferences must let go of
        // it first.
        SetPreferenceStore(nullptr);
        ApplicationCalls::TearDown();
    }
    ScopedService<PlatformServices> m_Platform{&GetPlayerPlatformServices()};
    MemoryPreferenceStore store;
};

TEST_F(PreferenceCalls, RoundTripsOfTheThreeKindsAndARefusedWrite)
{
    // The accepting pass comes first. The refusing pass then writes the same values, and each
    // write has to raise instead of reading back.
    for (bool refuse : {false, true})
    {
        store.refuseWrites = refuse;
        int i = -7;
        float f = 0.125f;
        void* intArgs[] = {CreateMonoString("i"), &i};
        void* floatArgs[] = {CreateMonoString("f"), &f};
        void* stringArgs[] = {CreateMonoString("s"), CreateMonoString("Zo\xC3\xAB")};
        const char* raised = "PlayerPrefsException";
        EXPECT_EQ(Call("StoreInt", intArgs), refuse ? raised : "-7");
        EXPECT_EQ(Call("StoreFloat", floatArgs), refuse ? raised : "0.125");
        EXPECT_EQ(Call("StoreString", stringArgs), refuse ? raised : "Zo\xC3\xAB");
    }
    // Three writes in the first pass and none from the second, although the script made six calls.
    EXPECT_EQ(store.sets, 3) << "the refused writes changed nothing";
}

TEST(CommitSuicideDeathTest, ModesZeroAndTwoEndTheProcessAbnormally)
{
    // The child runs the program again: the runtime's threads stay out of it.
    ThreadsafeDeathTests style;
    // Each call runs in a child process, so the abort ends the child and the test goes on. Only
    // death by SIGABRT passes; an ordinary exit with an error code would not.
    EXPECT_EXIT(Application_CommitSuicide(0), ::testing::KilledBySignal(SIGABRT), "");
    EXPECT_EXIT(Application_CommitSuicide(2), ::testing::KilledBySignal(SIGABRT), "");
}

// AttributeHelperEngine.GetRequiredComponents as the engine calls it.
class AttributeQueries : public ScriptingTest
{
protected:
    std::string RequiredComponents(const char* className)
    {
        void* args[] = {MonoClassToTypeObject(TestClass(className))};
        // Mono returns a plain object pointer. A script array is an object too, so the pointer can
        // be read as an array once it is known not to be null.
        auto* array = reinterpret_cast<MonoArray*>(
            CallStaticMonoMethodNoOut(GetCommonMonoClasses().getRequiredComponents, args));
        if (array == nullptr)
            return "null";
        std::string s;
        for (int i = 0; i < GetMonoArrayLength(array); ++i)
        {
            // Entries can be null: the three-entry shortcut returns an array of fixed length whose
            // unused places are empty. They are written as "null" so that the table can tell them
            // from entries that were dropped.
            auto* type = mono_array_get(array, MonoReflectionType*, i);
            s += (i ? "," : "") +
                 (type ? std::string(mono_class_get_name(MonoTypeObjectToClass(type))) : "null");
        }
        return s;
    }
    bool IsEditorScript(MonoClass* klass)
    {
        void* args[] = {MonoClassToTypeObject(klass)};
        return IsMonoBooleanTrue(CallStaticMonoMethodNoOut(GetCommonMonoClasses().checkIsEditorScript, args));
    }
};

TEST_F(AttributeQueries, RequiredComponentsTable)
{
    struct Case
    {
        const char* script;
        const char* required;
    } cases[] = {
        {"NeedsOne", "Transform,null,null"},                      // the three-entry shortcut
        {"BelowNeedsOne", "Transform,null,null"},                 // inherited: the walk meets the shortcut
        {"TwoBelow", "Transform"},                                // two levels below: nulls dropped
        {"NeedsOneBelow", "Renderer,Transform"},                  // the derived class's first
        {"NeedsTwoAttributes", "Transform,Renderer,AudioSource"}, // two attributes: no shortcut
        {"NeedsTwo", "Component,PlayerScript,Behaviour"},
        {"NeedsNothing", "null"}, // null, not an empty array
    };
    for (const Case& c : cases)
    {
        std::string required = RequiredComponents(c.script);
        if (std::string(c.script) == "NeedsTwoAttributes")
        {
            // The class library returns the two attributes in either order.
            EXPECT_TRUE(required == c.required || required == "Renderer,AudioSource,Transform") << required;
            // This row has been checked against both orders, so the exact comparison below must
            // not see it.
            continue;
        }
        EXPECT_EQ(required, c.required) << c.script;
    }
}

TEST_F(AttributeQueries, EditModeScripts)
{
    EXPECT_FALSE(IsEditorScript(EngineClass("MonoBehaviour")));
    EXPECT_FALSE(IsEditorScript(TestClass("NeedsNothing")));
    EXPECT_TRUE(IsEditorScript(TestClass("RunsInEditMode")));
    // The attribute sits on the base class, so the question has to be answered by looking up the
    // chain of parents and not at the class alone.
    EXPECT_TRUE(IsEditorScript(TestClass("BelowRunsInEditMode")));
}
} // namespace
