#pragma once
// A thread's scheduling set through the system calls themselves, past the
// shell library's setpriority and pthread_setschedparam (ThreadPriorities.h),
// as a library that calls the kernel directly would; and whether this
// process may raise a priority again, which lifting such a thread needs.

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <thread>
#include <unistd.h>

// Gives the thread (of any process this one may change) the policy, with
// priority 0, and the nice value.
inline bool SetSchedulingBySystemCalls(pid_t thread, int nice, int policy)
{
    const sched_param none{};
    return syscall(SYS_sched_setscheduler, thread, policy, &none) == 0 &&
           syscall(SYS_setpriority, PRIO_PROCESS, thread, nice) == 0;
}

// Whether a thread of this process, lowered, may be raised again: with
// CAP_SYS_NICE, or room in RLIMIT_NICE. An ordinary user has neither, and
// there a lowered thread stays lowered.
inline bool MayRaiseThreadPriorities()
{
    bool raised = false;
    std::thread probe(
        [&]
        {
            const pid_t self = static_cast<pid_t>(syscall(SYS_gettid));
            // The system call answers 20 - nice.
            const long answer = syscall(SYS_getpriority, PRIO_PROCESS, self);
            const int nice = 20 - static_cast<int>(answer);
            raised = answer > 1 && syscall(SYS_setpriority, PRIO_PROCESS, self, nice + 1) == 0 &&
                     syscall(SYS_setpriority, PRIO_PROCESS, self, nice) == 0;
        });
    probe.join();
    return raised;
}
