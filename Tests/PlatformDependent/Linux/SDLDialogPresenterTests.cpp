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
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <thread>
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
        }
}

// A box nobody can reach does not hold the player, which waits for its
// answer: one whose window another program hides or destroys, one minimised
// (the box has no taskbar entry to bring it back), and one a window manager
// never shows (the test's own client, which manages the screen and does
// nothing) is closed unanswered, with a line that says why, and answers
// the cancel button.
TEST(SDLDialogPresenter, ABoxNobodyCanReachAnswersTheCancelButtonWithWhy)
{
    enum class Done
    {
        kHide,
        kDestroy,
        kMinimise,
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
         "its window was hidden by another program"},
        {"destroyed, without a window manager", false, false, Done::kDestroy,
         "its window was destroyed by another program"},
        {"hidden, in openbox", true, false, Done::kHide, "its window was hidden by another program"},
        {"minimised in openbox", true, false, Done::kMinimise, "its window was hidden by another program"},
        {"never shown by the window manager", false, true, Done::kNothing,
         "its window did not appear: the window manager did not show it"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        VirtualDisplay display("800x600x24", c.openbox);
        ASSERT_TRUE(display.IsRunning()) << "Xvfb and openbox are needed (tools/setup.sh installs them)";
        CoveringClient screen;
        ASSERT_TRUE(screen.IsConnected());
        if (c.idleWindowManager)
        {
            ASSERT_TRUE(screen.ManageWithoutActing(false));
        }
        ConsoleCapture console;
        SDLDialogPresenter presenter;
        presenter.SetBoxProgram(TestBuildPath(SDLDialogPresenter::kBoxProgramName));
        std::vector<int> answers;
        presenter.ShowChoice("Out of reach", "text", {"Cancel", "OK"},
                             [&](int chosen) { answers.push_back(chosen); });
        if (c.done == Done::kNothing)
        {
            ASSERT_NE(screen.WaitForMapRequest(), 0u) << "the box asks to be shown\n" << console.Text();
        }
        else
        {
            const xcb_window_t window = screen.WaitForWindow("Out of reach");
            ASSERT_NE(window, 0u) << console.Text();
            if (c.done == Done::kHide)
                screen.Unmap(window);
            else if (c.done == Done::kDestroy)
                screen.Destroy(window);
            else
                screen.Minimise(window);
        }
        // A guard against a hang, not a timing check (a box a window manager
        // never shows is given BoxWindowKeeper::kBoxAppearSeconds).
        for (int i = 0; i < 12000 && answers.empty(); ++i)
        {
            presenter.Pump(0);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_EQ(answers, std::vector<int>{0}) << "the cancel button, and the player goes on";
        EXPECT_TRUE(console.Contains(std::string("The dialog \"Out of reach\" could not be shown: ") + c.why))
            << console.Text();
        EXPECT_TRUE(SaidOnOneLine(console.Text(), "The dialog \"Out of reach\" could not be shown: "));
        EXPECT_FALSE(presenter.IsBoxShown());
    }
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
