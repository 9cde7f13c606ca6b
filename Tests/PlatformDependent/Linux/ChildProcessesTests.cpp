// The player's child processes: started with no shell between (but the
// keeper's), each in a group of its own where asked, ended with what they
// started, collected, and gone when the player goes, however it goes.

#include "PlatformDependent/Linux/ChildProcesses.h"
#include "PlatformDependent/PreferenceStore/UserDataLock.h"
#include "PlayerTestData.h"
#include "StandInPrograms.h"
#include "Tests/TestSupport/ChildProcess.h"
#include "Tests/TestSupport/ScopedEnvironment.h"
#include "Tests/TestSupport/TemporaryFolder.h"
#include "Tests/TestSupport/TestPaths.h"
#include "VirtualDisplay.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace
{
// Waits (a guard against a hang, not a timing check) until done().
template <class Done> bool WaitUntil(Done done, double seconds = 60.0)
{
    for (int i = 0; i < seconds * 100 && !done(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return done();
}

bool AllEnded(const std::vector<pid_t>& processes)
{
    for (pid_t pid : processes)
        if (!ProcessEnded(pid))
            return false;
    return true;
}

// Collects the child, waiting for it (a guard against a hang).
bool CollectWithin(SpawnedChild& child, int& status, double seconds = 60.0)
{
    std::string why;
    const bool collected = WaitUntil([&] { return CollectChild(child, status, why); }, seconds);
    EXPECT_EQ(why, "");
    return collected;
}

// A child that ends with the player leads a group of its own, gives its
// output and its program's status back, and ends with what it started when
// the player's end of its life line closes (as it does when the player
// ends, however it ends); ended by EndChild, it is collected, with no
// process of it left.
TEST(ChildProcesses, AChildKeptForThePlayerEndsWithItsLifeLine)
{
    TemporaryFolder folder;
    const std::string started = folder / "started";
    ChildOptions kept;
    kept.quiet = true;
    kept.endsWithPlayer = true;

    const struct
    {
        const char* script;
        int status;
    } statuses[] = {{"exit 0", 0}, {"exit 7", 7}, {"kill -TERM $$", 128 + SIGTERM}};
    for (const auto& c : statuses)
    {
        SCOPED_TRACE(c.script);
        SpawnedChild child = SpawnChild("sh", {"-c", c.script}, kept);
        ASSERT_GT(child.pid, 0) << child.error;
        EXPECT_EQ(getpgid(child.pid), child.pid) << "a group of its own";
        int status = 0;
        ASSERT_TRUE(CollectWithin(child, status));
        EXPECT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.status);
        EXPECT_EQ(child.life, -1) << "the life line is closed once it is collected";
    }

    int output[2];
    ASSERT_EQ(pipe2(output, O_CLOEXEC), 0);
    ChildOptions answering = kept;
    answering.output = output[1];
    SpawnedChild child = SpawnChild("echo", {"an answer; $(no shell)"}, answering);
    close(output[1]);
    ASSERT_GT(child.pid, 0);
    std::string answer;
    char buffer[256];
    for (ssize_t got; (got = read(output[0], buffer, sizeof(buffer))) != 0;)
        if (got > 0)
            answer.append(buffer, size_t(got));
        else if (errno != EINTR)
            break;
    close(output[0]);
    EXPECT_EQ(answer, "an answer; $(no shell)\n");
    int status = 0;
    ASSERT_TRUE(CollectWithin(child, status));

    const std::set<pid_t> before = DescendantProcesses(getpid(), {});
    for (const bool lifeLineCloses : {true, false})
    {
        SCOPED_TRACE(lifeLineCloses ? "the player's end closes" : "EndChild");
        std::remove(started.c_str());
        child = SpawnChild(
            "sh", {"-c", "sleep 60 & echo $! >> '" + started + "'; echo $$ >> '" + started + "'; wait"},
            kept);
        ASSERT_GT(child.pid, 0);
        ASSERT_TRUE(WaitUntil([&] { return FileLines(started).size() == 2; }));
        std::vector<pid_t> processes;
        for (const std::string& line : FileLines(started))
            processes.push_back(std::atoi(line.c_str()));
        if (lifeLineCloses)
        {
            close(child.life);
            child.life = -1;
            ASSERT_TRUE(CollectWithin(child, status));
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        }
        else
            EndChild(child);
        EXPECT_EQ(child.pid, 0);
        EXPECT_TRUE(WaitUntil([&] { return AllEnded(processes); })) << "what it started went with it";
        EXPECT_EQ(DescendantProcesses(getpid(), before), std::set<pid_t>{}) << "collected";
    }

    child = SpawnChild("quelt-test-no-such-program", {}, kept);
    EXPECT_EQ(child.pid, 0);
    EXPECT_EQ(child.error, ENOENT);
    EXPECT_EQ(child.life, -1);
}

// Whatever stops the player, and whenever, none of its children is left:
// the mail program question (a stand-in xdg-mime that sleeps, with what it
// started) during the start and in play, and the message box (the notice of
// a user-data folder in use) too. The player ends the question at its bound
// once its loop runs, which a slow start may reach before the box comes: the
// box's rows then find the question ended already, and check the box.
TEST(PlayerProcess, NoChildOfThePlayerOutlivesIt)
{
    VirtualDisplay display;
    if (!display.IsRunning())
        GTEST_SKIP() << "Xvfb is not installed (tools/setup.sh installs it)";
    const std::set<pid_t> server = DescendantProcesses(getpid(), {});
    TemporaryFolder programs;
    const std::string asked = programs / "asked";
    for (const auto& [name, body] :
         {std::pair<std::string, std::string>{
              "xdg-mime", "echo $$ >> '" + asked + "'\nsleep 600 &\necho $! >> '" + asked + "'\nwait"},
          {"xdg-open", "exit 0"}})
    {
        ASSERT_TRUE(WriteStandInProgram(programs / name, body));
    }
    const char* path = std::getenv("PATH");
    ScopedEnvironment onPath("PATH", (programs.Path() + ":" + (path != nullptr ? path : "")).c_str());

    enum class Stage
    {
        kStart, // the question is out
        kPlay,  // the game has started
        kBoxUp, // a box is up
    };
    const std::pair<Stage, const char*> stages[] = {
        {Stage::kStart, "start"}, {Stage::kPlay, "play"}, {Stage::kBoxUp, "box up"}};
    for (const auto& [stage, stageName] : stages)
        for (const int signal : {SIGTERM, SIGINT, SIGKILL})
        {
            SCOPED_TRACE(::testing::Message() << stageName << ", signal " << signal);
            std::remove(asked.c_str());
            PlayerTestData data;
            UserDataLock other;
            if (stage == Stage::kBoxUp)
            {
                ASSERT_TRUE(other.Acquire(data.user));
            }
            ChildProcess player;
            ASSERT_TRUE(player.Start(TestBuildPath("QueltPlayer"), {data.data, "--user-data", data.user}));
            ASSERT_TRUE(WaitUntil([&] { return FileLines(asked).size() == 2; })) << "the question is out";
            // The question's program and what it started.
            std::vector<pid_t> question;
            for (const std::string& line : FileLines(asked))
                question.push_back(std::atoi(line.c_str()));
            if (stage == Stage::kPlay)
            {
                ASSERT_TRUE(player.WaitForOutput("-> applicationDidFinishLaunching()\n", 60.0))
                    << player.Output();
            }
            auto named = [&](const std::set<pid_t>& processes, const std::string& name)
            {
                for (pid_t pid : processes)
                {
                    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
                    std::string line;
                    std::getline(comm, line);
                    if (line == name)
                        return true;
                }
                return false;
            };
            if (stage == Stage::kBoxUp)
            {
                ASSERT_TRUE(WaitUntil(
                    [&] { return named(DescendantProcesses(getpid(), server), "QueltMessageBox"); }))
                    << player.Output();
            }
            // The player and all it started, and the question's processes
            // whether or not they are still running.
            const std::set<pid_t> running = DescendantProcesses(getpid(), server);
            EXPECT_TRUE(named(running, "QueltPlayer"));
            if (stage == Stage::kBoxUp)
                EXPECT_TRUE(named(running, "QueltMessageBox"));
            else
            {
                // The player ends the question only from its loop, after the launch.
                for (pid_t pid : question)
                    EXPECT_EQ(running.count(pid), 1u) << "the question and what it started, " << pid;
            }
            std::vector<pid_t> processes(running.begin(), running.end());
            processes.insert(processes.end(), question.begin(), question.end());
            player.Signal(signal);
            player.Wait(120.0);
            // Far sooner than the question would end by itself (a guard, not a timing check).
            EXPECT_TRUE(WaitUntil([&] { return AllEnded(processes); }, 120.0)) << player.Output();
            for (pid_t pid : processes)
                if (!ProcessEnded(pid))
                    kill(pid, SIGKILL);
        }
}
} // namespace
