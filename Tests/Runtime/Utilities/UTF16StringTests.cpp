/*
 * Checks the UTF-8 to UTF-16 conversion against a table of inputs, and the way UTF16String
 * borrows, copies and moves its text. Valid and truncated input must succeed, while malformed
 * input must fail and leave no units. The second test follows one buffer from a borrowed view to
 * an owned copy and on to the object it is moved into.
 */
#include "Runtime/Utilities/UTF16String.h"

#include <gtest/gtest.h>

namespace
{
struct ConvertCase
{
    const char* name;
    std::string utf8;
    bool ok;
    std::vector<uint16_t> units;
};

TEST(ConvertUTF8ToUTF16String, Table)
{
    // The four byte row U+1F600 leaves 0xF600 after subtracting 0x10000: the upper ten bits 0x3D
    // give 0xD83D, the lower ten 0x200 give 0xDE00.
    const ConvertCase cases[] = {
        {"ascii", "Ab1", true, {'A', 'b', '1'}},
        {"empty", "", true, {}},
        {"two byte", "\xC3\xA4", true, {0x00E4}},
        {"three byte", "\xE2\x82\xAC", true, {0x20AC}},
        {"four byte to surrogate pair", "\xF0\x9F\x98\x80", true, {0xD83D, 0xDE00}},
        {"highest code point", "\xF4\x8F\xBF\xBF", true, {0xDBFF, 0xDFFF}},
        {"cut short keeps the units so far", "ab\xE2\x82", true, {'a', 'b'}},
        {"cut short lead only", "a\xF0", true, {'a'}},
        {"lone continuation byte",
         "a\x80"
         "b",
         false,
         {}},
        {"overlong two byte", "\xC0\xAF", false, {}},
        {"overlong three byte", "\xE0\x80\xAF", false, {}},
        {"encoded surrogate", "\xED\xA0\x80", false, {}},
        {"above U+10FFFF", "\xF4\x90\x80\x80", false, {}},
        {"five byte form", "\xF8\x88\x80\x80\x80", false, {}},
        {"bad continuation", "\xC3\x28", false, {}},
    };
    for (const ConvertCase& c : cases)
    {
        // Starts filled, so a conversion that appended, or that failed without clearing, would
        // show the old units.
        std::vector<uint16_t> out = {1, 2, 3};
        EXPECT_EQ(ConvertUTF8ToUTF16String(c.utf8, out), c.ok) << c.name;
        EXPECT_EQ(out, c.units) << c.name;
    }
}

TEST(UTF16String, BorrowedAndOwnedText)
{
    std::vector<uint16_t> managed = {'h', 'i'};
    UTF16String borrowed(managed.data(), 2);
    EXPECT_EQ(borrowed.text, managed.data());
    EXPECT_FALSE(borrowed.owns);

    UTF16String copy = UTF16String::Copy(borrowed);
    EXPECT_TRUE(copy.owns);
    EXPECT_NE(copy.text, managed.data());
    managed.assign(2, 0); // the owner's text goes away; the copy keeps its own
    ASSERT_EQ(copy.length, 2);
    EXPECT_EQ(copy.text[0], 'h');
    EXPECT_EQ(copy.text[1], 'i');

    // A null text forces the length to 0, whatever length was passed.
    UTF16String empty(nullptr, 5);
    EXPECT_EQ(empty.text, nullptr);
    EXPECT_EQ(empty.length, 0);
    UTF16String emptyCopy = UTF16String::Copy(empty);
    EXPECT_EQ(emptyCopy.text, nullptr);
    EXPECT_FALSE(emptyCopy.owns);

    // The source must drop both pointer and flag, or two objects would claim one buffer.
    UTF16String moved = std::move(copy);
    EXPECT_TRUE(moved.owns);
    EXPECT_FALSE(copy.owns);
    EXPECT_EQ(copy.text, nullptr);
}
} // namespace
