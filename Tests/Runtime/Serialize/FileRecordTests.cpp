// The record of files' sizes and CRC-32s that the data build writes for the
// script assemblies: lines that read and lines that are refused, the
// measure of a file, and the fuzz target's corpus.

#include "Runtime/Serialize/FileRecord.h"
#include "Tests/TestSupport/FuzzCorpus.h"
#include "Tests/TestSupport/TemporaryFolder.h"
#include "Tools/Fuzz/FileRecordFuzzInput.h"

#include <gtest/gtest.h>

#include <fstream>

namespace
{
TEST(FileRecord, LinesReadOrAreRefusedWithTheirNumber)
{
    struct Case
    {
        const char* what;
        std::string text;
        std::vector<FileRecordEntry> entries; // read before the refusal, or all
        const char* error;                    // nullptr: the text reads
    } cases[] = {
        {"empty", "", {}, nullptr},
        {"two files",
         "0123abcd 51200 Assembly-CSharp.dll\nffffffff 0 a b\n",
         {{"Assembly-CSharp.dll", 51200, 0x0123abcd}, {"a b", 0, 0xffffffff}},
         nullptr},
        {"no line feed at the end", "0123abcd 12 a", {}, "line 1 has no line feed"},
        {"capital hex digits", "0123ABCD 12 a\n", {}, "line 1 does not read"},
        {"seven hex digits", "123abcd 12 a\n", {}, "line 1 does not read"},
        {"a negative size", "0123abcd -12 a\n", {}, "line 1 does not read"},
        {"no size", "0123abcd  a\n", {}, "line 1 does not read"},
        {"a size of 19 digits", "0123abcd 1000000000000000000 a\n", {}, "line 1 does not read"},
        {"no name", "0123abcd 12 \n", {}, "line 1 does not read"},
        {"a name with a folder", "0123abcd 12 ../a\n", {}, "line 1 does not read"},
        {"the parent folder", "0123abcd 12 ..\n", {}, "line 1 does not read"},
        {"a bad second line", "0123abcd 12 a\nxyz\n", {{"a", 12, 0x0123abcd}}, "line 2 does not read"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::vector<FileRecordEntry> entries;
        std::string error;
        EXPECT_EQ(ParseFileRecord(c.text, entries, error), c.error == nullptr);
        EXPECT_EQ(entries, c.entries);
        EXPECT_EQ(error, c.error != nullptr ? c.error : "");
        if (c.error == nullptr)
        {
            EXPECT_EQ(FormatFileRecord(entries), c.text);
        }
    }
}

TEST(FileRecord, AFileIsMeasuredByItsSizeAndCrc32)
{
    TemporaryFolder folder;
    struct Case
    {
        std::string bytes;
        std::uint32_t crc;
    } cases[] = {{"", 0}, {"123456789", 0xcbf43926}, {std::string(200000, 'x'), 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.bytes.size());
        std::ofstream(folder / "file", std::ios::binary | std::ios::trunc) << c.bytes;
        std::uint64_t size = 1;
        std::uint32_t crc = 1;
        std::string error;
        ASSERT_TRUE(MeasureFile(folder / "file", size, crc, error)) << error;
        EXPECT_EQ(size, c.bytes.size());
        if (c.bytes.size() < 100)
        {
            EXPECT_EQ(crc, c.crc);
        }
    }
    // One byte changed anywhere in a large file changes the sum.
    std::uint64_t size = 0;
    std::uint32_t before = 0;
    std::uint32_t after = 0;
    std::string error;
    ASSERT_TRUE(MeasureFile(folder / "file", size, before, error));
    std::string changed(200000, 'x');
    changed[150000] = 'y';
    std::ofstream(folder / "file", std::ios::binary | std::ios::trunc) << changed;
    ASSERT_TRUE(MeasureFile(folder / "file", size, after, error));
    EXPECT_NE(before, after);

    EXPECT_FALSE(MeasureFile(folder / "missing", size, after, error));
    EXPECT_EQ(error, "No such file or directory");
}

TEST(FileRecord, EveryCorpusFileReadsSafely)
{
    RunFuzzCorpus("FileRecordFuzzer",
                  [](const std::uint8_t* bytes, size_t size) { RunFileRecordFuzzInput(bytes, size); });
}
} // namespace
