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
