/*
 * Drives an AppController through repaints and application life-cycle callbacks against a fake
 * host, and judges it by console text, the player's pause state and a preference store held in
 * memory. The pause state, accelerometer, preference store and manager table are shared by the
 * whole process, so the fixture sets them up before each test and puts them back afterwards. Each
 * test builds its own controller as a local, which is therefore gone before TearDown runs. Console
 * captures are cleared or recreated between steps so that a check sees just the lines of its own
 * step.
 */
#include "PlatformDependent/iPhonePlayer/AppController.h"

#include "PlatformDependent/NativePlugins/BackgroundFileWriter.h"
#include "PlatformDependent/PreferenceStore/PreferenceFileStore.h"
#include "PlatformDependent/iPhonePlayer/EngineBridge.h"
#include "PlatformDependent/iPhonePlayer/PlayerPlatformServices.h"
#include "PlatformDependent/iPhonePlayer/iPhoneInput.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/ManagerTable.h"
#include "Runtime/BaseClasses/Object.h"
#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/Misc/PlayerLoop.h"
#include "Runtime/Serialize/FileRecord.h"
#include "Runtime/Utilities/ServiceSlot.h"
#include "Tests/TestSupport/ConsoleCapture.h"
#include "Tests/TestSupport/DataFolderRecordReset.h"
#include "Tests/TestSupport/MemoryPreferenceStore.h"
#include "Tests/TestSupport/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace
{
class FakeApplicationHost : public ApplicationHost
{
public:
    std::string GetBundlePath() override { return "/nowhere"; }
    std::string GetDataPath() override { return "/nowhere/Data"; }
    // Runs the function at once on the calling thread, so its effects are complete when the call
    // returns and a test needs no waiting.
    bool PerformOnMainThread(void (*function)(void*), void* data) override
    {
        function(data);
        return true;
    }
    PacingClock& GetPacingClock() override { return clock; }
    void FrameDidRun() override { ++frames; }

    MonotonicPacingClock clock;
    int frames = 0;
};

class AppControllerTest : public ::testing::Test
{
protected:
    // The engine code under test reaches the real platform layer.
    ScopedService<PlatformServices> m_Platform{&GetPlayerPlatformServices()};

    void SetUp() override
    {
        RegisterAllClasses();
        Object::InitializeAllClasses();
        ManagerTable::InitializeClassIDs();
        ResetPlayerState();
        SharedAccelerometer::Get().Reset();
        SetPreferenceStore(&preferences);
        // Pausing needs loaded build settings.
        build = CreateObjectFromCode<BuildSettings>();
        SetManagerPtrInTable(kManagerBuildSettings, build);
        InputInit();
    }
    void TearDown() override
    {
        InputShutdown();
        // The member pointer cannot tell whether its object still lives, so the manager slot is
        // asked instead. The terminate tests run the quit sequence before this point, and with the
        // slot empty nothing is deleted here.
        if (GetBuildSettingsPtr() != nullptr)
            DeleteObject(build);
        // The store is a member of this fixture, so the global pointer to it must be cleared
        // before the fixture is destroyed.
        SetPreferenceStore(nullptr);
        SharedAccelerometer::Get().Reset();
        ResetPlayerState();
    }

    FakeApplicationHost host;
    MemoryPreferenceStore preferences;
    BuildSettings* build = nullptr;
};
} // namespace

TEST_F(AppControllerTest, WatchdogRegistersAtOnceAndEveryNinetyFramesWithoutSamples)
{
    AppController controller(host);
    ConsoleCapture console;
    std::vector<int> forcedAt;
    for (int frame = 1; frame <= 200; ++frame)
    {
        // Clearing per frame ties a match to this very repaint; without it, frame 1's line would
        // be found in every later frame too.
        console.Clear();
        controller.Repaint();
        if (console.Contains("-> force accelerometer registration\n"))
            forcedAt.push_back(frame);
    }
    // Registration comes on the first repaint and then 90 frames apart: 1, 1 + 90 = 91, 91 + 90 =
    // 181. The next would be 271, past the 200 frames run here.
    EXPECT_EQ(forcedAt, (std::vector<int>{1, 91, 181}));
    EXPECT_EQ(host.frames, 200);
    EXPECT_EQ(SharedAccelerometer::Get().GetDelegate(), &controller);
    EXPECT_DOUBLE_EQ(SharedAccelerometer::Get().GetUpdateInterval(), 1.0 / 60.0);
}

