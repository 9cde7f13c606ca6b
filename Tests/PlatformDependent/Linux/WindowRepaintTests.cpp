// The player's window on a virtual display of the test's own: losing the
// focus lets go of held keys before the player pauses, and with another X
// client's window over it a paused player's window shows its last frame
// again once the other window moves off it or goes.

#include "DisplayClient.h"
#include "MenuScreenImage.h"
#include "PlatformDependent/Linux/LinuxApplication.h"
#include "PlatformDependent/Linux/SDLWindowBackend.h"
#include "PlayerTestData.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/PlayerLoop.h"
#include "Tests/TestSupport/ConsoleCapture.h"
#include "Tests/TestSupport/InOwnProcess.h"
#include "Tests/TestSupport/PngImage.h"
#include "VirtualDisplay.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace
{
// What the window hands over, in order.
class RecordingWindowSink : public ShellEventSink
{
public:
    void Touch(TouchPhase, int, float, float) override {}
    void Acceleration(float, float, float) override {}
    void LifeCycle(LifeCycleEvent event) override
    {
        events.push_back(event == LifeCycleEvent::kResignActive ? "resign" : "other life cycle event");
    }
    void KeyboardText(const std::string&) override {}
    void KeyboardKeyPressed(KeyboardKey) override {}
    void TiltKeyChanged(TiltKey key, bool held) override
    {
        const char* names[] = {"right", "left", "up", "down"};
        events.push_back(std::string(names[static_cast<int>(key)]) + (held ? " held" : " let go"));
    }
    std::vector<std::string> events;
};

int MagentaPixels(const RGBAImage& image)
{
    int count = 0;
    for (size_t i = 0; i < image.pixels.size(); i += 4)
        if (image.pixels[i] > 200 && image.pixels[i + 1] < 60 && image.pixels[i + 2] > 200)
            ++count;
    return count;
}
} // namespace

// A key held while the window loses the focus would never be seen to come
// up: the window lets go of it, then the player resigns.
TEST(PlayerWindow, LosingTheFocusLetsGoOfHeldKeysBeforeThePlayerPauses)
{
    VirtualDisplay display;
    if (!display.IsRunning())
        GTEST_SKIP() << "Xvfb is not installed (tools/setup.sh installs it)";
    ConsoleCapture console;
    SDLWindowBackend backend(1.0f);
    ASSERT_TRUE(backend.IsReady()) << console.Text();
    for (SDL_Scancode key : {SDL_SCANCODE_RIGHT, SDL_SCANCODE_W})
    {
        SDL_Event down{};
        down.type = SDL_KEYDOWN;
        down.key.state = SDL_PRESSED;
        down.key.keysym.scancode = key;
        down.key.keysym.sym = SDL_GetKeyFromScancode(key);
        ASSERT_EQ(SDL_PushEvent(&down), 1) << SDL_GetError();
    }
    SDL_Event focus{};
    focus.type = SDL_WINDOWEVENT;
    focus.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    ASSERT_EQ(SDL_PushEvent(&focus), 1) << SDL_GetError();
    RecordingWindowSink sink;
    backend.PumpEvents(sink);
    EXPECT_EQ(sink.events,
              (std::vector<std::string>{"right held", "up held", "right let go", "up let go", "resign"}));
}

// Paused by a resign once the menu has settled, the player draws no frames;
// another window is put over the middle of its window and then taken off it,
// twice (moved away, or unmapped): each time the window shows the menu again,
// the game's time stands still, and after becoming active the player goes
// on from the same picture.
TEST(PlayerWindow, APausedWindowShowsItsLastFrameAgainOnceUncovered)
{
    enum class Uncover
    {
        kMoveAway,
        kUnmap,
    };
    const struct
    {
        const char* name;
        Uncover uncover;
    } cases[] = {{"moved-away", Uncover::kMoveAway}, {"unmapped", Uncover::kUnmap}};
    for (const auto& c : cases)
        InOwnProcess(
            [&c]
            {
                SCOPED_TRACE(c.name);
                VirtualDisplay display;
                if (!display.IsRunning())
                    GTEST_SKIP() << "Xvfb is not installed (tools/setup.sh installs it)";
                CoveringClient other;
                ASSERT_TRUE(other.IsConnected());
                PlayerTestData data;
                PlayerOptions options;
                options.dataFolder = data.data;
                options.userDataFolder = data.user;
                options.fixedStep = true;
                options.frames = 160;
                InputScript script;
                // The title has slid in after a second and a half.
                script.Parse("90 resign\n150 become\n", "pause");
                ConsoleCapture console;
                SDLWindowBackend backend(1.0f);
                ASSERT_TRUE(backend.IsReady()) << console.Text();
                LinuxApplication application(options, backend, script);

                const std::string shots = TestBuildPath("window-repaint");
                std::filesystem::create_directories(shots);
                int x = 0, y = 0;
                double pausedTime = -1.0;
                std::map<std::string, RGBAImage> seen;
                auto look = [&](const std::string& what)
                {
                    RGBAImage image = other.Capture(x, y, 480, 320);
                    WritePng(shots + "/" + c.name + "-" + what + ".png", image);
                    seen[what] = std::move(image);
                };
                application.SetFrameObserver(
                    [&](std::uint64_t frame)
                    {
                        if (frame == 1)
                            SDL_GetWindowPosition(backend.GetWindow(), &x, &y);
                        if (GetPlayerPause() != kPlayerRunning)
                        {
                            // Time for the display's events to reach the window.
                            std::this_thread::sleep_for(std::chrono::milliseconds(10));
                            if (pausedTime < 0.0)
                                pausedTime = GetTimeManager().GetCurTime();
                        }
                        switch (frame)
                        {
                        case 94:
                            look("paused");
                            break;
                        case 95:
                        case 120:
                            other.Show(x + 140, y + 100, 200, 120);
                            break;
                        case 100:
                            look("covered");
                            break;
                        case 105:
                        case 125:
                            if (c.uncover == Uncover::kMoveAway)
                                other.MoveTo(0, 0); // beside the player's window
                            else
                                other.Hide();
                            break;
                        case 115:
                            look("uncovered");
                            break;
                        case 135:
                            look("uncovered-again");
                            EXPECT_EQ(GetTimeManager().GetCurTime(), pausedTime) << "game time stood still";
                            break;
                        case 152:
                            look("active-again");
                            break;
                        default:
                            break;
                        }
                    });
                EXPECT_EQ(application.Run(), 0);
                ASSERT_EQ(seen.size(), 5u);
                EXPECT_EQ(MagentaPixels(seen["paused"]), 0);
                EXPECT_LE(PixelsUnlikeTheMenu(seen["paused"]), kMenuTitlePixels / 10);
                EXPECT_EQ(MagentaPixels(seen["covered"]), 200 * 120)
                    << "the other window covers the player's";
                for (const char* what : {"uncovered", "uncovered-again", "active-again"})
                {
                    SCOPED_TRACE(what);
                    EXPECT_EQ(MagentaPixels(seen[what]), 0);
                    EXPECT_LE(PixelsUnlikeTheMenu(seen[what]), kMenuTitlePixels / 10);
                }
                EXPECT_FALSE(console.Contains("Error")) << console.Text();
            });
}
