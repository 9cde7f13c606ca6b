/*
 * Checks how ScreenManager answers changes of orientation, size, mode and cursor lock. The fixture
 * installs a rendering service that records window calls and a preference store in a temporary
 * folder, and it resets the shared ScreenManager before and after each test. A resolution request
 * is judged by three results: the orientation it leaves, the one window call it makes and the
 * values it saves to PlayerPrefs.
 */
#include "PlatformDependent/PreferenceStore/PreferenceFileStore.h"
#include "PlatformDependent/iPhonePlayer/PlayerPlatformServices.h"
#include "PlatformDependent/iPhonePlayer/PlayerPrefs.h"
#include "Runtime/Camera/RenderingServices.h"
#include "Runtime/Misc/ScreenManager.h"
#include "Runtime/Utilities/ServiceSlot.h"
#include "Tests/TestSupport/LoadedObjectsScope.h"
#include "Tests/TestSupport/ScopedClassRegistry.h"
#include "Tests/TestSupport/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{
struct WindowCall
{
    Rectf window;
    Rectf screen;
};
// Outlives the single test, so SetUp empties it, and the resolution test empties it again before
// each request.
std::vector<WindowCall> gWindowCalls;

class ScreenRecordingRendering : public RenderingServices
{
public:
    void SetWindowRect(const Rectf& window, const Rectf& screen) override
    {
        gWindowCalls.push_back({window, screen});
    }
};

class ScreenManagerTest : public ::testing::Test
{
protected:
    // The engine code under test reaches the real platform layer.
    ScopedService<PlatformServices> m_Platform{&GetPlayerPlatformServices()};
    // Declared before m_Rendering, which takes its address: members are destroyed in reverse
    // order, so the service registration ends before this object does.
    ScreenRecordingRendering rendering;
    ScopedService<RenderingServices> m_Rendering{&rendering};
    // The engine's classes and the test's own, in a registry of the test's own.
    ScopedClassRegistry m_ClassRegistry;
    // The objects a test leaves go at its end, before the registry goes back.
    LoadedObjectsScope m_Objects;

    void SetUp() override
    {
        GetScreenManager().Reset();
        // Cleared after the reset, so a window call made by the reset itself would not be counted
        // in a test.
        gWindowCalls.clear();
        store = std::make_unique<PreferenceFileStore>(folder / "Preferences.txt");
        SetPreferenceStore(store.get());
    }
    void TearDown() override
    {
        // The global store pointer is taken out while the store still exists; the unique_ptr
        // member frees it only after TearDown.
        SetPreferenceStore(nullptr);
        GetScreenManager().Reset();
    }

    // Comes before store, so the folder is still there when the store is destroyed.
    TemporaryFolder folder;
    std::unique_ptr<PreferenceFileStore> store;
};

TEST_F(ScreenManagerTest, StartsPortraitAt320By480)
{
    ScreenManager& screen = GetScreenManager();
    EXPECT_EQ(screen.GetOrientation(), kPortrait);
    EXPECT_EQ(screen.GetWidth(), 320);
    EXPECT_EQ(screen.GetHeight(), 480);
    EXPECT_TRUE(screen.GetIsFullscreen());
    EXPECT_FALSE(screen.GetLockCursor());
}

TEST_F(ScreenManagerTest, WidthAndHeightFollowTheOrientation)
{
    struct Case
    {
        int orientation;
        int width;
        int height;
    };
    // Only 1 and 2 give 320 by 480. The other values give the swapped size, even 0 and 5, which
    // lie outside the range 1 to 4.
    const Case cases[] = {{1, 320, 480}, {2, 320, 480}, {3, 480, 320},
                          {4, 480, 320}, {0, 480, 320}, {5, 480, 320}};
    ScreenManager& screen = GetScreenManager();
    for (const Case& c : cases)
    {
        screen.SetOrientation(c.orientation);
        EXPECT_EQ(screen.GetWidth(), c.width) << "orientation " << c.orientation;
        EXPECT_EQ(screen.GetHeight(), c.height) << "orientation " << c.orientation;
        ScreenResolution resolution = screen.GetCurrentResolution();
        EXPECT_EQ(resolution.width, 320) << "the current resolution ignores the orientation";
        EXPECT_EQ(resolution.height, 480);
        EXPECT_EQ(resolution.refreshRate, 60);
    }
}

