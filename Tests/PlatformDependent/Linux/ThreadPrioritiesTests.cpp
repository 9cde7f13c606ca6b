#include "PlatformDependent/Linux/ThreadPriorities.h"
#include "Runtime/Threads/Semaphore.h"
#include "Tests/PlatformDependent/Linux/ThreadSchedulingCalls.h"
#include "Tests/TestSupport/ChildProcess.h"
#include "Tests/TestSupport/InOwnProcess.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <dlfcn.h>
#include <fstream>
#include <iterator>
#include <pthread.h>
#include <sched.h>
#include <string>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
struct PriorityOfThread
{
    int nice = 0;
    int policy = -1;
};

PriorityOfThread ReadPriorityOfThread(pid_t thread)
{
    PriorityOfThread scheduling;
    errno = 0;
    scheduling.nice = getpriority(PRIO_PROCESS, static_cast<id_t>(thread));
    if (errno != 0)
        scheduling.nice = 100;
    scheduling.policy = sched_getscheduler(thread);
    return scheduling;
}

pid_t CallingThreadId()
{
    return static_cast<pid_t>(syscall(SYS_gettid));
}

// The two calls, as a program linked with the shell library has them or as
// the C library defines them.
struct PriorityCalls
{
    int (*setPriority)(__priority_which_t, id_t, int) = nullptr;
    int (*setSchedParam)(pthread_t, int, const sched_param*) = nullptr;
};

PriorityCalls CallsOf(bool cLibrary)
{
    PriorityCalls calls;
    if (!cLibrary)
    {
        calls.setPriority = &setpriority;
        calls.setSchedParam = &pthread_setschedparam;
        return calls;
    }
    calls.setPriority = reinterpret_cast<decltype(calls.setPriority)>(dlsym(RTLD_NEXT, "setpriority"));
    calls.setSchedParam =
        reinterpret_cast<decltype(calls.setSchedParam)>(dlsym(RTLD_NEXT, "pthread_setschedparam"));
    return calls;
}

// The thread or process a request is about.
enum class Subject
{
    kNewThread,      // a thread made for the request
    kMainThread,     // the process's main thread
    kAnotherProcess, // a process of its own
    kNoSuchProcess,  // an id that names nothing
};

// Who asks, and how it names the subject.
enum class Asker
{
    kItself,       // the subject, as 0 or pthread_self()
    kItselfById,   // the subject, by its own id
    kAnotherThread // another thread (the main thread for a new one, a new one for the main), by id or handle
};

struct PriorityRequest
{
    const char* name;
    Subject subject;
    Asker asker;
    bool policy;  // pthread_setschedparam; setpriority otherwise
    int value;    // the nice value or the policy
    int priority; // pthread_setschedparam's sched_priority; -1 for no parameters
    int which = PRIO_PROCESS;
};

// What a call answered, and the subject's priority after it.
struct PriorityAnswer
{
    int result = 0;
    int error = 0;
    PriorityOfThread after;
};

// errno before each call: a call that changes it on success shows.
constexpr int kErrnoBefore = EDOM;

constexpr id_t kNoSuchProcessId = 0x7ffffff0; // above the kernel's highest process id

PriorityAnswer Ask(const PriorityRequest& request, const PriorityCalls& calls)
{
    PriorityAnswer answer;
    const auto call = [&](id_t who, pthread_t handle)
    {
        const sched_param parameters{request.priority};
        errno = kErrnoBefore;
        answer.result = request.policy ? calls.setSchedParam(handle, request.value,
                                                             request.priority < 0 ? nullptr : &parameters)
                                       : calls.setPriority(request.which, who, request.value);
        answer.error = errno;
    };
    switch (request.subject)
    {
    case Subject::kMainThread:
    {
        const pid_t main = getpid();
        const pthread_t mainHandle = pthread_self();
        if (request.asker == Asker::kAnotherThread)
            std::thread([&] { call(static_cast<id_t>(main), mainHandle); }).join();
        else
            call(request.asker == Asker::kItself ? 0 : static_cast<id_t>(main), mainHandle);
        answer.after = ReadPriorityOfThread(main);
        break;
    }
    case Subject::kNewThread:
    {
        Semaphore asked, read;
        pid_t id = 0;
        std::thread thread(
            [&]
            {
                id = CallingThreadId();
                if (request.asker != Asker::kAnotherThread)
                    call(request.asker == Asker::kItself ? 0 : static_cast<id_t>(id), pthread_self());
                asked.Post();
                read.Wait();
            });
        asked.Wait();
        if (request.asker == Asker::kAnotherThread)
            call(static_cast<id_t>(id), thread.native_handle());
        answer.after = ReadPriorityOfThread(id);
        read.Post();
        thread.join();
        break;
    }
    case Subject::kAnotherProcess:
    {
        ChildProcess process;
        if (!process.Start("/bin/sleep", {"600"}))
        {
            ADD_FAILURE() << "set-up: no process to ask about could be started";
            break;
        }
        call(static_cast<id_t>(process.GetPid()), pthread_t{});
        answer.after = ReadPriorityOfThread(process.GetPid());
        break;
    }
    case Subject::kNoSuchProcess:
        call(kNoSuchProcessId, pthread_t{});
        break;
    }
    return answer;
}

