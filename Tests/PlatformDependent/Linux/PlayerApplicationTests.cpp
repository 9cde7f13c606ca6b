// The desktop application loop run in this process, headless on fixture data,
// so the test can look at the engine between frames.

#include "External/AudioKit/AudioKit.h"
#include "MenuScreenImage.h"
#include "PlatformDependent/Linux/HeadlessBackend.h"
#include "PlatformDependent/Linux/LinuxApplication.h"
#include "PlatformDependent/Linux/SDLWindowBackend.h"
#include "PlatformDependent/NativePlugins/DialogPlugin/DialogPluginEntryPoints.h"
#include "PlatformDependent/NativePlugins/DialogPlugin/DialogStandIn.h"
#include "PlatformDependent/NativePlugins/NativePluginHost.h"
#include "PlatformDependent/PreferenceStore/PreferenceFileStore.h"
#include "PlatformDependent/PreferenceStore/UserDataLock.h"
#include "PlatformDependent/iPhonePlayer/PlayerPrefs.h"
#include "PlatformDependent/iPhonePlayer/WindowSurface.h"
#include "PlatformDependent/iPhonePlayer/iPhoneKeyboard.h"
#include "PlayerTestData.h"
#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioListener.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/Misc/CaptureScreenshot.h"
#include "Runtime/Misc/PlayerLoop.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Misc/ScreenManager.h"
#include "Runtime/Serialize/FileUtilities.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Tests/TestSupport/AfterFramePresenter.h"
#include "Tests/TestSupport/ChildProcess.h"
#include "Tests/TestSupport/ConsoleCapture.h"
#include "Tests/TestSupport/InOwnProcess.h"
#include "Tests/TestSupport/PngImage.h"
#include "Tests/TestSupport/ScopedClassRegistry.h"
#include "Tools/PlayerDataBaker/BakedScene.h"
#include "Tools/SerializedFileWriter/SerializedFileWriter.h"
#include "VirtualDisplay.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace
{
// The shared starting point for the runs here: a bounded number of fixed steps without a window,
// with game data and user data both taken from the test's own fixture. It is returned by value, so
// a test that wants a window, a screenshot or a WAV changes its copy before it constructs the
// application.
PlayerOptions HeadlessOptions(const PlayerTestData& data, int frames)
{
    PlayerOptions options;
    options.dataFolder = data.data;
    options.headless = true;
    options.fixedStep = true;
    options.frames = frames;
    options.userDataFolder = data.user;
    return options;
}

// Reads the file on disk and not PlayerPrefs, so a value that has been set but not yet written
// does not count as saved.
std::string SavedPreferences(const PlayerTestData& data)
{
    std::string text;
    ReadStringFromFile(&text, data.user + "/Preferences.txt");
    return text;
}

} // namespace

// An event scripted for frame n takes effect between the observer's call for n and its call for n
// + 1. The resign at 4 therefore shows as a pause from frame 5, and the become at 8 leaves frame 8
// still paused and frame 9 running, which gives the range 5 to 8 checked below.
TEST(PlayerApplication, ResignPausesAndBecomeActiveResumesSavingEachTime)
{
    InOwnProcess(
        []
        {
            PlayerTestData data;
            const PlayerOptions options = HeadlessOptions(data, 12);
            InputScript script;
            script.Parse("4 resign\n8 become\n", "life cycle");
            HeadlessBackend backend;
            LinuxApplication application(options, backend, script);

            // Written by the observer during the run and compared after it. Looking up a frame
            // that was never recorded yields 0, the same as "not paused", so the number of frames
            // run is checked separately.
            std::map<std::uint64_t, int> pauseAt;
            std::string savedAfterResign, savedAfterBecome;
            application.SetFrameObserver(
                [&](std::uint64_t frame)
                {
                    pauseAt[frame] = GetPlayerPause();
                    // Each key is set one frame before its event (3 before 4, 7 before 8) and the
                    // file is read one frame after it (5 and 9). What the file holds at those
                    // points can then be put down to the event between them.
                    if (frame == 3)
                        PlayerPrefs::SetInt("set before resign", 1);
                    if (frame == 5)
                        savedAfterResign = SavedPreferences(data);
                    if (frame == 7)
                        PlayerPrefs::SetInt("set before become", 2);
                    if (frame == 9)
                        savedAfterBecome = SavedPreferences(data);
                });
            ConsoleCapture console;
            EXPECT_EQ(application.Run(), 0);

            EXPECT_EQ(application.GetFramesRun(), 12u);
            for (std::uint64_t frame = 1; frame <= 12; ++frame)
                EXPECT_EQ(pauseAt[frame], frame >= 5 && frame <= 8 ? 2 : 0) << "frame " << frame;
            EXPECT_NE(savedAfterResign.find("set before resign"), std::string::npos) << savedAfterResign;
            // The first copy was taken at frame 5 and this key is set at frame 7. Its presence in
            // the second copy therefore needs a second write, made around the become.
            EXPECT_EQ(savedAfterResign.find("set before become"), std::string::npos);
            EXPECT_NE(savedAfterBecome.find("set before become"), std::string::npos) << savedAfterBecome;
            // Other output may fall between the two lines, so they need not be adjacent.
            EXPECT_TRUE(
                console.Contains("-> applicationDidResignActive()\n-> applicationDidBecomeActive()\n") ||
                (console.Contains("-> applicationDidResignActive()\n") &&
                 console.Contains("-> applicationDidBecomeActive()\n")));
        });
}

