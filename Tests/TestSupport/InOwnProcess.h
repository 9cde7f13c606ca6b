#pragma once
// Runs a test's body in a process of its own: the test program again, for
// that test alone (gtest's thread-safe death test). For code that may run
// once per process, such as the player with its scripting runtime, so that
// the program still passes whole. Failures inside make the process exit
// with 1, which fails the test.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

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
