// The player's window on a virtual display of the test's own: losing the
// focus lets go of held keys before the player pauses, hidden and shown
// again every way the window tells the life cycle in the device's order,
// and with another X client's window over it a paused player's window shows
// its last frame again once the other window moves off it or goes. Sized by
// another client (as a window manager that ignores its fixed size does) or
// made to fill the screen by the window manager or by F11, the window shows
// the picture centred and scaled at the size the X server gives it, touches
// land where the picture shows them, and F11 again gives the window back as
// it was.

#include "DisplayClient.h"
#include "MenuScreenImage.h"
#include "PlatformDependent/Linux/LinuxApplication.h"
#include "PlatformDependent/Linux/SDLDialogPresenter.h"
#include "PlatformDependent/Linux/SDLWindowBackend.h"
#include "PlatformDependent/iPhonePlayer/WindowSurface.h"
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
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace
{
// What the window hands over, in order.
class RecordingWindowSink : public ShellEventSink
{
public:
    void Touch(TouchPhase phase, int finger, float x, float y) override
    {
        const char* phases[] = {"began", "moved", "stationary", "ended", "canceled"};
        char line[96];
        std::snprintf(line, sizeof line, "finger %d %s at %g, %g", finger, phases[phase], x, y);
        events.push_back(line);
    }
    void Acceleration(float, float, float) override {}
    void LifeCycle(LifeCycleEvent event) override
    {
        const char* names[] = {"resign", "become", "foreground", "background", "memory warning", "terminate"};
        events.push_back(names[static_cast<int>(event)]);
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

// The picture as a screenshot of the window shows it at `shown`, back at its
// own size (each of its pixels read at its centre).
RGBAImage PictureShown(const RGBAImage& screen, const PictureRect& shown, int width, int height)
{
    RGBAImage picture;
    picture.width = width;
    picture.height = height;
    picture.pixels.resize(static_cast<size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            const int sx = shown.x + static_cast<int>((x + 0.5) * shown.width / width);
            const int sy = shown.y + static_cast<int>((y + 0.5) * shown.height / height);
            std::memcpy(&picture.pixels[(static_cast<size_t>(y) * width + x) * 4], screen.At(sx, sy), 4);
        }
    return picture;
}

// The pixels of a screenshot of the window outside `shown` that are not black.
int MarginPixelsNotBlack(const RGBAImage& screen, const PictureRect& shown)
{
    int count = 0;
    for (int y = 0; y < screen.height; ++y)
        for (int x = 0; x < screen.width; ++x)
        {
            const bool inside =
                x >= shown.x && x < shown.x + shown.width && y >= shown.y && y < shown.y + shown.height;
            const uint8_t* p = screen.At(x, y);
            if (!inside && (p[0] > 8 || p[1] > 8 || p[2] > 8))
                ++count;
        }
    return count;
}

// Stands in for the main surface the player makes, for the length of a scope.
class ScopedSurfaceSize
{
public:
    ScopedSurfaceSize(float width, float height) : m_Saved(GetMainWindowSurface())
    {
        GetMainWindowSurface().width = width;
        GetMainWindowSurface().height = height;
    }
    ~ScopedSurfaceSize() { GetMainWindowSurface() = m_Saved; }

private:
    WindowSurface m_Saved;
};

// The player in a window of the test data, on the test's own display (its
// screen as Xvfb takes it, with a window manager where asked), with another
// client to cover its window and read it back.
struct WindowedPlayerRun
{
    // Each look goes to the build tree's folder `shotsFolder`, as
    // `shotPrefix` + what + ".png".
    WindowedPlayerRun(const std::string& shotsFolder, std::string shotPrefix,
                      const char* screen = "800x600x24", bool windowManager = false)
        : display(screen, windowManager), shots(TestBuildPath(shotsFolder)), prefix(std::move(shotPrefix))
    {
    }
    // No run reports an error.
    ~WindowedPlayerRun() { EXPECT_FALSE(console.Contains("Error")) << console.Text(); }

    // Makes the window's backend of the scale given; false where the display
    // or the backend is not there (the console says why).
    bool OpenBackend(float scale = 1.0f)
    {
        if (!other.IsConnected())
            return false;
        backend.emplace(scale);
        return backend->IsReady();
    }
    // Makes the window and the application for `frames` frames with the
    // input script `input`.
    bool Start(int frames, const std::string& input, float scale = 1.0f)
    {
        options.dataFolder = data.data;
        options.userDataFolder = data.user;
        options.fixedStep = true;
        options.frames = frames;
        script.Parse(input, "window run");
        if (!OpenBackend(scale))
            return false;
        application.emplace(options, *backend, script);
        return true;
    }
    // Makes a 480 x 320 window without the player and shows it.
    bool ShowWindow()
    {
        if (!OpenBackend() || backend->CreateWindowWithView(480.0f, 320.0f) == nullptr)
            return false;
        backend->ShowWindow();
        return true;
    }
    // Shows a 480 x 320 window without the player (ShowWindow) on the
    // display, and finds it there as another client sees it.
    ::testing::AssertionResult ShowWindowFound(xcb_window_t& window)
    {
        if (!display.IsRunning())
            return ::testing::AssertionFailure()
                   << "Xvfb or openbox did not start (tools/setup.sh installs them)";
        if (!ShowWindow())
            return ::testing::AssertionFailure() << console.Text();
        window = other.WaitForWindow("Quelt");
        if (window == 0)
            return ::testing::AssertionFailure() << "the player's window never showed";
        return ::testing::AssertionSuccess();
    }
    // Hands the window's events to the sink until `done` (a guard against
    // a hang, not a timing check), found by `looks` looks in a row (a window
    // manager may place a window in steps); false when it never was.
    bool PumpEventsUntil(ShellEventSink& sink, const std::function<bool()>& done, int looks = 1)
    {
        for (int i = 0, found = 0; i < 6000; ++i)
        {
            backend->PumpEvents(sink);
            found = done() ? found + 1 : 0;
            if (found >= looks)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    // Puts a key press into the window's events.
    void PressKey(SDL_Scancode scancode)
    {
        SDL_Event key{};
        key.type = SDL_KEYDOWN;
        key.key.windowID = backend->GetWindow() != nullptr ? SDL_GetWindowID(backend->GetWindow()) : 0;
        key.key.state = SDL_PRESSED;
        key.key.keysym.scancode = scancode;
        key.key.keysym.sym = SDL_GetKeyFromScancode(scancode);
        ASSERT_EQ(SDL_PushEvent(&key), 1) << SDL_GetError();
    }

    // What a run does at a frame.
    using Steps = std::map<std::uint64_t, std::function<void()>>;
    // Runs the application, calling `everyFrame` (where given) and then what
    // `steps` holds for each frame; while the player is paused each frame
    // first gives the display's events time to reach the window. Run()'s
    // exit status.
    int RunSteps(const Steps& steps, const std::function<void(std::uint64_t)>& everyFrame = nullptr)
    {
        application->SetFrameObserver(
            [&](std::uint64_t frame)
            {
                if (GetPlayerPause() != kPlayerRunning)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                if (everyFrame)
                    everyFrame(frame);
                const auto step = steps.find(frame);
                if (step != steps.end())
                    step->second();
            });
        return application->Run();
    }

    // The display's pixels at x, y, width x height, saved and kept as `what`.
    void Look(const std::string& what, int x, int y, int width, int height)
    {
        RGBAImage image = other.Capture(x, y, width, height);
        std::filesystem::create_directories(shots);
        WritePng(shots + "/" + prefix + what + ".png", image);
        seen[what] = std::move(image);
    }

    VirtualDisplay display;
    CoveringClient other;
    PlayerTestData data;
    PlayerOptions options;
    InputScript script;
    ConsoleCapture console;
    std::optional<SDLWindowBackend> backend;
    std::optional<LinuxApplication> application;
    std::string shots, prefix;
    std::map<std::string, RGBAImage> seen;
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
    WindowedPlayerRun run("window-focus", "");
    ASSERT_TRUE(run.display.IsRunning()) << "Xvfb did not start (tools/setup.sh installs it)";
    ASSERT_TRUE(run.OpenBackend()) << run.console.Text();
    for (SDL_Scancode key : {SDL_SCANCODE_RIGHT, SDL_SCANCODE_W})
        run.PressKey(key);
    SDL_Event focus{};
    focus.type = SDL_WINDOWEVENT;
    focus.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    ASSERT_EQ(SDL_PushEvent(&focus), 1) << SDL_GetError();
    RecordingWindowSink sink;
    run.backend->PumpEvents(sink);
    EXPECT_EQ(sink.events,
              (std::vector<std::string>{"right held", "up held", "right let go", "up let go", "resign"}));
}

// Hidden and shown again each way a desktop window is, the window tells the
// life cycle in the device's order: it resigns active, then enters the
// background; shown, it enters the foreground, then becomes active (as it
// has the keyboard again). Its size changed by the window manager (maximised
// and back) leaves it seen: nothing. SDL said the background before the
// resign, said the foreground for a window that leaves maximised, and said
// nothing of a window wholly covered; where no window manager runs, a window
// mapped again took the keyboard from nobody and never became active.
TEST(PlayerWindow, TheLifeCycleFollowsTheWindowHiddenAndShownInTheDevicesOrder)
{
    using Action = void (*)(CoveringClient & other, xcb_window_t window);
    enum class Hiding
    {
        kUnmaps, // the window's frame goes (openbox shrinks it away first)
        kCovers,
        kNone, // maximised and back, seen all along
    };
    const std::vector<std::string> hidden = {"resign", "background"};
    const std::vector<std::string> hiddenAndShown = {"resign", "background", "foreground", "become"};
    const struct
    {
        const char* name;
        bool windowManager;
        Action hide, show;
        Hiding hiding;
    } cases[] = {
        {"minimised", true, [](CoveringClient& other, xcb_window_t window) { other.Minimise(window); },
         [](CoveringClient& other, xcb_window_t window) { other.Activate(window); }, Hiding::kUnmaps},
        {"on another desktop", true, [](CoveringClient& other, xcb_window_t) { other.ShowDesktop(1); },
         [](CoveringClient& other, xcb_window_t) { other.ShowDesktop(0); }, Hiding::kUnmaps},
        {"unmapped", true, [](CoveringClient& other, xcb_window_t window) { other.Unmap(window); },
         [](CoveringClient& other, xcb_window_t window) { other.Map(window); }, Hiding::kUnmaps},
        {"unmapped, no window manager", false,
         [](CoveringClient& other, xcb_window_t window) { other.Unmap(window); },
         [](CoveringClient& other, xcb_window_t window) { other.Map(window); }, Hiding::kUnmaps},
        {"covered", true, [](CoveringClient& other, xcb_window_t) { other.Show(0, 0, 800, 600); },
         [](CoveringClient& other, xcb_window_t) { other.Hide(); }, Hiding::kCovers},
        {"covered, no window manager", false,
         [](CoveringClient& other, xcb_window_t) { other.Show(0, 0, 800, 600); },
         [](CoveringClient& other, xcb_window_t) { other.Hide(); }, Hiding::kCovers},
        {"maximised and back", true,
         [](CoveringClient& other, xcb_window_t window) { other.SetMaximised(window, true); },
         [](CoveringClient& other, xcb_window_t window) { other.SetMaximised(window, false); },
         Hiding::kNone},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        WindowedPlayerRun run("window-life-cycle", "", "800x600x24", c.windowManager);
        xcb_window_t window = 0;
        ASSERT_TRUE(run.ShowWindowFound(window));
        CoveringClient& other = run.other;
        SDL_Window* const playerWindow = run.backend->GetWindow();
        const auto has = [playerWindow](Uint32 flag)
        { return (SDL_GetWindowFlags(playerWindow) & flag) != 0; };
        RecordingWindowSink sink;
        // Shown, it has the keyboard: the start tells nothing.
        ASSERT_TRUE(run.PumpEventsUntil(sink, [&] { return has(SDL_WINDOW_INPUT_FOCUS); }));
        EXPECT_EQ(sink.events, std::vector<std::string>());
        // Hidden and shown, the window's events have been read once the
        // sink has heard as much as it should (and the window manager is
        // done hiding it: a window shown meanwhile goes again); maximised
        // and back, once SDL's record of the maximise follows the window
        // manager's state.
        const bool hides = c.hiding != Hiding::kNone;
        c.hide(other, window);
        EXPECT_TRUE(run.PumpEventsUntil(sink,
                                        [&]
                                        {
                                            if (!hides)
                                                return has(SDL_WINDOW_MAXIMIZED);
                                            return sink.events.size() >= 2 &&
                                                   (c.hiding == Hiding::kCovers || !other.FrameShown(window));
                                        }));
        EXPECT_EQ(sink.events, hides ? hidden : std::vector<std::string>());
        c.show(other, window);
        EXPECT_TRUE(run.PumpEventsUntil(
            sink, [&] { return hides ? sink.events.size() >= 4 : !has(SDL_WINDOW_MAXIMIZED); }));
        EXPECT_EQ(sink.events, hides ? hiddenAndShown : std::vector<std::string>());
    }
}

// Where no window manager runs, the window mapped again takes the keyboard
// that no other window holds, however it was left: the keys reach the
// player, which enters the foreground and becomes active. A focus set to
// revert to the window's parent (as another program, or the box over the
// window, gives it) falls to the root window as its window goes, and the
// root holds nothing; the window mapped again left it there, and the player
// looked frozen. Another window that has the keyboard keeps it.
TEST(PlayerWindow, WithoutAWindowManagerTheWindowMappedAgainTakesTheKeyboardNobodyHolds)
{
    enum class Before
    {
        kFocusedByAnotherProgram, // given the keyboard the way xdotool gives it
        kRootFocused,             // another program gave the root window the keyboard
        kBoxAnswered,             // a box over the window had the keyboard and was answered
        kBoxAnsweredWhileUnmapped,
        kAnotherWindowFocused, // another window took the keyboard while the window was unmapped
    };
    const struct
    {
        const char* name;
        Before before;
    } cases[] = {
        {"another program gave it the keyboard", Before::kFocusedByAnotherProgram},
        {"another program gave the root window the keyboard", Before::kRootFocused},
        {"a box was answered", Before::kBoxAnswered},
        {"a box was answered while the window was unmapped", Before::kBoxAnsweredWhileUnmapped},
        {"another window took the keyboard", Before::kAnotherWindowFocused},
    };
    constexpr uint32_t kRightKey = 0xff53, kEscapeKey = 0xff1b;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        WindowedPlayerRun run("window-mapped-focus", "");
        xcb_window_t window = 0;
        ASSERT_TRUE(run.ShowWindowFound(window));
        CoveringClient& other = run.other;
        RecordingWindowSink sink;
        ASSERT_TRUE(run.PumpEventsUntil(sink, [&] { return other.FocusedWindow() == window; }))
            << "the window has the keyboard as it is first shown";
        const auto unmap = [&]
        {
            other.Unmap(window);
            return run.PumpEventsUntil(sink, [&] { return !other.IsMapped(window); });
        };
        bool unmapped = false;
        if (c.before == Before::kBoxAnswered || c.before == Before::kBoxAnsweredWhileUnmapped)
        {
            SDLDialogPresenter& dialogs = run.backend->GetDialogs();
            dialogs.SetBoxProgram(TestBuildPath(SDLDialogPresenter::kBoxProgramName));
            std::vector<int> answers;
            dialogs.ShowChoice("Over the window", "text", {"OK"},
                               [&](int chosen) { answers.push_back(chosen); });
            const xcb_window_t box = other.WaitForWindow("Over the window");
            ASSERT_NE(box, 0u) << run.console.Text();
            ASSERT_TRUE(run.PumpEventsUntil(sink, [&] { return other.FocusedWindow() == box; }))
                << "the box has the keyboard";
            if (c.before == Before::kBoxAnsweredWhileUnmapped)
            {
                ASSERT_TRUE(unmapped = unmap());
            }
            other.PressKey(box, kEscapeKey);
            ASSERT_TRUE(run.PumpEventsUntil(sink, [&] { return !answers.empty() && !dialogs.IsBoxShown(); }))
                << run.console.Text();
        }
        else if (c.before == Before::kFocusedByAnotherProgram)
            other.Focus(window);
        else if (c.before == Before::kRootFocused)
            other.Focus(other.Root());
        if (!unmapped)
        {
            ASSERT_TRUE(unmap());
        }
        if (c.before == Before::kAnotherWindowFocused)
        {
            other.Show(0, 0, 100, 100);
            other.Focus(other.OwnWindow());
        }
        // Unmapped, the player resigned and entered the background; what
        // the map tells comes after.
        ASSERT_TRUE(run.PumpEventsUntil(
            sink, [&] { return sink.events.size() >= 2 && sink.events.back() == "background"; }));
        EXPECT_EQ(std::vector<std::string>(sink.events.end() - 2, sink.events.end()),
                  (std::vector<std::string>{"resign", "background"}));
        sink.events.clear();
        other.Map(window);
        if (c.before == Before::kAnotherWindowFocused)
        {
            EXPECT_TRUE(run.PumpEventsUntil(sink, [&] { return !sink.events.empty(); }));
            EXPECT_EQ(sink.events, std::vector<std::string>{"foreground"});
            EXPECT_EQ(other.FocusedWindow(), other.OwnWindow()) << "the other window keeps the keyboard";
            continue;
        }
        const bool told = run.PumpEventsUntil(sink, [&] { return sink.events.size() >= 2; });
        const xcb_window_t focus = other.FocusedWindow();
        EXPECT_TRUE(told && focus == window)
            << "the window has the keyboard: the focus is on window " << focus << ", the root is "
            << other.Root() << ", the window " << window;
        EXPECT_EQ(sink.events, (std::vector<std::string>{"foreground", "become"}));
        if (focus != window)
            continue;
        // The keyboard's keys go to the window with the focus.
        other.PressKey(other.FocusedWindow(), kRightKey);
        EXPECT_TRUE(run.PumpEventsUntil(sink, [&] { return sink.events.size() >= 4; }));
        EXPECT_EQ(sink.events,
                  (std::vector<std::string>{"foreground", "become", "right held", "right let go"}));
    }
}

// F11 and F11 again give the window back as it was before: maximised by the
// window manager, or at the size and place another client gave it, through
// openbox or, where no window manager runs, by the window itself. A window
// maximised before is at its own size and place again once it leaves
// maximised. SDL cleared its record of the maximise while openbox showed the
// window full screen (it lists no maximise then), and leaving full screen
// asked openbox to take the maximise away: a 480 x 320 window came back.
TEST(PlayerWindow, LeavingFullScreenGivesTheWindowBackItsStateBefore)
{
    const struct
    {
        const char* name;
        bool windowManager;
        bool maximised; // else moved and sized
    } cases[] = {
        {"maximised, openbox", true, true},
        {"moved and sized, openbox", true, false},
        {"moved and sized, no window manager", false, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        WindowedPlayerRun run("window-leave-full-screen", "", "1280x1024x24", c.windowManager);
        xcb_window_t window = 0;
        ASSERT_TRUE(run.ShowWindowFound(window));
        CoveringClient& other = run.other;
        SDL_Window* const playerWindow = run.backend->GetWindow();
        RecordingWindowSink sink;
        // The window's place on the screen and size as the X server has them
        // now, and the window manager's maximise.
        int place[4] = {};
        const auto isAt = [&](int x, int y, int width, int height)
        {
            return other.PlaceOnScreen(window, place) && place[0] == x && place[1] == y &&
                   place[2] == width && place[3] == height;
        };
        const auto placeNow = [&]
        {
            return ::testing::Message() << "the window is at " << place[0] << ", " << place[1] << ", "
                                        << place[2] << " x " << place[3];
        };
        const auto maximised = [&]
        {
            return other.HasState(window, "_NET_WM_STATE_MAXIMIZED_VERT") &&
                   other.HasState(window, "_NET_WM_STATE_MAXIMIZED_HORZ");
        };
        // The same place at each look of a few in a row: where the window
        // manager has put the window.
        int last[4] = {};
        const auto placed = [&](const std::function<bool()>& wanted)
        {
            const bool holds = wanted();
            const bool same = std::equal(std::begin(place), std::end(place), std::begin(last));
            std::copy(std::begin(place), std::end(place), std::begin(last));
            return holds && same;
        };
        constexpr int kLooks = 3;
        // A size and place of its own first (where openbox puts a window
        // asked for there), then maximised: once SDL's record of the
        // maximise follows the window manager's state, the window's events
        // that told it have been read.
        other.Configure(window, 100, 120, 700, 500);
        ASSERT_TRUE(run.PumpEventsUntil(
            sink, [&] { return placed([&] { return isAt(place[0], place[1], 700, 500); }); }, kLooks))
            << placeNow();
        const int own[4] = {place[0], place[1], place[2], place[3]};
        if (c.maximised)
        {
            other.SetMaximised(window, true);
            ASSERT_TRUE(run.PumpEventsUntil(
                sink,
                [&]
                {
                    return placed([&] { return maximised() && other.PlaceOnScreen(window, place); }) &&
                           place[2] > 700 && (SDL_GetWindowFlags(playerWindow) & SDL_WINDOW_MAXIMIZED) != 0;
                },
                kLooks))
                << placeNow();
        }
        const int before[4] = {place[0], place[1], place[2], place[3]};
        run.PressKey(SDL_SCANCODE_F11);
        EXPECT_TRUE(run.PumpEventsUntil(sink, [&] { return isAt(0, 0, 1280, 1024); })) << placeNow();
        run.PressKey(SDL_SCANCODE_F11);
        EXPECT_TRUE(run.PumpEventsUntil(
            sink,
            [&]
            {
                return isAt(before[0], before[1], before[2], before[3]) && maximised() == c.maximised &&
                       !other.HasState(window, "_NET_WM_STATE_FULLSCREEN");
            },
            kLooks))
            << placeNow() << ", maximised: " << maximised();
        if (c.maximised)
        {
            other.SetMaximised(window, false);
            EXPECT_TRUE(run.PumpEventsUntil(
                sink, [&] { return isAt(own[0], own[1], own[2], own[3]); }, kLooks))
                << placeNow();
        }
    }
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
                WindowedPlayerRun run("window-repaint", std::string(c.name) + "-");
                ASSERT_TRUE(run.display.IsRunning()) << "Xvfb did not start (tools/setup.sh installs it)";
                // The title has slid in after a second and a half.
                ASSERT_TRUE(run.Start(160, "90 resign\n150 become\n")) << run.console.Text();
                CoveringClient& other = run.other;
                std::map<std::string, RGBAImage>& seen = run.seen;
                int x = 0, y = 0;
                double pausedTime = -1.0;
                auto look = [&](const std::string& what) { run.Look(what, x, y, 480, 320); };
                const auto moveOff = [&]
                {
                    if (c.uncover == Uncover::kMoveAway)
                        other.MoveTo(0, 0); // beside the player's window
                    else
                        other.Hide();
                };
                const auto cover = [&] { other.Show(x + 140, y + 100, 200, 120); };
                EXPECT_EQ(run.RunSteps({{1, [&] { SDL_GetWindowPosition(run.backend->GetWindow(), &x, &y); }},
                                        {94, [&] { look("paused"); }},
                                        {95, cover},
                                        {100, [&] { look("covered"); }},
                                        {105, moveOff},
                                        {115, [&] { look("uncovered"); }},
                                        {120, cover},
                                        {125, moveOff},
                                        {135,
                                         [&]
                                         {
                                             look("uncovered-again");
                                             EXPECT_EQ(GetTimeManager().GetCurTime(), pausedTime)
                                                 << "game time stood still";
                                         }},
                                        {152, [&] { look("active-again"); }}},
                                       [&](std::uint64_t)
                                       {
                                           if (GetPlayerPause() != kPlayerRunning && pausedTime < 0.0)
                                               pausedTime = GetTimeManager().GetCurTime();
                                       }),
                          0);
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
            });
}

// A 480 x 320 picture in a window another client made 960 x 800 shows twice
// as large, 80 pixels from the top: the mouse and fingers give the picture's
// points, a press on the margins is not the picture's, and a drag that goes
// onto them stops at the picture's edge.
TEST(PlayerWindow, TouchesInAWindowMadeLargerAreThePicturesPoints)
{
    WindowedPlayerRun run("window-touches", "");
    ASSERT_TRUE(run.display.IsRunning()) << "Xvfb did not start (tools/setup.sh installs it)";
    ASSERT_TRUE(run.ShowWindow()) << run.console.Text();
    SDLWindowBackend& backend = *run.backend;
    CoveringClient& manager = run.other;
    ScopedSurfaceSize surface(480.0f, 320.0f);
    const xcb_window_t window = manager.FindWindow("Quelt");
    ASSERT_NE(window, 0u);
    manager.Configure(window, 0, 0, 960, 800);
    RecordingWindowSink sink;
    int width = 0, height = 0;
    run.PumpEventsUntil(sink,
                        [&]
                        {
                            SDL_GetWindowSize(backend.GetWindow(), &width, &height);
                            return width == 960 && height == 800;
                        });
    ASSERT_EQ(width, 960);
    ASSERT_EQ(height, 800);

    auto mouse = [&](Uint32 type, int x, int y)
    {
        SDL_Event event{};
        event.type = type;
        if (type == SDL_MOUSEMOTION)
        {
            event.motion.windowID = SDL_GetWindowID(backend.GetWindow());
            event.motion.x = x;
            event.motion.y = y;
        }
        else
        {
            event.button.windowID = SDL_GetWindowID(backend.GetWindow());
            event.button.button = SDL_BUTTON_LEFT;
            event.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
            event.button.x = x;
            event.button.y = y;
        }
        return event;
    };
    auto finger = [&](Uint32 type, float x, float y)
    {
        SDL_Event event{};
        event.type = type;
        event.tfinger.windowID = SDL_GetWindowID(backend.GetWindow());
        event.tfinger.fingerId = 7;
        event.tfinger.x = x;
        event.tfinger.y = y;
        return event;
    };
    const struct
    {
        const char* name;
        std::vector<SDL_Event> events;
        std::vector<std::string> touches;
    } cases[] = {
        {"a drag from the middle onto the bottom margin",
         {mouse(SDL_MOUSEBUTTONDOWN, 480, 400), mouse(SDL_MOUSEMOTION, 482, 404),
          mouse(SDL_MOUSEMOTION, 482, 790), mouse(SDL_MOUSEBUTTONUP, 10, 790)},
         {"finger 0 began at 240, 160", "finger 0 moved at 241, 162", "finger 0 moved at 241, 320",
          "finger 0 ended at 5, 320"}},
        {"a press on the top margin",
         {mouse(SDL_MOUSEBUTTONDOWN, 480, 40), mouse(SDL_MOUSEMOTION, 480, 400),
          mouse(SDL_MOUSEBUTTONUP, 480, 400)},
         {}},
        {"the picture's corners",
         {mouse(SDL_MOUSEBUTTONDOWN, 0, 80), mouse(SDL_MOUSEBUTTONUP, 958, 718)},
         {"finger 0 began at 0, 0", "finger 0 ended at 479, 319"}},
        {"a finger in the middle",
         {finger(SDL_FINGERDOWN, 0.5f, 0.5f), finger(SDL_FINGERMOTION, 0.25f, 0.5f),
          finger(SDL_FINGERUP, 0.25f, 0.5f)},
         {"finger 1 began at 240, 160", "finger 1 moved at 120, 160", "finger 1 ended at 120, 160"}},
        {"a finger on the bottom margin",
         {finger(SDL_FINGERDOWN, 0.5f, 0.95f), finger(SDL_FINGERMOTION, 0.5f, 0.5f),
          finger(SDL_FINGERUP, 0.5f, 0.5f)},
         {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        sink.events.clear();
        for (SDL_Event event : c.events)
            ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
        backend.PumpEvents(sink);
        std::vector<std::string> touches;
        for (const std::string& event : sink.events)
            if (event.rfind("finger", 0) == 0)
                touches.push_back(event);
        EXPECT_EQ(touches, c.touches);
    }
}

// The player runs in a window whose size it does not choose: another client
// sizes it (as a window manager that ignores its fixed size does) larger,
// wider, lower or narrower than the picture, or the window manager makes it
// fill the screen, by its own state or by the full-screen key (a window of
// scale 2 on a screen with no room for it opens at scale 1 and says so);
// while it runs, or while it is paused (the pause began with the frame drawn
// into the window itself), or back to its own size while paused. The menu
// shows centred and scaled to fit with black margins while it runs, again
// once uncovered while paused, and at the first present after the pause.
TEST(PlayerWindow, AWindowOfAnySizeShowsThePictureCentredAndScaled)
{
    enum class Sizing
    {
        kOtherClient,   // the window at 0, 0 made width x height
        kWindowManager, // full screen by the window manager's state
        kFullScreenKey,
    };
    // The picture read back from a scaled window (smoothed) may differ from
    // the menu by more than this in up to this many pixels.
    constexpr int kScaled = 48;
    constexpr int kScaledPixels = 480 * 320 / 100;
    // Made smaller than the picture, it loses detail (a black band over
    // its top 20 rows would differ in 480 * 20).
    constexpr int kShrunkPixels = 480 * 320 / 40;
    const struct
    {
        const char* name;
        const char* screen;
        bool windowManager;
        float scale;
        Sizing sizing;
        int width, height; // the window's size
        PictureRect shown;
        int tolerance;
        int unlikeTheMenu;
        bool whilePaused = false;            // sized once the pause has begun
        int firstWidth = 0, firstHeight = 0; // another size before, while it runs
    } cases[] = {
        // clang-format off
        {"wider", "800x600x24", false, 1.0f, Sizing::kOtherClient, 800, 320, {160, 0, 480, 320},
         kRGB565Tolerance, kMenuTitlePixels / 10},
        {"larger", "800x600x24", false, 1.0f, Sizing::kOtherClient, 800, 600, {0, 33, 800, 533},
         kScaled, kScaledPixels},
        {"wider and lower", "1280x1024x24", false, 1.0f, Sizing::kOtherClient, 1000, 300, {275, 0, 450, 300},
         kScaled, kShrunkPixels},
        {"narrower and taller", "1280x1024x24", false, 1.0f, Sizing::kOtherClient, 300, 1000, {0, 400, 300, 200},
         kScaled, kShrunkPixels},
        {"two and a half times", "1280x1024x24", false, 1.0f, Sizing::kOtherClient, 1200, 800, {0, 0, 1200, 800},
         kScaled, kScaledPixels},
        {"full screen by the window manager", "1024x768x24", true, 1.0f, Sizing::kWindowManager, 1024, 768,
         {0, 42, 1024, 683}, kScaled, kScaledPixels},
        {"full-screen key, scale 2 with no room", "800x600x24", true, 2.0f, Sizing::kFullScreenKey, 800, 600,
         {0, 33, 800, 533}, kScaled, kScaledPixels},
        {"narrower and taller while paused", "1280x1024x24", false, 1.0f, Sizing::kOtherClient, 300, 1000,
         {0, 400, 300, 200}, kScaled, kShrunkPixels, true},
        {"back to its own size while paused", "800x600x24", false, 1.0f, Sizing::kOtherClient, 480, 320,
         {0, 0, 480, 320}, kRGB565Tolerance, kMenuTitlePixels / 10, true, 800, 600},
        // clang-format on
    };
    for (const auto& c : cases)
        InOwnProcess(
            [&c]
            {
                SCOPED_TRACE(c.name);
                WindowedPlayerRun run("window-sized", std::string(c.name) + "-", c.screen, c.windowManager);
                ASSERT_TRUE(run.display.IsRunning())
                    << "Xvfb or openbox did not start (tools/setup.sh installs them)";
                ASSERT_TRUE(run.Start(150, "100 resign\n130 become\n", c.scale)) << run.console.Text();
                CoveringClient& other = run.other;
                std::map<std::string, RGBAImage>& seen = run.seen;
                auto look = [&](const std::string& what) { run.Look(what, 0, 0, c.width, c.height); };
                bool resumed = false;
                run.backend->SetPresentObserver(
                    [&]
                    {
                        if (!resumed && seen.count("uncovered") != 0 && GetPlayerPause() == kPlayerRunning)
                        {
                            resumed = true;
                            std::this_thread::sleep_for(std::chrono::milliseconds(20));
                            look("first-present-after-the-pause");
                        }
                    });
                const std::function<void()> size = [&]
                {
                    if (c.sizing == Sizing::kOtherClient)
                        other.Configure(other.FindWindow("Quelt"), 0, 0, c.width, c.height);
                    else if (c.sizing == Sizing::kWindowManager)
                        other.SetFullScreen(other.FindWindow("Quelt"), true);
                    else
                        run.PressKey(SDL_SCANCODE_F11);
                };
                const std::function<void()> sizeFirst = [&]
                {
                    if (c.firstWidth > 0)
                        other.Configure(other.FindWindow("Quelt"), 0, 0, c.firstWidth, c.firstHeight);
                };
                const std::function<void()> nothing = [] {};
                const auto waitForSize = [&](int width, int height)
                {
                    int now[4] = {};
                    for (int i = 0; i < 6000; ++i)
                    {
                        const xcb_window_t window = other.FindWindow("Quelt");
                        if (window != 0 && other.Geometry(window, now) && now[2] == width && now[3] == height)
                            return;
                        std::this_thread::sleep_for(std::chrono::milliseconds(10));
                    }
                };
                // Paused at 100; the look while it runs after the pause
                // where the window is sized during it.
                EXPECT_EQ(
                    run.RunSteps({{10, c.whilePaused ? sizeFirst : size},
                                  {102, c.whilePaused ? size : nothing},
                                  {c.whilePaused ? 145u : 95u, [&] { look("running"); }},
                                  {105, [&] { other.Show(c.shown.x + 100, c.shown.y + 100, 200, 120); }},
                                  {110, [&] { other.Hide(); }},
                                  {120, [&] { look("uncovered"); }}},
                                 [&](std::uint64_t frame)
                                 {
                                     // Time for the window to take the size it has by then:
                                     // by the display's word (a guard, not a timing check),
                                     // and frames for the player to follow it.
                                     if (frame < 40)
                                         std::this_thread::sleep_for(std::chrono::milliseconds(10));
                                     if (frame == 40 && !c.whilePaused)
                                         waitForSize(c.width, c.height);
                                     else if (frame == 40 && c.firstWidth > 0)
                                         waitForSize(c.firstWidth, c.firstHeight);
                                     else if (frame == 103 && c.whilePaused)
                                         waitForSize(c.width, c.height);
                                 }),
                    0);
                run.backend->SetPresentObserver(nullptr);
                ASSERT_EQ(seen.size(), 3u);
                for (const auto& [what, image] : seen)
                {
                    SCOPED_TRACE(what);
                    EXPECT_EQ(MarginPixelsNotBlack(image, c.shown), 0);
                    EXPECT_LE(PixelsUnlikeTheMenu(PictureShown(image, c.shown, 480, 320), c.tolerance),
                              c.unlikeTheMenu);
                    EXPECT_EQ(MagentaPixels(image), 0);
                }
                // The window is never larger than the screen's usable area,
                // and says once when it opens smaller than asked.
                const std::string text = run.console.Text();
                const size_t said = text.find("has no room for a 960 x 640 window: it opens at 480 x 320");
                EXPECT_EQ(said != std::string::npos, c.scale == 2.0f) << text;
                EXPECT_EQ(text.find("has no room", said + 1), std::string::npos) << text;
                EXPECT_EQ(GetMainWindowSurface().width, 480.0f);
            });
}

// Paused, exposed and running again, the player goes on to another screen and
// pauses a second time: exposed, the window shows that screen, the frame it
// was drawing, not the one kept from the first pause.
TEST(PlayerWindow, ASecondPauseShowsTheNewFrameNotTheFirstPauses)
{
    InOwnProcess(
        []
        {
            WindowedPlayerRun run("window-repaint", "second-pause-");
            ASSERT_TRUE(run.display.IsRunning()) << "Xvfb did not start (tools/setup.sh installs it)";
            // The Options button, then a pause once the options screen stands.
            ASSERT_TRUE(run.Start(230, "60 resign\n80 become\n100 touch began 0 370 128\n"
                                       "102 touch ended 0 370 128\n200 resign\n"))
                << run.console.Text();
            std::map<std::string, RGBAImage>& seen = run.seen;
            int x = 0, y = 0;
            auto look = [&](const std::string& what) { run.Look(what, x, y, 480, 320); };
            auto expose = [&]
            {
                SDL_Event event{};
                event.type = SDL_WINDOWEVENT;
                event.window.event = SDL_WINDOWEVENT_EXPOSED;
                event.window.windowID = SDL_GetWindowID(run.backend->GetWindow());
                ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
            };
            EXPECT_EQ(run.RunSteps({{1, [&] { SDL_GetWindowPosition(run.backend->GetWindow(), &x, &y); }},
                                    {65, expose},
                                    {70, [&] { look("first"); }},
                                    {195, [&] { look("running"); }},
                                    {205, expose},
                                    {215, [&] { look("second"); }}}),
                      0);
            ASSERT_EQ(seen.size(), 3u);
            EXPECT_GT(PixelsUnlikeTheMenu(seen["running"]), kMenuTitlePixels) << "the options screen shows";
            EXPECT_LE(CompareImages(seen["second"], seen["running"], kRGB565Tolerance).pixelsOverTolerance,
                      kMenuTitlePixels / 10);
            EXPECT_GT(CompareImages(seen["second"], seen["first"], kRGB565Tolerance).pixelsOverTolerance,
                      kMenuTitlePixels);
        });
}

// F11 makes the window fill the screen, and F11 again brings it back: through
// the window manager, or, where none runs, by the window itself. Where a
// window manager offers no full screen, F11 says so once and the window keeps
// its size; where one offers it but does not carry it out, the window keeps
// its size meanwhile. A window manager may also maximise the window, or give
// it another size another client asks for (as wmctrl and xdotool do), and
// back. Whatever size the window has, the menu shows whole in it, centred and
// scaled, and a click on its Options button (picture point 370, 128) opens
// the options screen.
TEST(PlayerWindow, TheWindowFillsTheScreenOrTakesAnySizeAndThePictureAndClicksFollowIt)
{
    enum class Manager
    {
        kNone,
        kOpenbox,
        kOffersNoFullScreen, // the test's client, which does nothing
        kDoesNothing,        // the test's client, saying it offers full screen
    };
    enum class Change
    {
        kF11,
        kMaximise,    // the window manager's maximise, and back
        kSizeRequest, // another client asks for 1200 x 800, and for 480 x 320
    };
    constexpr int kScaled = 48;
    constexpr int kScaledPixels = 480 * 320 / 100;
    const struct
    {
        const char* name;
        Manager manager;
        Change change;
        bool fills;
    } cases[] = {
        {"F11, no window manager", Manager::kNone, Change::kF11, true},
        {"F11, a window manager", Manager::kOpenbox, Change::kF11, true},
        {"F11, a window manager that offers no full screen", Manager::kOffersNoFullScreen, Change::kF11,
         false},
        {"F11, a window manager that does not carry it out", Manager::kDoesNothing, Change::kF11, false},
        {"maximised by a window manager", Manager::kOpenbox, Change::kMaximise, true},
        {"sized by another client through a window manager", Manager::kOpenbox, Change::kSizeRequest, true},
    };
    for (const auto& c : cases)
        InOwnProcess(
            [&c]
            {
                SCOPED_TRACE(c.name);
                WindowedPlayerRun run("window-full-screen", std::string(c.name) + "-", "1280x1024x24",
                                      c.manager == Manager::kOpenbox);
                ASSERT_TRUE(run.display.IsRunning())
                    << "Xvfb or openbox did not start (tools/setup.sh installs them)";
                // A guard against a hang: the run ends once it has looked.
                ASSERT_TRUE(run.Start(3000, "")) << run.console.Text();
                CoveringClient& other = run.other;
                CoveringClient manager;
                xcb_window_t window = 0;
                int place[4] = {};
                PictureRect shown;
                std::map<std::string, PictureRect> shownAt;
                // The window's place and the picture's in it, as the X server
                // has them now, and whether the window has that size.
                const auto hasSize = [&](int width, int height)
                {
                    if (!other.PlaceOnScreen(window, place))
                        return false;
                    shown = FitPictureInWindow(480, 320, place[2], place[3]);
                    return place[2] == width && place[3] == height;
                };
                // The change has been taken: F11 fills the screen, says it
                // cannot, or has asked the window manager; the window manager
                // has maximised the window or given it the size asked for.
                const auto changed = [&](bool full)
                {
                    const bool asked = (SDL_GetWindowFlags(run.backend->GetWindow()) &
                                        SDL_WINDOW_FULLSCREEN_DESKTOP) == SDL_WINDOW_FULLSCREEN_DESKTOP;
                    if (!full)
                        return hasSize(480, 320) && (c.manager != Manager::kDoesNothing || !asked);
                    if (c.change == Change::kMaximise)
                        return hasSize(place[2], place[3]) && place[2] > 480 && place[3] > 320;
                    if (c.change == Change::kSizeRequest)
                        return hasSize(1200, 800);
                    if (c.manager == Manager::kOffersNoFullScreen)
                        return hasSize(480, 320) && run.console.Contains("offers no full screen");
                    if (c.manager == Manager::kDoesNothing)
                        return hasSize(480, 320) && asked;
                    return hasSize(1280, 1024);
                };
                const auto change = [&](bool full)
                {
                    switch (c.change)
                    {
                    case Change::kF11:
                        other.PressKey(window, 0xffc8);
                        break;
                    case Change::kMaximise:
                        other.SetMaximised(window, full);
                        break;
                    case Change::kSizeRequest:
                        other.Configure(window, 40, 40, full ? 1200 : 480, full ? 800 : 320);
                        break;
                    }
                };
                const auto look = [&](const std::string& what)
                {
                    run.Look(what, place[0], place[1], place[2], place[3]);
                    shownAt[what] = shown;
                };
                // The Options button's place in the window, pressed or let go.
                const auto options = [&](bool down)
                {
                    other.PressButton(window, shown.x + (370 * shown.width + shown.width / 2) / 480,
                                      shown.y + (128 * shown.height + shown.height / 2) / 320, down);
                };
                // Each stage waits for what it needs, by the X server's word
                // (the frames before it run on meanwhile), and for some frames
                // for the player to show what followed.
                const struct
                {
                    int frames; // after the stage before
                    std::function<bool()> ready;
                    std::function<void()> act;
                } stages[] = {
                    {60, [&] { return (window = other.FindWindow("Quelt")) != 0 && hasSize(480, 320); },
                     [&]
                     {
                         if (c.manager == Manager::kOffersNoFullScreen || c.manager == Manager::kDoesNothing)
                         {
                             EXPECT_TRUE(manager.ManageWithoutActing(c.manager == Manager::kDoesNothing));
                         }
                     }},
                    {30, [] { return true; }, [&] { change(true); }},
                    {0, [&] { return changed(true); }, [] {}},
                    {10, [] { return true; }, [&] { look("full-screen"); }},
                    {0, [] { return true; }, [&] { options(true); }},
                    {2, [] { return true; }, [&] { options(false); }},
                    {45, [] { return true; }, [&] { look("options"); }},
                    {0, [] { return true; }, [&] { change(false); }},
                    {0, [&] { return changed(false); }, [] {}},
                    {10, [] { return true; }, [&] { look("back"); }},
                    {0, [] { return true; }, [&] { run.application->LifeCycle(LifeCycleEvent::kTerminate); }},
                };
                size_t stage = 0;
                std::uint64_t since = 0;
                EXPECT_EQ(run.RunSteps({},
                                       [&](std::uint64_t frame)
                                       {
                                           if (stage >= std::size(stages) ||
                                               frame <
                                                   since + static_cast<std::uint64_t>(stages[stage].frames))
                                               return;
                                           if (!stages[stage].ready())
                                           {
                                               std::this_thread::sleep_for(std::chrono::milliseconds(10));
                                               return;
                                           }
                                           stages[stage++].act();
                                           since = frame;
                                       }),
                          0);
                EXPECT_EQ(stage, std::size(stages)) << "the run ended before it had looked";
                ASSERT_EQ(run.seen.size(), 3u);
                for (const auto& [what, image] : run.seen)
                {
                    SCOPED_TRACE(what);
                    ASSERT_GT(image.width, 0) << "the window lies on the screen";
                    EXPECT_EQ(MarginPixelsNotBlack(image, shownAt[what]), 0);
                }
                const bool scaled = shownAt["full-screen"].width != 480;
                EXPECT_EQ(scaled, c.fills);
                EXPECT_LE(PixelsUnlikeTheMenu(
                              PictureShown(run.seen["full-screen"], shownAt["full-screen"], 480, 320),
                              scaled ? kScaled : kRGB565Tolerance),
                          scaled ? kScaledPixels : kMenuTitlePixels / 10)
                    << "the menu shows whole";
                const RGBAImage optionsScreen =
                    PictureShown(run.seen["options"], shownAt["options"], 480, 320);
                EXPECT_GT(PixelsUnlikeTheMenu(optionsScreen), kMenuTitlePixels)
                    << "the click opened the options";
                EXPECT_LE(CompareImages(PictureShown(run.seen["back"], shownAt["back"], 480, 320),
                                        optionsScreen, scaled ? kScaled : kRGB565Tolerance)
                              .pixelsOverTolerance,
                          scaled ? kScaledPixels : kMenuTitlePixels / 10)
                    << "back at its own size, whole";
                // Said once where the window manager offers no full screen.
                const std::string text = run.console.Text();
                const auto times = [&text](const std::string& what)
                {
                    int count = 0;
                    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
                        ++count;
                    return count;
                };
                EXPECT_EQ(times("cannot go full screen"), c.manager == Manager::kOffersNoFullScreen ? 1 : 0)
                    << text;
                EXPECT_EQ(times("cannot leave full screen"), 0) << text;
            });
}
