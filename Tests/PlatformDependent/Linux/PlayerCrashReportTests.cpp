// The player's crash report covers its whole run: a crash signal sent while
// it starts (here held at its first line, before the scripting runtime and
// the GL driver) ends it with the report, not in silence.

#include "PlayerTestData.h"
#include "Tests/TestSupport/ChildProcess.h"
#include "Tests/TestSupport/ExtendedRegex.h"
#include "Tests/TestSupport/TestPaths.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
// A pipe whose buffer is full: a write to its writing end waits until the
// reading end is read (never, here) or closed.
bool MakeFullPipe(int ends[2])
{
    if (pipe2(ends, O_CLOEXEC) != 0)
        return false;
    if (fcntl(ends[1], F_SETFL, O_NONBLOCK) != 0)
        return false;
    static const char s_Block[4096] = {};
    while (write(ends[1], s_Block, sizeof(s_Block)) > 0)
    {
    }
    return errno == EAGAIN && fcntl(ends[1], F_SETFL, 0) == 0;
}

// The process waits in a write (/proc/PID/syscall: the call's number first).
// The console writes a line with writev, other writers with write.
bool WaitsInAWrite(pid_t process)
{
    std::ifstream file("/proc/" + std::to_string(process) + "/syscall");
    long call = -1;
    return static_cast<bool>(file >> call) && (call == SYS_write || call == SYS_writev);
}

struct StartSignalCase
{
    int signal;
    // The engine's report; in a sanitizer build the sanitizer's, for the
    // signals it handles itself.
    const char* report;
};

const StartSignalCase kStartSignalCases[] = {
    {SIGSEGV,
     "=== Native crash: SIGSEGV sent by process [0-9]+,(.|\n)*=== End of the native crash report ===|"
     "AddressSanitizer: SEGV"},
    {SIGBUS, "=== Native crash: SIGBUS sent by process [0-9]+,(.|\n)*=== End of the native crash report ===|"
             "AddressSanitizer: BUS"},
    {SIGFPE, "=== Native crash: SIGFPE sent by process [0-9]+,(.|\n)*=== End of the native crash report ===|"
             "AddressSanitizer: FPE"},
    {SIGILL, "=== Native crash: SIGILL sent by process [0-9]+,(.|\n)*=== End of the native crash report ==="},
    {SIGABRT,
     "=== Native crash: SIGABRT sent by process [0-9]+,(.|\n)*=== End of the native crash report ==="},
};
} // namespace

TEST(PlayerCrashReport, ACrashSignalSentDuringTheStartPrintsTheReport)
{
    for (const StartSignalCase& sent : kStartSignalCases)
    {
        SCOPED_TRACE(strsignal(sent.signal));
        PlayerTestData data;
        int output[2];
        int errors[2];
        ASSERT_TRUE(MakeFullPipe(output));
        ASSERT_EQ(pipe2(errors, O_CLOEXEC), 0);
        const std::string program = TestBuildPath("QueltPlayer");
        const pid_t player = SpawnEndingWithTest(
            {program, data.data, "--headless", "--frames", "30", "--user-data", data.user}, output[1],
            errors[1]);
        const int spawnError = errno;
        close(output[1]);
        close(errors[1]);
        ASSERT_GT(player, 0) << strerror(spawnError);

        // Its first line waits on the full pipe.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!WaitsInAWrite(player) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        EXPECT_TRUE(WaitsInAWrite(player)) << "the player did not come to its first line";
        kill(player, sent.signal);

        std::string report;
        char buffer[4096];
        for (ssize_t got; (got = read(errors[0], buffer, sizeof(buffer))) != 0;)
        {
            if (got > 0)
                report.append(buffer, static_cast<size_t>(got));
            else if (errno != EINTR)
                break;
        }
        int status = 0;
        waitpid(player, &status, 0);
        close(errors[0]);
        close(output[0]);
        EXPECT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) != 0)) << status;
        EXPECT_TRUE(MatchesExtendedRegex(report, sent.report)) << report;
    }
}
