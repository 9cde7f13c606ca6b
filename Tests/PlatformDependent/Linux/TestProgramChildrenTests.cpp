// The processes a test starts (players, an X server and its window manager)
// end with the test program however it ends: a time limit kills the program
// with SIGKILL, and a windowed player and its Xvfb used to live on.

#include "StandInPrograms.h"
#include "Tests/TestSupport/ChildProcess.h"
#include "Tests/TestSupport/InOwnProcess.h"
#include "Tests/TestSupport/TestPaths.h"
#include "VirtualDisplay.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>

TEST(TestProgramChildren, EndWithTheTestProgramKilled)
{
    OwnProcessFolder folder("children");
    const std::string started = folder / "started";
    {
        // The test program's stand-in: it starts them, writes down what it
        // started, and is killed as a time limit kills.
        ThreadsafeDeathTests style;
        EXPECT_EXIT(
            {
                // The build's data, and user data in the folder this test removes.
                const std::string data = TestBuildPath("Data");
                std::filesystem::create_directories(folder / "headless");
                std::filesystem::create_directories(folder / "windowed");
                VirtualDisplay display("800x600x24", true);
                ChildProcess headless;
                ChildProcess windowed;
                const bool running =
                    display.IsRunning() &&
                    headless.Start(TestBuildPath("QueltPlayer"), {data, "--headless", "--frames", "1000000",
                                                                  "--user-data", folder / "headless"}) &&
                    windowed.Start(TestBuildPath("QueltPlayer"), {data, "--scale", "1", "--frames", "1000000",
                                                                  "--user-data", folder / "windowed"});
                std::ofstream out(started);
                for (pid_t pid : DescendantProcesses(getpid(), {}))
                    out << pid << "\n";
                out.close();
                if (running)
                    raise(SIGKILL);
                std::exit(1);
            },
            ::testing::KilledBySignal(SIGKILL), "");
    }
    std::set<pid_t> children;
    std::ifstream in(started);
    for (pid_t pid; in >> pid;)
        children.insert(pid);
    EXPECT_GE(children.size(), 3u) << "an X server, its window manager and two players";
    // A guard, not a timing check: a child that lives on never ends.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::string alive;
    for (pid_t pid : children)
    {
        while (!ProcessEnded(pid) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!ProcessEnded(pid))
        {
            std::ifstream name("/proc/" + std::to_string(pid) + "/comm");
            std::string comm;
            std::getline(name, comm);
            alive += std::to_string(pid) + " (" + comm + ") ";
            kill(pid, SIGKILL);
        }
    }
    EXPECT_EQ(alive, "") << "lived on after the test program";
}

namespace
{
// The signals a process ignores, from /proc (SigIgn, a mask of bit n - 1
// for signal n); 0 when it cannot be read.
unsigned long long IgnoredSignals(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("SigIgn:", 0) == 0)
            return std::stoull(line.substr(7), nullptr, 16);
    return 0;
}
} // namespace

// A test program started in the background by a shell ignores SIGINT and
// SIGQUIT; a player it starts takes them as from a terminal (a test that
// stops a player by SIGINT before its handlers are in saw it go unheeded).
TEST(TestProgramChildren, TakeTheStopSignalsThoughTheTestProgramIgnoresThem)
{
    InOwnProcess(
        []
        {
            std::signal(SIGINT, SIG_IGN);
            std::signal(SIGQUIT, SIG_IGN);
            ChildProcess child;
            ASSERT_TRUE(child.Start("/bin/sleep", {"30"}));
            const unsigned long long ignored = IgnoredSignals(child.GetPid());
            EXPECT_EQ(ignored & (1ull << (SIGINT - 1)), 0u) << std::hex << ignored;
            EXPECT_EQ(ignored & (1ull << (SIGQUIT - 1)), 0u) << std::hex << ignored;
            child.Signal(SIGINT);
            EXPECT_EQ(child.Wait(30.0), 128 + SIGINT) << "a guard against a hang, not a timing check";
        });
}
