// Threads kept on the processors their process was started on, whatever a
// library asks (ThreadAffinity.h).

#include "PlatformDependent/Linux/ThreadAffinity.h"
#include "PlayerTestData.h"
#include "Tests/TestSupport/ChildProcess.h"
#include "Tests/TestSupport/InOwnProcess.h"
#include "Tests/TestSupport/ScopedEnvironment.h"
#include "Tests/TestSupport/TestPaths.h"
#include "Tests/TestSupport/ThreadCalls.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <pthread.h>
#include <sched.h>
#include <string>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
// The processors a thread (of any process) may run on, by the system call.
cpu_set_t ProcessorsOf(pid_t thread)
{
    cpu_set_t processors;
    CPU_ZERO(&processors);
    syscall(SYS_sched_getaffinity, thread, sizeof processors, &processors);
    return processors;
}

cpu_set_t OneProcessor(int processor)
{
    cpu_set_t processors;
    CPU_ZERO(&processors);
    CPU_SET(processor, &processors);
    return processors;
}

cpu_set_t EveryProcessor()
{
    cpu_set_t processors;
    std::memset(&processors, 0xff, sizeof processors);
    return processors;
}

std::string Listed(const cpu_set_t& processors)
{
    std::string list;
    for (int i = 0; i < CPU_SETSIZE; ++i)
        if (CPU_ISSET(i, &processors))
            list += (list.empty() ? "" : ",") + std::to_string(i);
    return list.empty() ? "none" : list;
}

// Two processors the machine has on line: the first this process may run
// on, and another (false where the machine has only one).
bool TwoProcessors(int& own, int& other)
{
    const cpu_set_t mine = ProcessorsOf(0);
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    own = other = -1;
    for (int i = 0; i < CPU_SETSIZE && own < 0; ++i)
        if (CPU_ISSET(i, &mine))
            own = i;
    for (int i = 0; i < online && i < CPU_SETSIZE && other < 0; ++i)
        if (i != own)
            other = i;
    return own >= 0 && other >= 0;
}

// Runs body in a process of its own (the test program again) started on the
// one processor given, as a launcher that gives a program some of the
// machine's processors starts it: the test's thread is put there for the
// start and back after it, past the calls under test.
template <class Body> void InOwnProcessOnProcessor(int processor, Body body)
{
    const cpu_set_t before = ProcessorsOf(0);
    const cpu_set_t one = OneProcessor(processor);
    ASSERT_EQ(syscall(SYS_sched_setaffinity, 0, sizeof one, &one), 0) << std::strerror(errno);
    InOwnProcess(body);
    EXPECT_EQ(syscall(SYS_sched_setaffinity, 0, sizeof before, &before), 0) << std::strerror(errno);
}

// A request for processors, as a library makes it.
enum class Call
{
    kPthread,      // pthread_setaffinity_np for a thread of the process
    kSchedCalling, // sched_setaffinity(0, ...)
    kSchedById,    // sched_setaffinity with a thread's id
};

enum class Asked
{
    kEvery, // every processor of the machine (a driver's worker queue)
    kOther, // a processor outside the process's (a driver's look at each)
    kOwn,   // the process's own
};
} // namespace

