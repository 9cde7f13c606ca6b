#pragma once
// Runs a test's body in a process of its own: the test program again, for
// that test alone (gtest's thread-safe death test). For code that may run
// once per process, such as the player with its scripting runtime, so that
// the program still passes whole. Failures inside make the process exit
// with 1, which fails the test.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

template <class Body> void InOwnProcess(Body body)
{
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            body();
            std::exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, style);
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
