// A native crash prints the signal, the address and the stack with the
// functions of the executable, and the process still dies of the signal:
// also while another thread holds the dynamic loader's lock, after a stack
// overflow, and in a library loaded after the report was installed.

#include "Runtime/Threads/Thread.h"
#include "Runtime/Utilities/CrashReport.h"
#include "Tests/TestSupport/InOwnProcess.h"
#include "Tests/TestSupport/NativeFault.h"
#include "Tests/TestSupport/TestPaths.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <link.h>
#include <ostream>
#include <regex.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace
{
// A report that hangs ends the process of SIGALRM, which fails the test.
constexpr unsigned kCrashWatchdogSeconds = 15;

std::string CrashTestLibraryPath()
{
    return TestBuildPath("Tests/Runtime/Utilities/libCrashReportTestLibrary.so");
}

// The report is installed where no handler is (a sanitizer's).
void InstallTheReportWithAWatchdog()
{
    std::signal(SIGSEGV, SIG_DFL);
    InstallCrashReport();
    alarm(kCrashWatchdogSeconds);
}

// Each holds the loader's lock for good once it has written a byte to ready;
// one that could not writes a zero.
void HoldTheLoaderInAConstructor(int ready)
{
    setenv("QUELT_CRASH_TEST_BLOCK_FD", std::to_string(ready).c_str(), 1);
    dlopen(CrashTestLibraryPath().c_str(), RTLD_NOW);
    std::fprintf(stderr, "The test library's constructor did not block: %s\n", dlerror());
    const char failed = 0;
    (void)!write(ready, &failed, 1);
}

int BlockInTheModuleWalk(dl_phdr_info*, size_t, void* data)
{
    const char byte = 1;
    (void)!write(*static_cast<int*>(data), &byte, 1);
    for (;;)
        pause();
}

void HoldTheLoaderInAModuleWalk(int ready)
{
    dl_iterate_phdr(&BlockInTheModuleWalk, &ready);
}

struct LoaderLockCase
{
    const char* where;
    void (*hold)(int ready);
};

const LoaderLockCase kLoaderLockCases[] = {
    {"a library's constructor inside dlopen", &HoldTheLoaderInAConstructor},
    {"a callback of dl_iterate_phdr", &HoldTheLoaderInAModuleWalk},
};

void* OverflowTheStackEntry(void*)
{
    OverflowTheStack(0);
    return nullptr;
}

void OverflowOnTheMainThread()
{
    OverflowTheStack(0);
}

void OverflowOnAnEngineThread()
{
    Thread thread;
    thread.Run(&OverflowTheStackEntry, nullptr);
    thread.WaitForExit();
}

struct OverflowCase
{
    const char* where;
    void (*overflow)();
};

const OverflowCase kOverflowCases[] = {
    {"the main thread", &OverflowOnTheMainThread},
    {"an engine thread", &OverflowOnAnEngineThread},
};

void (*gFaultInLoadedLibrary)() = nullptr;

void* FaultInLoadedLibraryEntry(void*)
{
    gFaultInLoadedLibrary();
    return nullptr;
}

// An engine thread's start takes the modules loaded since the install.
void FaultOnAnEngineThread()
{
    Thread thread;
    thread.Run(&FaultInLoadedLibraryEntry, nullptr);
    thread.WaitForExit();
}

// Nothing took the modules since: the report's process names the library.
void FaultOnThisThread()
{
    gFaultInLoadedLibrary();
}

struct LoadedLibraryCase
{
    const char* where;
    void (*fault)();
    const char* report;
};

const LoadedLibraryCase kLoadedLibraryCases[] = {
    {"an engine thread started after the load", &FaultOnAnEngineThread,
     "=== Native crash: SIGSEGV at address 0x10, instruction 0x[0-9a-f]+, thread \"[^\"]*\" ===\n"
     "in [^\n]*/libCrashReportTestLibrary.so \\+0x[0-9a-f]+\n"
     "(.|\n)*libCrashReportTestLibrary.so\\(\\+0x[0-9a-f]+\\) \\[0x[0-9a-f]+\\]\n"
     "(.|\n)*=== End of the native crash report ==="},
    {"the thread that loaded it", &FaultOnThisThread,
     "=== Native crash: SIGSEGV at address 0x10, instruction 0x[0-9a-f]+, thread \"[^\"]*\" ===\n"
     "(.|\n)*\\?\\? \\[0x[0-9a-f]+\\]\n"
     "(.|\n)*Frames in modules loaded since the report took them:\n"
     "[^\n]*/libCrashReportTestLibrary.so\\(\\+0x[0-9a-f]+\\) \\[0x[0-9a-f]+\\]\n"
     "(.|\n)*=== End of the native crash report ==="},
};

constexpr char kLibraryLoadedAt[] = "The test library is loaded at ";
constexpr char kLibraryFrame[] = "libCrashReportTestLibrary.so(+";

// The report has the case's shape (an extended regular expression, as death
// tests read them), and every frame it places in the test library,
// "...libCrashReportTestLibrary.so(+OFFSET) [ADDRESS]", lies OFFSET past where
// the crashing process said the library was loaded.
class NamesTheLibraryAtItsOffsets : public ::testing::MatcherInterface<const std::string&>
{
public:
    explicit NamesTheLibraryAtItsOffsets(const char* shape) : m_Shape(shape) {}

    bool MatchAndExplain(const std::string& report, ::testing::MatchResultListener* listener) const override
    {
        regex_t shape;
        if (regcomp(&shape, m_Shape, REG_EXTENDED | REG_NOSUB) != 0)
        {
            *listener << "the expected shape is not a regular expression";
            return false;
        }
        const bool shaped = regexec(&shape, report.c_str(), 0, nullptr, 0) == 0;
        regfree(&shape);
        if (!shaped)
        {
            *listener << "the report does not have the shape";
            return false;
        }
        const size_t loaded = report.find(kLibraryLoadedAt);
        if (loaded == std::string::npos)
        {
            *listener << "the process did not say where the library was loaded";
            return false;
        }
        const uintptr_t base =
            std::strtoull(report.c_str() + loaded + sizeof(kLibraryLoadedAt) - 1, nullptr, 16);
        for (size_t at = report.find(kLibraryFrame); at != std::string::npos;
             at = report.find(kLibraryFrame, at + 1))
        {
            uintptr_t offset = 0;
            uintptr_t address = 0;
            if (std::sscanf(report.c_str() + at + sizeof(kLibraryFrame) - 1,
                            "0x%" SCNxPTR ") [0x%" SCNxPTR "]", &offset, &address) != 2 ||
                address - offset != base)
            {
                *listener << "a frame in the library is not at its offset: "
                          << report.substr(at, report.find('\n', at) - at);
                return false;
            }
        }
        return true;
    }

    void DescribeTo(std::ostream* out) const override
    {
        *out << "has the shape " << m_Shape << " and names the library's frames at their offsets";
    }

private:
    const char* m_Shape;
};
} // namespace

