/*
 * Pins down the results of small string and number helpers, mostly with tables of inputs and
 * expected values run through one loop. The rows sit on the edges of each rule: letters next to
 * non-letters, bytes above 127, numbers too large for an int, and text around a length limit. The
 * tests share no state, so each can run alone.
 */
#include "Runtime/Utilities/BitUtility.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/SystemInfo.h"
#include "Runtime/Utilities/Word.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace
{
// Reduces a comparison result to -1, 0 or 1, so the table fixes only the order and not the size of
// the difference.
int Sign(int v)
{
    return (v > 0) - (v < 0);
}

// A null pointer is a legal operand here, which is why the failure message further down replaces
// it before streaming.
struct CompareCase
{
    const char* a;
    const char* b;
    int sign;
};

TEST(StrICmp, ComparesIgnoringAsciiCaseOnly)
{
    const CompareCase cases[] = {
        {"Hello World", "hELLO wORLD", 0},
        {"", "", 0},
        {"a", "B", -1},
        {"B", "a", 1},
        {"abc", "abcd", -1},
        {"abcd", "ABC", 1},
        {"\xC4", "\xE4", -1}, // bytes above 127 are not folded
        {"\xE4", "\xE4", 0},
        {"\xE4", "z", 1}, // and compare as unsigned
        {nullptr, "", 0},
    };
    for (const CompareCase& c : cases)
        EXPECT_EQ(Sign(StrICmp(c.a, c.b)), c.sign) << (c.a ? c.a : "(null)") << " vs " << c.b;
    // The table sees signs only; this line also fixes the value, the difference of the lowered
    // characters: 97 - 98 = -1.
    EXPECT_EQ(StrICmp("a", "B"), 'a' - 'b');
}

TEST(CaseConversion, OnlyTheAsciiLettersChange)
{
    // Runs through every byte value, so that a conversion touching anything outside the 26 letters
    // fails. For example 65 ('A') must become 97, while 64 and 91 stay as they are.
    for (int i = 0; i < 256; ++i)
    {
        char c = static_cast<char>(i);
        char lower = (i >= 'A' && i <= 'Z') ? static_cast<char>(i + 32) : c;
        char upper = (i >= 'a' && i <= 'z') ? static_cast<char>(i - 32) : c;
        EXPECT_EQ(ToLower(c), lower) << i;
        EXPECT_EQ(ToUpper(c), upper) << i;
    }
    // The characters @ [ ` { are the direct neighbours of the two letter ranges, where a range
    // check that is off by one would show.
    EXPECT_EQ(ToLowerString("MiXeD 1@[`{ \xC4"), "mixed 1@[`{ \xC4");
    EXPECT_EQ(ToUpperString("mixed_z"), "MIXED_Z");
    std::string s = "texcoord1";
    ToUpperInPlace(s);
    EXPECT_EQ(s, "TEXCOORD1");
}

TEST(BeginsWith, PrefixCases)
{
    EXPECT_TRUE(BeginsWith("anything", ""));
    EXPECT_TRUE(BeginsWith("", ""));
    EXPECT_TRUE(BeginsWith("level12", "level"));
    EXPECT_TRUE(BeginsWith("level", "level"));
    EXPECT_FALSE(BeginsWith("lev", "level"));
    EXPECT_FALSE(BeginsWith("Level1", "level"));
}

TEST(StringToInt, ReadsTheLeadingNumber)
{
    // Leading white space and a sign are accepted, reading stops at the first character that is no
    // digit, and text without a number gives 0. Values out of range stop at the int limits instead
    // of wrapping.
    struct Case
    {
        const char* text;
        int value;
    } cases[] = {
        {"  -12ab", -12},
        {"abc", 0},
        {"", 0},
        {"+7", 7},
        {"42.9", 42},
        {"\t\n 3", 3},
        {"99999999999999999999", INT_MAX},
        {"-99999999999999999999", INT_MIN},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StringToInt(c.text), c.value) << c.text;
}

TEST(StringHelpers, AppendIntToStringAndPathComponents)
{
    EXPECT_EQ(Append("Data/", "mainData"), "Data/mainData");
    EXPECT_EQ(Append("", ""), "");
    EXPECT_EQ(IntToString(-123456789L, "%li"), "-123456789");
    EXPECT_EQ(IntToString(LONG_MAX), std::to_string(LONG_MAX));
    // The length runs up to the first dot, or to the end when there is none: "m_Materials" has 11
    // characters. A path starting with a dot has an empty first component.
    EXPECT_EQ(PathComponentLength("m_Materials.Array.data"), 11);
    EXPECT_EQ(PathComponentLength("m_Name"), 6);
    EXPECT_EQ(PathComponentLength(".x"), 0);
    EXPECT_EQ(PathComponentLength(""), 0);
}

TEST(Format, ResultsAreCutAt10239Characters)
{
    // Short results come from the small buffer, long ones are formatted
    // again; both keep at most 10239 characters.
    const struct
    {
        size_t length;
        size_t expected;
    } cases[] = {{511, 511}, {512, 512}, {10238, 10238}, {10239, 10239}, {10240, 10239}, {20000, 10239}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.length);
        // The format adds "|5", two characters, so the formatted text is exactly c.length long
        // before any cut. At 10240 the cut drops the '5' and the result ends in '|'.
        std::string text(c.length - 2, 'x');
        std::string r = Format("%s|%d", text.c_str(), 5);
        ASSERT_EQ(r.size(), c.expected);
        const std::string whole = text + "|5";
        EXPECT_EQ(r, whole.substr(0, c.expected));
    }
}

