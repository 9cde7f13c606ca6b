#include "PlatformDependent/Linux/ThreadAffinity.h"
#include "PlatformDependent/Linux/MaybeNull.h"

#include <cerrno>
#include <cstring>
#include <dlfcn.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace
{
// The processors the main thread may run on, read once: as the program's
// statics are made (below), or at a library's call before then. Every
// processor where they cannot be read (a machine of more processors than a
// cpu_set_t holds).
const cpu_set_t& ReadOnceProcessorsOfTheProcess()
{
    static const cpu_set_t s_Processors = []
    {
        cpu_set_t processors;
        CPU_ZERO(&processors);
        if (syscall(SYS_sched_getaffinity, getpid(), sizeof processors, &processors) <= 0)
            std::memset(&processors, 0xff, sizeof processors);
        return processors;
    }();
    return s_Processors;
}

[[maybe_unused]] const cpu_set_t& kProcessorsAtTheStart = ReadOnceProcessorsOfTheProcess();

// A thread of this process: 0 names the calling thread; tgkill's signal 0
// only checks that the thread belongs to this process (and leaves errno
// changed where it does not).
bool IsThreadOfThisProcess(pid_t who)
{
    return who == 0 || syscall(SYS_tgkill, getpid(), who, 0) == 0;
}

// The asked processors (size bytes, at most a cpu_set_t's) among the
// process's, in `kept`; false where they hold none of them.
bool KeepWithinTheProcess(size_t size, const cpu_set_t* asked, cpu_set_t& kept)
{
    std::memset(&kept, 0, sizeof kept);
    std::memcpy(&kept, asked, size);
    CPU_AND(&kept, &kept, &ReadOnceProcessorsOfTheProcess());
    return CPU_COUNT(&kept) > 0;
}

using SetAffinityFunction = int (*)(pthread_t, size_t, const cpu_set_t*);

SetAffinityFunction LibrarySetAffinity()
{
    static const SetAffinityFunction s_Function =
        reinterpret_cast<SetAffinityFunction>(dlsym(RTLD_NEXT, "pthread_setaffinity_np"));
    return s_Function;
}
} // namespace

const cpu_set_t& ProcessorsOfTheProcess()
{
    return ReadOnceProcessorsOfTheProcess();
}

extern "C" int pthread_setaffinity_np(pthread_t thread, size_t size, const cpu_set_t* processors) noexcept
{
    const SetAffinityFunction library = LibrarySetAffinity();
    if (library == nullptr)
        return ENOSYS;
    // Declared never null, and null all the same where a caller passes it
    // (the system answers EFAULT).
    if (size > sizeof(cpu_set_t) || MaybeNull(processors) == nullptr)
        return library(thread, size, processors);
    cpu_set_t kept;
    if (!KeepWithinTheProcess(size, processors, kept))
        return EINVAL;
    return library(thread, size, &kept);
}

extern "C" int sched_setaffinity(pid_t who, size_t size, const cpu_set_t* processors) noexcept
{
    const int savedErrno = errno;
    cpu_set_t kept;
    const cpu_set_t* asked = processors;
    if (size <= sizeof kept && MaybeNull(processors) != nullptr && IsThreadOfThisProcess(who))
    {
        if (!KeepWithinTheProcess(size, processors, kept))
        {
            errno = EINVAL;
            return -1;
        }
        asked = &kept;
    }
    errno = savedErrno;
    return static_cast<int>(syscall(SYS_sched_setaffinity, who, size, asked));
}