TEST_F(AppControllerTest, WatchdogStopsOnceSamplesArriveAndResumesWhenTheDelegateIsLost)
{
    AppController controller(host);
    ConsoleCapture console;
    controller.Repaint(); // registers
    // The sample reaches the controller because the repaint above made it the delegate.
    SharedAccelerometer::Get().Deliver(0.0f, 0.0f, -1.0f, 0.5);
    EXPECT_TRUE(controller.HasAccelerometerSample());
    EXPECT_EQ(GetAcceleration().z, -1.0f);
    console.Clear();
    // 300 repaints span more than three 90-frame periods, so a watchdog still counting would have
    // printed at least three times.
    for (int i = 0; i < 300; ++i)
        controller.Repaint();
    EXPECT_EQ(console.Count("-> force accelerometer registration"), 0u);

    // Someone else took the accelerometer: the counter left off at 89 runs down first.
    SharedAccelerometer::Get().SetDelegate(nullptr);
    for (int i = 0; i < 89; ++i)
        controller.Repaint();
    EXPECT_EQ(console.Count("-> force accelerometer registration"), 0u);
    // This is the 90th repaint since the delegate was lost. The loss alone restarts the countdown,
    // although a sample had arrived earlier.
    controller.Repaint();
    EXPECT_EQ(console.Count("-> force accelerometer registration"), 1u);
    EXPECT_EQ(SharedAccelerometer::Get().GetDelegate(), &controller);
}

TEST_F(AppControllerTest, ResignAndBecomeActivePauseResumeAndSave)
{
    AppController controller(host);
    ConsoleCapture console;
    // A changed value under its own key shows that the save happened in this callback; a second
    // key does the same for activation below.
    PlayerPrefs::SetInt("before resign", 1);
    controller.applicationWillResignActive();
    EXPECT_EQ(console.Text(), "-> applicationDidResignActive()\n");
    EXPECT_EQ(GetPlayerPause(), 2);
    EXPECT_EQ(preferences.writes, 1);
    EXPECT_EQ(preferences.written.count("before resign"), 1u);
    EXPECT_TRUE(controller.IsPausedByResign());

    // Paused: frames keep coming, the touch phases and the loop stand still.
    const unsigned inputFrames = GetInputFrameCount();
    controller.Repaint();
    EXPECT_EQ(GetInputFrameCount(), inputFrames);

    console.Clear();
    PlayerPrefs::SetInt("before become", 2);
    controller.applicationDidBecomeActive();
    EXPECT_EQ(console.Text(), "-> applicationDidBecomeActive()\n");
    EXPECT_EQ(GetPlayerPause(), 0);
    EXPECT_EQ(preferences.writes, 2);
    EXPECT_EQ(preferences.written.count("before become"), 1u);
    EXPECT_FALSE(controller.IsPausedByResign());
    controller.Repaint();
    EXPECT_EQ(GetInputFrameCount(), inputFrames + 1);
}

// Activation resumes and saves just when the controller itself paused at resign. Otherwise it
// leaves the pause state as it finds it, be it 0 or 2, and writes nothing.
TEST_F(AppControllerTest, BecomingActiveWithoutResignKeepsAnotherPause)
{
    AppController controller(host);
    controller.applicationDidBecomeActive();
    EXPECT_EQ(GetPlayerPause(), 0);
    EXPECT_EQ(preferences.writes, 0);

    // A plugin's modal view paused the player; activation must not undo that.
    SetPlayerPause(2);
    controller.applicationDidBecomeActive();
    EXPECT_EQ(GetPlayerPause(), 2);
    EXPECT_EQ(preferences.writes, 0);
}