// The engine's globals are examined from inside the observer, while the run is in progress. A
// failed ASSERT there leaves just the lambda: the failure is recorded and the remaining frames
// still run.
TEST(PlayerApplication, StartsFromTheDataFolder)
{
    InOwnProcess(
        []
        {
            // Declared before the application, and so destroyed after it: the folders named in the
            // options outlast the run.
            PlayerTestData data;
            const PlayerOptions options = HeadlessOptions(data, 3);
            InputScript script;
            HeadlessBackend backend;
            LinuxApplication application(options, backend, script);
            bool checked = false;
            application.SetFrameObserver(
                [&](std::uint64_t frame)
                {
                    if (frame != 1)
                        return;
                    // Set ahead of the assertions, because it answers one question: whether the
                    // observer was called for frame 1 at all. Without it, a run that never called
                    // the observer would pass with nothing checked.
                    checked = true;
                    // The global managers come from "mainData"...
                    const PlayerSettings* settings = GetPlayerSettingsPtr();
                    ASSERT_NE(settings, nullptr);
                    EXPECT_EQ(settings->productName, "Quelt");
                    ASSERT_NE(GetBuildSettingsPtr(), nullptr);
                    // The startup scene first, then the menu and the levels.
                    EXPECT_GE(GetBuildSettingsPtr()->GetLevelCount(), 3);
                    EXPECT_EQ(GetBuildSettingsPtr()->GetLevelName(0), "Startup");
                    // ...the first level's objects are loaded...
                    std::vector<Object*> gameObjects;
                    Object::FindObjectsOfType(ClassID_GameObject, &gameObjects);
                    // Has to be an ASSERT, since the next line indexes the vector.
                    ASSERT_EQ(gameObjects.size(), 1u);
                    GameObject* camera = static_cast<GameObject*>(gameObjects[0]);
                    EXPECT_STREQ(camera->GetName(), kBakedCameraName);
                    // ...its camera is the render manager's one screen camera and covers
                    // the window...
                    ASSERT_NE(camera->QueryComponent<Camera>(), nullptr);
                    ASSERT_NE(GetRenderManagerPtr(), nullptr);
                    // Comparing whole vectors checks both the identity of the camera and that no
                    // second one is registered.
                    EXPECT_EQ(GetRenderManagerPtr()->GetOnscreenCameras(),
                              std::vector<int>{camera->QueryComponent<Camera>()->GetInstanceID()});
                    EXPECT_EQ(GetRenderManagerPtr()->GetWindowRect(), Rectf(0, 0, 480, 320));
                    EXPECT_EQ(camera->QueryComponent<Camera>()->GetClearFlags(), Camera::kSolidColor);
                    // ...and the engine start applied the settings' orientation (3: landscape).
                    EXPECT_EQ(GetScreenManager().GetOrientation(), 3);
                    EXPECT_EQ(GetScreenManager().GetWidth(), 480);
                    EXPECT_EQ(GetScreenManager().GetHeight(), 320);
                });
            EXPECT_EQ(application.Run(), 0);
            EXPECT_TRUE(checked);
        });
}

namespace
{
// Keeps what it shows.
class ShownNotices : public DialogPresenter
{
public:
    // Answers at once with index 0, the first button, so the caller is never left waiting. The
    // arguments are copied into the record because they are references that need not outlive the
    // call.
    int ChooseButton(const std::string& title, const std::string& message,
                     const std::vector<std::string>& buttons) override
    {
        shown.push_back({title, message, buttons});
        return 0;
    }
    struct Shown
    {
        std::string title, message;
        std::vector<std::string> buttons;
    };
    std::vector<Shown> shown;
};
} // namespace

// A second player on a user-data folder in use is told where it looks (a
// message box over its first frames, through the dialogs' presenter) that
// its progress will not be saved, and plays on; the one holding the folder
// is told nothing.
TEST(PlayerApplication, ASecondPlayerIsShownThatItsProgressWillNotBeSavedAndPlaysOn)
{
    // The free folder is the control case: it shows that the notice comes from the lock and not
    // from every start. Each case runs through its own InOwnProcess call, so the engine state of
    // one does not reach the other.
    for (const bool inUse : {true, false})
    {
        SCOPED_TRACE(inUse ? "in use" : "free");
        InOwnProcess(
            [inUse]
            {
                PlayerTestData data;
                // Declared outside the branch so that it lives until the end of the lambda. Inside
                // the braces below it would be destroyed before the player starts, and the folder
                // would no longer be in use.
                UserDataLock first;
                if (inUse)
                {
                    ASSERT_TRUE(first.Acquire(data.user));
                }
                AfterFramePresenter<ShownNotices> presenter;
                // Declared after the presenter it points to, so it is destroyed first. It also has
                // to be in place before the run, as the notice is expected within the first
                // frames.
                ScopedService<DialogPresenter> installed(&presenter);
                const PlayerOptions options = HeadlessOptions(data, 6);
                InputScript script;
                HeadlessBackend backend;
                LinuxApplication application(options, backend, script);
                // The total after the run cannot tell an early notice from one raised at the end.
                // This count, taken while frames are still being played, can.
                size_t shownAtFrame3 = 0;
                application.SetFrameObserver(
                    [&](std::uint64_t frame)
                    {
                        // The test itself tells the presenter that a frame was presented, at frame
                        // 2. The notice must then have reached ChooseButton by the time frame 3 is
                        // observed.
                        if (frame == 2)
                            presenter.FramePresented();
                        if (frame == 3)
                            shownAtFrame3 = presenter.shown.size();
                    });
                ConsoleCapture console;
                EXPECT_EQ(application.Run(), 0);
                EXPECT_EQ(application.GetFramesRun(), 6u) << "it plays on";
                // Counted rather than searched for, so that a line repeated on every frame would
                // fail.
                EXPECT_EQ(console.Count("The user-data folder " + data.user + " is in use by another player"),
                          inUse ? 1u : 0u)
                    << console.Text();
                if (!inUse)
                {
                    EXPECT_TRUE(presenter.shown.empty());
                    // Leaves just the lambda. The checks below index the first notice, which does
                    // not exist in this case.
                    return;
                }
                ASSERT_EQ(presenter.shown.size(), 1u);
                EXPECT_EQ(shownAtFrame3, 1u) << "over the first frames";
                EXPECT_EQ(presenter.shown[0].title, "Progress not saved");
                EXPECT_NE(presenter.shown[0].message.find(data.user), std::string::npos);
                EXPECT_NE(presenter.shown[0].message.find("this player's progress will not be saved"),
                          std::string::npos)
                    << presenter.shown[0].message;
                EXPECT_EQ(presenter.shown[0].buttons, std::vector<std::string>{"OK"});
            });
    }
}

