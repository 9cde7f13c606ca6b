// The player's sigaction: every library's call reaches this definition before
// the C library's (the executable leads the symbol search), so that the
// scripting runtime's crash handlers go behind the crash report the moment
// the runtime sets them (see CrashReportSigaction). A signal sent to the
// player while the runtime starts thus never reaches the runtime's handlers,
// which would allocate an exception inside the signal.

#include "Runtime/Utilities/CrashReport.h"

#include <cerrno>
#include <csignal>
#include <dlfcn.h>

// Sanitizer runtimes intercept sigaction themselves; their builds keep the
// C library's (the report goes in front once the runtime has started).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QUELT_KEEP_LIBRARY_SIGACTION 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QUELT_KEEP_LIBRARY_SIGACTION 1
#endif
#endif

#if !defined(QUELT_KEEP_LIBRARY_SIGACTION)
namespace
{
CrashSigactionFunction LibrarySigaction()
{
    static const CrashSigactionFunction s_Library =
        reinterpret_cast<CrashSigactionFunction>(dlsym(RTLD_NEXT, "sigaction"));
    return s_Library;
}

// Before main: the report's own calls go to the C library from its install on.
const bool gSystemSigactionHandedOver =
    LibrarySigaction() != nullptr && (SetCrashReportSystemSigaction(LibrarySigaction()), true);
} // namespace

extern "C" int sigaction(int signal, const struct sigaction* action, struct sigaction* previous) noexcept
{
    // A library's constructor may come before this file's initialisation.
    if (!gSystemSigactionHandedOver)
    {
        const CrashSigactionFunction library = LibrarySigaction();
        if (library == nullptr)
        {
            errno = ENOSYS;
            return -1;
        }
        return library(signal, action, previous);
    }
    return CrashReportSigaction(signal, action, previous);
}
#endif

#undef QUELT_KEEP_LIBRARY_SIGACTION
