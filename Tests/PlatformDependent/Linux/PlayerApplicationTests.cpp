// The desktop application loop run in this process, headless on fixture data,
// so the test can look at the engine between frames.

#include "PlatformDependent/Linux/HeadlessBackend.h"
#include "PlatformDependent/Linux/LinuxApplication.h"
#include "PlatformDependent/PreferenceStore/PreferenceFileStore.h"
#include "PlatformDependent/iPhonePlayer/PlayerPrefs.h"
#include "PlayerTestData.h"
#include "Runtime/Camera/RenderingServices.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Misc/BuildSettings.h"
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

// Stands in for a camera that clears the screen to its background colour.
class ClearingRendering : public RenderingServices
{
public:
    void RenderCameras() override
    {
        if (GfxDeviceGLES* device = GetGfxDeviceGLES())
            device->Clear(kGfxClearColor | kGfxClearDepth, color, 1.0f, 0);
        ++frames;
    }
    float color[4] = {0.2f, 0.4f, 0.8f, 1.0f};
    int frames = 0;
};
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
        EXPECT_STREQ(static_cast<GameObject*>(gameObjects[0])->GetName(), "Main Camera");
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
    ClearingRendering rendering;
    SetRenderingServices(&rendering);
    LinuxApplication application(options, backend, script);
    EXPECT_EQ(application.Run(), 0);
    SetRenderingServices(nullptr);
    EXPECT_EQ(rendering.frames, 4);
    EXPECT_EQ(backend.GetPresentCount(), 3) << "each frame but the first presents the one before";

    RGBAImage image;
    ASSERT_TRUE(ReadPng(options.screenshot, image));
    ASSERT_EQ(image.width, 480);
    ASSERT_EQ(image.height, 320);
    // The screen is RGB565: each channel within one step of 5 or 6 bits.
    const int expected[3] = {51, 102, 204};
    int worst = 0;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            for (int c = 0; c < 3; ++c)
                worst = std::max(worst, std::abs(image.At(x, y)[c] - expected[c]));
    EXPECT_LE(worst, 8);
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
