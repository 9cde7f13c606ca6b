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
#include <iterator>
#include <pthread.h>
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

// Starts the program as SpawnChild does with those options, its output into
// a pipe, and reads that until it closes: what the program printed. The
// child is left to collect.
std::string SpawnedOutput(const std::string& program, const std::vector<std::string>& arguments,
                          ChildOptions options, SpawnedChild& child)
{
    int output[2];
    if (pipe2(output, O_CLOEXEC) != 0)
        return std::string();
    options.output = output[1];
    child = SpawnChild(program, arguments, options);
    close(output[1]);
    std::string printed;
    char buffer[512];
    for (ssize_t got; (got = read(output[0], buffer, sizeof(buffer))) != 0;)
        if (got > 0)
            printed.append(buffer, size_t(got));
        else if (errno != EINTR)
            break;
    close(output[0]);
    return printed;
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

    SpawnedChild child;
    EXPECT_EQ(SpawnedOutput("echo", {"an answer; $(no shell)"}, kept, child), "an answer; $(no shell)\n");
    ASSERT_GT(child.pid, 0);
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

// The signals a process of that status blocks and ignores ("SigBlk",
// "SigIgn" in /proc/<pid>/status), as a set of bits (signal n: bit n - 1).
unsigned long long StatusSignalMask(const std::string& status, const std::string& field)
{
    const size_t at = status.find("\n" + field + ":\t");
    return at == std::string::npos ? ~0ull
                                   : std::strtoull(status.c_str() + at + field.size() + 3, nullptr, 16);
}

// A child in a group of its own starts with the default action for each
// signal the player handles or ignores, and none of them blocked, whatever
// the starting thread had: the player's stop (SIGTERM) and a closed pipe
// (SIGPIPE) end it as they end any program. Under the keeper the program is
// a job of a shell without job control, which ignores SIGINT and SIGQUIT
// for it (the group ends by SIGKILL).
TEST(ChildProcesses, AChildOfAGroupOfItsOwnStartsWithTheSignalsDefaults)
{
    const int handled[] = {SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGTERM};
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    struct sigaction before[std::size(handled)];
    for (size_t i = 0; i < std::size(handled); ++i)
        ASSERT_EQ(sigaction(handled[i], &ignore, &before[i]), 0);
    sigset_t blocked, mask;
    sigemptyset(&blocked);
    for (int signal : handled)
        sigaddset(&blocked, signal);
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &blocked, &mask), 0);

    const struct
    {
        const char* what;
        bool endsWithPlayer;
        std::vector<int> defaults;
    } cases[] = {
        {"a group of its own", false, {SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGTERM}},
        {"ends with the player", true, {SIGHUP, SIGPIPE, SIGTERM}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        ChildOptions options;
        options.quiet = true;
        options.ownGroup = true;
        options.endsWithPlayer = c.endsWithPlayer;
        SpawnedChild child;
        const std::string status = SpawnedOutput("cat", {"/proc/self/status"}, options, child);
        ASSERT_GT(child.pid, 0) << child.error;
        int ended = 0;
        EXPECT_TRUE(CollectWithin(child, ended));
        EXPECT_EQ(ended, 0);
        const unsigned long long blockedThere = StatusSignalMask(status, "SigBlk");
        const unsigned long long ignoredThere = StatusSignalMask(status, "SigIgn");
        for (int signal : handled)
            EXPECT_EQ(blockedThere >> (signal - 1) & 1, 0u) << "signal " << signal << " blocked\n" << status;
        for (int signal : c.defaults)
            EXPECT_EQ(ignoredThere >> (signal - 1) & 1, 0u) << "signal " << signal << " ignored\n" << status;
    }

    pthread_sigmask(SIG_SETMASK, &mask, nullptr);
    for (size_t i = 0; i < std::size(handled); ++i)
        sigaction(handled[i], &before[i], nullptr);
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
    ASSERT_TRUE(display.IsRunning()) << "Xvfb did not start (tools/setup.sh installs it)";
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
            ASSERT_TRUE(WaitUntil([&] { return FileLines(asked).size() == 2; })) << "the question is out\n"
                                                                                 << player.Output();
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