void ExpectTheCLibrarysAnswer(const PriorityAnswer& got, const PriorityAnswer& expected)
{
    EXPECT_EQ(got.result, expected.result) << "the C library answers " << expected.result;
    EXPECT_EQ(got.error, expected.error) << "errno: " << std::strerror(got.error) << ", the C library leaves "
                                         << std::strerror(expected.error);
}
} // namespace

// What a library asks for its own thread (the audio device watcher and the
// shader cache writer ask for nice 19, the writer also for SCHED_BATCH) a
// thread of the player gets only down to the process's priority, its main
// thread's (here the test's): a priority once lowered an ordinary user
// cannot raise again for the process's end. The call answers as the C
// library answers the request it was given.
TEST(ThreadPriorities, NoThreadOfTheProcessGoesBelowTheMainThread)
{
    const PriorityRequest requests[] = {
        {"nice 19 for itself", Subject::kNewThread, Asker::kItself, false, 19, 0},
        {"nice 19 by its own id", Subject::kNewThread, Asker::kItselfById, false, 19, 0},
        {"nice 19 by its id", Subject::kNewThread, Asker::kAnotherThread, false, 19, 0},
        {"SCHED_BATCH for itself", Subject::kNewThread, Asker::kItself, true, SCHED_BATCH, 0},
        {"SCHED_BATCH by its handle", Subject::kNewThread, Asker::kAnotherThread, true, SCHED_BATCH, 0},
        {"SCHED_IDLE for itself", Subject::kNewThread, Asker::kItself, true, SCHED_IDLE, 0},
        {"SCHED_IDLE by its handle", Subject::kNewThread, Asker::kAnotherThread, true, SCHED_IDLE, 0},
    };
    const PriorityOfThread main = ReadPriorityOfThread(getpid());
    ASSERT_EQ(main.policy, SCHED_OTHER) << "the test runs at the ordinary policy";
    const PriorityCalls cLibrary = CallsOf(true);
    ASSERT_TRUE(cLibrary.setPriority != nullptr && cLibrary.setSchedParam != nullptr);
    for (const PriorityRequest& request : requests)
    {
        SCOPED_TRACE(request.name);
        const PriorityAnswer got = Ask(request, CallsOf(false));
        ExpectTheCLibrarysAnswer(got, Ask(request, cLibrary));
        EXPECT_EQ(got.after.nice, main.nice);
        EXPECT_EQ(got.after.policy, main.policy);
    }
    const PriorityOfThread after = ReadPriorityOfThread(getpid());
    EXPECT_EQ(after.nice, main.nice) << "the main thread's own priority changed";
    EXPECT_EQ(after.policy, main.policy) << "the main thread's own priority changed";
}

// A request the floor does not change is the C library's, answered as it
// answers, errno included: the main thread's own (it sets the floor, so a
// request to lower it lowers it), another process's (no look at this
// process's threads leaves errno changed), a raise, and arguments the system
// refuses (SCHED_BATCH with a priority, no parameters at all). Each request
// goes to the C library's definition (dlsym RTLD_NEXT) and to the shell
// library's, each time about a thread or process in the state it began in;
// one about the main thread in a process of its own, since an ordinary user
// cannot raise it again.
TEST(ThreadPriorities, RequestsTheFloorLeavesGetTheCLibrarysAnswer)
{
    const PriorityRequest requests[] = {
        {"the main thread lowers itself", Subject::kMainThread, Asker::kItself, false, 5, 0},
        {"the main thread lowers itself by its id", Subject::kMainThread, Asker::kItselfById, false, 5, 0},
        {"another thread lowers the main thread", Subject::kMainThread, Asker::kAnotherThread, false, 5, 0},
        {"the main thread takes SCHED_BATCH", Subject::kMainThread, Asker::kItself, true, SCHED_BATCH, 0},
        {"another thread gives the main thread SCHED_IDLE", Subject::kMainThread, Asker::kAnotherThread, true,
         SCHED_IDLE, 0},
        {"another process, nice 19", Subject::kAnotherProcess, Asker::kAnotherThread, false, 19, 0},
        {"another process, nice 5", Subject::kAnotherProcess, Asker::kAnotherThread, false, 5, 0},
        {"a process that is not there", Subject::kNoSuchProcess, Asker::kAnotherThread, false, 19, 0},
        {"an unknown kind of id", Subject::kNewThread, Asker::kItself, false, 19, 0, 42},
        {"a thread raises itself", Subject::kNewThread, Asker::kItself, false, -1, 0},
        {"SCHED_BATCH with priority 5 for itself", Subject::kNewThread, Asker::kItself, true, SCHED_BATCH, 5},
        {"SCHED_IDLE with priority 1 by its handle", Subject::kNewThread, Asker::kAnotherThread, true,
         SCHED_IDLE, 1},
        {"SCHED_IDLE without parameters", Subject::kNewThread, Asker::kAnotherThread, true, SCHED_IDLE, -1},
        {"SCHED_OTHER with priority 5", Subject::kNewThread, Asker::kItself, true, SCHED_OTHER, 5},
        {"an unknown policy", Subject::kNewThread, Asker::kItself, true, 12345, 0},
        {"SCHED_FIFO above its highest priority", Subject::kNewThread, Asker::kItself, true, SCHED_FIFO, 100},
    };
    ASSERT_TRUE(CallsOf(true).setPriority != nullptr && CallsOf(true).setSchedParam != nullptr);
    // Each answer about the main thread comes from a process of its own,
    // the C library's and the shell library's apart; the file names the row
    // and the definition.
    OwnProcessFolder answers("thread-priority-answers");
    const auto answerFile = [&](size_t row, bool cLibrary)
    { return answers / (std::to_string(row) + (cLibrary ? "-c-library" : "-shell-library")); };
    for (size_t row = 0; row < std::size(requests); ++row)
        for (const bool cLibrary : {true, false})
            if (requests[row].subject == Subject::kMainThread)
                InOwnProcess(
                    [&]
                    {
                        const PriorityAnswer answer = Ask(requests[row], CallsOf(cLibrary));
                        std::ofstream(answerFile(row, cLibrary))
                            << answer.result << ' ' << answer.error << ' ' << answer.after.nice << ' '
                            << answer.after.policy;
                    });
    const auto answerOf = [&](size_t row, bool cLibrary)
    {
        if (requests[row].subject != Subject::kMainThread)
            return Ask(requests[row], CallsOf(cLibrary));
        PriorityAnswer answer;
        std::ifstream in(answerFile(row, cLibrary));
        if (!(in >> answer.result >> answer.error >> answer.after.nice >> answer.after.policy))
            ADD_FAILURE() << "no answer came from the process of its own";
        return answer;
    };
    for (size_t row = 0; row < std::size(requests); ++row)
    {
        SCOPED_TRACE(requests[row].name);
        const PriorityAnswer expected = answerOf(row, true);
        const PriorityAnswer got = answerOf(row, false);
        ExpectTheCLibrarysAnswer(got, expected);
        EXPECT_EQ(got.after.nice, expected.after.nice)
            << "the C library leaves it at nice " << expected.after.nice;
        EXPECT_EQ(got.after.policy, expected.after.policy)
            << "the C library leaves it at policy " << expected.after.policy;
    }
}

