/*
 * Answers pthread_getattr_np for the main thread from values saved early, and passes other queries
 * to the C library. KeepMainThreadStackAttributes fills the globals through AskLibrary and sets
 * gKept. The replacement function reads them without a lock, so they must be complete before a
 * second thread starts.
 */
#include "PlatformDependent/Linux/MainThreadStack.h"

#include <dlfcn.h>
#include <pthread.h>
#include <sched.h>

#include <cerrno>
#include <cstddef>

namespace
{
using GetAttrFunction = int (*)(pthread_t, pthread_attr_t*);

// Written by the main thread before other threads start; read-only after.
bool gKept = false;
pthread_t gMainThread;
void* gStackAddress = nullptr;
size_t gStackSize = 0;
size_t gGuardSize = 0;

GetAttrFunction LibraryGetAttr()
{
    // RTLD_NEXT looks past this executable's own definition; finding that one instead would make
    // the two call each other without end.
    static const GetAttrFunction s_Function =
        reinterpret_cast<GetAttrFunction>(dlsym(RTLD_NEXT, "pthread_getattr_np"));
    return s_Function;
}

int AskLibrary(pthread_t thread, pthread_attr_t* attr)
{
    GetAttrFunction function = LibraryGetAttr();
    return function != nullptr ? function(thread, attr) : ENOSYS;
}
} // namespace

void KeepMainThreadStackAttributes()
{
    if (gKept)
        return;
    pthread_attr_t attr;
    if (AskLibrary(pthread_self(), &attr) != 0)
        return;
    const bool read = pthread_attr_getstack(&attr, &gStackAddress, &gStackSize) == 0 &&
                      pthread_attr_getguardsize(&attr, &gGuardSize) == 0;
    pthread_attr_destroy(&attr);
    gMainThread = pthread_self();
    // Set last, and true only when both reads succeeded, so after a failure queries still go to
    // the library.
    gKept = read;
}

// Sanitizer runtimes look at threads' stacks themselves, from before the
// process entry; they keep the C library's function.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QUELT_KEEP_LIBRARY_GETATTR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QUELT_KEEP_LIBRARY_GETATTR 1
#endif
#endif

#if !defined(QUELT_KEEP_LIBRARY_GETATTR)
extern "C" int pthread_getattr_np(pthread_t thread, pthread_attr_t* attr) noexcept
{
    if (!gKept || !pthread_equal(thread, gMainThread))
        return AskLibrary(thread, attr);
    int error = pthread_attr_init(attr);
    if (error != 0)
        return error;
    // Scheduling and affinity can change while the thread runs, so they are read on each call.
    int policy = SCHED_OTHER;
    sched_param param{};
    cpu_set_t cpus;
    // The first failing step ends the chain with its code in error; attr is then destroyed here,
    // and the caller has to destroy it only on success.
    if ((error = pthread_attr_setstack(attr, gStackAddress, gStackSize)) != 0 ||
        (error = pthread_attr_setguardsize(attr, gGuardSize)) != 0 ||
        (error = pthread_getschedparam(thread, &policy, &param)) != 0 ||
        (error = pthread_attr_setschedpolicy(attr, policy)) != 0 ||
        (error = pthread_attr_setschedparam(attr, &param)) != 0 ||
        (error = pthread_getaffinity_np(thread, sizeof(cpus), &cpus)) != 0 ||
        (error = pthread_attr_setaffinity_np(attr, sizeof(cpus), &cpus)) != 0)
    {
        pthread_attr_destroy(attr);
        return error;
    }
    return 0;
}
#endif
