// The window's start in this process, against a display that misbehaves.

#include "DisplayStandIn.h"
#include "PlatformDependent/Linux/LinuxApplication.h"
#include "PlatformDependent/Linux/SDLWindowBackend.h"
#include "StandInPrograms.h"
#include "Tests/TestSupport/InOwnProcess.h"
#include "Tests/TestSupport/PipeSignalReport.h"
#include "Tests/TestSupport/ScopedEnvironment.h"
#include "Tests/TestSupport/SupervisedSystemCalls.h"
#include "Tests/TestSupport/TemporaryFolder.h"
#include "VirtualDisplay.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <pthread.h>
#include <string>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace
{
// Waits for a state another thread brings about; false when it never came
// (a guard against a hang, not a timing check).
bool WaitForStartState(const std::function<bool()>& state)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!state())
    {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The console's records, kept and written to standard error (what a
// failing death test shows).
class StartConsole
{
public:
    StartConsole() { SetConsoleSink(&StartConsole::Append, this); }
    ~StartConsole() { SetConsoleSink(nullptr, nullptr); }
    StartConsole(const StartConsole&) = delete;
    StartConsole& operator=(const StartConsole&) = delete;

    const std::string& Text() const { return m_Text; }
    bool Contains(const std::string& s) const { return m_Text.find(s) != std::string::npos; }
    // Has the window system's start been said?
    bool IsVideoStarted() const { return m_VideoStarted.load(); }

private:
    static void Append(const char* text, void* data)
    {
        auto& self = *static_cast<StartConsole*>(data);
        self.m_Text += text;
        std::fputs(text, stderr);
        std::fflush(stderr);
        if (std::strncmp(text, "Video driver: ", 14) == 0)
            self.m_VideoStarted = true;
    }

    std::atomic<bool> m_VideoStarted{false};
    std::string m_Text;
};

// What else befalls the start, past the connection closed before its setup.
enum class StartTrouble
{
    kNone,
    // The desktop's question (xdg-mime) is a client of the display (as its
    // xprop is), and the display's answer comes once the question has ended
    // with the window: the display writes to a connection whose client went.
    kQuestionClientGoesAsItsAnswerComes,
    // The X server ends once the window system has started, between
    // libxcb's look for a closed connection and its next write (the window
    // being made on it): the write fails.
    kServerEndsBeforeTheWindowIsMade,
};

struct StartCase
{
    const char* name;
    StartTrouble trouble;
    // How the start's process ends, with what on standard error (the
    // console's lines).
    int status;
    const char* standardError;
};
} // namespace