// A process started on some of the machine's processors keeps its threads on
// them, whatever a library asks for a thread of its: every processor (the GL
// driver's shader cache writer) gets the process's, a processor outside them
// (the driver's start looking at each processor's caches, which moved the
// thread onto each busy one in turn, waiting there) is refused as the system
// refuses an offline one, EINVAL, and the thread stays where it was. Asked for
// the main thread too, by either call. Another process's are the C library's
// (answered as it answers).
TEST(ThreadAffinity, NoThreadLeavesTheProcessorsTheProcessWasStartedOn)
{
    int own = 0, other = 0;
    ASSERT_TRUE(TwoProcessors(own, other)) << "set-up: the machine has one processor";
    InOwnProcessOnProcessor(
        own,
        [&]
        {
            const cpu_set_t process = OneProcessor(own);
            ASSERT_TRUE(CPU_EQUAL(&ProcessorsOfTheProcess(), &process)) << Listed(ProcessorsOfTheProcess());
            const struct
            {
                const char* name;
                Call call;
                Asked asked;
                bool mainThread;
            } requests[] = {
                {"every processor, pthread_setaffinity_np", Call::kPthread, Asked::kEvery, false},
                {"every processor, sched_setaffinity(0)", Call::kSchedCalling, Asked::kEvery, false},
                {"every processor, sched_setaffinity by id", Call::kSchedById, Asked::kEvery, false},
                {"another processor, pthread_setaffinity_np", Call::kPthread, Asked::kOther, false},
                {"another processor, sched_setaffinity(0)", Call::kSchedCalling, Asked::kOther, false},
                {"another processor, sched_setaffinity by id", Call::kSchedById, Asked::kOther, false},
                {"its own processor, pthread_setaffinity_np", Call::kPthread, Asked::kOwn, false},
                {"its own processor, sched_setaffinity by id", Call::kSchedById, Asked::kOwn, false},
                {"the main thread, every processor", Call::kPthread, Asked::kEvery, true},
                {"the main thread, another processor", Call::kSchedCalling, Asked::kOther, true},
            };
            for (const auto& request : requests)
            {
                SCOPED_TRACE(request.name);
                const cpu_set_t asked = request.asked == Asked::kEvery   ? EveryProcessor()
                                        : request.asked == Asked::kOther ? OneProcessor(other)
                                                                         : OneProcessor(own);
                int result = 0, error = 0;
                cpu_set_t after;
                const auto ask = [&]
                {
                    errno = EDOM;
                    const pid_t self = static_cast<pid_t>(syscall(SYS_gettid));
                    switch (request.call)
                    {
                    case Call::kPthread:
                        result = pthread_setaffinity_np(pthread_self(), sizeof asked, &asked);
                        break;
                    case Call::kSchedCalling:
                        result = sched_setaffinity(0, sizeof asked, &asked);
                        break;
                    case Call::kSchedById:
                        result = sched_setaffinity(self, sizeof asked, &asked);
                        break;
                    }
                    error = errno;
                    after = ProcessorsOf(self);
                };
                if (request.mainThread)
                    ask();
                else
                    std::thread(ask).join();
                const bool refused = request.asked == Asked::kOther;
                if (request.call == Call::kPthread)
                    EXPECT_EQ(result, refused ? EINVAL : 0);
                else
                {
                    EXPECT_EQ(result, refused ? -1 : 0);
                    EXPECT_EQ(error, refused ? EINVAL : EDOM) << std::strerror(error);
                }
                EXPECT_TRUE(CPU_EQUAL(&after, &process)) << Listed(after);
            }
            const cpu_set_t main = ProcessorsOf(0);
            EXPECT_TRUE(CPU_EQUAL(&main, &process)) << "the main thread moved to " << Listed(main);

            // Another process's: as the C library answers.
            ChildProcess sleeper;
            ASSERT_TRUE(sleeper.Start("/bin/sleep", {"600"}));
            const cpu_set_t every = EveryProcessor();
            errno = EDOM;
            EXPECT_EQ(sched_setaffinity(sleeper.GetPid(), sizeof every, &every), 0);
            EXPECT_EQ(errno, EDOM);
            const cpu_set_t theirs = ProcessorsOf(sleeper.GetPid());
            EXPECT_TRUE(CPU_ISSET(other, &theirs)) << Listed(theirs);
        });
}

namespace
{
// A thread's name (its comm).
std::string ThreadName(pid_t process, pid_t thread)
{
    std::ifstream in("/proc/" + std::to_string(process) + "/task/" + std::to_string(thread) + "/comm");
    std::string name;
    std::getline(in, name);
    return name;
}
} // namespace

// The player started on one processor (as `taskset` starts it) keeps every
// thread of its there once it plays, the GL driver's shader cache writer
// among them, looked at once the writer waits for work (it asks for its
// processors as it begins).
TEST(PlayerProcess, EveryThreadOfAPlayerStartedOnOneProcessorStaysThere)
{
    int own = 0, other = 0;
    ASSERT_TRUE(TwoProcessors(own, other)) << "set-up: the machine has one processor";
    PlayerTestData data;
    const std::string cache = data.user + "/cache";
    ScopedEnvironment shaderCache("MESA_SHADER_CACHE_DISABLE", "false");
    ScopedEnvironment cacheFolder("XDG_CACHE_HOME", cache.c_str());
    const cpu_set_t before = ProcessorsOf(0);
    const cpu_set_t one = OneProcessor(own);
    ASSERT_EQ(syscall(SYS_sched_setaffinity, 0, sizeof one, &one), 0) << std::strerror(errno);
    ChildProcess player;
    const bool started =
        player.Start(TestBuildPath("QueltPlayer"), {data.data, "--headless", "--user-data", data.user});
    EXPECT_EQ(syscall(SYS_sched_setaffinity, 0, sizeof before, &before), 0) << std::strerror(errno);
    ASSERT_TRUE(started);
    ASSERT_TRUE(player.WaitForOutput("-> force accelerometer registration\n")) << player.Output();
    const pid_t pid = player.GetPid();
    // A guard against a hang, not a timing check.
    bool waits = false;
    for (int look = 0; look < 12000 && !waits; ++look)
    {
        for (const ThreadCall& call : ThreadCalls(pid))
            waits = waits || (call.number == SYS_futex &&
                              ThreadName(pid, call.thread).find("disk$") != std::string::npos);
        if (!waits)
            usleep(10 * 1000);
    }
    std::string threads, elsewhere;
    for (const ThreadCall& call : ThreadCalls(pid))
    {
        const std::string name = ThreadName(pid, call.thread);
        threads += name + "\n";
        const cpu_set_t theirs = ProcessorsOf(call.thread);
        if (!CPU_EQUAL(&theirs, &one))
            elsewhere += name + ": " + Listed(theirs) + "\n";
    }
    ASSERT_TRUE(waits) << "set-up: no shader cache writer waits for work\n" << threads;
    EXPECT_EQ(elsewhere, "");
    player.Signal(SIGTERM);
    EXPECT_EQ(player.Wait(), 0) << player.Output() << player.Errors();
}