TEST(CrashReport, ANativeCrashPrintsItsStackAndDiesOfTheSignal)
{
    ThreadsafeDeathTests style;
    EXPECT_EXIT(
        {
            // The report is installed where no handler is (a sanitizer's).
            std::signal(SIGSEGV, SIG_DFL);
            InstallCrashReport();
            InstallCrashReport(); // a second call changes nothing
            std::thread(FaultInNativeCode).join();
        },
        ::testing::KilledBySignal(SIGSEGV),
        "=== Native crash: SIGSEGV at address 0x10, instruction 0x[0-9a-f]+, thread \"[^\"]*\" ===\n"
        "in [^\n]*Test_Runtime_Utilities \\+0x[0-9a-f]+\n"
        "(.|\n)*FaultInNativeCode(.|\n)*=== End of the native crash report ===");
}

TEST(CrashReport, ACrashWhileAnotherThreadHoldsTheLoadersLockEndsByTheSignal)
{
    ThreadsafeDeathTests style;
    for (const LoaderLockCase& holder : kLoaderLockCases)
    {
        SCOPED_TRACE(holder.where);
        EXPECT_EXIT(
            {
                InstallTheReportWithAWatchdog();
                int ready[2];
                if (pipe(ready) != 0)
                    std::_Exit(2);
                std::thread(holder.hold, ready[1]).detach();
                char byte = 0;
                if (read(ready[0], &byte, 1) != 1 || byte != 1)
                    std::_Exit(3);
                FaultInNativeCode();
            },
            ::testing::KilledBySignal(SIGSEGV),
            "=== Native crash: SIGSEGV at address 0x10, instruction 0x[0-9a-f]+, thread \"[^\"]*\" ===\n"
            "in [^\n]*Test_Runtime_Utilities \\+0x[0-9a-f]+\n"
            "(.|\n)*FaultInNativeCode(.|\n)*=== End of the native crash report ===");
    }
}

TEST(CrashReport, AStackOverflowPrintsItsReportAndDiesOfTheSignal)
{
    ThreadsafeDeathTests style;
    for (const OverflowCase& overflow : kOverflowCases)
    {
        SCOPED_TRACE(overflow.where);
        EXPECT_EXIT(
            {
                InstallTheReportWithAWatchdog();
                overflow.overflow();
            },
            ::testing::KilledBySignal(SIGSEGV),
            "=== Native crash: SIGSEGV at address 0x[0-9a-f]+, instruction 0x[0-9a-f]+, thread \"[^\"]*\" "
            "===\n"
            "in [^\n]*Test_Runtime_Utilities \\+0x[0-9a-f]+\n"
            "[^\n]*Test_Runtime_Utilities\\(\\+0x[0-9a-f]+\\) \\[0x[0-9a-f]+\\]\n"
            "(.|\n)*OverflowTheStack(.|\n)*=== End of the native crash report ===");
    }
}

TEST(CrashReport, ACrashInALibraryLoadedAfterTheInstallNamesTheLibrary)
{
    ThreadsafeDeathTests style;
    for (const LoadedLibraryCase& loaded : kLoadedLibraryCases)
    {
        SCOPED_TRACE(loaded.where);
        EXPECT_EXIT(
            {
                InstallTheReportWithAWatchdog();
                void* library = dlopen(CrashTestLibraryPath().c_str(), RTLD_NOW);
                if (library != nullptr)
                    gFaultInLoadedLibrary =
                        reinterpret_cast<void (*)()>(dlsym(library, "FaultInLoadedLibrary"));
                Dl_info where;
                if (gFaultInLoadedLibrary == nullptr ||
                    dladdr(reinterpret_cast<void*>(gFaultInLoadedLibrary), &where) == 0)
                {
                    std::fprintf(stderr, "The test library did not load: %s\n", dlerror());
                    std::_Exit(2);
                }
                std::fprintf(stderr, "%s0x%" PRIxPTR "\n", kLibraryLoadedAt,
                             reinterpret_cast<uintptr_t>(where.dli_fbase));
                loaded.fault();
            },
            ::testing::KilledBySignal(SIGSEGV),
            ::testing::Matcher<const std::string&>(new NamesTheLibraryAtItsOffsets(loaded.report)));
    }
}