namespace
{
// Keeps each box up, unanswered, as the window's boxes stay until the user
// answers.
class BoxesKeptUp : public DialogPresenter
{
public:
    // Stores the callback without calling it, so to the caller the box stays open. The length of
    // the vector is the number of boxes up, which BoxClosingBackend relies on for its count.
    void ShowChoice(const std::string&, const std::string&, const std::vector<std::string>&,
                    std::function<void(int)> answered) override
    {
        up.push_back(std::move(answered));
    }
    std::vector<std::function<void(int)>> up;
};

// Closes the presenter's boxes unanswered when the quit asks, and notes the
// player's pause right after.
class BoxClosingBackend : public HeadlessBackend
{
public:
    // Keeps a reference, so the presenter must outlive the backend. The test declares the boxes
    // first for that reason.
    explicit BoxClosingBackend(BoxesKeptUp& boxes) : m_Boxes(boxes) {}
    // Clearing the vector destroys the callbacks without calling them, which is what closing
    // unanswered means here. The count is added up, so a second call with nothing left open adds
    // 0. The pause is read last, so that a resume caused by the closing would show.
    void CloseDialogs() override
    {
        closed += m_Boxes.up.size();
        m_Boxes.up.clear();
        pauseAfterClosing = GetPlayerPause();
    }
    size_t closed = 0;
    // Stays -1 if the quit never asks for the dialogs to be closed.
    int pauseAfterClosing = -1;

private:
    BoxesKeptUp& m_Boxes;
};
} // namespace

// A quit with boxes up (two plugin alerts, the player paused under them)
// closes them unanswered and takes the quit sequence alone: the player is
// not resumed first (the scripts would hear it, and the preferences be
// written, before the quit).
TEST(PlayerApplication, AQuitWithBoxesUpClosesThemWithoutResumingFirst)
{
    // Nothing in the script ends this run: the quit comes from the frame limit of 8. The alerts go
    // up at frame 3 and are still unanswered by then, because BoxesKeptUp never calls back.
    InOwnProcess(
        []
        {
            PlayerTestData data;
            BoxesKeptUp boxes;
            ScopedService<DialogPresenter> installed(&boxes);
            BoxClosingBackend backend(boxes);
            InputScript script;
            LinuxApplication application(HeadlessOptions(data, 8), backend, script);
            int pauseUnderTheBoxes = -1;
            application.SetFrameObserver(
                [&](std::uint64_t frame)
                {
                    if (frame == 3)
                    {
                        QueltDialogShowAlert("First", "one", "OK");
                        QueltDialogShowAlertWithTwoButtons("Second", "two", "No", "Yes");
                    }
                    // Sampled two frames after the alerts and before the quit. This separates a
                    // player that was paused while the boxes were up from one that is paused
                    // merely because it is quitting.
                    if (frame == 5)
                        pauseUnderTheBoxes = GetPlayerPause();
                });
            ConsoleCapture console;
            EXPECT_EQ(application.Run(), 0);
            EXPECT_EQ(pauseUnderTheBoxes, kPlayerPaused);
            EXPECT_EQ(backend.closed, 2u) << "the quit closes the boxes";
            EXPECT_EQ(backend.pauseAfterClosing, kPlayerPaused) << "no resume before the quit";
            EXPECT_TRUE(boxes.up.empty());
            EXPECT_TRUE(console.Contains("-> applicationWillTerminate()\n")) << console.Text();
        });
}

// Two runs in one process, the first of which fails to start (a damaged
// script assembly, found before the scripting runtime starts): the second
// plays its frames and ends well; the first run's failure is not its own.
TEST(PlayerApplication, ARunAfterAFailedStartInTheSameProcessPlays)
{
    // The first run has its own block, so its application, backend, console capture and fixture
    // are destroyed before the second run is set up. What could still carry over is process-wide
    // state, and that is what the test is after.
    InOwnProcess(
        []
        {
            {
                PlayerTestData damaged;
                // Opening for both reading and writing keeps the existing contents, where writing
                // alone would empty the file. The assembly keeps its length and has one byte
                // replaced, so it is damaged rather than missing or cut short.
                std::fstream assembly(damaged.managed + "/Assembly-CSharp.dll",
                                      std::ios::in | std::ios::out | std::ios::binary);
                assembly.seekp(100);
                assembly.put('\x7f');
                // Closed before the run so that the byte is on disk, not in the stream's buffer,
                // when the player reads the assembly.
                assembly.close();
                InputScript script;
                HeadlessBackend backend;
                LinuxApplication application(HeadlessOptions(damaged, 3), backend, script);
                ConsoleCapture console;
                EXPECT_EQ(application.Run(), LinuxApplication::kExitStartFailed);
                EXPECT_EQ(application.GetFramesRun(), 0u);
                EXPECT_TRUE(console.Contains("Assembly-CSharp.dll could not be loaded: it is damaged"))
                    << console.Text();
            }
            PlayerTestData data;
            InputScript script;
            HeadlessBackend backend;
            LinuxApplication application(HeadlessOptions(data, 3), backend, script);
            // A fresh capture, begun after the first one is gone. A "could not be loaded" found in
            // it can come from the second run alone.
            ConsoleCapture console;
            EXPECT_EQ(application.Run(), 0) << console.Text();
            EXPECT_EQ(application.GetFramesRun(), 3u);
            EXPECT_FALSE(console.Contains("could not be loaded")) << console.Text();
        });
}

