// The window's start in this process, against a display that misbehaves;
// and the window destroyed by another client.

#include "DisplayClient.h"
#include "DisplayStandIn.h"
#include "PlatformDependent/Linux/SDLWindowBackend.h"
#include "PlatformDependent/Linux/X11WindowState.h"
#include "Tests/TestSupport/ConsoleCapture.h"
#include "Tests/TestSupport/IgnoredShellEvents.h"
#include "Tests/TestSupport/InOwnProcess.h"
#include "Tests/TestSupport/ScopedEnvironment.h"
#include "Tests/TestSupport/SupervisedSystemCalls.h"
#include "VirtualDisplay.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

// A display that has closed a connection by the time the player writes the
// connection's setup to it (a server resetting as its last client leaves):
// the write fails, as a refused connection does, and the start asks again
// and opens the window system on a later connection. The write raises
// SIGPIPE, which must not end the player. In a process of its own, so that
// such an end fails the test.
TEST(PlayerWindow, ADisplayThatClosesAConnectionBeforeItsSetupIsWrittenIsAskedAgain)
{
    InOwnProcess(
        []
        {
            VirtualDisplay display;
            ASSERT_TRUE(display.IsRunning()) << "Xvfb did not start (tools/setup.sh installs it)";
            DisplayStandIn standIn(std::getenv("DISPLAY"), 1, true);
            ASSERT_TRUE(standIn.IsListening());
            const ScopedEnvironment standInDisplay("DISPLAY", standIn.GetName().c_str());
            ConsoleCapture console;
            std::atomic<pid_t> starter{0};
            bool ready = false;
            int writes = 0; // the starting thread's to the stand-in
            bool closedFirst = false;
            const bool supervised = RunSupervised(
                {SYS_writev},
                [&]
                {
                    starter.store(static_cast<pid_t>(syscall(SYS_gettid)));
                    SDLWindowBackend backend(1.0f);
                    ready = backend.IsReady();
                },
                [&](const SupervisedCall& call)
                {
                    // The stand-in holds the first connection open until
                    // its first write comes (libxcb looks for a closed
                    // connection just before it writes), then closes it;
                    // the write goes on once it has.
                    if (call.Thread() != starter.load() ||
                        !standIn.IsConnectedTo(static_cast<int>(call.Argument(0))) || writes++ > 0)
                        return true;
                    standIn.LetGo();
                    // A guard against a hang, not a timing check.
                    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
                    while (!(closedFirst = standIn.GetRefusedCount() == 1) &&
                           std::chrono::steady_clock::now() < end)
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    return true;
                });
            if (!supervised)
                GTEST_SKIP() << "the kernel does not allow a thread's system calls to be supervised";
            EXPECT_GT(writes, 1) << "no write to the stand-in was seen after the first";
            EXPECT_TRUE(closedFirst) << "the stand-in did not close the first connection";
            EXPECT_TRUE(ready) << console.Text();
            EXPECT_TRUE(console.Contains("Video driver: x11\n")) << console.Text();
        });
}

// The window destroyed by another client is its loss by either sign of it
// alone: the X server's error about it (BadWindow, BadDrawable) that a request
// on it meets, here its size read before any of its events is, or its
// DestroyNotify read among its events, with no request on it meanwhile (it
// is destroyed before it is shown, as during the player's start, so nothing
// else of it comes to be answered). In a process of its own: the display's
// state is the process's.
TEST(PlayerWindow, AWindowDestroyedFromOutsideIsItsLossByEitherSign)
{
    enum Sign
    {
        kErrorAboutIt,
        kItsDestroyNotify,
    };
    for (const Sign sign : {kErrorAboutIt, kItsDestroyNotify})
    {
        SCOPED_TRACE(sign == kErrorAboutIt ? "an error about it" : "its DestroyNotify");
        InOwnProcess(
            [sign]
            {
                VirtualDisplay display;
                ASSERT_TRUE(display.IsRunning()) << "Xvfb did not start (tools/setup.sh installs it)";
                ConsoleCapture console;
                SDLWindowBackend backend(1.0f);
                ASSERT_TRUE(backend.IsReady()) << console.Text();
                auto* window = static_cast<SDL_Window*>(backend.CreateWindowWithView(480.0f, 320.0f));
                ASSERT_NE(window, nullptr) << console.Text();
                CoveringClient other;
                ASSERT_TRUE(other.IsConnected());
                const xcb_window_t made = other.FindWindow("Quelt", 0, false);
                ASSERT_NE(made, 0u) << "the window is not there";
                other.Destroy(made);
                if (sign == kErrorAboutIt)
                {
                    int width = 0, height = 0;
                    EXPECT_FALSE(ReadWindowSize(window, width, height));
                }
                else
                {
                    // A guard against a hang, not a timing check.
                    IgnoredShellEvents sink;
                    for (int i = 0; i < 6000 && !backend.IsWindowGone(); ++i)
                    {
                        backend.PumpEvents(sink);
                        usleep(10 * 1000);
                    }
                }
                EXPECT_TRUE(backend.IsWindowGone());
                EXPECT_TRUE(
                    console.Contains("The window is gone: another program destroyed it; the player quits\n"))
                    << console.Text();
                EXPECT_FALSE(console.Contains("The X server reported an error")) << console.Text();
            });
    }
}