// Text from a file as a line shows it: no byte that a terminal takes as a
// control (C0, DEL, the C1 controls U+0080-U+009F in UTF-8, bytes that are no
// UTF-8) passes, a backslash is doubled so that no text reads as an escape,
// and printable characters from U+00A0 on pass as they are.
TEST(PrintableText, ShowsOnlyPrintableCharactersAndEscapesTheRest)
{
    const struct
    {
        // A std::string rather than a char pointer, because one row holds a zero byte and needs
        // its explicit length of 13.
        std::string text;
        const char* shown;
    } cases[] = {
        {"plain text 123", "plain text 123"},
        {"\x1b[31mred\x1b[0m", "\\x1b[31mred\\x1b[0m"},
        {std::string("nul\0tab\tline\n", 13), "nul\\x00tab\\x09line\\x0a"},
        {"del\x7f", "del\\x7f"},
        {"c1 first \xc2\x80", "c1 first \\xc2\\x80"},
        {"c1 csi \xc2\x9b"
         "2J",
         "c1 csi \\xc2\\x9b2J"},
        {"c1 last \xc2\x9f", "c1 last \\xc2\\x9f"},
        {"nbsp \xc2\xa0", "nbsp \xc2\xa0"},
        {"back\\slash \\x1b", "back\\\\slash \\\\x1b"},
        {"bad\xff\xc3", "bad\\xff\\xc3"},
        {"overlong\xc0\xaf", "overlong\\xc0\\xaf"},
        {"surrogate\xed\xa0\x80", "surrogate\\xed\\xa0\\x80"},
        {"h\xc3\xa9llo\xe2\x82\xac\xf0\x9f\x8e\xb2", "h\xc3\xa9llo\xe2\x82\xac\xf0\x9f\x8e\xb2"},
        {std::string(70, 'w'), "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww..."},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.shown);
        // The limit of 64 matters only to the last row, whose 70 characters are shortened and end
        // in three dots.
        EXPECT_EQ(PrintableText(c.text, 64), c.shown);
    }
}

TEST(SmallQueries, FixedAnswersAndBitCounts)
{
    EXPECT_EQ(GetProcessorCount(), 1);
    EXPECT_EQ(GetSystemLanguage(), 40);
    EXPECT_EQ(GetDefaultTag(), 0);
    const struct
    {
        uint32_t mask;
        int bits;
    } cases[] = {{0u, 0}, {0xFFFFFFFFu, 32}, {0x80000001u, 2}, {0x3Fu, 6}, {0xAAAAAAAAu, 16}};
    for (const auto& c : cases)
        EXPECT_EQ(CountBits(c.mask), c.bits) << std::hex << c.mask;
}
} // namespace
