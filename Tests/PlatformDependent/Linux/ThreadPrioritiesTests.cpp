#include "PlatformDependent/Linux/ThreadPriorities.h"
#include "Runtime/Threads/Semaphore.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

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
} // namespace

// What a library asks for its own thread (the audio device watcher and the
// shader cache writer ask for nice 19, the writer also for SCHED_BATCH) a
// thread of the player gets only down to the process's priority, its main
// thread's (here the test's): a priority once lowered an ordinary user
// cannot raise again for the process's end.
TEST(ThreadPriorities, NoThreadOfTheProcessGoesBelowTheMainThread)
{
    enum class Request
    {
        kNiceForItself,   // setpriority(PRIO_PROCESS, 0, ...) on the thread
        kNiceByItsId,     // setpriority(PRIO_PROCESS, its id, ...) from the main thread
        kPolicyForItself, // pthread_setschedparam(pthread_self(), ...) on the thread
        kPolicyByHandle,  // pthread_setschedparam(its handle, ...) from the main thread
    };
    struct Case
    {
        const char* name;
        Request request;
        int value; // a nice value or a policy
    };
    const Case cases[] = {
        {"nice 19 for itself", Request::kNiceForItself, 19},
        {"nice 19 by its id", Request::kNiceByItsId, 19},
        {"SCHED_BATCH for itself", Request::kPolicyForItself, SCHED_BATCH},
        {"SCHED_BATCH by its handle", Request::kPolicyByHandle, SCHED_BATCH},
        {"SCHED_IDLE for itself", Request::kPolicyForItself, SCHED_IDLE},
        {"SCHED_IDLE by its handle", Request::kPolicyByHandle, SCHED_IDLE},
    };
    const PriorityOfThread main = ReadPriorityOfThread(getpid());
    ASSERT_EQ(main.policy, SCHED_OTHER) << "the test runs at the ordinary policy";
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Semaphore asked, read;
        pid_t id = 0;
        int result = -1;
        const sched_param ordinary{};
        std::thread thread(
            [&]
            {
                id = CallingThreadId();
                if (c.request == Request::kNiceForItself)
                    result = setpriority(PRIO_PROCESS, 0, c.value);
                else if (c.request == Request::kPolicyForItself)
                    result = pthread_setschedparam(pthread_self(), c.value, &ordinary);
                asked.Post();
                read.Wait();
            });
        asked.Wait();
        if (c.request == Request::kNiceByItsId)
            result = setpriority(PRIO_PROCESS, static_cast<id_t>(id), c.value);
        else if (c.request == Request::kPolicyByHandle)
            result = pthread_setschedparam(thread.native_handle(), c.value, &ordinary);
        const PriorityOfThread got = ReadPriorityOfThread(id);
        read.Post();
        thread.join();
        EXPECT_EQ(result, 0);
        EXPECT_EQ(got.nice, main.nice);
        EXPECT_EQ(got.policy, main.policy);
    }
    const PriorityOfThread after = ReadPriorityOfThread(getpid());
    EXPECT_EQ(after.nice, main.nice) << "the main thread's own priority changed";
    EXPECT_EQ(after.policy, main.policy) << "the main thread's own priority changed";
}

// Another process's priority is its own business: a request about it goes
// to the system as it is.
TEST(ThreadPriorities, AnotherProcessGetsTheNiceValueAskedFor)
{
    int gate[2];
    ASSERT_EQ(pipe(gate), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        // Waits until the test closes its end.
        close(gate[1]);
        char byte;
        while (read(gate[0], &byte, 1) < 0 && errno == EINTR)
        {
        }
        _exit(0);
    }
    close(gate[0]);
    EXPECT_EQ(setpriority(PRIO_PROCESS, static_cast<id_t>(child), 19), 0);
    EXPECT_EQ(ReadPriorityOfThread(child).nice, 19);
    close(gate[1]);
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}