// The picture is checked at both ends: the observer confirms that drawing happened in each frame,
// and the PNG is then compared with the expected menu.
TEST(PlayerApplication, ScreenshotShowsTheMenu)
{
    InOwnProcess(
        []
        {
            PlayerTestData data;
            PlayerOptions options = HeadlessOptions(data, 4);
            // Has to be set before the application is constructed from the options. The file is
            // read after Run has returned.
            options.screenshot = data.File("shot.png");
            InputScript script;
            HeadlessBackend backend;
            LinuxApplication application(options, backend, script);
            int cleared = 0;
            application.SetFrameObserver(
                [&](std::uint64_t)
                {
                    // The frame's statistics start empty at each frame.
                    if (GetGfxDevice().GetFrameStats().draws.clearTicks > 0)
                        ++cleared;
                });
            EXPECT_EQ(application.Run(), 0);
            EXPECT_EQ(cleared, 4) << "the camera clears every frame";
            // A frame is presented when the next one starts, so 4 frames give 4 - 1 = 3 presents.
            EXPECT_EQ(backend.GetPresentCount(), 3) << "each frame but the first presents the one before";

            RGBAImage image;
            // The size is asserted before the comparison with the menu. That comparison is a count
            // of differing pixels, with an allowance of kMenuTitlePixels instead of an exact
            // match.
            ASSERT_TRUE(ReadPng(options.screenshot, image));
            ASSERT_EQ(image.width, 480);
            ASSERT_EQ(image.height, 320);
            EXPECT_LE(PixelsUnlikeTheMenu(image), kMenuTitlePixels);
        });
}

// The game's data, a keyboard opened by a script at the menu: the frames
// presented carry its toolbar, the text field and the Done button.
TEST(PlayerApplication, AnOpenKeyboardIsDrawnOverThePresentedFrames)
{
    InOwnProcess(
        []
        {
            PlayerTestData data;
            PlayerOptions options = HeadlessOptions(data, 130);
            // Replaces the fixture's data with the built game's, while the user folder is still
            // the fixture's. The run is long because the keyboard opens at frame 120, which leaves
            // ten frames of the 130 for it to be drawn and presented.
            options.dataFolder = TestBuildPath("Data");
            InputScript script;
            HeadlessBackend backend;
            LinuxApplication application(options, backend, script);
            // Null until frame 120. The present observer uses it as its signal and ignores the
            // pictures shown before the keyboard exists.
            KeyboardRecord* record = nullptr;
            application.SetFrameObserver(
                [&](std::uint64_t frame)
                {
                    if (frame != 120) // the menu is up
                        return;
                    record = CreateKeyboardRecord("", "Your name", 0, true, false, false, false);
                    // The text goes in without naming the record. Finding "Ann" in the record
                    // after the run shows that the insertion reached the keyboard just opened.
                    OnScreenKeyboardInsertText("Ann");
                });
            // What a present shows (the frame is presented at the start of the next).
            RGBAImage shown;
            // Each present after the keyboard opens overwrites the last picture, so the final one
            // is examined. With 130 frames that is frame 129, presented at the start of frame 130.
            backend.SetPresentObserver(
                [&]
                {
                    std::vector<std::uint8_t> rgba;
                    int width = 0, height = 0;
                    // The surface's rows come bottom first. ImageFromBottomUp turns them over, so
                    // the checks below can count y from the top, as the layout sums do.
                    if (record != nullptr && ReadSurfacePixels(GetMainWindowSurface(), rgba, width, height))
                        shown = ImageFromBottomUp(width, height, rgba.data());
                });
            ConsoleCapture console;
            EXPECT_EQ(application.Run(), 0);
            ASSERT_NE(record, nullptr);
            EXPECT_EQ(GetKeyboardRecordText(record), "Ann");
            // The test created the record, so the test destroys it, after its text has been read.
            DestroyKeyboardRecord(record);
            EXPECT_FALSE(console.Contains("Error")) << console.Text();
            // Stops the test if no picture was captured, before pixels are looked up in it.
            ASSERT_EQ(shown.width, 480);

            // The keyboard's top is 162 points above the bottom; the 48-point
            // toolbar sits on it with Done at its right, the field beside it.
            const int barMiddle = 320 - 162 - 24;
            // Compares channel by channel with a tolerance, because a 565 surface keeps 5 or 6
            // bits of each and returns a rounded colour. The bytes are promoted to int before the
            // subtraction, so a negative difference is handled by abs and does not wrap.
            auto near = [&](int x, int y, int r, int g, int b)
            {
                const std::uint8_t* p = shown.At(x, y);
                return std::abs(p[0] - r) <= kRGB565Tolerance && std::abs(p[1] - g) <= kRGB565Tolerance &&
                       std::abs(p[2] - b) <= kRGB565Tolerance;
            };
            EXPECT_TRUE(near(410, barMiddle - 12, 40, 110, 230)) << "the Done button";
            EXPECT_TRUE(near(390, barMiddle, 255, 255, 255)) << "the text field";
            // The panel above the menu's buttons (whose faces are light).
            EXPECT_FALSE(near(390, barMiddle - 100, 255, 255, 255)) << "the game above the toolbar";
        });
}

