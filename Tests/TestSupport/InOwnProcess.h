#pragma once
// Runs a test's body in a process of its own: the test program again, for
// that test alone (gtest's thread-safe death test). For code that may run
// once per process, such as the player with its scripting runtime, so that
// the program still passes whole. Failures inside make the process exit
// with 1, which fails the test. The death test shows only the process's
// standard error, and gtest reports nothing of a test run in it: the process
// writes its failures there, and its standard output goes there too (what
// the player printed before the failure), so a failing test says why.

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/prctl.h>
#include <unistd.h>

// The failures the current test reported, on standard error.
inline void PrintFailuresToStandardError()
{
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    if (test == nullptr)
        return;
    const ::testing::TestResult& result = *test->result();
    for (int i = 0; i < result.total_part_count(); ++i)
    {
        const ::testing::TestPartResult& part = result.GetTestPartResult(i);
        if (part.failed())
            std::fprintf(stderr, "%s:%d: Failure\n%s\n", part.file_name() != nullptr ? part.file_name() : "?",
                         part.line_number(), part.message());
    }
    std::fflush(stderr);
}

// The kernel kills this process with SIGKILL when its parent, the test
// program, ends however it ends (a time limit's SIGKILL included). A change
// of user clears it: call again after one.
inline void EndWithTheTestProgram()
{
    prctl(PR_SET_PDEATHSIG, SIGKILL);
}

// Death tests in the scope run their statement in a process that runs the
// test program again (gtest's thread-safe style), not in a fork of this one
// with its threads (the scripting runtime's, the GL driver's); the style in
// force before comes back at the end.
class ThreadsafeDeathTests
{
public:
    ThreadsafeDeathTests() : m_Style(GTEST_FLAG_GET(death_test_style))
    {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
    }
    ~ThreadsafeDeathTests() { GTEST_FLAG_SET(death_test_style, m_Style); }
    ThreadsafeDeathTests(const ThreadsafeDeathTests&) = delete;
    ThreadsafeDeathTests& operator=(const ThreadsafeDeathTests&) = delete;

private:
    std::string m_Style;
};

// The process ends with status 0 unless the body ends it otherwise: then
// with `status`, its standard error matching `standardError` (a gtest
// regular expression).
template <class Body> void InOwnProcess(Body body, int status = 0, const char* standardError = "")
{
    ThreadsafeDeathTests style;
    EXPECT_EXIT(
        {
            EndWithTheTestProgram();
            std::fflush(stdout);
            dup2(STDERR_FILENO, STDOUT_FILENO);
            body();
            std::fflush(stdout);
            PrintFailuresToStandardError();
            std::exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(status), standardError);
}

// A folder the test and the process InOwnProcess runs it in share: the
// child runs the test program again up to that point, so both name the
// folder after the parent's process ID. The parent removes it at the end.
class OwnProcessFolder
{
public:
    explicit OwnProcessFolder(const std::string& name)
    {
        const bool child = !GTEST_FLAG_GET(internal_run_death_test).empty();
        m_Owner = !child;
        m_Path = (std::filesystem::temp_directory_path() /
                  ("quelt-" + name + "-" + std::to_string(child ? getppid() : getpid())))
                     .string();
        std::filesystem::create_directories(m_Path);
    }
    ~OwnProcessFolder()
    {
        std::error_code ignored;
        if (m_Owner)
            std::filesystem::remove_all(m_Path, ignored);
    }
    OwnProcessFolder(const OwnProcessFolder&) = delete;
    OwnProcessFolder& operator=(const OwnProcessFolder&) = delete;

    const std::string& Path() const { return m_Path; }
    std::string operator/(const std::string& name) const { return m_Path + "/" + name; }

private:
    std::string m_Path;
    bool m_Owner = false;
};
