// A native crash prints the signal, the address and the stack with the
// functions of the executable, and the process still dies of the signal.

#include "Runtime/Utilities/CrashReport.h"
#include "Tests/TestSupport/InOwnProcess.h"
#include "Tests/TestSupport/NativeFault.h"

#include <gtest/gtest.h>

#include <csignal>
#include <thread>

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
