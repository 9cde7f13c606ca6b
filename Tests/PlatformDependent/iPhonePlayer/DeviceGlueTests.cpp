/*
 * Checks the device functions for the idle timer, screen size and orientation, opening URLs, the
 * main view and the documents folder. A recording DeviceServices stands in for the device, so a
 * test compares the calls that arrived, in order, with those it expects. The glue, the screen
 * manager and the installed services are global state, which the fixture resets around each test.
 */
#include "PlatformDependent/iPhonePlayer/DeviceGlue.h"

#include "PlatformDependent/iPhonePlayer/PlayerPlatformServices.h"
#include "Runtime/Misc/ScreenManager.h"
#include "Runtime/Utilities/ServiceSlot.h"
#include "Tests/TestSupport/ConsoleCapture.h"
#include "Tests/TestSupport/MemoryPreferenceStore.h"
#include "Tests/TestSupport/ScopedPluginFolders.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
class RecordingDeviceServices : public DeviceServices
{
public:
    void OpenURL(const std::string& url) override { opened.push_back(url); }
    void SetIdleTimerDisabled(bool disabled) override { idleTimerDisabled.push_back(disabled); }

    std::vector<std::string> opened;
    std::vector<bool> idleTimerDisabled;
};

class DeviceGlueTest : public ::testing::Test
{
protected:
    // The engine code under test reaches the real platform layer.
    ScopedService<PlatformServices> m_Platform{&GetPlayerPlatformServices()};

    void SetUp() override
    {
        ResetDeviceGlueForTests();
        ServiceSlot<DeviceServices>::Install(&services);
        GetScreenManager().Reset();
        SetPreferenceStore(&preferences);
    }
    void TearDown() override
    {
        ResetDeviceGlueForTests();
        GetScreenManager().Reset();
        // The global pointer must not outlive the store, which is a member of this fixture.
        SetPreferenceStore(nullptr);
    }

    RecordingDeviceServices services;
    MemoryPreferenceStore preferences;
};
} // namespace

TEST_F(DeviceGlueTest, ScreenCanDarkenSwitchesTheIdleTimer)
{
    EXPECT_TRUE(GetScreenCanDarken());
    SetScreenCanDarken(false);
    SetScreenCanDarken(true);
    // The sense is inverted on the way: a screen that may not darken means the idle timer is
    // disabled, so false arrives as true.
    EXPECT_EQ(services.idleTimerDisabled, (std::vector<bool>{true, false}));
    EXPECT_TRUE(GetScreenCanDarken());
}

TEST_F(DeviceGlueTest, ScreenSizeGivesTheSameSidesEitherWayRound)
{
    for (auto [w, h] : {std::pair{320, 480}, std::pair{480, 320}})
    {
        SetScreenSize(w, h);
        EXPECT_EQ(GetScreenManager().GetLongSide(), 480);
        EXPECT_EQ(GetScreenManager().GetShortSide(), 320);
    }
}

TEST_F(DeviceGlueTest, OrientationChangesReapplyTheResolution)
{
    ScreenManager& screen = GetScreenManager();
    ASSERT_EQ(screen.GetOrientation(), 1);

    // Unchanged: nothing at all, no preference written.
    SetScreenOrientation(1);
    EXPECT_EQ(preferences.sets, 0);

    struct Case
    {
        int requested;
        int orientation; // afterwards
    };
    // Out of range is not stored, but the resolution is applied again.
    const Case cases[] = {{0, 1}, {5, 1}, {3, 3}, {4, 4}, {2, 2}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.requested);
        const int sets = preferences.sets;
        SetScreenOrientation(c.requested);
        EXPECT_EQ(screen.GetOrientation(), c.orientation);
        // Each application of the resolution sets three preferences, also when the requested
        // orientation was rejected.
        EXPECT_EQ(preferences.sets, sets + 3);
        EXPECT_EQ(preferences.values[kScreenWidthPreferenceKey], std::to_string(screen.GetWidth()));
    }
}

TEST_F(DeviceGlueTest, OnlyWebAndMailURLsAreHandedToTheOpener)
{
    // The scheme is matched without regard to case, and these must reach the opener exactly as
    // written.
    const char* openable[] = {
        "http://example.com",
        "https://example.com/a?b=c#d",
        "HTTPS://EXAMPLE.COM",
        "mailto:someone@example.com?subject=Hi",
    };
    // Covers missing and foreign schemes, text that looks like a command-line option, schemes with
    // nothing after them, and whitespace or control characters inside an otherwise good URL.
    const char* refused[] = {
        "",
        "example.com",
        "-h",
        "--help",
        "file:///etc/passwd",
        "javascript:alert(1)",
        "http:",
        "http://",
        "http:/example.com",
        "http://exa mple.com",
        "http://example.com/\n--option",
        "https://example.com\t",
        "mailto:",
        ":http://example.com",
    };
    for (const char* url : openable)
    {
        EXPECT_TRUE(IsOpenableURL(url)) << url;
        OpenURL(url);
    }
    ConsoleCapture console;
    for (const char* url : refused)
    {
        EXPECT_FALSE(IsOpenableURL(url)) << url;
        OpenURL(url);
    }
    // Both lists went through OpenURL, so equality shows that the accepted ones arrived in order
    // and no refused one did.
    EXPECT_EQ(services.opened, std::vector<std::string>(std::begin(openable), std::end(openable)));
    EXPECT_TRUE(console.Contains("OpenURL: not an http, https or mailto URL"));
}

TEST_F(DeviceGlueTest, HeadlessOpenerPrintsTheURL)
{
    // With no services installed, OpenURL falls back to printing the address.
    ServiceSlot<DeviceServices>::Install(nullptr);
    ConsoleCapture console;
    OpenURL("https://example.com/page");
    EXPECT_EQ(console.Text(), "Open URL: https://example.com/page\n");
}

TEST_F(DeviceGlueTest, MainViewAndDocumentsFolder)
{
    EXPECT_EQ(GetMainView(), nullptr);
    // The view is just an address to the glue here, so a local int will do for comparing pointers.
    int view = 0;
    SetMainView(&view);
    EXPECT_EQ(GetMainView(), &view);
    ScopedPluginFolders plugins("/tmp/quelt-user", "/tmp/quelt-user/Documents");
    EXPECT_EQ(GetDocumentsPath(), "/tmp/quelt-user/Documents");
}
