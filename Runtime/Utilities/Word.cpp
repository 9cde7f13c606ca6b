#include "Runtime/Utilities/Word.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int StrICmp(const char* a, const char* b)
{
    if (a == nullptr)
        a = "";
    if (b == nullptr)
        b = "";
    for (;; ++a, ++b)
    {
        int ca = static_cast<unsigned char>(ToLower(*a));
        int cb = static_cast<unsigned char>(ToLower(*b));
        if (ca != cb)
            return ca - cb;
        if (ca == 0)
            return 0;
    }
}

std::string Append(const char* a, const char* b)
{
    if (a == nullptr)
        a = "";
    if (b == nullptr)
        b = "";
    size_t la = std::strlen(a);
    size_t lb = std::strlen(b);
    std::string r;
    r.reserve(la + lb);
    r.append(a, la);
    r.append(b, lb);
    return r;
}

std::string IntToString(long value, const char* format)
{
    char buffer[256];
    int n = std::snprintf(buffer, sizeof(buffer), format != nullptr ? format : "%li", value);
    if (n < 0)
        return std::string();
    return std::string(buffer);
}

bool BeginsWith(const std::string& s, const char* prefix)
{
    if (prefix == nullptr)
        return true;
    size_t n = std::strlen(prefix);
    return s.size() >= n && s.compare(0, n, prefix) == 0;
}

int StringToInt(const std::string& s)
{
    errno = 0;
    long v = std::strtol(s.c_str(), nullptr, 10);
    if (v > INT_MAX)
        return INT_MAX;
    if (v < INT_MIN)
        return INT_MIN;
    return static_cast<int>(v);
}

int PathComponentLength(const char* s)
{
    if (s == nullptr)
        return 0;
    const char* p = s;
    while (*p != 0 && *p != '.')
        ++p;
    return static_cast<int>(p - s);
}

std::string ToLowerString(const std::string& s)
{
    std::string r(s);
    for (char& c : r)
        c = ToLower(c);
    return r;
}

std::string ToUpperString(const std::string& s)
{
    std::string r(s);
    ToUpperInPlace(r);
    return r;
}

void ToUpperInPlace(std::string& s)
{
    for (char& c : s)
        c = ToUpper(c);
}