TEST_F(AppControllerTest, CallbacksThatOnlyPrint)
{
    AppController controller(host);
    struct Case
    {
        // A pointer to member lets each row name its callback, all of them called on the same
        // controller.
        void (AppController::*callback)();
        const char* line;
    };
    const Case cases[] = {
        {&AppController::applicationWillEnterForeground, "-> applicationWillEnterForeground()\n"},
        {&AppController::applicationDidEnterBackground, "-> applicationDidEnterBackground()\n"},
        {&AppController::applicationDidReceiveMemoryWarning,
         "WARNING -> applicationDidReceiveMemoryWarning()\n"},
    };
    for (const Case& c : cases)
    {
        // A new capture for each row makes the whole text comparable with one line, so an extra
        // line fails the test as well.
        ConsoleCapture console;
        (controller.*c.callback)();
        EXPECT_EQ(console.Text(), c.line);
        EXPECT_EQ(GetPlayerPause(), 0);
        EXPECT_EQ(preferences.writes, 0);
    }
    // Entering the foreground marks the audio system for a rebuild at resume.
    EXPECT_TRUE(AudioManager::GetEnteredForeground());
    // The flag is static and outlives this test, so it is cleared for the tests that follow.
    AudioManager::SetEnteredForeground(false);
}

TEST_F(AppControllerTest, TerminateRunsTheQuitSequence)
{
    AppController controller(host);
    DataFolderRecordReset resetRecord;
    TemporaryFolder data;
    // The temporary stream closes at the end of the statement, so the record is complete on disk
    // before Load reads it. A record with no entries still loads as kEveryFile, which makes the
    // later kNothing a real change.
    std::ofstream(data / "DataFiles.txt") << FormatFileRecord({});
    std::string error;
    ASSERT_EQ(GetDataFolderRecord().Load(data.Path(), error), DataFolderRecord::Coverage::kEveryFile);
    ConsoleCapture console;
    PlayerPrefs::SetInt("at quit", 3);
    controller.applicationWillTerminate();
    // A search from the end limited to position 0 is a prefix test: the callback's line must come
    // first, and the quit sequence may print more after it.
    EXPECT_EQ(console.Text().rfind("-> applicationWillTerminate()\n", 0), 0u);
    // The quit sequence pauses for good and saves; the data folder's record
    // goes with the engine.
    EXPECT_EQ(GetPlayerPause(), 2);
    EXPECT_EQ(preferences.written.count("at quit"), 1u);
    EXPECT_EQ(GetDataFolderRecord().GetCoverage(), DataFolderRecord::Coverage::kNothing);
}

// A disk that takes nothing at quit (here a file where the user-data folder
// should be): the one line names every file whose changes are lost, the
// preferences with the plugins' files, and no line says they stay in memory
// while the process ends.
TEST_F(AppControllerTest, TheQuitNamesEveryFileNotSavedInOneLine)
{
    TemporaryFolder folder;
    const std::string user = folder / "User";
    // A regular file stands where the folder is needed, so both the writer's and the store's paths
    // below it cannot be created.
    std::ofstream(user) << "a file where the folder should be";
    PreferenceFileStore store(user + "/Preferences.txt");
    SetPreferenceStore(&store);
    const std::string service = user + "/GameService.json";
    {
        BackgroundFileWriter writer(
            service, [] { return std::string("{}"); }, "");
        {
            // This inner capture takes whatever the failed flush prints, so that the later one
            // holds the quit's output alone.
            ConsoleCapture during;
            writer.MarkChanged();
            EXPECT_FALSE(writer.Flush());
        }
        PlayerPrefs::SetInt("best time", 12);

        AppController controller(host);
        ConsoleCapture console;
        controller.applicationWillTerminate();
        EXPECT_EQ(console.Count("Not saved at quit: "), 1u) << console.Text();
        EXPECT_TRUE(console.Contains("Not saved at quit: " + service + " (")) << console.Text();
        // The separator shows that the preferences follow the writer's file within the same line.
        EXPECT_TRUE(console.Contains("; " + store.GetPath() + " (cannot create the folder: "))
            << console.Text();
        EXPECT_FALSE(console.Contains("They stay in memory")) << console.Text();
        EXPECT_TRUE(PlayerPrefs::TakeNotSavedAtQuit().empty()) << "reported once";
    }
    // The local store is about to go out of scope, so the fixture's store is installed again
    // before the global pointer could dangle.
    SetPreferenceStore(&preferences);
}
