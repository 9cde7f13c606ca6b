#pragma once
// Whether a message of the console is said on one line, as the platform
// layer's messages that are not engine errors are: a line that begins with
// `start`, followed by neither the engine error format's blank line nor its
// "(Filename: ... Line: N)".

#include <gtest/gtest.h>

#include <string>

inline ::testing::AssertionResult SaidOnOneLine(const std::string& text, const std::string& start)
{
    size_t at = text.find(start);
    while (at != std::string::npos && at != 0 && text[at - 1] != '\n')
        at = text.find(start, at + 1);
    if (at == std::string::npos)
        return ::testing::AssertionFailure() << "no line begins with: " << start << "\nin:\n" << text;
    const size_t end = text.find('\n', at);
    if (end == std::string::npos)
        return ::testing::AssertionFailure() << "the line does not end: " << text.substr(at);
    const size_t next = text.find('\n', end + 1);
    const std::string following = text.substr(end + 1, next == std::string::npos ? next : next - end - 1);
    if ((next != std::string::npos && following.find_first_not_of(' ') == std::string::npos) ||
        following.rfind("(Filename: ", 0) == 0)
        return ::testing::AssertionFailure() << "more than one line: " << start << "\nin:\n" << text;
    return ::testing::AssertionSuccess();
}
