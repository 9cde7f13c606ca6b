#include "PlatformDependent/Linux/ThreadPriorities.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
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

void LiftThread(pid_t thread, int policy, int nice)
{
    const int theirs = ThreadPolicy(thread);
    if (policy == SCHED_OTHER && (theirs == SCHED_BATCH || theirs == SCHED_IDLE))
    {
        const sched_param parameters{};
        syscall(SYS_sched_setscheduler, thread, SCHED_OTHER, &parameters);
    }
    int theirNice = 0;
    if (ThreadNice(thread, theirNice) && theirNice > nice)
        syscall(SYS_setpriority, PRIO_PROCESS, thread, nice);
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
} // namespace

void LiftOtherThreadsToThisPriority()
{
    const int savedErrno = errno;
    const pid_t self = static_cast<pid_t>(syscall(SYS_gettid));
    const int policy = ThreadPolicy(self);
    int nice = 0;
    const int tasks = open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (policy >= 0 && ThreadNice(self, nice) && tasks >= 0)
    {
        alignas(dirent64) char entries[4096];
        for (long bytes; (bytes = syscall(SYS_getdents64, tasks, entries, sizeof entries)) > 0;)
            for (long at = 0; at < bytes;)
            {
                const auto* entry = reinterpret_cast<const dirent64*>(entries + at);
                at += entry->d_reclen;
                const pid_t thread = ThreadNumber(entry->d_name);
                if (thread > 0 && thread != self)
                    LiftThread(thread, policy, nice);
            }
    }
    if (tasks >= 0)
        close(tasks);
    errno = savedErrno;
}
