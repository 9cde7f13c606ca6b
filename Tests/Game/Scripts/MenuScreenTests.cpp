// The menu's info and statistics screens, played by taps: the support
// button's mail composer (or the alert on a device without mail), the info
// page's link, the way back with the title, and golden images of both
// screens at both scales.

#include "Game/GameLiterals.h"
#include "PlatformDependent/NativePlugins/NativePluginHost.h"
#include "PlatformDependent/iPhonePlayer/DeviceGlue.h"
#include "Runtime/Serialize/FileUtilities.h"
#include "Tests/Game/Scripts/LevelRun.h"
#include "Tests/Game/Scripts/PictureRegions.h"
#include "Tests/TestSupport/ConsoleCapture.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <memory>

namespace
{
using GameLevelTest::CaptureScreen;
using GameLevelTest::GetField;
using GameLevelTest::LengthenMenuClick;
using GameLevelTest::LevelRun;
using GameLevelTest::OneShotWatch;
using GameLevelTest::SetStatic;

// Points of the 480 x 320 layout.
constexpr float kInfoButton[] = {40.0f, 280.0f};
constexpr float kStatisticsButton[] = {115.0f, 280.0f};
constexpr float kSupportButton[] = {375.0f, 285.0f};
constexpr float kInfoLink[] = {240.0f, 235.0f};
constexpr float kMenuBack[] = {30.0f, 290.0f};

std::string DraftPath()
{
    return GetPluginDocumentsFolder() + "/Mail/Draft 1.eml";
}

// A desktop that answers whether a program takes mailto: links.
class MailDesktop : public DeviceServices
{
public:
    explicit MailDesktop(bool hasMailProgram) : m_HasMailProgram(hasMailProgram) {}
    LinkProgram FindLinkProgram(const std::string& scheme) override
    {
        return scheme != "mailto" || m_HasMailProgram ? LinkProgram::kPresent : LinkProgram::kAbsent;
    }

private:
    bool m_HasMailProgram;
};

// Mail is there as the dialog plugin's state file says, or else as the
// desktop says.
TEST(MenuScreens, TheSupportButtonOpensTheMailComposerOrTheAlertWithoutMail)
{
    const struct
    {
        const char* what;
        const char* state; // the plugin's state file; none when null
        bool desktopMail;
        bool mail;
    } cases[] = {
        {"mail", nullptr, true, true},
        {"no mail program on the desktop", nullptr, false, false},
        {"the state file says no mail", R"({"mailAvailable": false})", true, false},
        {"the state file says mail", R"({"mailAvailable": true})", false, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        InOwnProcess(
            [&c]
            {
                const bool mail = c.mail;
                TemporaryFolder user;
                if (c.state != nullptr)
                    std::ofstream(user / "DialogPlugin.json") << c.state;
                LevelRun run("Menu", "", user.Path());
                ConsoleCapture console;
                OneShotWatch clicks;
                std::vector<LevelRun::Cue> cues;
                // In place of the player's own, for the run.
                MailDesktop desktop(c.desktopMail);
                std::unique_ptr<ScopedService<DeviceServices>> installed;
                cues.push_back({1, [&](LevelRun&)
                                {
                                    LengthenMenuClick();
                                    installed = std::make_unique<ScopedService<DeviceServices>>(&desktop);
                                }});
                LevelRun::AddTap(cues, 1, kInfoButton[0], kInfoButton[1]);
                cues.push_back({9, [&clicks](LevelRun&) { clicks.TakeStarted(); }});
                LevelRun::AddTap(cues, 10, kSupportButton[0], kSupportButton[1]);
                cues.push_back(
                    {13, [&clicks](LevelRun&) { EXPECT_EQ(clicks.TakeStarted(), 1) << "a click"; }});
                cues.push_back({14, [&installed](LevelRun&) { installed.reset(); }});
                run.PlayCues(cues, [&clicks](LevelRun& menu) { clicks.Look(menu.MenuSource()); });

                std::string draft;
                const bool drafted = ReadStringFromFile(&draft, DraftPath());
                const std::string alert = std::string("Dialog: alert \"") + GameLiteral::NoMailTitle +
                                          "\": " + GameLiteral::NoMailMessage + " [" +
                                          GameLiteral::NoMailButton + "]";
                EXPECT_EQ(drafted, mail);
                EXPECT_EQ(console.Count(alert), mail ? 0u : 1u) << console.Text();
                // The game has no object for the plugin's answers: the alert
                // closed as meant sends none, so none is reported lost.
                EXPECT_EQ(console.Count("SendMessage:"), 0u) << console.Text();
                if (mail)
                {
                    EXPECT_EQ(draft, std::string("To: ") + GameLiteral::SupportAddress +
                                         "\r\nSubject: " + GameLiteral::SupportSubject +
                                         "\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n");
                }
            });
    }
}

TEST(MenuScreens, TheInfoScreenOpensTheInfoPageAndItsBackButtonBringsTheTitleBack)
{
    InOwnProcess(
        []
        {
            LevelRun run("Menu");
            ConsoleCapture console;
            std::vector<LevelRun::Cue> cues;
            LevelRun::AddTap(cues, 1, kInfoButton[0], kInfoButton[1]);
            cues.push_back({5, [](LevelRun& menu)
                            {
                                MonoObject* m = menu.Menu();
                                EXPECT_EQ(GetField<int>(m, "screen"), 4);
                                EXPECT_EQ(GetField<float>(m, "titleTargetX"),
                                          GetField<float>(m, "titleHiddenX"));
                            }});
            LevelRun::AddTap(cues, 10, kInfoLink[0], kInfoLink[1]);
            LevelRun::AddTap(cues, 20, kMenuBack[0], kMenuBack[1]);
            cues.push_back(
                {23, [&console](LevelRun& menu)
                 {
                     MonoObject* m = menu.Menu();
                     EXPECT_EQ(GetField<int>(m, "screen"), 0);
                     EXPECT_EQ(GetField<float>(m, "titleTargetX"), GetField<float>(m, "titleShownX"));
                     EXPECT_EQ(console.Count(std::string("Open URL: ") + GameLiteral::InfoPage), 1u)
                         << console.Text();
                 }});
            run.PlayCues(cues);
        });
}

TEST(MenuScreens, TheInfoAndStatisticsScreensMatchTheirGoldenImagesAtBothScales)
{
    struct Case
    {
        const float* button;
        int scale;
        const char* golden;
    };
    const Case cases[] = {
        {kInfoButton, 1, "InfoScreen.png"},
        {kInfoButton, 2, "InfoScreenHD.png"},
        {kStatisticsButton, 1, "StatisticsScreen.png"},
        {kStatisticsButton, 2, "StatisticsScreenHD.png"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.golden);
        std::vector<LevelRun::Cue> cues;
        // Totals of earlier runs: an hour, two minutes and five seconds of play.
        cues.push_back({1, [](LevelRun&)
                        {
                            SetStatic("MainMenu", "pickupCount", 30);
                            SetStatic("MainMenu", "playSeconds", 3725);
                            SetStatic("MainMenu", "fallCount", 12);
                        }});
        LevelRun::AddTap(cues, 1, c.button[0], c.button[1]);
        cues.push_back({100, [](LevelRun&) {}});
        RGBAImage screen;
        CaptureScreen("Menu", c.scale, cues, c.golden, screen);
        EXPECT_EQ(MatchGolden(std::string("Game/Scripts/Goldens/") + c.golden, screen, 2), "");
    }
}

// Tilted as far as the accelerometer goes (1 g along an axis), the menu's
// background picture still covers the screen with its own inside: the bands
// along the screen's edges that the tilt uncovers show only colours of the
// picture's inner part (no frame, no uncovered screen).
TEST(MenuScreens, TheTiltedBackgroundCoversTheScreenWithItsInsideAtTheLargestOffset)
{
    using PictureRegions::Box;
    for (const int s : {1, 2})
    {
        RGBAImage picture;
        const std::string file =
            TestSourcePath(std::string("Game/Resources/") + (s == 2 ? "hd/" : "") + "Menu/background.png");
        ASSERT_TRUE(ReadPng(file, picture)) << file;
        std::vector<std::array<int, 3>> inside;
        for (int y = picture.height / 8; y < picture.height * 7 / 8; ++y)
            for (int x = picture.width / 8; x < picture.width * 7 / 8; ++x)
            {
                const uint8_t* p = picture.At(x, y);
                const std::array<int, 3> colour{p[0], p[1], p[2]};
                if (std::find(inside.begin(), inside.end(), colour) == inside.end())
                    inside.push_back(colour);
            }
        // Edge bands 8 deep where the main screen draws nothing else.
        const Box bands[] = {
            {0, 100 * s, 8 * s, 240 * s},         // left
            {472 * s, 0, 480 * s, 320 * s},       // right, beyond the panel
            {150 * s, 0, 270 * s, 8 * s},         // top, beside the title
            {150 * s, 312 * s, 270 * s, 320 * s}, // bottom
        };
        // Each tilt uncovers two edges.
        for (const char* tilt : {"accel 1 1 0", "accel -1 -1 0"})
        {
            SCOPED_TRACE(std::string(tilt) + ", scale " + std::to_string(s));
            std::vector<LevelRun::Cue> cues;
            cues.push_back({1, [tilt](LevelRun& menu) { menu.Tilt(tilt); }});
            cues.push_back({150, [](LevelRun&) {}});
            RGBAImage screen;
            // Each capture of the test has a file of its own.
            std::string name = std::string("TiltedBackground ") + tilt + " x" + std::to_string(s) + ".png";
            CaptureScreen("Menu", s, cues, name, screen);
            int strange = 0;
            for (const Box& band : bands)
                for (int y = band.top; y < band.bottom; ++y)
                    for (int x = band.left; x < band.right; ++x)
                    {
                        const uint8_t* p = screen.At(x, y);
                        int nearest = 255;
                        for (const std::array<int, 3>& c : inside)
                            nearest =
                                std::min(nearest, std::max({std::abs(p[0] - c[0]), std::abs(p[1] - c[1]),
                                                            std::abs(p[2] - c[2])}));
                        if (nearest > 8 && strange++ == 0)
                            ADD_FAILURE() << "(" << x << ", " << y << ") shows " << int(p[0]) << " "
                                          << int(p[1]) << " " << int(p[2]) << ", not the picture's inside";
                    }
            EXPECT_EQ(strange, 0);
        }
    }
}
} // namespace