// Two ways of taking a picture are compared: requests, which wait for a frame's end, and the
// plugin service, which reports its result straight away.
TEST(PlayerApplication, RequestedScreenshotsAreStoredAtTheEndOfTheNextFrame)
{
    InOwnProcess(
        []
        {
            PlayerTestData data;
            const PlayerOptions options = HeadlessOptions(data, 4);
            InputScript script;
            HeadlessBackend backend;
            LinuxApplication application(options, backend, script);
            // Requested names are relative to this folder, while the plugin service is given a
            // full path.
            const std::string documents = data.user + "/Documents/";
            std::map<std::uint64_t, bool> stored;
            bool pluginWrote = false;
            application.SetFrameObserver(
                [&](std::uint64_t frame)
                {
                    // Read before the requests further down. stored[2] is thus the state before
                    // anything was asked for, and rules out a leftover file, and stored[3] is the
                    // first look after the request.
                    stored[frame] = IsFileCreated(documents + "shots/second.png");
                    if (frame == 2)
                    {
                        // Two requests in one frame: the later one is stored. A name
                        // leading out of the documents folder is refused.
                        RequestScreenshot("first.png");
                        RequestScreenshot("shots/second.png");
                        // The refused name comes last on purpose: if a refusal replaced or
                        // cancelled the pending request, second.png would not be stored.
                        RequestScreenshot("../outside.png");
                    }
                    // The plugins write theirs at once.
                    if (frame == 3)
                        pluginWrote =
                            ServiceSlot<PluginHostServices>::Get().WriteScreenshot(documents + "plugin.png");
                });
            ConsoleCapture console;
            EXPECT_EQ(application.Run(), 0);
            EXPECT_FALSE(stored[2]);
            EXPECT_TRUE(stored[3]);
            // Had requests been queued rather than replaced, this file would exist as well.
            EXPECT_FALSE(IsFileCreated(documents + "first.png"));
            EXPECT_FALSE(IsFileCreated(data.user + "/outside.png"));
            EXPECT_TRUE(console.Contains("Screenshot name \"../outside.png\" refused: it must name a file "
                                         "inside the documents folder"))
                << console.Text();

            RGBAImage image;
            ASSERT_TRUE(ReadPng(documents + "shots/second.png", image));
            EXPECT_EQ(image.width, 480);
            EXPECT_EQ(image.height, 320);
            EXPECT_LE(PixelsUnlikeTheMenu(image), kMenuTitlePixels);
            EXPECT_TRUE(pluginWrote);
            ASSERT_TRUE(ReadPng(documents + "plugin.png", image));
            EXPECT_LE(PixelsUnlikeTheMenu(image), kMenuTitlePixels);
        });
}

namespace
{
// A WAV file of `frames` frames of 16-bit mono PCM at 48 kHz, every sample
// at `level`.
std::vector<std::uint8_t> ConstantWav(int frames, std::int16_t level)
{
    // Builds the 44-byte header followed by the samples. For 4800 frames the data is 9600 bytes
    // and the whole file 9644. The frame count must not be negative, as the conversion to unsigned
    // would wrap.
    std::vector<std::uint8_t> bytes;
    // Writes the low byte first, as RIFF requires: 48000 is 0xBB80 and becomes 80 BB 00 00. The
    // size must be at most 4, since a larger one would shift by more than the value's width.
    const auto put = [&](std::uint32_t value, int size)
    {
        for (int i = 0; i < size; ++i)
            bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    };
    // Copies exactly four characters and no terminator, which is why "fmt " carries its trailing
    // space.
    const auto tag = [&](const char* text) { bytes.insert(bytes.end(), text, text + 4); };
    const std::uint32_t dataBytes = static_cast<std::uint32_t>(frames) * 2;
    tag("RIFF");
    // The RIFF size leaves out its own tag and size field: 44 + data - 8 = 36 + data, or 9636 for
    // 4800 frames.
    put(36 + dataBytes, 4);
    tag("WAVE");
    tag("fmt ");
    // The length of the format fields that follow: 2 + 2 + 4 + 4 + 2 + 2 bytes.
    put(16, 4);
    put(1, 2);         // PCM
    put(1, 2);         // mono
    put(48000, 4);     // frames a second
    put(48000 * 2, 4); // bytes a second
    put(2, 2);         // bytes a frame
    put(16, 2);        // bits a sample
    tag("data");
    put(dataBytes, 4);
    for (int i = 0; i < frames; ++i)
        put(static_cast<std::uint16_t>(level), 2);
    return bytes;
}

// The fixture scene: a speaker with an audio source and a listener, and a
// 2-D clip of a constant level, in its own file of the data folder.
void WriteSpeakerScene(const std::string& dataFolder)
{
    // The classes must be registered and initialised before the first object is created. The
    // registry is declared first, so it outlives the objects, which are deleted at the end of the
    // function.
    ScopedClassRegistry registry;
    RegisterAllClasses();
    Object::InitializeAllClasses();
    GameObject* speaker = CreateGameObject("Speaker", {ClassID_Transform, ClassID_AudioListener});
    auto* clip =
        static_cast<AudioClip*>(Object::CreateByClassID(ClassID_AudioClip, 0, nullptr, kCreateObjectDefault));
    clip->SetName("level");
    // 4800 frames are a tenth of a second at 48 kHz, and 16384 is half of the 16-bit full scale of
    // 32768. A constant non-zero level makes the clip's first and last samples easy to find in the
    // mix.
    clip->SetAudioData(FMOD_SOUND_TYPE_WAV, FMOD_SOUND_FORMAT_PCM16, ConstantWav(4800, 16384));
    // Without 3-D placement the level does not depend on where the speaker and the listener stand,
    // so the expected sample value can be worked out from the volumes alone.
    clip->Set3D(false);
    auto* source = static_cast<AudioSource*>(AddComponent(*speaker, ClassID_AudioSource));
    // Otherwise the source could make a sound of its own before the one-shot, and the search for
    // the first non-zero sample would find that instead.
    source->SetPlayOnAwake(false);
    SerializedFileWriter writer;
    // The order of these calls matters to the test below, which finds the objects by number: the
    // speaker as 1, its components from 2, and the clip after them. With a transform, a listener
    // and a source the clip is 5.
    writer.AddObject("speaker.assets", speaker);
    for (int i = 0; i < speaker->GetComponentCount(); ++i)
        writer.AddObject("speaker.assets", speaker->GetComponentPtrAtIndex(i));
    writer.AddObject("speaker.assets", clip);
    // An EXPECT and not an ASSERT, so the objects below are deleted even when the write fails.
    EXPECT_TRUE(writer.WriteDataFolder(dataFolder));
    DeleteGameObjectWithComponents(*speaker);
    // The clip is not a component of the speaker, so deleting the speaker does not cover it.
    DeleteObject(clip);
}
} // namespace

