#include "PlatformDependent/Linux/ThreadPriorities.h"

#include <cerrno>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace
{
// The getpriority system call answers 20 - nice (1 to 40), never a negative
// number but for an error, unlike the C library's wrapper.
bool ThreadNice(pid_t thread, int& nice)
{
    const long answer = syscall(SYS_getpriority, PRIO_PROCESS, thread);
    if (answer < 0)
        return false;
    nice = 20 - static_cast<int>(answer);
    return true;
}

int ThreadPolicy(pid_t thread)
{
    const long policy = syscall(SYS_sched_getscheduler, thread);
    return policy < 0 ? -1 : static_cast<int>(policy) & ~SCHED_RESET_ON_FORK;
}

// The lowest priority a thread of the process may have: the main thread's.
struct PriorityFloor
{
    int policy = SCHED_OTHER; // SCHED_OTHER, SCHED_BATCH or SCHED_IDLE
    int nice = 0;
};

bool ReadPriorityFloor(PriorityFloor& floor)
{
    const pid_t mainThread = getpid();
    const int policy = ThreadPolicy(mainThread);
    if (policy < 0 || !ThreadNice(mainThread, floor.nice))
        return false;
    // A real-time main thread puts the others at the ordinary policy.
    floor.policy = policy == SCHED_BATCH || policy == SCHED_IDLE ? policy : SCHED_OTHER;
    return true;
}

int PolicyRank(int policy)
{
    switch (policy & ~SCHED_RESET_ON_FORK)
    {
    case SCHED_IDLE:
        return 0;
    case SCHED_BATCH:
        return 1;
    case SCHED_OTHER:
        return 2;
    default: // real-time
        return 3;
    }
}

// The policy asked for, or the floor's where it is lower (the flag kept).
int PolicyAtLeast(int policy, const PriorityFloor& floor)
{
    if (PolicyRank(policy) >= PolicyRank(floor.policy))
        return policy;
    return floor.policy | (policy & SCHED_RESET_ON_FORK);
}

int NiceAtLeast(int nice, const PriorityFloor& floor)
{
    return nice > floor.nice ? floor.nice : nice;
}

// 0 names the calling thread; tgkill's signal 0 only checks that the
// thread belongs to this process.
bool IsThreadOfThisProcess(id_t who)
{
    return who == 0 || (who <= 0x7fffffff && syscall(SYS_tgkill, getpid(), static_cast<pid_t>(who), 0) == 0);
}

void LiftThread(pid_t thread, const PriorityFloor& floor)
{
    const int theirs = ThreadPolicy(thread);
    if (theirs >= 0 && PolicyAtLeast(theirs, floor) != theirs)
    {
        const sched_param parameters{};
        syscall(SYS_sched_setscheduler, thread, floor.policy, &parameters);
    }
    int theirNice = 0;
    if (ThreadNice(thread, theirNice) && NiceAtLeast(theirNice, floor) != theirNice)
        syscall(SYS_setpriority, PRIO_PROCESS, thread, floor.nice);
}

pid_t ThreadNumber(const char* name)
{
    pid_t number = 0;
    for (; *name != '\0'; ++name)
    {
        if (*name < '0' || *name > '9' || number > 100000000)
            return 0;
        number = number * 10 + (*name - '0');
    }
    return number;
}

using SetSchedParamFunction = int (*)(pthread_t, int, const sched_param*);

SetSchedParamFunction LibrarySetSchedParam()
{
    static const SetSchedParamFunction s_Function =
        reinterpret_cast<SetSchedParamFunction>(dlsym(RTLD_NEXT, "pthread_setschedparam"));
    return s_Function;
}
} // namespace

void LiftThreadsToTheProcessPriority()
{
    const int savedErrno = errno;
    const pid_t mainThread = getpid();
    PriorityFloor floor;
    const int tasks = open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (ReadPriorityFloor(floor) && tasks >= 0)
    {
        alignas(dirent64) char entries[4096];
        for (long bytes; (bytes = syscall(SYS_getdents64, tasks, entries, sizeof entries)) > 0;)
            for (long at = 0; at < bytes;)
            {
                const auto* entry = reinterpret_cast<const dirent64*>(entries + at);
                at += entry->d_reclen;
                const pid_t thread = ThreadNumber(entry->d_name);
                if (thread > 0 && thread != mainThread)
                    LiftThread(thread, floor);
            }
    }
    if (tasks >= 0)
        close(tasks);
    errno = savedErrno;
}

extern "C" int setpriority(__priority_which_t which, id_t who, int nice) noexcept
{
    PriorityFloor floor;
    if (which == PRIO_PROCESS && IsThreadOfThisProcess(who) && ReadPriorityFloor(floor))
        nice = NiceAtLeast(nice, floor);
    return static_cast<int>(syscall(SYS_setpriority, which, who, nice));
}

extern "C" int pthread_setschedparam(pthread_t thread, int policy, const sched_param* parameters) noexcept
{
    const SetSchedParamFunction library = LibrarySetSchedParam();
    if (library == nullptr)
        return ENOSYS;
    PriorityFloor floor;
    if (ReadPriorityFloor(floor) && PolicyAtLeast(policy, floor) != policy)
    {
        // The floor's policies take no priority but 0.
        const sched_param ordinary{};
        return library(thread, PolicyAtLeast(policy, floor), &ordinary);
    }
    return library(thread, policy, parameters);
}