// A display that has closed a connection by the time the player writes the
// connection's setup to it (a server resetting as its last client leaves):
// the write fails, as a refused connection does, and the start asks again
// and opens the window system on a later connection. The write raises
// SIGPIPE, and so does every write on the display's connections made before
// the scripting runtime (which ignores SIGPIPE) has started, on whatever
// thread and in whichever process writes: none may end the player. A
// connection the server closes later in the start is the display's loss,
// said, with the player's status for a window that could not be shown. In a
// process of its own, so that an end by SIGPIPE fails the test, which then
// shows the thread the signal was raised on and its stack.
TEST(PlayerWindow, ADisplayThatClosesAConnectionBeforeItsSetupIsWrittenIsAskedAgain)
{
    const StartCase cases[] = {
        {"the display's connections stay open", StartTrouble::kNone, 0, ""},
        {"a client of the display ends with the window as its answer comes",
         StartTrouble::kQuestionClientGoesAsItsAnswerComes, 0, ""},
        {"the X server ends before the window is made", StartTrouble::kServerEndsBeforeTheWindowIsMade,
         LinuxApplication::kExitNoWindow,
         "No window can be shown: the display .* went away before the window was up"},
    };
    for (const StartCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        InOwnProcess(
            [&c]
            {
                const PipeSignalReport pipeSignalReport;
                VirtualDisplay display;
                ASSERT_TRUE(display.IsRunning()) << "Xvfb did not start (tools/setup.sh installs it)";
                DisplayStandIn standIn(std::getenv("DISPLAY"), 1, true);
                ASSERT_TRUE(standIn.IsListening());
                const ScopedEnvironment standInDisplay("DISPLAY", standIn.GetName().c_str());
                TemporaryFolder programs;
                std::optional<ScopedEnvironment> path;
                if (c.trouble == StartTrouble::kQuestionClientGoesAsItsAnswerComes)
                {
                    // xkbcomp comes with the X server; the stand-in holds the
                    // display's first answer to it, its connection's setup.
                    ASSERT_TRUE(
                        WriteStandInProgram(programs / "xdg-mime", "exec xkbcomp \"$DISPLAY\" /dev/null"));
                    const char* searched = std::getenv("PATH");
                    path.emplace("PATH",
                                 (programs.Path() + ":" + (searched != nullptr ? searched : "")).c_str());
                    standIn.HoldOtherProcessesAnswersUntilTheyGo();
                }
                StartConsole console;
                bool serverEnded = false;
                std::atomic<pid_t> starter{0};
                bool ready = false;
                bool questionAnswerHeld = false;
                int writes = 0; // the starting thread's to the stand-in
                bool closedFirst = false;
                const bool supervised = RunSupervised(
                    {SYS_writev},
                    [&]
                    {
                        starter.store(static_cast<pid_t>(syscall(SYS_gettid)));
                        pthread_setname_np(pthread_self(), "window start");
                        SDLWindowBackend backend(1.0f);
                        ready = backend.IsReady();
                        if (c.trouble == StartTrouble::kQuestionClientGoesAsItsAnswerComes)
                            questionAnswerHeld =
                                WaitForStartState([&] { return standIn.GetHeldAnswerCount() > 0; });
                    },
                    [&](const SupervisedCall& call)
                    {
                        // The stand-in holds the first connection open until
                        // its first write comes (libxcb looks for a closed
                        // connection just before it writes), then closes it;
                        // the write goes on once it has.
                        if (call.Thread() != starter.load() ||
                            !standIn.IsConnectedTo(static_cast<int>(call.Argument(0))))
                            return true;
                        if (writes++ == 0)
                        {
                            standIn.LetGo();
                            closedFirst = WaitForStartState([&] { return standIn.GetRefusedCount() == 1; });
                        }
                        else if (c.trouble == StartTrouble::kServerEndsBeforeTheWindowIsMade &&
                                 !serverEnded && console.IsVideoStarted())
                        {
                            // The server ends between libxcb's look at
                            // the connection and this write; the stand-in
                            // closes the connections it handed on.
                            display.EndServer();
                            serverEnded = WaitForStartState([&] { return standIn.GetOpenCount() == 0; });
                        }
                        return true;
                    });
                if (!supervised)
                    GTEST_SKIP() << "the kernel does not allow a thread's system calls to be supervised";
                EXPECT_GT(writes, 1) << "no write to the stand-in was seen after the first";
                EXPECT_TRUE(closedFirst) << "the stand-in did not close the first connection";
                EXPECT_TRUE(ready) << console.Text();
                EXPECT_TRUE(console.Contains("Video driver: x11\n")) << console.Text();
                if (c.trouble == StartTrouble::kQuestionClientGoesAsItsAnswerComes)
                {
                    EXPECT_TRUE(questionAnswerHeld)
                        << "the desktop's question never became the display's client";
                    // The question ended with the window.
                    EXPECT_TRUE(
                        WaitForStartState([&] { return standIn.GetAnswersWrittenToGoneClients() > 0; }))
                        << "no answer was written after its client had gone";
                }
                if (c.trouble == StartTrouble::kServerEndsBeforeTheWindowIsMade)
                    ADD_FAILURE() << "the start went on past the display's end (the server "
                                  << (serverEnded ? "ended" : "did not end") << ")";
            },
            c.status, c.standardError);
    }
}