TEST_F(ScreenManagerTest, ScreenSizeTakesTheLargerSideAsLong)
{
    ScreenManager& screen = GetScreenManager();
    screen.SetScreenSize(640, 960);
    EXPECT_EQ(screen.GetLongSide(), 960);
    EXPECT_EQ(screen.GetShortSide(), 640);
    screen.SetScreenSize(960, 640);
    EXPECT_EQ(screen.GetLongSide(), 960);
    EXPECT_EQ(screen.GetShortSide(), 640);
}

TEST_F(ScreenManagerTest, ResolutionRequestsTurnTheScreenAndSaveTheSize)
{
    struct Case
    {
        int orientation;
        int width;
        int height;
        int expectedOrientation;
    };
    const Case cases[] = {
        {1, 480, 320, 3}, // the screen's sides, wider than now: landscape
        {3, 320, 480, 1}, // narrower than now: portrait
        {2, 480, 320, 3},  {4, 320, 480, 1},  {3, 480, 320, 3}, // already so
        {4, 480, 320, 4},                                       // already as wide: the landscape side is kept
        {1, 320, 320, 1},                                       // as wide as now
        {4, 1024, 768, 3}, // other sizes only leave the disagreeing orientation
        {1, 1024, 768, 1}, {2, 768, 1024, 1}, {3, 768, 1024, 3}, {2, 1024, 768, 2}, {4, 800, 800, 4},
    };
    ScreenManager& screen = GetScreenManager();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message()
                     << "orientation " << c.orientation << ", " << c.width << " x " << c.height);
        screen.SetOrientation(c.orientation);
        // Setting the starting orientation may move the window too. Emptying the list here leaves
        // just the calls of SetResolution to count.
        gWindowCalls.clear();
        EXPECT_TRUE(screen.SetResolution(c.width, c.height, true));
        EXPECT_EQ(screen.GetOrientation(), c.expectedOrientation);

        // The expected window follows the final orientation, not the requested numbers: {1, 1024,
        // 768, 1} ends in orientation 1, so both the window and the saved size are 320 by 480.
        bool portrait = c.expectedOrientation <= 2;
        const int width = portrait ? 320 : 480;
        const int height = portrait ? 480 : 320;
        // An ASSERT, because the next lines read element 0, which an empty list does not have.
        ASSERT_EQ(gWindowCalls.size(), 1u);
        EXPECT_EQ(gWindowCalls[0].window.width, width);
        EXPECT_EQ(gWindowCalls[0].window.height, height);
        EXPECT_EQ(gWindowCalls[0].screen.width, 320);
        EXPECT_EQ(gWindowCalls[0].screen.height, 480);

        // The default of -1 matches no expected value, so a key that was never saved fails the
        // check.
        EXPECT_EQ(PlayerPrefs::GetInt("Screenmanager Resolution Width", -1), width);
        EXPECT_EQ(PlayerPrefs::GetInt("Screenmanager Resolution Height", -1), height);
        EXPECT_EQ(PlayerPrefs::GetInt("Screenmanager Is Fullscreen mode", -1), 1);
    }
}

TEST_F(ScreenManagerTest, ResolutionKeepsTheFullscreenRequest)
{
    ScreenManager& screen = GetScreenManager();
    screen.SetIsFullscreen(false);
    // The third argument is saved as 1, while the mode set by SetIsFullscreen(false) stays in
    // force.
    screen.SetResolution(480, 320, true);
    EXPECT_FALSE(screen.GetIsFullscreen()) << "the argument does not switch the mode";
    EXPECT_EQ(PlayerPrefs::GetInt("Screenmanager Is Fullscreen mode", -1), 1);
    screen.SetIsFullscreen(true);
    EXPECT_TRUE(screen.GetRequestedFullscreen());
    EXPECT_TRUE(screen.GetIsFullscreen());
}

TEST_F(ScreenManagerTest, CursorLocksOnlyWhileAllowed)
{
    ScreenManager& screen = GetScreenManager();
    screen.SetLockCursor(true);
    EXPECT_FALSE(screen.GetLockCursor());
    screen.SetAllowCursorLock(true);
    // Asked for again, since the request refused above had no effect.
    screen.SetLockCursor(true);
    EXPECT_TRUE(screen.GetLockCursor());
    screen.SetAllowCursorLock(false);
    screen.SetLockCursor(screen.GetLockCursor());
    EXPECT_FALSE(screen.GetLockCursor()) << "re-applying the request drops a lock no longer allowed";
}
} // namespace
