// A box's text fitted to its room: lines wrapped at spaces (a long word
// between characters, never inside a UTF-8 character), and lines past the
// room left out with an ellipsis.

#include "PlatformDependent/Linux/MessageBoxText.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// Every character 10 pixels wide.
int TenPerCharacter(const std::string& text)
{
    int characters = 0;
    for (unsigned char c : text)
        if ((c & 0xc0) != 0x80)
            ++characters;
    return characters * 10;
}

TEST(FitBoxText, WrapsLongLinesAndCutsWhatDoesNotFit)
{
    const struct
    {
        const char* what;
        std::string text;
        int width, lines;
        std::string fitted;
    } cases[] = {
        {"fits", "short line\nnext", 100, 5, "short line\nnext"},
        {"at the last space that fits", "one two three four", 100, 5, "one two\nthree four"},
        {"spaces at a break go", "abcd    efgh", 60, 5, "abcd\nefgh"},
        {"a word wider than the box", "abcdefghijkl xy", 50, 5, "abcde\nfghij\nkl xy"},
        {"indented lines keep their indent", "    1. Player  12 pickups", 160, 5,
         "    1. Player\n12 pickups"},
        {"carriage returns go", "ab\r\ncd", 100, 5, "ab\ncd"},
        {"empty lines stay", "a\n\nb\n", 100, 5, "a\n\nb\n"},
        {"UTF-8 characters stay whole", "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 20, 5,
         "\xC3\xA9\xC3\xA9\n\xC3\xA9\xC3\xA9"},
        {"too many lines: the last kept ends in an ellipsis", "l1\nl2\nl3\nl4", 100, 2, "l1\nl2..."},
        {"the ellipsis fits the width", "abcdefgh abcdefgh abcdefgh", 80, 1, "abcde..."},
        {"no room at all", "abc def", 0, 0, "..."},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::string fitted = FitBoxText(c.text, c.width, c.lines, TenPerCharacter);
        EXPECT_EQ(fitted, c.fitted);
        size_t start = 0;
        while (start <= fitted.size())
        {
            const size_t end = std::min(fitted.find('\n', start), fitted.size());
            EXPECT_LE(TenPerCharacter(fitted.substr(start, end - start)), std::max(c.width, 30))
                << "line " << fitted.substr(start, end - start);
            start = end + 1;
        }
    }
}
} // namespace