// A thread lowered past those calls (a direct system call) is lifted to the
// main thread's priority by LiftThreadsToTheProcessPriority, as the player's
// quit does before it waits for anything; a thread above it stays where it
// is. Lifting needs the right to raise a priority, which an ordinary user
// lacks: there the test cannot run.
TEST(ThreadPriorities, TheLiftPutsThreadsLoweredPastTheCallsAtTheMainThreadsPriority)
{
    ASSERT_TRUE(MayRaiseThreadPriorities())
        << "set-up: this process may not raise a priority again (no CAP_SYS_NICE, no room in RLIMIT_NICE)";
    const PriorityOfThread main = ReadPriorityOfThread(getpid());
    ASSERT_EQ(main.policy, SCHED_OTHER) << "the test runs at the ordinary policy";
    struct Case
    {
        const char* name;
        int nice; // from the main thread's
        int policy;
        bool lifted;
    };
    const Case cases[] = {
        {"nice 19", 19, SCHED_OTHER, true},
        {"SCHED_BATCH", 0, SCHED_BATCH, true},
        {"SCHED_IDLE at nice 19", 19, SCHED_IDLE, true},
        {"nice 1 under SCHED_BATCH", 1, SCHED_BATCH, true},
        {"above the main thread", -1, SCHED_OTHER, false},
    };
    Semaphore lowered, read;
    std::vector<pid_t> ids(std::size(cases), 0);
    std::vector<char> set(std::size(cases), 0); // one byte each: written by the threads at once
    std::vector<std::thread> threads;
    for (size_t i = 0; i < std::size(cases); ++i)
        threads.emplace_back(
            [&, i]
            {
                ids[i] = CallingThreadId();
                set[i] = SetSchedulingBySystemCalls(ids[i], main.nice + cases[i].nice, cases[i].policy);
                lowered.Post();
                read.Wait();
            });
    for (size_t i = 0; i < std::size(cases); ++i)
        lowered.Wait();
    LiftThreadsToTheProcessPriority();
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        SCOPED_TRACE(cases[i].name);
        EXPECT_TRUE(set[i]) << "set-up: the thread's scheduling could not be set";
        const PriorityOfThread got = ReadPriorityOfThread(ids[i]);
        EXPECT_EQ(got.nice, cases[i].lifted ? main.nice : main.nice + cases[i].nice);
        EXPECT_EQ(got.policy, cases[i].lifted ? main.policy : cases[i].policy);
    }
    for (size_t i = 0; i < threads.size(); ++i)
        read.Post();
    for (std::thread& thread : threads)
        thread.join();
    const PriorityOfThread after = ReadPriorityOfThread(getpid());
    EXPECT_EQ(after.nice, main.nice) << "the main thread's own priority changed";
    EXPECT_EQ(after.policy, main.policy) << "the main thread's own priority changed";
}