// A headless run writes its mix into a WAV file; a one-shot played from the
// fixture scene starts on exactly the sample the mixer had reached when it
// was played.
TEST(PlayerApplication, AOneShotStartsInTheWavOnTheSampleOfItsPlay)
{
    // The mixer's clock at the moment of the play is compared with the position of the first sound
    // in the file. That works because both count sample frames from the start of the run.
    InOwnProcess(
        []
        {
            PlayerTestData data;
            WriteSpeakerScene(data.data);
            ASSERT_TRUE(data.RecordFiles());
            // Under the fixed step the file gets a frame's sound a frame:
            // 16 frames hold the clip played at the third.
            PlayerOptions options = HeadlessOptions(data, 16);
            options.audioWav = data.File("mix.wav");
            InputScript script;
            HeadlessBackend backend;
            LinuxApplication application(options, backend, script);
            std::uint64_t startedAt = 0;
            bool played = false;
            application.SetFrameObserver(
                [&](std::uint64_t frame)
                {
                    FMOD::System* system = GetAudioManager().GetFMODSystem();
                    const auto clock = [system]
                    {
                        // The clock arrives as two 32-bit halves. The high one is widened before
                        // the shift, because shifting a 32-bit value by 32 is undefined: hi = 1
                        // and lo = 5 give 4294967301.
                        unsigned int hi = 0, lo = 0;
                        system->getDSPClock(&hi, &lo);
                        return (std::uint64_t(hi) << 32) | lo;
                    };
                    if (frame == 3)
                    {
                        PersistentManager& files = GetPersistentManager();
                        auto* speaker = dynamic_object_cast<GameObject>(
                            PPtrBase::Resolve(files.GetInstanceIDFromPathAndFileID("speaker.assets", 1)));
                        // A failed ASSERT here returns from the observer with `played` still
                        // false, and the check after the run then ends the test. These assertions
                        // all come before lockDSP, so an early return cannot leave the mixer
                        // locked.
                        ASSERT_NE(speaker, nullptr);
                        AudioSource* source = speaker->QueryComponent<AudioSource>();
                        ASSERT_NE(source, nullptr);
                        // Component count + 2 follows the order in which WriteSpeakerScene added
                        // the objects: one number for the speaker, one for each component, then
                        // the clip.
                        auto* clip = dynamic_object_cast<AudioClip>(
                            PPtrBase::Resolve(files.GetInstanceIDFromPathAndFileID(
                                "speaker.assets", speaker->GetComponentCount() + 2)));
                        ASSERT_NE(clip, nullptr);
                        EXPECT_EQ(GetAudioManager().GetListener(), speaker->QueryComponent<AudioListener>());
                        // Held between two blocks: the one-shot starts with the next one.
                        system->lockDSP();
                        source->PlayOneShot(*clip, 0.5f);
                        // Read while the lock is still held. After the unlock the mixer could
                        // advance by a block, and the clock would then be later than the
                        // one-shot's start.
                        startedAt = clock();
                        system->unlockDSP();
                        played = !source->GetOneShots().empty();
                    }
                });
            EXPECT_EQ(application.Run(), 0);
            ASSERT_TRUE(played);

            std::string wav;
            ASSERT_TRUE(ReadStringFromFile(&wav, options.audioWav));
            // 44 is the length of the header, so this asks for at least some sound data.
            ASSERT_GT(wav.size(), 44u);
            // The mix is stereo with two bytes a sample: frame 3 of channel 1 is at 44 + (3 * 2 +
            // 1) * 2 = 58. The bytes are made unsigned before they are joined, or a high low byte
            // would spread its sign over the result. Past the end it returns -1, which the check
            // for silence after the clip does not accept.
            const auto sample = [&](std::uint64_t frame, int channel)
            {
                const size_t at = 44 + (frame * 2 + static_cast<std::uint64_t>(channel)) * 2;
                return at + 1 < wav.size()
                           ? static_cast<std::int16_t>(static_cast<std::uint8_t>(wav[at]) |
                                                       (static_cast<std::uint8_t>(wav[at + 1]) << 8))
                           : std::int16_t(-1);
            };
            std::uint64_t first = 0;
            // Moves on while both channels are silent and a whole 4-byte frame is left. In a file
            // of pure silence it stops at the end instead of running past it.
            while (44 + first * 4 + 3 < wav.size() && sample(first, 0) == 0 && sample(first, 1) == 0)
                ++first;
            EXPECT_EQ(first, startedAt);
            // 0.5 x the clip's 0.5 on both sides, for the clip's 4800 frames.
            for (std::uint64_t f : {first, first + 2400, first + 4799})
            {
                EXPECT_NEAR(sample(f, 0), 8192, 2) << f;
                EXPECT_NEAR(sample(f, 1), 8192, 2) << f;
            }
            // One past the last frame of the clip. Silence here fixes its length, and the file
            // must reach this far for the check to pass.
            EXPECT_EQ(sample(first + 4800, 0), 0);
        });
}

// In each orientation: a press at window point (100, 50), a drag 10 points
// right, then 10 down, and the release; what the touch layer reports in the
// frame after each event.
class TouchDrill
{
public:
    // Six frames a block are four steps and two idle ones, so the touch of one orientation is over
    // before the screen turns to the next. The total is 3 + 6 * 4 + 1 = 28. The last step is made
    // after frame 24 and reported in frame 25, well inside the run.
    static constexpr int kFirstFrame = 3;
    static constexpr int kFramesPerOrientation = 6;
    static constexpr int kOrientations[] = {1, 2, 3, 4};
    static constexpr std::uint64_t kFrames = kFirstFrame + kFramesPerOrientation * 4 + 1;

