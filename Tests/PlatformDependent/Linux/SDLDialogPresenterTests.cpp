// The window's dialogs: one asked for while a frame is made comes up only
// once a frame begun after the request is on screen; the message boxes are
// processes of their own, answered when they end.

#include "DisplayClient.h"
#include "PlatformDependent/Linux/MessageBoxRequest.h"
#include "PlatformDependent/Linux/SDLDialogPresenter.h"
#include "PlatformDependent/Linux/SDLWindowBackend.h"
#include "StandInPrograms.h"
#include "Tests/TestSupport/ConsoleCapture.h"
#include "Tests/TestSupport/FileTextOnTheConsole.h"
#include "Tests/TestSupport/OneLineMessage.h"
#include "Tests/TestSupport/TemporaryFolder.h"
#include "Tests/TestSupport/TestPaths.h"
#include "VirtualDisplay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace
{
TEST(SDLDialogPresenter, ADialogComesUpOnceAFrameAfterItsRequestIsPresented)
{
    SDLDialogPresenter presenter;
    std::vector<std::string> shown;
    presenter.Pump(5);
    // Asked for while the sixth frame runs, perhaps after it drew.
    presenter.ShowAfterFrame(
        [&]
        {
            shown.push_back("first");
            // Asked for by a dialog: waits for frames of its own.
            presenter.ShowAfterFrame([&] { shown.push_back("second"); });
        });
    presenter.Pump(5);
    presenter.Pump(6);
    EXPECT_TRUE(shown.empty()) << "the frame that asked may not show the screen it asked from";
    presenter.Pump(7);
    EXPECT_EQ(shown, std::vector<std::string>{"first"});
    presenter.Pump(8);
    EXPECT_EQ(shown, std::vector<std::string>{"first"});
    presenter.Pump(9);
    EXPECT_EQ(shown, (std::vector<std::string>{"first", "second"}));
    presenter.Pump(20);
    EXPECT_EQ(shown.size(), 2u) << "each comes up once";
}
} // namespace

