#include "PlatformDependent/Linux/ThreadPriorities.h"
#include "PlatformDependent/Linux/MaybeNull.h"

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

// The main thread's handle, taken as the program's statics are made (on the
// main thread): a call before then, from a library's own constructor, is
// taken as another thread's.
const pthread_t kMainThreadHandle = pthread_self();

// A thread of this process other than its main thread: 0 names the calling
// thread; tgkill's signal 0 only checks that the thread belongs to this
// process (and leaves errno changed where it does not).
bool IsLowerableThreadOfThisProcess(id_t who)
{
    const pid_t mainThread = getpid();
    if (who == 0)
        return syscall(SYS_gettid) != mainThread;
    return who <= 0x7fffffff && static_cast<pid_t>(who) != mainThread &&
           syscall(SYS_tgkill, mainThread, static_cast<pid_t>(who), 0) == 0;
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

// Where the floor does not change the request (the main thread's own, another
// process's, a raise, arguments the system refuses) the answer is the C
// library's, errno included: the checks here leave it as it was.
extern "C" int setpriority(__priority_which_t which, id_t who, int nice) noexcept
{
    const int savedErrno = errno;
    PriorityFloor floor;
    if (which == PRIO_PROCESS && IsLowerableThreadOfThisProcess(who) && ReadPriorityFloor(floor))
        nice = NiceAtLeast(nice, floor);
    errno = savedErrno;
    return static_cast<int>(syscall(SYS_setpriority, which, who, nice));
}

extern "C" int pthread_setschedparam(pthread_t thread, int policy, const sched_param* parameters) noexcept
{
    const int savedErrno = errno;
    const SetSchedParamFunction library = LibrarySetSchedParam();
    if (library == nullptr)
        return ENOSYS;
    // Only a request the system would take: the floor's policies, like the
    // lower ones, take no priority but 0.
    PriorityFloor floor;
    // Declared never null, and null all the same where a caller passes it
    // (the system answers EINVAL).
    const sched_param* given = MaybeNull(parameters);
    const bool belowTheFloor = given != nullptr && given->sched_priority == 0 &&
                               !pthread_equal(thread, kMainThreadHandle) && ReadPriorityFloor(floor) &&
                               PolicyAtLeast(policy, floor) != policy;
    errno = savedErrno;
    return library(thread, belowTheFloor ? PolicyAtLeast(policy, floor) : policy, parameters);
}