    struct Step
    {
        TouchPhase phase;
        float x, y;
    };
    // Window points with y growing downwards. The release repeats the position of the step before
    // it, so it should report no movement.
    static constexpr Step kSteps[] = {
        {kTouchBegan, 100, 50}, {kTouchMoved, 110, 50}, {kTouchMoved, 110, 60}, {kTouchEnded, 110, 60}};

    // The step to make after the given frame has run, if any, and the
    // orientation the screen is turned to first.
    static const Step* StepAfter(std::uint64_t frame, int& orientation)
    {
        // Must come before the subtraction: the frame is unsigned, and an earlier one would wrap
        // to a huge number.
        if (frame < kFirstFrame)
            return nullptr;
        // For frame 10, 10 - 3 = 7 gives block 1 and step 1: the second orientation and the drag
        // to the right. Remainders 4 and 5 are the idle frames, and frame 27 would be block 4,
        // past the table.
        const std::uint64_t block = (frame - kFirstFrame) / kFramesPerOrientation;
        const std::uint64_t step = (frame - kFirstFrame) % kFramesPerOrientation;
        if (block >= 4 || step >= 4)
            return nullptr;
        orientation = kOrientations[block];
        return &kSteps[step];
    }

    // The same steps as an input script.
    static std::string Script()
    {
        std::string text;
        // Indexed by the phase's numeric value, so the names must stay in the order of TouchPhase.
        // The first line produced is "3 touch began 0 100 50".
        static const char* const names[] = {"began", "moved", "stationary", "ended", "canceled"};
        for (std::uint64_t frame = 0; frame < kFrames; ++frame)
        {
            int orientation = 0;
            if (const Step* step = StepAfter(frame, orientation))
                text += Format("%d touch %s 0 %g %g\n", static_cast<int>(frame), names[step->phase], step->x,
                               step->y);
        }
        return text;
    }

    // Call after every frame: turns the screen before a block's first step
    // and records the frame's touches.
    void AfterFrame(std::uint64_t frame)
    {
        int orientation = 0;
        const Step* step = StepAfter(frame, orientation);
        // Turns the screen in the same frame after which the press is made, so the press already
        // arrives in the new orientation. The later steps of a block leave the screen alone.
        if (step != nullptr && step == &kSteps[0])
            GetScreenManager().SetOrientation(orientation);
        // The lookup creates an entry even when there are no touches. Check can then tell a frame
        // without touches from one that was never observed.
        std::vector<Touch>& touches = m_Seen[frame];
        Touch touch;
        // GetTouch returns false once the index passes the last touch, which ends the loop.
        for (unsigned i = 0; GetTouch(i, touch); ++i)
            touches.push_back(touch);
    }

    // A step made after frame f shows in frame f + 1 where the window showed
    // it: position (x, H - y) in pixels from the bottom left.
    void Check() const
    {
        for (std::uint64_t frame = 0; frame < kFrames; ++frame)
        {
            int orientation = 0;
            const Step* step = StepAfter(frame, orientation);
            if (step == nullptr)
                continue;
            SCOPED_TRACE(::testing::Message() << "orientation " << orientation << " frame " << frame + 1);
            // Orientations 1 and 2 are portrait, 480 high, while 3 and 4 are landscape, 320 high.
            // The press at y = 50 is thus expected at 430 in the first pair and at 270 in the
            // second.
            const float height = orientation <= 2 ? 480.0f : 320.0f;
            const auto seen = m_Seen.find(frame + 1);
            ASSERT_NE(seen, m_Seen.end());
            ASSERT_EQ(seen->second.size(), 1u);
            const Touch& touch = seen->second[0];
            EXPECT_EQ(touch.phase, step->phase);
            EXPECT_EQ(touch.position, Vector2f(step->x, height - step->y));
            // The press has no predecessor, so it is compared with itself and its delta is zero.
            // The y difference is taken the other way round because the touch layer's y grows
            // upwards: the drag from 50 to 60 reports -10.
            const Step* before = step == &kSteps[0] ? step : step - 1;
            EXPECT_EQ(touch.deltaPosition, Vector2f(step->x - before->x, before->y - step->y));
        }
    }

private:
    std::map<std::uint64_t, std::vector<Touch>> m_Seen;
};

// Restores the screen's orientation after a test that turns it.
struct KeepOrientation
{
    // The value to restore is read by the member initialiser when the object is constructed, so it
    // has to be declared before the drill turns the screen.
    ~KeepOrientation() { GetScreenManager().SetOrientation(orientation); }
    int orientation = GetScreenManager().GetOrientation();
};

TEST(PlayerApplication, ScriptedTouchesLandWhereTheWindowShowedThemInEveryOrientation)
{
    InOwnProcess(
        []
        {
            KeepOrientation keep;
            PlayerTestData data;
            const PlayerOptions options = HeadlessOptions(data, static_cast<int>(TouchDrill::kFrames));
            InputScript script;
            // The script delivers the touches here; the observer merely turns the screen and
            // records what arrives.
            script.Parse(TouchDrill::Script(), "touches");
            HeadlessBackend backend;
            LinuxApplication application(options, backend, script);
            TouchDrill drill;
            application.SetFrameObserver([&](std::uint64_t frame) { drill.AfterFrame(frame); });
            EXPECT_EQ(application.Run(), 0);
            drill.Check();
        });
}

