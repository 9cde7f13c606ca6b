// The plugins' message boxes over the player's window on a virtual display of
// the test's own: every box the player raises fits an 800 x 600 screen and
// its 480 x 320 window, and while a box is up the window repaints, and
// closing it or a terminate signal ends the player and the box with it.

#include "DisplayClient.h"
#include "Game/GameLiterals.h"
#include "PlatformDependent/Linux/ChildProcesses.h"
#include "PlatformDependent/Linux/InputScript.h"
#include "PlatformDependent/Linux/LinuxApplication.h"
#include "PlatformDependent/Linux/MessageBoxRequest.h"
#include "PlatformDependent/Linux/SDLDialogPresenter.h"
#include "PlatformDependent/Linux/SDLWindowBackend.h"
#include "PlatformDependent/NativePlugins/DialogPlugin/DialogPluginEntryPoints.h"
#include "PlatformDependent/NativePlugins/GameService/GameServiceEntryPoints.h"
#include "PlatformDependent/PreferenceStore/UserDataLock.h"
#include "PlatformDependent/iPhonePlayer/PluginEntryPoints.h"
#include "PlayerTestData.h"
#include "Runtime/Misc/PlayerLoop.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Tests/TestSupport/ChildProcess.h"
#include "Tests/TestSupport/ConsoleCapture.h"
#include "Tests/TestSupport/InOwnProcess.h"
#include "VirtualDisplay.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
bool WaitUntilGone(CoveringClient& display, const std::string& title, double seconds = 30.0)
{
    for (int i = 0; i < seconds * 50; ++i)
    {
        if (display.FindWindow(title) == 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// The processes whose command line holds the text.
int ProcessesMentioning(const std::string& text)
{
    int found = 0;
    DIR* proc = opendir("/proc");
    if (proc == nullptr)
        return 0;
    while (const dirent* entry = readdir(proc))
    {
        if (std::atoi(entry->d_name) <= 0)
            continue;
        std::ifstream file(std::string("/proc/") + entry->d_name + "/cmdline", std::ios::binary);
        const std::string line((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        if (line.find(text) != std::string::npos)
            ++found;
    }
    closedir(proc);
    return found;
}

// The console says that a box was closed unanswered, or could not be shown.
bool SaysABoxWentUnanswered(const ConsoleCapture& console)
{
    return console.Contains("could not be shown") || console.Contains("closed unanswered");
}

int PixelsThatDiffer(const RGBAImage& a, const RGBAImage& b)
{
    if (a.width != b.width || a.height != b.height)
        return a.width * a.height + 1;
    int count = 0;
    for (size_t i = 0; i < a.pixels.size(); i += 4)
        for (size_t c = 0; c < 3; ++c)
            if (std::abs(int(a.pixels[i + c]) - int(b.pixels[i + c])) > 8)
            {
                ++count;
                break;
            }
    return count;
}

// The player's window on a display of the test's own (screen: Xvfb's
// width x height x depth; with `windowManager`, openbox manages it) at the
// scale given, with the box program beside the tests; `backend` is empty
// where the display is not there.
struct WindowWithBoxes
{
    WindowWithBoxes(const char* screenSize, float scale, bool windowManager = false)
        : display(screenSize, windowManager)
    {
        RegisterMonoAOTModules(); // the game's plugins, as the player's entry registers them
        options.dataFolder = data.data;
        options.userDataFolder = data.user;
        options.fixedStep = true;
        if (!display.IsRunning())
            return;
        backend.emplace(scale);
        backend->GetDialogs().SetBoxProgram(TestBuildPath(SDLDialogPresenter::kBoxProgramName));
    }
    // The other client and the window are there (the console says why not).
    bool IsReady() const { return screen.IsConnected() && backend && backend->IsReady(); }

    VirtualDisplay display;
    CoveringClient screen; // of the display above
    PlayerTestData data;
    PlayerOptions options;
    ConsoleCapture console;
    std::optional<SDLWindowBackend> backend;
};
} // namespace

// On an 800 x 600 screen the window is 480 x 320. The player raises each box
// in turn (the notice of a user-data folder in use at its start, then the
// boards, the mail composer, the alert without mail and the rating prompt);
// each is no wider than the window nor taller than the screen, and closing
// it lets the player go on.
TEST(PlayerWindow, EveryBoxThePlayerRaisesFitsAnEightHundredBySixHundredScreen)
{
    InOwnProcess(
        []
        {
            WindowWithBoxes run("800x600x24", 0.0f);
            ASSERT_TRUE(run.display.IsRunning()) << "Xvfb did not start (tools/setup.sh installs it)";
            ASSERT_TRUE(run.IsReady()) << run.console.Text();
            UserDataLock other;
            ASSERT_TRUE(other.Acquire(run.data.user));

            const struct
            {
                std::string title;
                std::function<void()> raise; // none: the player raises it
            } boxes[] = {
                {"Progress not saved", nullptr},
                {"Leaderboards", [] { QueltGameServiceShowLeaderboard(2); }},
                {"Achievements", [] { QueltGameServiceShowAchievements(); }},
                {"New Message",
                 [] {
                     QueltDialogShowMailComposer(GameLiteral::SupportAddress, GameLiteral::SupportSubject, "",
                                                 0);
                 }},
                {GameLiteral::NoMailTitle,
                 [] {
                     QueltDialogShowAlert(GameLiteral::NoMailTitle, GameLiteral::NoMailMessage,
                                          GameLiteral::NoMailButton);
                 }},
                {GameLiteral::RatingPromptTitle,
                 [] {
                     QueltDialogAskForReview(1, 0.0f, GameLiteral::RatingPromptTitle, "",
                                             GameLiteral::StoreLink);
                 }},
            };
            const int count = static_cast<int>(std::size(boxes));
            std::vector<std::vector<int>> seen(static_cast<size_t>(count));
            std::atomic<int> closed{0};
            std::thread watcher(
                [&]
                {
                    for (int i = 0; i < count; ++i)
                    {
                        const xcb_window_t box = run.screen.WaitForWindow(boxes[i].title);
                        int rect[4] = {0, 0, 0, 0};
                        if (box == 0 || !run.screen.Geometry(box, rect))
                        {
                            // Not there: the run ends rather than wait for it.
                            kill(getpid(), SIGTERM);
                            return;
                        }
                        seen[size_t(i)].assign(rect, rect + 4);
                        run.screen.Close(box);
                        WaitUntilGone(run.screen, boxes[i].title);
                        closed = i + 1;
                    }
                });
            int raised = 1; // the notice comes up by itself
            bool ended = false;
            const int status = RunPlayerWithSteps(
                run.options, *run.backend,
                [&](LinuxApplication& application)
                {
                    if (closed.load() == count)
                        return false;
                    // The menu has settled, the last box has gone: the next.
                    if (application.GetFramesRun() > 30 && closed.load() == raised && raised < count &&
                        !run.backend->GetDialogs().IsBoxShown())
                        boxes[raised++].raise();
                    return true;
                },
                &ended);
            watcher.join();
            EXPECT_EQ(status, 0);
            EXPECT_TRUE(ended) << "every box was closed\n" << run.console.Text();
            for (int i = 0; i < count; ++i)
            {
                SCOPED_TRACE(boxes[i].title);
                ASSERT_EQ(seen[size_t(i)].size(), 4u) << "the box came up";
                // Its size is the box's own (where it goes: the test of the
                // box centred over the window).
                const std::vector<int>& r = seen[size_t(i)];
                EXPECT_LE(r[2], 480) << "no wider than the window";
                EXPECT_LE(r[3], 600 - SDLWindowBackend::kFrameHeight) << "no taller than the screen";
            }
            EXPECT_FALSE(SaysABoxWentUnanswered(run.console)) << run.console.Text();
        });
}

namespace
{
constexpr uint32_t kReturnKey = 0xff0d, kEscapeKey = 0xff1b;

// The start of a span `size` long centred on the span at `over` `overSize`
// long, moved the least that keeps it on a screen `screen` long.
int CentredOnScreen(int over, int overSize, int size, int screen)
{
    return std::clamp(over + (overSize - size) / 2, 0, std::max(screen - size, 0));
}

// The rows of a test, run one after another in the player's loop, each
// through stages from the first. A row that fails has its box closed and
// what else `drop` puts back, and the next row runs; so does one whose stage
// waits longer than a guard against a hang (not a timing check).
template <class Stage> struct RowsInStages
{
    RowsInStages(int rowCount, Stage firstStage, std::function<void()> dropRow)
        : count(rowCount), first(firstStage), drop(std::move(dropRow)), stage(firstStage)
    {
    }
    void Next(Stage to)
    {
        stage = to;
        since = std::chrono::steady_clock::now();
    }
    void NextRow()
    {
        ++row;
        Next(first);
    }
    void Fail(const std::string& why)
    {
        ADD_FAILURE() << why;
        drop();
        NextRow();
    }
    void FailIfHung(const std::string& why)
    {
        if (std::chrono::steady_clock::now() - since > std::chrono::seconds(30))
            Fail(why);
    }

    const int count;
    const Stage first;
    const std::function<void()> drop;
    Stage stage;
    int row = 0;
    std::chrono::steady_clock::time_point since = std::chrono::steady_clock::now();
};
} // namespace

// The "No mail account" alert over the game window on a 1280 x 1024 screen,
// without a window manager and with openbox, the window in the middle, low
// and right, and past the right and bottom edges and the left and top ones:
// the box (its frame) opens centred over the window's, moved the least that
// keeps it wholly on the screen; it has the keyboard, so that Return or
// Escape (as the keyboard sends them, to the window with the focus) closes
// it, and the game goes on, with the keyboard back. Its title shows: in the
// window manager's title bar, and without one inside the box, above its
// text, drawn as a box shows the same lines of text.
TEST(PlayerWindow, ABoxOpensCentredOverTheWindowOnTheScreenTakesTheKeysAndShowsItsTitle)
{
    constexpr int kScreen[2] = {1280, 1024};
    const struct
    {
        const char* name;
        bool windowManager;
    } displays[] = {{"no window manager", false}, {"openbox", true}};
    for (const auto& shown : displays)
    {
        SCOPED_TRACE(shown.name);
        InOwnProcess(
            [&]
            {
                WindowWithBoxes run("1280x1024x24", 1.0f, shown.windowManager);
                ASSERT_TRUE(run.display.IsRunning())
                    << "Xvfb and openbox are needed (tools/setup.sh installs them)";
                ASSERT_TRUE(run.IsReady()) << run.console.Text();

                // Without a window manager: a box of no title whose text
                // starts with the alert's title as a line of its own.
                RGBAImage titledText;
                if (!shown.windowManager)
                {
                    SDLDialogPresenter presenter;
                    presenter.SetBoxProgram(TestBuildPath(SDLDialogPresenter::kBoxProgramName));
                    std::vector<int> answers;
                    presenter.ShowChoice(
                        "", std::string(GameLiteral::NoMailTitle) + "\n\n" + GameLiteral::NoMailMessage,
                        {GameLiteral::NoMailButton}, [&](int chosen) { answers.push_back(chosen); });
                    std::vector<xcb_window_t> mapped;
                    for (int i = 0; i < 3000 && mapped.size() != 1; ++i)
                    {
                        presenter.Pump(0);
                        mapped = run.screen.MappedTopLevelWindows();
                        std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    }
                    ASSERT_EQ(mapped.size(), 1u) << "the box came up alone";
                    int rect[4];
                    ASSERT_TRUE(run.screen.Geometry(mapped[0], rect));
                    titledText = run.screen.CaptureDrawn(rect);
                    ASSERT_FALSE(titledText.pixels.empty()) << "the box was drawn";
                    run.screen.Close(mapped[0]);
                    for (int i = 0; i < 3000 && answers.empty(); ++i)
                    {
                        presenter.Pump(0);
                        std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    }
                    ASSERT_EQ(answers.size(), 1u);
                }

                const struct
                {
                    int x, y; // the game window's place
                    uint32_t key;
                    const char* keyName;
                } rows[] = {
                    {400, 352, kReturnKey, "Return"},
                    {700, 600, kEscapeKey, "Escape"},
                    {1100, 900, kReturnKey, "Return"},
                    {-150, -100, kEscapeKey, "Escape"},
                };
                const int count = static_cast<int>(std::size(rows));
                enum class Stage
                {
                    kMove,
                    kMoving,
                    kRaised,
                    kClosing
                };
                RowsInStages<Stage> steps(count, Stage::kMove,
                                          [&] { run.backend->GetDialogs().CloseBoxes(); });
                xcb_window_t game = 0;
                bool ended = false;
                const int status = RunPlayerWithSteps(
                    run.options, *run.backend,
                    [&](LinuxApplication& application)
                    {
                        if (application.GetFramesRun() < 30 || steps.row == count)
                            return steps.row < count;
                        const auto& r = rows[steps.row];
                        SCOPED_TRACE(testing::Message()
                                     << "the window at " << r.x << "," << r.y << ", " << r.keyName);
                        int g[4] = {0, 0, 0, 0}, gameFrame[4] = {0, 0, 0, 0}, b[4] = {0, 0, 0, 0},
                            boxFrame[4] = {0, 0, 0, 0};
                        switch (steps.stage)
                        {
                        case Stage::kMove:
                            SDL_SetWindowPosition(run.backend->GetWindow(), r.x, r.y);
                            steps.Next(Stage::kMoving);
                            break;
                        case Stage::kMoving:
                            // The window is where it was put: up comes the
                            // alert, as the support button raises it.
                            if (game == 0)
                                game = run.screen.FindWindow("Quelt");
                            if (game != 0 && run.screen.PlaceOnScreen(game, g) && g[0] == r.x && g[1] == r.y)
                            {
                                QueltDialogShowAlert(GameLiteral::NoMailTitle, GameLiteral::NoMailMessage,
                                                     GameLiteral::NoMailButton);
                                steps.Next(Stage::kRaised);
                            }
                            else
                                steps.FailIfHung(Format(
                                    "the window is not at the place asked for but at %d,%d", g[0], g[1]));
                            break;
                        case Stage::kRaised:
                        {
                            // The box is up where it belongs, or comes to it.
                            const xcb_window_t box = run.screen.FindWindow(GameLiteral::NoMailTitle);
                            const bool seen = box != 0 && run.screen.FrameOnScreen(box, boxFrame) &&
                                              run.screen.FrameOnScreen(game, gameFrame) &&
                                              run.screen.PlaceOnScreen(box, b);
                            const int x =
                                CentredOnScreen(gameFrame[0], gameFrame[2], boxFrame[2], kScreen[0]);
                            const int y =
                                CentredOnScreen(gameFrame[1], gameFrame[3], boxFrame[3], kScreen[1]);
                            if (!seen || boxFrame[0] != x || boxFrame[1] != y)
                            {
                                steps.FailIfHung(Format(
                                    "the box is not centred over the window, on the screen: the window's "
                                    "frame %d,%d %dx%d, the box's %d,%d %dx%d, where it belongs %d,%d",
                                    gameFrame[0], gameFrame[1], gameFrame[2], gameFrame[3], boxFrame[0],
                                    boxFrame[1], boxFrame[2], boxFrame[3], x, y));
                                break;
                            }
                            EXPECT_TRUE(boxFrame[0] >= 0 && boxFrame[1] >= 0 &&
                                        boxFrame[0] + boxFrame[2] <= kScreen[0] &&
                                        boxFrame[1] + boxFrame[3] <= kScreen[1])
                                << "wholly on the screen";
                            EXPECT_EQ(GetPlayerPause(), kPlayerPaused) << "the game waits for the box";
                            if (shown.windowManager)
                                EXPECT_GE(b[1] - boxFrame[1], 10) << "a title bar over the box";
                            else
                            {
                                const RGBAImage pixels = run.screen.CaptureDrawn(b);
                                EXPECT_EQ(b[2], titledText.width)
                                    << "as wide as the box with the title in its text";
                                EXPECT_EQ(b[3], titledText.height) << "as high";
                                const int unlike = PixelsThatDiffer(pixels, titledText);
                                EXPECT_EQ(unlike, 0) << "the box shows its title above its text";
                                if (unlike != 0)
                                {
                                    const std::string shots = TestBuildPath("box-title");
                                    std::filesystem::create_directories(shots);
                                    WritePng(shots + "/box.png", pixels);
                                    WritePng(shots + "/title-in-text.png", titledText);
                                }
                            }
                            // The keyboard's keys go to the window with the
                            // focus.
                            const xcb_window_t focus = run.screen.FocusedWindow();
                            EXPECT_EQ(focus, box) << "the box has the keyboard";
                            run.screen.PressKey(focus, r.key);
                            steps.Next(Stage::kClosing);
                            break;
                        }
                        case Stage::kClosing:
                            // Closed, and the game goes on.
                            if (!run.backend->GetDialogs().IsBoxShown() &&
                                GetPlayerPause() == kPlayerRunning &&
                                run.screen.FindWindow(GameLiteral::NoMailTitle) == 0)
                            {
                                EXPECT_EQ(run.screen.FocusedWindow(), game)
                                    << "the keyboard is the window's again";
                                steps.NextRow();
                            }
                            else
                                steps.FailIfHung(std::string(r.keyName) +
                                                 (run.backend->GetDialogs().IsBoxShown()
                                                      ? " did not close the box"
                                                      : " closed the box, but the game waits"));
                            break;
                        }
                        return true;
                    },
                    &ended);
                EXPECT_EQ(status, 0);
                EXPECT_EQ(steps.row, count) << "every row ran";
                EXPECT_FALSE(SaysABoxWentUnanswered(run.console)) << run.console.Text();
            });
    }
}

// Under openbox, the player hides the "No mail account" alert with the game:
// minimises the box (the window manager minimises the game with it),
// minimises the game (its box goes with it), or shows another desktop. The
// box stays up while it is hidden, the game waiting for it; once the player
// brings the game back (its taskbar entry: the box has none) or shows its
// desktop again, the box is there, with the keyboard, and Escape closes it,
// with no line: the game goes on. The screen is written while the box is
// hidden and once it is back (box-kept/).
TEST(PlayerWindow, ABoxHiddenWithTheGameStaysUntilThePlayerBringsItBack)
{
    InOwnProcess(
        []
        {
            constexpr int kMinimised = 3; // WM_STATE's IconicState
            WindowWithBoxes run("1024x768x24", 1.0f, true);
            ASSERT_TRUE(run.display.IsRunning())
                << "Xvfb and openbox are needed (tools/setup.sh installs them)";
            ASSERT_TRUE(run.IsReady()) << run.console.Text();
            enum class Hide
            {
                kBox,
                kGame,
                kDesktop
            };
            const struct
            {
                const char* name;
                Hide hide;
            } rows[] = {{"box-minimised", Hide::kBox},
                        {"game-minimised", Hide::kGame},
                        {"other-desktop", Hide::kDesktop}};
            const int count = static_cast<int>(std::size(rows));
            const std::string shots = TestBuildPath("box-kept");
            std::filesystem::create_directories(shots);
            enum class Stage
            {
                kRaise,
                kShown,
                kHidden,
                kBack,
                kClosing
            };
            xcb_window_t box = 0, game = 0;
            RowsInStages<Stage> steps(count, Stage::kRaise,
                                      [&]
                                      {
                                          run.backend->GetDialogs().CloseBoxes();
                                          run.screen.ShowDesktop(0);
                                          if (game != 0)
                                              run.screen.Activate(game);
                                      });
            // The screen once it has settled (the same over ten frames
            // running: the window manager animates), written as `name`.
            RGBAImage lastScreen;
            int sameScreens = 0;
            const auto settledScreenWritten = [&](const std::string& name)
            {
                RGBAImage now = run.screen.CaptureScreen();
                sameScreens = !now.pixels.empty() && now.pixels == lastScreen.pixels ? sameScreens + 1 : 0;
                lastScreen = std::move(now);
                if (sameScreens < 10)
                    return false;
                WritePng(shots + "/" + name + ".png", lastScreen);
                lastScreen = RGBAImage();
                sameScreens = 0;
                return true;
            };
            bool ended = false;
            const int status = RunPlayerWithSteps(
                run.options, *run.backend,
                [&](LinuxApplication& application)
                {
                    if (application.GetFramesRun() < 30 || steps.row == count)
                        return steps.row < count;
                    const auto& r = rows[steps.row];
                    SCOPED_TRACE(r.name);
                    SDLDialogPresenter& dialogs = run.backend->GetDialogs();
                    switch (steps.stage)
                    {
                    case Stage::kRaise:
                        QueltDialogShowAlert(GameLiteral::NoMailTitle, GameLiteral::NoMailMessage,
                                             GameLiteral::NoMailButton);
                        steps.Next(Stage::kShown);
                        break;
                    case Stage::kShown:
                        box = run.screen.FindWindow(GameLiteral::NoMailTitle);
                        game = run.screen.FindWindow("Quelt");
                        if (box != 0 && game != 0 && run.screen.FocusedWindow() == box)
                        {
                            if (r.hide == Hide::kBox)
                                run.screen.Minimise(box);
                            else if (r.hide == Hide::kGame)
                                run.screen.Minimise(game);
                            else
                                run.screen.ShowDesktop(1);
                            steps.Next(Stage::kHidden);
                        }
                        else
                            steps.FailIfHung("the box did not come up with the keyboard");
                        break;
                    case Stage::kHidden:
                        if (!dialogs.IsBoxShown())
                            steps.Fail("the box closed while it was hidden");
                        else if (!run.screen.IsMapped(box) && !run.screen.IsMapped(game) &&
                                 run.screen.WindowManagerState(box) == kMinimised &&
                                 settledScreenWritten(std::string(r.name) + "-hidden"))
                        {
                            EXPECT_EQ(GetPlayerPause(), kPlayerPaused) << "the game waits for the box";
                            if (r.hide == Hide::kDesktop)
                                run.screen.ShowDesktop(0);
                            else
                                run.screen.Activate(game);
                            steps.Next(Stage::kBack);
                        }
                        else
                            steps.FailIfHung("the box and the game were not hidden");
                        break;
                    case Stage::kBack:
                        if (!dialogs.IsBoxShown())
                            steps.Fail("the box closed while it was hidden");
                        else if (run.screen.IsMapped(box) && run.screen.IsMapped(game) &&
                                 run.screen.FocusedWindow() == box &&
                                 settledScreenWritten(std::string(r.name) + "-back"))
                        {
                            run.screen.PressKey(box, kEscapeKey);
                            steps.Next(Stage::kClosing);
                        }
                        else
                            steps.FailIfHung("the box did not come back with the keyboard");
                        break;
                    case Stage::kClosing:
                        if (!dialogs.IsBoxShown() && GetPlayerPause() == kPlayerRunning &&
                            run.screen.FindWindow(GameLiteral::NoMailTitle) == 0)
                        {
                            steps.NextRow();
                        }
                        else
                            steps.FailIfHung("Escape did not close the box");
                        break;
                    }
                    return true;
                },
                &ended);
            EXPECT_EQ(status, 0);
            EXPECT_EQ(steps.row, count) << "every row ran";
            EXPECT_FALSE(SaysABoxWentUnanswered(run.console)) << run.console.Text();
        });
}

// The info screen's support button, tapped: the frame drawn after the tap
// (the button let go) is the one the window shows while the box the button
// opened is up, not the one before it with the button held down. The box
// comes up over the middle of the window, clear of the button, and nothing
// uncovers the window meanwhile (no window manager).
TEST(PlayerWindow, TheSupportButtonIsDrawnLetGoOnceItsBoxIsUp)
{
    InOwnProcess(
        []
        {
            WindowWithBoxes run("1920x1080x24", 1.0f);
            ASSERT_TRUE(run.display.IsRunning()) << "Xvfb did not start (tools/setup.sh installs it)";
            ASSERT_TRUE(run.IsReady()) << run.console.Text();
            // The info button, then the support button (480 x 320 points).
            const int kInfoTap = 40, kSupportTap = 90;
            const int support[4] = {285, 265, 180, 40};
            InputScript input;
            input.Parse(Format("%d touch began 0 40 280\n%d touch ended 0 40 280\n"
                               "%d touch began 0 375 285\n%d touch ended 0 375 285\n",
                               kInfoTap, kInfoTap + 2, kSupportTap, kSupportTap + 2),
                        "support taps");
            LinuxApplication application(run.options, *run.backend, input);
            int x = 0, y = 0, boxFrames = 0;
            int box[4] = {0, 0, 0, 0};
            RGBAImage before, boxUp;
            application.SetFrameObserver(
                [&](std::uint64_t frame)
                {
                    if (frame == 1)
                        SDL_GetWindowPosition(run.backend->GetWindow(), &x, &y);
                    if (frame == kSupportTap - 1)
                        before = run.screen.Capture(x + support[0], y + support[1], support[2], support[3]);
                    if (frame < kSupportTap || !boxUp.pixels.empty())
                        return;
                    xcb_window_t window = run.screen.FindWindow("New Message");
                    if (window == 0)
                        window = run.screen.FindWindow(GameLiteral::NoMailTitle);
                    // Time for the display's events to reach the window.
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    if (window != 0 && ++boxFrames == 10 && run.screen.Geometry(window, box))
                        boxUp = run.screen.Capture(x + support[0], y + support[1], support[2], support[3]);
                    if (!boxUp.pixels.empty() || frame > kSupportTap + 3000)
                        application.LifeCycle(LifeCycleEvent::kTerminate);
                });
            EXPECT_EQ(application.Run(), 0);
            ASSERT_FALSE(before.pixels.empty());
            ASSERT_FALSE(boxUp.pixels.empty()) << "the box came up\n" << run.console.Text();
            const std::string shots = TestBuildPath("support-button");
            std::filesystem::create_directories(shots);
            WritePng(shots + "/before.png", before);
            WritePng(shots + "/box-up.png", boxUp);
            // The button's pixels the box does not cover.
            int shown = 0, unlike = 0;
            for (int row = 0; row < support[3]; ++row)
                for (int column = 0; column < support[2]; ++column)
                {
                    const int sx = x + support[0] + column, sy = y + support[1] + row;
                    if (sx >= box[0] && sx < box[0] + box[2] && sy >= box[1] && sy < box[1] + box[3])
                        continue;
                    ++shown;
                    const uint8_t* a = before.At(column, row);
                    const uint8_t* b = boxUp.At(column, row);
                    for (int c = 0; c < 3; ++c)
                        if (std::abs(int(a[c]) - int(b[c])) > 8)
                        {
                            ++unlike;
                            break;
                        }
                }
            ASSERT_GE(shown, support[2] * support[3] / 2) << "the box leaves the button in sight";
            EXPECT_LE(unlike, shown / 50) << "drawn as before the tap, let go";
        });
}

// The box ends, with what SDL started for it, once the player's end of its
// input closes, as the kernel closes it when the player is killed (SIGKILL
// leaves the player nothing to run). The box has no parent window here,
// whose end would take it down too.
TEST(PlayerWindow, ABoxEndsWhenThePlayersEndOfItsInputCloses)
{
    VirtualDisplay display;
    ASSERT_TRUE(display.IsRunning()) << "Xvfb did not start (tools/setup.sh installs it)";
    CoveringClient screen;
    ASSERT_TRUE(screen.IsConnected());
    int input[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, input), 0);
    ChildOptions options;
    options.input = input[0];
    options.ownGroup = true;
    SpawnedChild box = SpawnChild(TestBuildPath(SDLDialogPresenter::kBoxProgramName), {}, options);
    close(input[0]);
    ASSERT_GT(box.pid, 0) << box.error;
    BoxRequest request;
    request.title = "The player goes";
    request.message = "Its end of this box's input closes.";
    request.buttons = {"OK"};
    const std::string bytes = EncodeBoxRequest(request);
    EXPECT_EQ(write(input[1], bytes.data(), bytes.size()), ssize_t(bytes.size()));
    EXPECT_NE(screen.WaitForWindow(request.title), 0u);
    close(input[1]);
    int status = 0;
    std::string why;
    bool ended = false;
    for (int i = 0; i < 3000 && !ended; ++i)
    {
        ended = CollectChild(box, status, why);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(ended) << "the box is still up";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "it ended its group: " << status;
    EXPECT_TRUE(WaitUntilGone(screen, request.title));
    EndChild(box);
}

// A box is up (the notice of a user-data folder in use) when another window
// is put over the player's and moved away: the player's picture is back.
// Closing the player's window, or a terminate signal, then ends the player
// by its quit sequence, and its box goes with it.
TEST(PlayerProcess, WithABoxUpTheWindowRepaintsAndTheQuitEndsThePlayerAndTheBox)
{
    const struct
    {
        const char* name;
        bool closeWindow; // else SIGTERM
    } cases[] = {{"terminate signal", false}, {"window closed", true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        VirtualDisplay display;
        ASSERT_TRUE(display.IsRunning()) << "Xvfb did not start (tools/setup.sh installs it)";
        CoveringClient screen;
        ASSERT_TRUE(screen.IsConnected());
        PlayerTestData data;
        UserDataLock other;
        ASSERT_TRUE(other.Acquire(data.user));
        ChildProcess player;
        ASSERT_TRUE(player.Start(TestBuildPath("QueltPlayer"), {data.data, "--user-data", data.user}));
        const xcb_window_t box = screen.WaitForWindow("Progress not saved");
        const xcb_window_t game = screen.FindWindow("Quelt");
        ASSERT_NE(box, 0u) << player.Output() << player.Errors();
        ASSERT_NE(game, 0u);
        // What the box shows is in no command line, which any local user
        // may read.
        EXPECT_EQ(ProcessesMentioning("Another player is using the user-data folder"), 0);
        int g[4], b[4];
        ASSERT_TRUE(screen.Geometry(game, g));
        ASSERT_TRUE(screen.Geometry(box, b));
        // Rows of the window above or below the box, whichever are more.
        const int above = std::clamp(b[1] - g[1], 0, g[3]),
                  below = std::clamp(g[1] + g[3] - (b[1] + b[3]), 0, g[3]);
        const int top = above >= below ? g[1] : g[1] + g[3] - below;
        const int rows = std::min(std::max(above, below), 100);
        ASSERT_GE(rows, 40) << g[0] << "," << g[1] << " " << g[2] << "x" << g[3] << " box " << b[0] << ","
                            << b[1] << " " << b[2] << "x" << b[3];
        // Time for the frame under the box to be on screen.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const RGBAImage before = screen.Capture(g[0], top, g[2], rows);
        screen.Show(g[0], top, g[2], rows);
        const RGBAImage covered = screen.Capture(g[0], top, g[2], rows);
        EXPECT_EQ(PixelsThatDiffer(covered, before), g[2] * rows) << "the other window covers the player's";
        screen.MoveTo(0, 600 - rows); // beside the player's window
        // The picture shown again is the frame drawn last, which the title's
        // slide may have moved a little since the one on screen.
        int magenta = 0;
        for (int i = 0; i < 3000; ++i) // a guard, not a timing check
        {
            magenta = PixelsThatDiffer(screen.Capture(g[0], top, g[2], rows), covered);
            if (magenta == g[2] * rows)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        const RGBAImage after = screen.Capture(g[0], top, g[2], rows);
        const std::string shots = TestBuildPath("box-repaint");
        std::filesystem::create_directories(shots);
        WritePng(shots + "/before.png", before);
        WritePng(shots + "/after.png", after);
        EXPECT_EQ(magenta, g[2] * rows) << "nothing of the other window is left";
        EXPECT_LE(PixelsThatDiffer(after, before), g[2] * rows / 20) << "the player's picture is back";
        EXPECT_NE(screen.FindWindow("Progress not saved"), 0u) << "the box is still up";

        if (c.closeWindow)
            screen.Close(game);
        else
            player.Signal(SIGTERM);
        // Guards, not timing checks.
        EXPECT_EQ(player.Wait(120.0), 0) << player.Output() << player.Errors();
        EXPECT_NE(player.Output().find("-> applicationWillTerminate()"), std::string::npos)
            << player.Output();
        EXPECT_TRUE(WaitUntilGone(screen, "Progress not saved", 60.0)) << "the box went with the player";
    }
}
