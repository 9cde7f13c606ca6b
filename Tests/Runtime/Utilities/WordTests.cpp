#include "Runtime/Utilities/BitUtility.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/SystemInfo.h"
#include "Runtime/Utilities/Word.h"

#include <gtest/gtest.h>

#include <climits>

namespace
{
int Sign(int v)
{
    return (v > 0) - (v < 0);
}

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
    EXPECT_EQ(StrICmp("a", "B"), 'a' - 'b');
}

TEST(CaseConversion, OnlyTheAsciiLettersChange)
{
    for (int i = 0; i < 256; ++i)
    {
        char c = static_cast<char>(i);
        char lower = (i >= 'A' && i <= 'Z') ? static_cast<char>(i + 32) : c;
        char upper = (i >= 'a' && i <= 'z') ? static_cast<char>(i - 32) : c;
        EXPECT_EQ(ToLower(c), lower) << i;
        EXPECT_EQ(ToUpper(c), upper) << i;
    }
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
        std::string text(c.length - 2, 'x');
        std::string r = Format("%s|%d", text.c_str(), 5);
        ASSERT_EQ(r.size(), c.expected);
        const std::string whole = text + "|5";
        EXPECT_EQ(r, whole.substr(0, c.expected));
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