TEST(PlayerApplication, WindowPressesLandWhereTheyWereMadeInEveryOrientation)
{
    InOwnProcess(
        []
        {
            // Declared first, because SDL needs the X server when the backend opens its window,
            // and the server must outlive that window.
            VirtualDisplay display;
            ASSERT_TRUE(display.IsRunning()) << "Xvfb did not start (tools/setup.sh installs it)";
            KeepOrientation keep;
            PlayerTestData data;
            PlayerOptions options = HeadlessOptions(data, static_cast<int>(TouchDrill::kFrames));
            options.headless = false;
            // Left empty: the touches of this run come from the mouse events pushed in the
            // observer.
            InputScript script;
            // Started before the backend is constructed, so that what the backend prints while
            // opening is captured and can be shown if it is not ready.
            ConsoleCapture console;
            SDLWindowBackend backend;
            ASSERT_TRUE(backend.IsReady()) << console.Text();
            LinuxApplication application(options, backend, script);
            TouchDrill drill;
            application.SetFrameObserver(
                [&](std::uint64_t frame)
                {
                    // Called before the event is pushed, so the screen has been turned when the
                    // press is handled.
                    drill.AfterFrame(frame);
                    int orientation = 0;
                    const TouchDrill::Step* step = TouchDrill::StepAfter(frame, orientation);
                    if (step == nullptr)
                        return;
                    // What the window system would queue for the left mouse button.
                    SDL_Event event{};
                    if (step->phase == kTouchMoved)
                    {
                        event.type = SDL_MOUSEMOTION;
                        event.motion.windowID = SDL_GetWindowID(backend.GetWindow());
                        // Marks the left button as held, which makes the motion a drag and not a
                        // pointer passing over the window.
                        event.motion.state = SDL_BUTTON_LMASK;
                        event.motion.x = static_cast<Sint32>(step->x);
                        event.motion.y = static_cast<Sint32>(step->y);
                    }
                    else
                    {
                        // The drill has just three phases and moves are handled above, so what is
                        // not a press here is the release.
                        event.type = step->phase == kTouchBegan ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
                        event.button.windowID = SDL_GetWindowID(backend.GetWindow());
                        event.button.button = SDL_BUTTON_LEFT;
                        event.button.state = step->phase == kTouchBegan ? SDL_PRESSED : SDL_RELEASED;
                        event.button.clicks = 1;
                        event.button.x = static_cast<Sint32>(step->x);
                        event.button.y = static_cast<Sint32>(step->y);
                    }
                    // SDL returns 1 when the event is queued, 0 when a filter drops it and a
                    // negative value on error, so a plain non-zero test would not do.
                    ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
                });
            EXPECT_EQ(application.Run(), 0);
            // Confirms that the run used a real X11 window and not one of SDL's drivers without a
            // display.
            EXPECT_TRUE(console.Contains("Video driver: x11\n")) << console.Text();
            drill.Check();
        });
}

// On a screen with room for either. The window may then take another size
// (a window manager's maximise, a resize by hand); the picture keeps this one.
TEST(PlayerApplication, TheWindowOpensAtTheSizeOfTheScaleAndMayBeResized)
{
    for (int scale : {1, 2})
        InOwnProcess(
            [scale]
            {
                VirtualDisplay display("1280x1024x24");
                ASSERT_TRUE(display.IsRunning()) << "Xvfb did not start (tools/setup.sh installs it)";
                PlayerTestData data;
                PlayerOptions options = HeadlessOptions(data, 3);
                options.headless = false;
                // The scale is given twice, to the options here and to the backend's constructor
                // below, and the two must agree.
                options.headlessScale = scale;
                InputScript script;
                ConsoleCapture console;
                SDLWindowBackend backend(static_cast<float>(scale));
                ASSERT_TRUE(backend.IsReady()) << console.Text();
                LinuxApplication application(options, backend, script);
                int w = 0, h = 0, screenWidth = 0, screenHeight = 0;
                Uint32 flags = 0;
                application.SetFrameObserver(
                    [&](std::uint64_t)
                    {
                        // Sampled on each frame, so the values of the last one are kept. They
                        // start at 0, which fails the checks if the observer is never called.
                        SDL_GetWindowSize(backend.GetWindow(), &w, &h);
                        flags = SDL_GetWindowFlags(backend.GetWindow());
                        screenWidth = GetScreenManager().GetWidth();
                        screenHeight = GetScreenManager().GetHeight();
                    });
                EXPECT_EQ(application.Run(), 0);
                SCOPED_TRACE(::testing::Message() << "scale " << scale);
                EXPECT_EQ(w, 480 * scale);
                EXPECT_EQ(h, 320 * scale);
                EXPECT_EQ(screenWidth, 480 * scale);
                EXPECT_EQ(screenHeight, 320 * scale);
                EXPECT_NE(flags & SDL_WINDOW_RESIZABLE, 0u);
            });
}

// Unless --scale chooses, the window is 960 x 640 where the display's usable
// area has room for it with a window manager's frame, else 480 x 320.
TEST(PlayerApplication, AWindowIsTwiceTheSizeWhereTheDisplayHasRoomForItWithItsFrame)
{
    // The smallest area that should still get the large window: the picture plus the frame the
    // backend reserves. Deriving it from the backend's own constants keeps the boundary cases on
    // the boundary if those change.
    constexpr int kRoomWidth = 960 + SDLWindowBackend::kFrameWidth;
    constexpr int kRoomHeight = 640 + SDLWindowBackend::kFrameHeight;
    const struct
    {
        // The three cases at the boundary show that the limit itself counts as room, and that
        // being one point short in either direction is enough to fall back to 1. At 1024 x 600 the
        // width passes 960 but the height is below 640 even without a frame. An empty area gives 1
        // as well.
        int width, height, scale;
    } cases[] = {
        {1920, 1080, 2},
        {1366, 736, 2},
        {kRoomWidth, kRoomHeight, 2},
        {kRoomWidth - 1, kRoomHeight, 1},
        {kRoomWidth, kRoomHeight - 1, 1},
        {1024, 600, 1},
        {800, 600, 1},
        {0, 0, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SDLWindowBackend::WindowScaleForDisplay(c.width, c.height), c.scale)
            << c.width << " x " << c.height;
}
