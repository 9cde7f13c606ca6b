// The desktop application loop run in this process, headless on fixture data,
// so the test can look at the engine between frames.

#include "PlatformDependent/Linux/HeadlessBackend.h"
#include "PlatformDependent/Linux/LinuxApplication.h"
#include "PlatformDependent/NativePlugins/NativePluginHost.h"
#include "PlatformDependent/PreferenceStore/PreferenceFileStore.h"
#include "PlatformDependent/iPhonePlayer/PlayerPrefs.h"
#include "BakedSceneImage.h"
#include "PlayerTestData.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/Misc/CaptureScreenshot.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Misc/ScreenManager.h"
#include "Runtime/Misc/PlayerLoop.h"
#include "Runtime/Serialize/FileUtilities.h"
#include "Tests/TestSupport/ConsoleCapture.h"
#include "Tests/TestSupport/PngImage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

namespace
{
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

std::string SavedPreferences(const PlayerTestData& data)
{
    std::string text;
    ReadStringFromFile(&text, data.user + "/Preferences.txt");
    return text;
}

} // namespace

TEST(PlayerApplication, ResignPausesAndBecomeActiveResumesSavingEachTime)
{
    PlayerTestData data;
    const PlayerOptions options = HeadlessOptions(data, 12);
    InputScript script;
    script.Parse("4 resign\n8 become\n", "life cycle");
    HeadlessBackend backend;
    LinuxApplication application(options, backend, script);

    std::map<std::uint64_t, int> pauseAt;
    std::string savedAfterResign, savedAfterBecome;
    application.SetFrameObserver([&](std::uint64_t frame) {
        pauseAt[frame] = GetPlayerPause();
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
    EXPECT_EQ(savedAfterResign.find("set before become"), std::string::npos);
    EXPECT_NE(savedAfterBecome.find("set before become"), std::string::npos) << savedAfterBecome;
    EXPECT_TRUE(console.Contains("-> applicationDidResignActive()\n-> applicationDidBecomeActive()\n") ||
                (console.Contains("-> applicationDidResignActive()\n") &&
                 console.Contains("-> applicationDidBecomeActive()\n")));
}

TEST(PlayerApplication, StartsFromTheDataFolder)
{
    PlayerTestData data;
    const PlayerOptions options = HeadlessOptions(data, 3);
    InputScript script;
    HeadlessBackend backend;
    LinuxApplication application(options, backend, script);
    bool checked = false;
    application.SetFrameObserver([&](std::uint64_t frame) {
        if (frame != 1)
            return;
        checked = true;
        // The global managers come from "mainData"...
        const PlayerSettings* settings = GetPlayerSettingsPtr();
        ASSERT_NE(settings, nullptr);
        EXPECT_EQ(settings->productName, "Quelt");
        ASSERT_NE(GetBuildSettingsPtr(), nullptr);
        EXPECT_EQ(GetBuildSettingsPtr()->GetLevelCount(), 1);
        // ...the first level's objects are loaded...
        std::vector<Object*> gameObjects;
        Object::FindObjectsOfType(ClassID_GameObject, &gameObjects);
        ASSERT_EQ(gameObjects.size(), 1u);
        GameObject* camera = static_cast<GameObject*>(gameObjects[0]);
        EXPECT_STREQ(camera->GetName(), kBakedCameraName);
        // ...its camera is the render manager's one screen camera and covers
        // the window...
        ASSERT_NE(camera->QueryComponent<Camera>(), nullptr);
        ASSERT_NE(GetRenderManagerPtr(), nullptr);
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
}

TEST(PlayerApplication, ScreenshotShowsTheClearColour)
{
    PlayerTestData data;
    PlayerOptions options = HeadlessOptions(data, 4);
    options.screenshot = data.File("shot.png");
    InputScript script;
    HeadlessBackend backend;
    LinuxApplication application(options, backend, script);
    int cleared = 0;
    application.SetFrameObserver([&](std::uint64_t) {
        // The frame's statistics start empty at each frame.
        if (GetGfxDevice().GetFrameStats().draws.clearTicks > 0)
            ++cleared;
    });
    EXPECT_EQ(application.Run(), 0);
    EXPECT_EQ(cleared, 4) << "the level's camera clears every frame";
    EXPECT_EQ(backend.GetPresentCount(), 3) << "each frame but the first presents the one before";

    RGBAImage image;
    ASSERT_TRUE(ReadPng(options.screenshot, image));
    ASSERT_EQ(image.width, 480);
    ASSERT_EQ(image.height, 320);
    EXPECT_LE(WorstDifferenceFromClearColour(image), kRGB565Tolerance);
}

TEST(PlayerApplication, RequestedScreenshotsAreStoredAtTheEndOfTheNextFrame)
{
    PlayerTestData data;
    const PlayerOptions options = HeadlessOptions(data, 4);
    InputScript script;
    HeadlessBackend backend;
    LinuxApplication application(options, backend, script);
    const std::string documents = data.user + "/Documents/";
    std::map<std::uint64_t, bool> stored;
    bool pluginWrote = false;
    application.SetFrameObserver([&](std::uint64_t frame) {
        stored[frame] = IsFileCreated(documents + "shots/second.png");
        if (frame == 2)
        {
            // Two requests in one frame: the later one is stored. A name
            // leading out of the documents folder is refused.
            RequestScreenshot("first.png");
            RequestScreenshot("shots/second.png");
            RequestScreenshot("../outside.png");
        }
        // The plugins write theirs at once.
        if (frame == 3)
            pluginWrote = WriteScreenshotForPlugin(documents + "plugin.png");
    });
    ConsoleCapture console;
    EXPECT_EQ(application.Run(), 0);
    EXPECT_FALSE(stored[2]);
    EXPECT_TRUE(stored[3]);
    EXPECT_FALSE(IsFileCreated(documents + "first.png"));
    EXPECT_FALSE(IsFileCreated(data.user + "/outside.png"));
    EXPECT_TRUE(console.Contains("The path ../outside.png is outside the documents folder")) << console.Text();

    RGBAImage image;
    ASSERT_TRUE(ReadPng(documents + "shots/second.png", image));
    EXPECT_EQ(image.width, 480);
    EXPECT_EQ(image.height, 320);
    EXPECT_LE(WorstDifferenceFromClearColour(image), kRGB565Tolerance);
    EXPECT_TRUE(pluginWrote);
    ASSERT_TRUE(ReadPng(documents + "plugin.png", image));
    EXPECT_LE(WorstDifferenceFromClearColour(image), kRGB565Tolerance);
}

TEST(PlayerApplication, TouchesFromTheScriptReachTheTouchLayer)
{
    PlayerTestData data;
    const PlayerOptions options = HeadlessOptions(data, 8);
    InputScript script;
    script.Parse("3 touch began 0 100 50\n4 touch moved 0 110 50\n5 touch ended 0 110 50\n", "touches");
    HeadlessBackend backend;
    LinuxApplication application(options, backend, script);
    std::map<std::uint64_t, std::pair<unsigned, int>> seen; // frame -> touch count, phase of the first
    application.SetFrameObserver([&](std::uint64_t frame) {
        Touch touch;
        const unsigned count = GetTouchCount();
        seen[frame] = {count, count > 0 && GetTouch(0, touch) ? touch.phase : -1};
    });
    EXPECT_EQ(application.Run(), 0);
    EXPECT_EQ(seen[3].first, 0u);
    EXPECT_EQ(seen[4], (std::pair<unsigned, int>{1u, kTouchBegan}));
    EXPECT_EQ(seen[5], (std::pair<unsigned, int>{1u, kTouchMoved}));
    EXPECT_EQ(seen[6], (std::pair<unsigned, int>{1u, kTouchEnded}));
    EXPECT_EQ(seen[7].first, 0u);
}
