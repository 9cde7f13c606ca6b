/*
 * Works on strings byte by byte without a locale: comparing, joining, converting numbers, changing
 * case and making outside text fit to show. The C string parameters accept null, which counts as
 * empty text or, for a format, as the default one. PrintableText walks its input once, and at each
 * position either doubles a backslash, copies a whole character that PrintableUtf8Length has
 * checked, or escapes a single byte.
 */
#include "Runtime/Utilities/Word.h"

#include <cerrno>
#include <climits>
#include <cstdint>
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
        // The unsigned cast puts bytes from 0x80 up after ASCII whether or not char is signed.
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
    // Longer results are cut to 255 characters, since snprintf ends the buffer with a zero.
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
    // Needed where long is wider than int; strtol itself stops at the limits of long.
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

namespace
{
// The length of the UTF-8 sequence of a printable character (U+00A0 and up,
// no surrogate) at text[at], or 0.
size_t PrintableUtf8Length(const std::string& text, size_t at)
{
    const unsigned char lead = static_cast<unsigned char>(text[at]);
    // C0 and C1 are left out because they could only start overlong forms.
    const size_t length = lead >= 0xc2 && lead <= 0xdf   ? 2
                          : lead >= 0xe0 && lead <= 0xef ? 3
                          : lead >= 0xf0 && lead <= 0xf4 ? 4
                                                         : 0;
    if (length == 0 || at + length > text.size())
        return 0;
    // Keeps the lead's payload bits: 0x1f for two bytes, 0x0f for three, 0x07 for four.
    std::uint32_t code = lead & (0x7fu >> length);
    for (size_t i = 1; i < length; ++i)
    {
        const unsigned char next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xc0) != 0x80)
            return 0;
        code = (code << 6) | (next & 0x3fu);
    }
    // Indexed by sequence length. The two-byte minimum is 0xa0, not 0x80, which also turns the C1
    // controls away.
    const std::uint32_t least[] = {0, 0, 0xa0, 0x800, 0x10000};
    if (code < least[length] || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
        return 0;
    return length;
}
} // namespace

std::string PrintableText(const std::string& text, size_t maxBytes)
{
    std::string shown;
    size_t at = 0;
    // maxBytes counts bytes of the source, not of the result. A character that starts before the
    // limit is copied whole, so the copy may end up to three bytes past it.
    while (at < text.size() && at < maxBytes)
    {
        const unsigned char c = static_cast<unsigned char>(text[at]);
        // A backslash is doubled, so that no text reads as an escape.
        if (c == '\\')
        {
            shown += "\\\\";
            ++at;
            continue;
        }
        const size_t length = c >= 0x20 && c < 0x7f ? 1 : PrintableUtf8Length(text, at);
        if (length == 0)
        {
            char escaped[5];
            std::snprintf(escaped, sizeof(escaped), "\\x%02x", c);
            shown += escaped;
            // Only the one bad byte is passed over, so a good character right after it is still
            // shown as itself.
            ++at;
            continue;
        }
        shown.append(text, at, length);
        at += length;
    }
    if (at < text.size())
        shown += "...";
    return shown;
}

std::string PrintablePath(const std::string& path)
{
    return PrintableText(path, PATH_MAX);
}
