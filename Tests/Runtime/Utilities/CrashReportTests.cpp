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

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <link.h>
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
    EXPECT_EXIT(
        {
            InstallTheReportWithAWatchdog();
            void* library = dlopen(CrashTestLibraryPath().c_str(), RTLD_NOW);
            if (library != nullptr)
                gFaultInLoadedLibrary = reinterpret_cast<void (*)()>(dlsym(library, "FaultInLoadedLibrary"));
            if (gFaultInLoadedLibrary == nullptr)
            {
                std::fprintf(stderr, "The test library did not load: %s\n", dlerror());
                std::_Exit(2);
            }
            // An engine thread's start takes the modules loaded since.
            Thread thread;
            thread.Run(&FaultInLoadedLibraryEntry, nullptr);
            thread.WaitForExit();
        },
        ::testing::KilledBySignal(SIGSEGV),
        "=== Native crash: SIGSEGV at address 0x10, instruction 0x[0-9a-f]+, thread \"[^\"]*\" ===\n"
        "in [^\n]*/libCrashReportTestLibrary.so \\+0x[0-9a-f]+\n"
        "(.|\n)*libCrashReportTestLibrary.so\\(\\+0x[0-9a-f]+\\) \\[0x[0-9a-f]+\\]\n"
        "(.|\n)*=== End of the native crash report ===");
}
