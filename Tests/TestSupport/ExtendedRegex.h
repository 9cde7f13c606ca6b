#pragma once
// Whether text holds a match of an extended regular expression (POSIX, as
// death tests read theirs): false also for an expression that is not one.

#include <regex.h>
#include <string>

inline bool MatchesExtendedRegex(const std::string& text, const char* expression)
{
    regex_t compiled;
    if (regcomp(&compiled, expression, REG_EXTENDED | REG_NOSUB) != 0)
        return false;
    const bool matched = regexec(&compiled, text.c_str(), 0, nullptr, 0) == 0;
    regfree(&compiled);
    return matched;
}
