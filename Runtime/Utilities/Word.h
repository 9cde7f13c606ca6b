#pragma once
// ASCII string helpers shared by the whole engine. No locale is involved:
// only the 26 ASCII letters change case, every other byte passes unchanged.

#include <cstddef>
#include <string>

inline char ToLower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
}

inline char ToUpper(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - ('a' - 'A')) : c;
}

// Value of one hexadecimal digit (either case), -1 for any other byte.
inline int HexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Case-insensitive compare of two C strings: the difference of the first
// pair of lowered bytes that differ (bytes taken as unsigned), 0 when equal.
// A null pointer compares as the empty string.
int StrICmp(const char* a, const char* b);

// a followed by b; storage is reserved once.
std::string Append(const char* a, const char* b);

// One integer through a printf format ("%li"), via a 256-byte buffer.
std::string IntToString(long value, const char* format = "%li");

// True when s starts with prefix; an empty prefix always matches.
bool BeginsWith(const std::string& s, const char* prefix);

// The leading decimal number as atol reads it (white space, sign, digits);
// 0 when there is none. Values outside int are clamped to the int range.
int StringToInt(const std::string& s);

// Bytes before the first '.' or the end of the string.
int PathComponentLength(const char* s);

std::string ToLowerString(const std::string& s);
std::string ToUpperString(const std::string& s);
void ToUpperInPlace(std::string& s);

// Bytes from outside (a file, a script) as a line shows them: printable ASCII
// and UTF-8 characters as they are, a backslash doubled, any other byte (a
// control character such as the terminal's escape, the C1 controls
// U+0080-U+009F, a byte that is no UTF-8) as \xNN; past maxBytes of the text
// it is cut and "..." follows.
std::string PrintableText(const std::string& text, size_t maxBytes);

// A path (a file's or a folder's: anyone's bytes) as a line shows it:
// PrintableText, whole up to the longest path the system takes.
std::string PrintablePath(const std::string& path);