namespace
{
// A stand-in for the box's program, a shell script in the folder.
std::string WriteBoxProgram(const TemporaryFolder& folder, const std::string& body)
{
    WriteStandInProgram(folder / "box", body);
    return folder / "box";
}

// The stand-in's first lines: it reads its request from its input into
// "request.<its process>", and its command line into "command.<its process>".
std::string ReadRequestLines(const TemporaryFolder& folder)
{
    return "read mark size\nhead -c \"$size\" > '" + folder / "request." + "'$$\ncp /proc/$$/cmdline '" +
           folder / "command." + "'$$\n";
}

std::string ReadWhole(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// What the stand-in of that process read from its input.
BoxRequest RequestOf(const TemporaryFolder& folder, const std::string& process)
{
    BoxRequest request;
    std::string why;
    EXPECT_TRUE(ParseBoxRequest(ReadWhole(folder / "request." + process), request, why)) << why;
    return request;
}

// Pumps until done() (a guard against a hang, not a timing check).
template <class Done> bool PumpUntil(SDLDialogPresenter& presenter, Done done)
{
    for (int i = 0; i < 3000 && !done(); ++i)
    {
        presenter.Pump(0);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
}

// The box's process answers when the user closes it; the caller goes on
// meanwhile. A box asked for while one is up waits until that one has
// answered; one closed without a button answers the cancel button.
TEST(SDLDialogPresenter, ABoxAnswersWhenItsProcessEndsAndTheNextWaitsItsTurn)
{
    TemporaryFolder folder;
    const std::string asked = folder / "asked", go = folder / "go", answer = folder / "answer";
    SDLDialogPresenter presenter;
    presenter.SetBoxProgram(
        WriteBoxProgram(folder, ReadRequestLines(folder) + "echo $$ >> '" + asked + "'\nwhile [ ! -e '" + go +
                                    "' ]; do sleep 0.01; done\nrm '" + go + "'\ncat '" + answer + "'"));
    std::vector<int> answers;
    presenter.ShowChoice("First", "one", {"Cancel", "OK"}, [&](int chosen) { answers.push_back(chosen); });
    presenter.ShowChoice("Second", "two", {"Done"}, [&](int chosen) { answers.push_back(100 + chosen); });
    EXPECT_TRUE(answers.empty()) << "shown, not yet answered";
    EXPECT_TRUE(presenter.IsBoxShown());
    ASSERT_TRUE(PumpUntil(presenter, [&] { return FileLines(asked).size() == 1; }));
    for (int i = 0; i < 20; ++i)
        presenter.Pump(0);
    EXPECT_EQ(FileLines(asked).size(), 1u) << "the second waits";
    const BoxRequest first = RequestOf(folder, FileLines(asked)[0]);
    EXPECT_EQ(first.title, "First");
    EXPECT_EQ(first.message, "one");
    EXPECT_EQ(first.buttons, (std::vector<std::string>{"Cancel", "OK"}));

    std::ofstream(answer, std::ios::trunc) << "1\n";
    std::ofstream(go).flush();
    ASSERT_TRUE(PumpUntil(presenter, [&] { return answers.size() == 1; }));
    EXPECT_EQ(answers, std::vector<int>{1});
    ASSERT_TRUE(PumpUntil(presenter, [&] { return FileLines(asked).size() == 2; }));
    const BoxRequest second = RequestOf(folder, FileLines(asked)[1]);
    EXPECT_EQ(second.title, "Second");
    EXPECT_EQ(second.message, "two");
    EXPECT_EQ(second.buttons, std::vector<std::string>{"Done"});
    std::ofstream(answer, std::ios::trunc) << "-1\n";
    std::ofstream(go).flush();
    ASSERT_TRUE(PumpUntil(presenter, [&] { return answers.size() == 2; }));
    EXPECT_EQ(answers, (std::vector<int>{1, 100})) << "closed without a button: the cancel button";
    EXPECT_FALSE(presenter.IsBoxShown());
}

// What a box shows reaches it on its input whole, whatever its length
// (beyond what a command line holds) and its bytes, and its command line,
// which any local user may read, holds none of it.
TEST(SDLDialogPresenter, ABoxIsToldWhatToShowOnItsInputNeverOnItsCommandLine)
{
    TemporaryFolder folder;
    const std::string asked = folder / "asked";
    std::string large;
    while (large.size() < (200u << 10))
        large += "The draft is saved in /home/someone/.local/share/Quelt/Documents/Mail. ";
    const struct
    {
        const char* what;
        std::string title, message;
        std::vector<std::string> buttons;
    } cases[] = {
        {"a mail draft",
         "New Message",
         "To: help@example.com\nSubject: Hi\n\nLine 1\r\nLine 2",
         {"Close", "Open in mail program"}},
        {"beyond a command line's room", "Long", large, {"OK"}},
        {"fields in the text", "button 2\nX\n", "message 1\nY\n\x01\x7f\xff", {"", "button 1\n"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::remove(asked.c_str());
        ConsoleCapture console;
        SDLDialogPresenter presenter;
        presenter.SetBoxProgram(
            WriteBoxProgram(folder, ReadRequestLines(folder) + "echo $$ >> '" + asked + "'\necho 0"));
        std::vector<int> answers;
        presenter.ShowChoice(c.title, c.message, c.buttons, [&](int chosen) { answers.push_back(chosen); });
        ASSERT_TRUE(PumpUntil(presenter, [&] { return !answers.empty(); })) << console.Text();
        EXPECT_EQ(console.Text(), "");
        ASSERT_EQ(FileLines(asked).size(), 1u);
        const BoxRequest request = RequestOf(folder, FileLines(asked)[0]);
        EXPECT_EQ(request.title, c.title);
        EXPECT_EQ(request.message, c.message);
        EXPECT_EQ(request.buttons, c.buttons);
        const std::string command = ReadWhole(folder / "command." + FileLines(asked)[0]);
        EXPECT_NE(command.find(folder / "box"), std::string::npos) << command;
        EXPECT_EQ(command.find(c.title), std::string::npos) << command;
        EXPECT_EQ(command.find(c.message.substr(0, 20)), std::string::npos) << command;
    }
}

// A box that cannot be shown is reported, on one line, and answers the
// cancel button.
TEST(SDLDialogPresenter, ABoxThatCannotBeShownIsReportedAndCancelled)
{
    TemporaryFolder folder;
    const struct
    {
        const char* what;
        std::string body; // empty: no program there
        const char* line;
    } cases[] = {
        {"no program", "", "could not be started"},
        {"the program fails", "echo 2; exit 1", "it ended with status 1"},
        {"no answer", "exit 0", "it ended with status 0"},
        {"killed", "kill -KILL $$", "it was ended by signal 9"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        ConsoleCapture console;
        SDLDialogPresenter presenter;
        presenter.SetBoxProgram(c.body.empty() ? folder / "missing" : WriteBoxProgram(folder, c.body));
        std::vector<int> answers;
        presenter.ShowChoice("Box", "text", {"Cancel", "OK"}, [&](int chosen) { answers.push_back(chosen); });
        EXPECT_TRUE(PumpUntil(presenter, [&] { return !answers.empty(); }));
        EXPECT_EQ(answers, std::vector<int>{0});
        EXPECT_TRUE(SaidOnOneLine(console.Text(), "The dialog \"Box\" could not be shown: "));
        EXPECT_TRUE(console.Contains(c.line)) << console.Text();
    }
}

// The box's program lies beside the player, in a folder of anyone's bytes:
// the line of a box it could not start shows the program's path escaped.
TEST(SDLDialogPresenter, AProgramThatCannotBeStartedIsNamedEscaped)
{
    ExpectFileTextShownEscapedAndShort({
        FileTextLine::Printable("no program", "could not be shown: @/",
                                [](const std::string& folder, const std::string& name)
                                {
                                    SDLDialogPresenter presenter;
                                    presenter.SetBoxProgram(folder + "/" + name);
                                    std::vector<int> answers;
                                    presenter.ShowChoice("Box", "text", {"OK"},
                                                         [&](int chosen) { answers.push_back(chosen); });
                                    EXPECT_TRUE(PumpUntil(presenter, [&] { return !answers.empty(); }));
                                    return std::string();
                                }),
    });
}

// SIGPIPE raised in the player, counted.
std::atomic<int> gBoxInputPipeSignals{0};

void CountBoxInputPipeSignal(int)
{
    ++gBoxInputPipeSignals;
}

// A box that has gone before it read all it was told raises no SIGPIPE in
// the player (which would end it) as the rest is sent: the rest is dropped,
// and the box answers the cancel button, with its line. The request is far
// more than the box's input holds, and its process has ended before the
// player sends more.
TEST(SDLDialogPresenter, ABoxThatHasGoneRaisesNoSignalInThePlayer)
{
    TemporaryFolder folder;
    const std::string started = folder / "started";
    SDLDialogPresenter presenter;
    presenter.SetBoxProgram(WriteBoxProgram(folder, "echo $$ > '" + started + "'\nexit 0"));
    struct sigaction counting = {}, before = {};
    counting.sa_handler = &CountBoxInputPipeSignal;
    sigemptyset(&counting.sa_mask);
    ASSERT_EQ(sigaction(SIGPIPE, &counting, &before), 0);
    gBoxInputPipeSignals = 0;
    ConsoleCapture console;
    std::vector<int> answers;
    presenter.ShowChoice("Box", std::string(8u << 20, 'x'), {"Cancel", "OK"},
                         [&](int chosen) { answers.push_back(chosen); });
    bool ended = false;
    for (int i = 0; i < 6000 && !ended; ++i)
    {
        ended = FileLines(started).size() == 1 && ProcessEnded(std::atoi(FileLines(started)[0].c_str()));
        if (!ended)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(ended) << "the box's process ends by itself";
    EXPECT_TRUE(PumpUntil(presenter, [&] { return !answers.empty(); }));
    sigaction(SIGPIPE, &before, nullptr);
    EXPECT_EQ(gBoxInputPipeSignals.load(), 0);
    EXPECT_EQ(answers, std::vector<int>{0});
    EXPECT_TRUE(console.Contains("The dialog \"Box\" could not be shown: it ended with status 0"))
        << console.Text();
}

// The player quits with a box up: the box's process goes, with what it
// started, and the box is not answered (what its answer held is let go).
TEST(SDLDialogPresenter, ClosingTheBoxesEndsTheirProcessesUnanswered)
{
    TemporaryFolder folder;
    const std::string started = folder / "started";
    SDLDialogPresenter presenter;
    presenter.SetBoxProgram(WriteBoxProgram(folder, "sleep 60 &\necho $! > '" + started + "'\nwait"));
    auto held = std::make_shared<int>(0);
    bool answered = false;
    presenter.ShowChoice("Box", "text", {"OK"}, [&answered, held](int) { answered = true; });
    presenter.ShowChoice("Next", "text", {"OK"}, [&answered, held](int) { answered = true; });
    ASSERT_TRUE(PumpUntil(presenter, [&] { return FileLines(started).size() == 1; }));
    const std::string sleeper = "/proc/" + FileLines(started)[0];
    presenter.CloseBoxes();
    EXPECT_FALSE(presenter.IsBoxShown());
    EXPECT_FALSE(answered);
    EXPECT_EQ(held.use_count(), 1) << "the answers are gone";
    bool gone = false;
    for (int i = 0; i < 500 && !gone; ++i)
    {
        std::ifstream status(sleeper + "/stat");
        std::string line;
        std::getline(status, line);
        gone = !status.is_open() || line.find(") Z") != std::string::npos;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(gone) << "what the box's process started went with it";
}

// Return and Escape give the cancel button (the first), the answer that
// changes nothing, in the box's own program: a Return meant to dismiss the
// rating prompt neither rates the game nor opens the store, and one on the
// composer opens no mail program.
TEST(SDLDialogPresenter, ReturnAndEscapeGiveTheAnswerThatChangesNothing)
{
    VirtualDisplay display;
    ASSERT_TRUE(display.IsRunning()) << "Xvfb did not start (tools/setup.sh installs it)";
    CoveringClient screen;
    ASSERT_TRUE(screen.IsConnected());
    const struct
    {
        const char* title;
        std::vector<std::string> buttons;
    } boxes[] = {
        {"Rate the game", {"Remind me later", "Rate it now", "No, thanks"}},
        {"New Message", {"Close", "Open in mail program"}},
        {"Notice", {"OK"}},
    };
    const struct
    {
        const char* name;
        uint32_t keysym;
    } keys[] = {{"Return", 0xff0d}, {"Escape", 0xff1b}};
    for (const auto& box : boxes)
        for (const auto& key : keys)
        {
            SCOPED_TRACE(testing::Message() << box.title << ", " << key.name);
            ConsoleCapture console;
            SDLDialogPresenter presenter;
            presenter.SetBoxProgram(TestBuildPath(SDLDialogPresenter::kBoxProgramName));
            std::vector<int> answers;
            presenter.ShowChoice(box.title, "text", box.buttons,
                                 [&](int chosen) { answers.push_back(chosen); });
            const xcb_window_t window = screen.WaitForWindow(box.title);
            ASSERT_NE(window, 0u) << console.Text();
            screen.PressKey(window, key.keysym);
            ASSERT_TRUE(PumpUntil(presenter, [&] { return !answers.empty(); }));
            EXPECT_EQ(answers, std::vector<int>{0}) << box.buttons[size_t(std::max(answers[0], 0))];
            EXPECT_FALSE(console.Contains("could not be shown")) << console.Text();
            EXPECT_FALSE(console.Contains("closed unanswered")) << console.Text();
        }
}

// The presenter's box process, a child of this one, and the process SDL
// forks in it to draw the box, once both run (looked for every millisecond,
// a guard against a hang and not a timing check); false when they do not.
bool FindBoxProcesses(pid_t& box, pid_t& drawing)
{
    for (int i = 0; i < 60000; ++i)
    {
        box = ChildProcessNamed(getpid(), SDLDialogPresenter::kBoxProgramName);
        drawing = box > 0 ? ChildProcessNamed(box, SDLDialogPresenter::kBoxProgramName) : 0;
        if (drawing > 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// Waits until the process is in the state /proc gives (a guard against a
// hang, not a timing check).
bool WaitForProcessState(pid_t pid, char state)
{
    for (int i = 0; i < 3000 && ProcessState(pid) != state; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return ProcessState(pid) == state;
}

// The sockets the process holds: descriptor, and the socket's inode.
std::vector<std::pair<int, std::string>> SocketsOf(pid_t pid)
{
    std::vector<std::pair<int, std::string>> sockets;
    const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
    DIR* fds = opendir(folder.c_str());
    if (fds == nullptr)
        return sockets;
    while (const dirent* entry = readdir(fds))
    {
        char target[64] = "";
        const ssize_t length = readlink((folder + "/" + entry->d_name).c_str(), target, sizeof(target) - 1);
        if (length > 0 && std::string(target, size_t(length)).rfind("socket:", 0) == 0)
            sockets.emplace_back(std::atoi(entry->d_name), std::string(target, size_t(length)));
    }
    closedir(fds);
    return sockets;
}

// The descriptor of the socket the process holds that its parent does not:
// the drawing process's own connection to the display; -1 when there is
// not one such.
int SocketOfItsOwn(pid_t pid, pid_t parent)
{
    const auto parents = SocketsOf(parent);
    int found = -1, count = 0;
    for (const auto& own : SocketsOf(pid))
        if (std::none_of(parents.begin(), parents.end(),
                         [&](const auto& p) { return p.second == own.second; }))
        {
            found = own.first;
            ++count;
        }
    return count == 1 ? found : -1;
}

// Whether the display has sent the process, on its socket at `fd`, the
// window manager's close message (WM_DELETE_WINDOW) for the window, and the
// process has not read it yet: what waits on a copy of its descriptor is
// looked at and left there.
bool CloseMessageWaiting(pid_t pid, int fd, xcb_window_t window, xcb_atom_t protocols, xcb_atom_t close)
{
    const int process = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    const int socket = process >= 0 ? static_cast<int>(syscall(SYS_pidfd_getfd, process, fd, 0)) : -1;
    std::vector<uint8_t> waiting(1u << 16);
    const ssize_t got =
        socket >= 0 ? recv(socket, waiting.data(), waiting.size(), MSG_PEEK | MSG_DONTWAIT) : -1;
    for (int open : {socket, process})
        if (open >= 0)
            ::close(open);
    // Events and errors are 32 bytes, a reply 32 and four for each unit its
    // length gives.
    for (ssize_t at = 0; at + 32 <= got;)
    {
        xcb_client_message_event_t event;
        std::memcpy(&event, waiting.data() + at, sizeof(event));
        if ((event.response_type & 0x7f) == XCB_CLIENT_MESSAGE && event.window == window &&
            event.type == protocols && event.data.data32[0] == close)
            return true;
        uint32_t units = 0;
        std::memcpy(&units, waiting.data() + at + 4, sizeof(units));
        at += 32 + (event.response_type == 1 ? ssize_t(units) * 4 : 0);
    }
    return false;
}

// The middles of a box's buttons, left to right, on the row of the box's
// pixels that crosses them all above their text (SDL fills them in one
// colour); none when no row does.
std::vector<int> ButtonMiddles(const RGBAImage& box, int& row)
{
    const uint8_t button[3] = {105, 102, 99};
    const auto isButton = [&](int x, int y)
    {
        const uint8_t* pixel = box.At(x, y);
        return pixel[0] == button[0] && pixel[1] == button[1] && pixel[2] == button[2];
    };
    int most = 0;
    for (int y = 0; y < box.height; ++y)
    {
        int count = 0;
        for (int x = 0; x < box.width; ++x)
            count += isButton(x, y) ? 1 : 0;
        if (count > most)
        {
            most = count;
            row = y;
        }
    }
    std::vector<int> middles;
    for (int x = 0; most > 0 && x < box.width;)
    {
        int end = x;
        while (end < box.width && isButton(end, row))
            ++end;
        // The margin around the default button is a few pixels wide.
        if (end - x > 8)
            middles.push_back((x + end) / 2);
        x = std::max(end, x + 1);
    }
    return middles;
}

// Boxes of the box program on a display of the test's own (with openbox
// where asked), a client of that display, the console and the answers.
struct BoxesOnTheirDisplay
{
    explicit BoxesOnTheirDisplay(bool openbox = false) : display("800x600x24", openbox)
    {
        presenter.SetBoxProgram(TestBuildPath(SDLDialogPresenter::kBoxProgramName));
    }
    // Xvfb (and openbox) run, and the client is connected.
    bool IsReady() const { return display.IsRunning() && screen.IsConnected(); }
    // Asks for a box of that title, with the buttons Cancel and OK.
    void Ask(const std::string& title)
    {
        presenter.ShowChoice(title, "text", {"Cancel", "OK"},
                             [this](int chosen) { answers.push_back(chosen); });
    }
    // Pumps until done() (a guard against a hang, not a timing check: a box
    // a window manager never shows is given BoxWindowKeeper::kBoxAppearSeconds).
    template <class Done> bool PumpUntil(Done done)
    {
        for (int i = 0; i < 12000 && !done(); ++i)
        {
            presenter.Pump(0);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return done();
    }

    VirtualDisplay display;
    CoveringClient screen;
    ConsoleCapture console;
    SDLDialogPresenter presenter;
    std::vector<int> answers;
};

// A box nobody can reach does not hold the player, which waits for its
// answer: one whose window another program hides (without a window manager,
// or withdrawn from the one there) or destroys, even before the box's own
// process has seen it, and one a window manager never shows (the test's own
// client, which manages the screen and does nothing) is closed unanswered,
// with a line that says why, and answers the cancel button.
TEST(SDLDialogPresenter, ABoxNobodyCanReachAnswersTheCancelButtonWithWhy)
{
    enum class Done
    {
        kHide,
        kDestroy,
        kDestroyUnseen, // while the box's process, but for its drawing, is stopped
        kNothing
    };
    const struct
    {
        const char* what;
        bool openbox;
        bool idleWindowManager;
        Done done; // to the box's window once it is up
        const char* why;
    } cases[] = {
        {"hidden, without a window manager", false, false, Done::kHide,
         "its window was withdrawn from the screen, out of the player's reach"},
        {"destroyed, without a window manager", false, false, Done::kDestroy,
         "its window was destroyed by another program"},
        {"destroyed before the box's process saw it", false, false, Done::kDestroyUnseen,
         "its window was destroyed by another program"},
        {"hidden, in openbox", true, false, Done::kHide,
         "its window was withdrawn from the screen, out of the player's reach"},
        {"destroyed, in openbox", true, false, Done::kDestroy, "its window was destroyed by another program"},
        {"never shown by the window manager", false, true, Done::kNothing,
         "its window did not appear: the window manager did not show it"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        BoxesOnTheirDisplay run(c.openbox);
        ASSERT_TRUE(run.IsReady()) << "Xvfb and openbox are needed (tools/setup.sh installs them)";
        if (c.idleWindowManager)
        {
            ASSERT_TRUE(run.screen.ManageWithoutActing(false));
        }
        run.Ask("Out of reach");
        if (c.done == Done::kNothing)
        {
            ASSERT_NE(run.screen.WaitForMapRequest(), 0u) << "the box asks to be shown\n"
                                                          << run.console.Text();
        }
        else if (c.done == Done::kDestroyUnseen)
        {
            // SDL's drawing process draws the box while the box's own process
            // is stopped; its window is destroyed as it is drawn, and the
            // drawing process ends before the box's process goes on.
            pid_t box = 0, drawing = 0;
            ASSERT_TRUE(FindBoxProcesses(box, drawing));
            ASSERT_EQ(kill(box, SIGSTOP), 0);
            const xcb_window_t window = run.screen.WaitForWindow("Out of reach");
            if (window != 0)
                run.screen.Destroy(window);
            const bool ended = WaitForProcessState(drawing, 'Z');
            kill(box, SIGCONT);
            ASSERT_NE(window, 0u) << run.console.Text();
            ASSERT_TRUE(ended) << "the drawing process ends";
        }
        else
        {
            const xcb_window_t window = run.screen.WaitForWindow("Out of reach");
            ASSERT_NE(window, 0u) << run.console.Text();
            if (c.done == Done::kHide)
                run.screen.Unmap(window);
            else
                run.screen.Destroy(window);
        }
        run.PumpUntil([&] { return !run.answers.empty(); });
        EXPECT_EQ(run.answers, std::vector<int>{0}) << "the cancel button, and the player goes on";
        EXPECT_TRUE(
            run.console.Contains(std::string("The dialog \"Out of reach\" was closed unanswered: ") + c.why))
            << run.console.Text();
        EXPECT_TRUE(SaidOnOneLine(run.console.Text(), "The dialog \"Out of reach\" was closed unanswered: "));
        EXPECT_FALSE(run.presenter.IsBoxShown());
    }
}

// A box the player hides, by minimising it or by showing another desktop,
// stays up, though it is no longer on the screen: the player brings it back
// (shows the box again, or its desktop), it has the keyboard again, and its
// answer is the player's, with no line.
TEST(SDLDialogPresenter, ABoxThePlayerHidesStaysUntilTheyBringItBackAndAnswer)
{
    constexpr int kMinimised = 3; // WM_STATE's IconicState
    const struct
    {
        const char* what;
        bool otherDesktop; // else minimised
    } cases[] = {{"minimised, then shown again", false}, {"on another desktop, then back", true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        BoxesOnTheirDisplay run(true);
        ASSERT_TRUE(run.IsReady()) << "Xvfb and openbox are needed (tools/setup.sh installs them)";
        CoveringClient& screen = run.screen;
        run.Ask("Kept");
        const xcb_window_t window = screen.WaitForWindow("Kept");
        ASSERT_NE(window, 0u) << run.console.Text();
        ASSERT_TRUE(run.PumpUntil([&] { return screen.FocusedWindow() == window; }))
            << "the box has the keyboard";

        if (c.otherDesktop)
            screen.ShowDesktop(1);
        else
            screen.Minimise(window);
        EXPECT_TRUE(run.PumpUntil(
            [&]
            {
                return !run.presenter.IsBoxShown() ||
                       (!screen.IsMapped(window) && screen.WindowManagerState(window) == kMinimised);
            }))
            << "the window manager hid the box";
        EXPECT_TRUE(run.presenter.IsBoxShown()) << "the box stays while it is hidden\n" << run.console.Text();

        if (c.otherDesktop)
            screen.ShowDesktop(0);
        else
            screen.Activate(window);
        EXPECT_TRUE(run.PumpUntil(
            [&] {
                return !run.presenter.IsBoxShown() ||
                       (screen.IsMapped(window) && screen.FocusedWindow() == window);
            }))
            << "the box is back, with the keyboard";
        ASSERT_TRUE(run.presenter.IsBoxShown()) << run.console.Text();
        screen.PressKey(screen.FocusedWindow(), 0xff1b); // Escape
        ASSERT_TRUE(run.PumpUntil([&] { return !run.answers.empty(); }));
        EXPECT_EQ(run.answers, std::vector<int>{0});
        EXPECT_FALSE(run.console.Contains("Kept")) << run.console.Text();
    }
}

// The player chooses a button of a box (OK, not the cancel button) as
// another program hides it: the box's process closes the box, out of reach,
// before SDL's drawing process has read the choice (it is stopped
// meanwhile), and the choice, which comes first, is the box's answer, with
// no line.
TEST(SDLDialogPresenter, AButtonChosenIsTheAnswerThoughTheBoxIsClosedRightAfter)
{
    BoxesOnTheirDisplay run;
    ASSERT_TRUE(run.IsReady()) << "Xvfb did not start (tools/setup.sh installs it)";
    CoveringClient& screen = run.screen;
    run.Ask("Chosen");
    const xcb_window_t window = screen.WaitForWindow("Chosen");
    ASSERT_NE(window, 0u) << run.console.Text();
    ASSERT_TRUE(run.PumpUntil([&] { return screen.FocusedWindow() == window; }))
        << "the box has the keyboard";
    int place[4];
    ASSERT_TRUE(screen.PlaceOnScreen(window, place));
    int row = 0;
    const std::vector<int> buttons = ButtonMiddles(screen.CaptureDrawn(place), row);
    ASSERT_EQ(buttons.size(), 2u);
    pid_t box = 0, drawing = 0;
    ASSERT_TRUE(FindBoxProcesses(box, drawing));
    const int socket = SocketOfItsOwn(drawing, box);
    ASSERT_GE(socket, 0) << "the drawing process's connection to the display";

    ASSERT_EQ(kill(drawing, SIGSTOP), 0);
    const bool stopped = WaitForProcessState(drawing, 'T');
    screen.PressButton(window, buttons[1], row, true);
    screen.PressButton(window, buttons[1], row, false);
    screen.Unmap(window);
    bool closing = false;
    for (int i = 0; stopped && i < 3000 && !closing; ++i) // a guard against a hang
    {
        closing = CloseMessageWaiting(drawing, socket, window, screen.Atom("WM_PROTOCOLS"),
                                      screen.Atom("WM_DELETE_WINDOW"));
        if (!closing)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(drawing, SIGCONT);
    ASSERT_TRUE(stopped);
    EXPECT_TRUE(closing) << "the box is closed, out of reach, after the choice";
    ASSERT_TRUE(run.PumpUntil([&] { return !run.answers.empty(); }));
    EXPECT_EQ(run.answers, std::vector<int>{1}) << "the button chosen";
    EXPECT_FALSE(run.console.Contains("Chosen")) << run.console.Text();
}

// The largest box: the screen less a window manager's frame, and no wider
// than the window.
TEST(SDLDialogPresenter, TheLargestBoxFitsTheScreenAndTheWindow)
{
    int width = 0, height = 0;
    SDLDialogPresenter::LargestBox(800, 600, 480, width, height);
    EXPECT_EQ(width, 480 - SDLWindowBackend::kFrameWidth);
    EXPECT_EQ(height, 600 - SDLWindowBackend::kFrameHeight);
    SDLDialogPresenter::LargestBox(800, 600, 0, width, height);
    EXPECT_EQ(width, 800 - SDLWindowBackend::kFrameWidth);
}
} // namespace
