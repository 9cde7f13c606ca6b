// The record of files' sizes and CRC-32s that the data build writes for its
// data folder: lines that read and lines that are refused, the measure of a
// file, the record of a folder, the comparison of the folder's files with it,
// and the fuzz target's corpus.

#include "Runtime/Serialize/FileRecord.h"
#include "Runtime/Serialize/FileUtilities.h"
#include "Tests/TestSupport/BlockedFifoReader.h"
#include "Tests/TestSupport/ConsoleCapture.h"
#include "Tests/TestSupport/FileByteFlip.h"
#include "Tests/TestSupport/FuzzCorpus.h"
#include "Tests/TestSupport/TemporaryFolder.h"
#include "Tools/Fuzz/FileRecordFuzzInput.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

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
        {"a name in a folder",
         "0123abcd 12 Managed/a b.dll\n",
         {{"Managed/a b.dll", 12, 0x0123abcd}},
         nullptr},
        {"a name in the parent folder", "0123abcd 12 ../a\n", {}, "line 1 does not read"},
        {"the parent folder", "0123abcd 12 ..\n", {}, "line 1 does not read"},
        {"a name in this folder", "0123abcd 12 ./a\n", {}, "line 1 does not read"},
        {"a name in a folder's parent", "0123abcd 12 a/../../b\n", {}, "line 1 does not read"},
        {"an absolute name", "0123abcd 12 /a\n", {}, "line 1 does not read"},
        {"an empty folder name", "0123abcd 12 a//b\n", {}, "line 1 does not read"},
        {"a folder alone", "0123abcd 12 a/\n", {}, "line 1 does not read"},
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
            // Written again, with the check line that records of earlier
            // builds lack.
            std::vector<FileRecordEntry> again;
            const std::string written = FormatFileRecord(entries);
            EXPECT_EQ(written.substr(written.find('\n') + 1), c.text);
            EXPECT_TRUE(ParseFileRecord(written, again, error)) << error;
            EXPECT_EQ(again, c.entries);
        }
    }
}

// The first line checks the lines below it: the record names itself damaged
// when any bit of it changes or it is cut short, instead of reading as
// another record that blames intact files.
TEST(FileRecord, TheRecordChecksItsOwnLines)
{
    const std::vector<FileRecordEntry> entries = {
        {"Managed/Game.dll", 4096, 0x0123abcd}, {"level1", 1000, 0xffff0000}, {"mainData", 300, 0x1}};
    const std::string text = FormatFileRecord(entries);
    std::vector<FileRecordEntry> read;
    std::string error;
    ASSERT_TRUE(ParseFileRecord(text, read, error)) << error;
    EXPECT_EQ(read, entries);
    EXPECT_EQ(text.rfind("# ", 0), 0u) << text;

    struct Case
    {
        const char* what;
        std::function<std::string(size_t at, int bit)> change; // of text
        size_t count;                                          // of places
        int bits;
    } cases[] = {
        {"one bit flipped",
         [&](size_t at, int bit)
         {
             std::string changed = text;
             changed[at] = static_cast<char>(changed[at] ^ (1 << bit));
             return changed;
         },
         text.size(), 8},
        {"cut short", [&](size_t at, int) { return text.substr(0, at + 1); }, text.size() - 1, 1},
        {"a line added", [&](size_t, int) { return text + "00000000 1 level2\n"; }, 1, 1},
        {"a line taken out",
         [&](size_t, int)
         {
             std::string changed = text;
             const size_t second = changed.find('\n') + 1;
             return changed.erase(second, changed.find('\n', second) + 1 - second);
         },
         1, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        for (size_t at = 0; at < c.count; ++at)
            for (int bit = 0; bit < c.bits; ++bit)
            {
                const std::string changed = c.change(at, bit);
                EXPECT_FALSE(ParseFileRecord(changed, read, error)) << "at " << at << ", bit " << bit << ":\n"
                                                                    << changed;
                EXPECT_FALSE(error.empty());
            }
    }
    // The lines checked: a record of other lines names what it found.
    std::string flipped = text;
    flipped[flipped.size() - 2] = 'X';
    EXPECT_FALSE(ParseFileRecord(flipped, read, error));
    EXPECT_EQ(error.rfind("lines are damaged (", 0), 0u) << error;
    EXPECT_TRUE(read.empty());

    // The check line ends with its size: bytes after it (the lines below
    // still as written) make it a line that does not read.
    for (const char* extra : {" ", "x", "\r", "\t", " 12", " # note"})
    {
        std::string changed = text;
        changed.insert(text.find('\n'), extra);
        EXPECT_FALSE(ParseFileRecord(changed, read, error)) << changed;
        EXPECT_EQ(error, "line 1 does not read") << changed;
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
    // A FIFO is refused at once, never waited on.
    BlockedFifoReader fifo(folder / "fifo");
    ASSERT_TRUE(fifo.Made());
    EXPECT_FALSE(MeasureFile(fifo.Path(), size, after, error));
    EXPECT_EQ(error, "it is not a regular file");
    EXPECT_FALSE(fifo.ReleasedAReader()) << "the measure waited for a writer";
}

// A data folder as the build leaves it: two levels, the global managers and
// an assembly in Managed, with the record of them all.
void WriteRecordedDataFolder(const TemporaryFolder& folder)
{
    std::filesystem::create_directory(folder / "Managed");
    std::ofstream(folder / "mainData", std::ios::binary) << std::string(300, 'm');
    std::ofstream(folder / "level1", std::ios::binary) << std::string(1000, '1');
    std::ofstream(folder / "level2", std::ios::binary) << std::string(1200, '2');
    std::ofstream(folder / "Managed/Game.dll", std::ios::binary) << std::string(4096, 'g');
    std::string error;
    ASSERT_TRUE(RecordFolderFiles(folder.Path(), error)) << error;
}

// The folder as an earlier build left it: no record of the whole folder, and
// Managed's own record of its assembly.
void WriteEarlierBuildsRecord(const TemporaryFolder& folder)
{
    std::filesystem::remove(folder / "DataFiles.txt");
    std::vector<FileRecordEntry> entries(1);
    entries[0].name = "Game.dll";
    std::string error;
    ASSERT_TRUE(MeasureFile(folder / "Managed/Game.dll", entries[0].size, entries[0].crc, error)) << error;
    std::ofstream(folder / "Managed/ManagedFiles.txt") << FormatFileRecord(entries);
}

TEST(FileRecord, AFolderIsRecordedWithItsSubfolders)
{
    TemporaryFolder folder;
    WriteRecordedDataFolder(folder);
    // What the folder listing skips (an atomic write's temporary) is no data file.
    std::ofstream(folder / "level1.Ab12Cd.tmp") << "partial";
    std::ofstream(folder / "DataFiles.txt", std::ios::app) << "an earlier record's line\n";
    std::string error;
    ASSERT_TRUE(RecordFolderFiles(folder.Path(), error)) << error;

    std::string text;
    std::ifstream in(folder / "DataFiles.txt", std::ios::binary);
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    std::vector<FileRecordEntry> entries;
    ASSERT_TRUE(ParseFileRecord(text, entries, error)) << error;
    std::vector<std::string> names;
    for (const FileRecordEntry& entry : entries)
    {
        names.push_back(entry.name);
        std::uint64_t size = 0;
        std::uint32_t crc = 0;
        ASSERT_TRUE(MeasureFile(folder / entry.name, size, crc, error)) << entry.name;
        EXPECT_EQ(size, entry.size) << entry.name;
        EXPECT_EQ(crc, entry.crc) << entry.name;
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Managed/Game.dll", "level1", "level2", "mainData"}));

    EXPECT_FALSE(RecordFolderFiles(folder / "missing", error));
    EXPECT_EQ(error, folder / "missing" + " cannot be listed");
}

// Each file of a recorded folder is compared with the record: one that
// differs in any way is damaged, one the build did not write is not its
// file, files outside the folder are not the record's business. An earlier
// build's record of Managed alone covers the assemblies only.
TEST(FileRecord, FilesAreComparedWithTheDataFolderRecord)
{
    using Coverage = DataFolderRecord::Coverage;
    const std::string built1000 = "the data was built with 1000 bytes, CRC-32 ";
    struct Case
    {
        const char* what;
        std::function<void(const TemporaryFolder& folder)> change;
        Coverage coverage;
        const char* file;   // relative to the folder, or "@" + an absolute path
        const char* damage; // the start of the answer; "" for none
    } cases[] = {
        {"as built", [](const TemporaryFolder&) {}, Coverage::kEveryFile, "level1", ""},
        {"as built, in Managed", [](const TemporaryFolder&) {}, Coverage::kEveryFile, "Managed/Game.dll", ""},
        {"another level's file in its place",
         [](const TemporaryFolder& folder)
         {
             std::filesystem::copy_file(folder / "level2", folder / "level1",
                                        std::filesystem::copy_options::overwrite_existing);
         },
         // Of another size: not read, so no sum.
         Coverage::kEveryFile, "level1", "it is damaged (1200 bytes; "},
        {"one byte changed",
         [](const TemporaryFolder& folder)
         {
             std::fstream file(folder / "level1", std::ios::in | std::ios::out | std::ios::binary);
             file.seekp(500);
             file.put('x');
         },
         Coverage::kEveryFile, "level1", "it is damaged (1000 bytes, CRC-32 "},
        {"a file the build did not write",
         [](const TemporaryFolder& folder) { std::ofstream(folder / "level3") << "extra"; },
         Coverage::kEveryFile, "level3",
         "it is not a file of the data build (DataFiles.txt does not list it)"},
        {"a file outside the folder", [](const TemporaryFolder&) {}, Coverage::kEveryFile, "@/etc/hostname",
         ""},
        {"a file gone (its reader says why)",
         [](const TemporaryFolder& folder) { std::filesystem::remove(folder / "level1"); },
         Coverage::kEveryFile, "level1", ""},
        {"no record, a changed file",
         [](const TemporaryFolder& folder)
         {
             std::filesystem::remove(folder / "DataFiles.txt");
             std::filesystem::resize_file(folder / "level1", 10);
         },
         Coverage::kNothing, "level1", ""},
        {"an earlier build's record, a changed assembly",
         [](const TemporaryFolder& folder)
         {
             WriteEarlierBuildsRecord(folder);
             std::filesystem::resize_file(folder / "Managed/Game.dll", 10);
         },
         Coverage::kScriptAssemblies, "Managed/Game.dll", "it is damaged (10 bytes; "},
        {"an earlier build's record, a changed level",
         [](const TemporaryFolder& folder)
         {
             std::filesystem::remove(folder / "DataFiles.txt");
             std::ofstream(folder / "Managed/ManagedFiles.txt") << "";
             std::filesystem::resize_file(folder / "level1", 10);
         },
         Coverage::kScriptAssemblies, "level1", ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        TemporaryFolder folder;
        WriteRecordedDataFolder(folder);
        c.change(folder);
        DataFolderRecord record;
        std::string error;
        EXPECT_EQ(record.Load(folder.Path(), error), c.coverage);
        EXPECT_EQ(error, "");
        const std::string file = c.file[0] == '@' ? std::string(c.file + 1) : folder / c.file;
        const std::string damage = record.FindDamage(file);
        EXPECT_EQ(damage.rfind(c.damage, 0), 0u) << damage;
        if (std::string(c.damage).find("it is damaged") == 0)
        {
            EXPECT_NE(damage.find(std::string(c.file) == "level1" ? built1000
                                                                  : "the data was built with 4096 bytes"),
                      std::string::npos)
                << damage;
        }
        // The name relative to the folder is the same file.
        if (c.file[0] != '@')
        {
            EXPECT_EQ(record.FindDamage(c.file), damage);
        }
    }
}

// A file is measured the first time it is compared and the answer kept for
// the run: a level played again is not read twice.
TEST(FileRecord, EachFileIsMeasuredOnce)
{
    TemporaryFolder folder;
    WriteRecordedDataFolder(folder);
    DataFolderRecord record;
    std::string error;
    ASSERT_EQ(record.Load(folder.Path(), error), DataFolderRecord::Coverage::kEveryFile);
    EXPECT_EQ(record.FindDamage(folder / "level1"), "");
    std::filesystem::resize_file(folder / "level1", 10);
    EXPECT_EQ(record.FindDamage(folder / "level1"), "");
    std::filesystem::resize_file(folder / "level2", 10);
    EXPECT_EQ(record.FindDamage(folder / "level2").rfind("it is damaged (10 bytes", 0), 0u);
    EXPECT_EQ(record.GetNamesIn("Managed"), std::vector<std::string>{"Managed/Game.dll"});
    record.Clear();
    EXPECT_EQ(record.GetCoverage(), DataFolderRecord::Coverage::kNothing);
    EXPECT_EQ(record.FindDamage(folder / "level2"), "");
}

// A record that is there but cannot be read or does not read covers nothing
// and says why; only one that is not there at all is missing. None is waited
// on or read without end.
TEST(FileRecord, ARecordThatDoesNotReadCoversNothing)
{
    namespace fs = std::filesystem;
    struct Case
    {
        const char* what;
        const char* record;
        // Makes the record after the folder's own is removed; null: a FIFO.
        std::function<void(const std::string& path)> make;
        const char* error;
    } cases[] = {
        {"a line that does not read", "DataFiles.txt",
         [](const std::string& path) { std::ofstream(path) << "00000000 1 a\njunk\n"; },
         "its line 2 does not read"},
        {"an earlier build's, no line feed", "Managed/ManagedFiles.txt",
         [](const std::string& path) { std::ofstream(path) << "no line feed"; },
         "its line 1 has no line feed"},
        {"a FIFO", "DataFiles.txt", nullptr, "it is not a regular file"},
        {"an earlier build's, a FIFO", "Managed/ManagedFiles.txt", nullptr, "it is not a regular file"},
        {"a folder", "DataFiles.txt", [](const std::string& path) { fs::create_directory(path); },
         "it is a folder"},
        {"a link to an endless device", "DataFiles.txt",
         [](const std::string& path) { fs::create_symlink("/dev/zero", path); }, "it is not a regular file"},
        {"a link to nothing", "DataFiles.txt",
         [](const std::string& path) { fs::create_symlink(path + ".gone", path); },
         "No such file or directory"},
        {"larger than any record", "DataFiles.txt",
         [](const std::string& path)
         {
             std::ofstream(path) << "";
             fs::resize_file(path, kMaxFileRecordBytes + 1);
         },
         "it is too large"},
        {"empty", "DataFiles.txt", [](const std::string& path) { std::ofstream(path) << ""; }, "it is empty"},
        {"one byte flipped", "DataFiles.txt",
         [&](const std::string& path)
         {
             std::ofstream(path) << FormatFileRecord({{"level1", 1000, 0x1234}, {"mainData", 300, 0x5678}});
             FlipFileByte(path, 40);
         },
         "its lines are damaged ("},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        TemporaryFolder folder;
        WriteRecordedDataFolder(folder);
        std::filesystem::remove(folder / "DataFiles.txt");
        // A FIFO that the load waited on would be released (and fail the
        // test) instead of hanging it.
        std::unique_ptr<BlockedFifoReader> fifo;
        if (!c.make)
        {
            fifo = std::make_unique<BlockedFifoReader>(folder / c.record);
            ASSERT_TRUE(fifo->Made());
        }
        else
            c.make(folder / c.record);
        DataFolderRecord record;
        std::string error;
        EXPECT_EQ(record.Load(folder.Path(), error), DataFolderRecord::Coverage::kNothing);
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
        EXPECT_EQ(record.GetRecordPath(), folder / c.record);
        std::filesystem::resize_file(folder / "Managed/Game.dll", 10);
        EXPECT_EQ(record.FindDamage(folder / "Managed/Game.dll"), "");
        if (fifo != nullptr)
        {
            EXPECT_FALSE(fifo->ReleasedAReader()) << "the load waited on the FIFO";
        }
    }
}

// Lines read without a check line are used, and said once to be unchecked:
// a record whose first line was removed, an earlier build's.
TEST(FileRecord, LinesWithoutACheckLineAreSaidToBeUnchecked)
{
    using Coverage = DataFolderRecord::Coverage;
    auto withoutFirstLine = [](const std::string& path)
    {
        std::string text;
        ASSERT_TRUE(ReadStringFromFile(&text, path));
        std::ofstream(path, std::ios::binary) << text.substr(text.find('\n') + 1);
    };
    const struct
    {
        const char* what;
        std::function<void(const TemporaryFolder& folder)> change;
        const char* record;
        Coverage coverage;
        bool said;
        const char* damage; // the start of the changed assembly's
    } cases[] = {
        {"as the build wrote it", [](const TemporaryFolder&) {}, "DataFiles.txt", Coverage::kEveryFile, false,
         "it is damaged (10 bytes; "},
        {"its first line removed",
         [&](const TemporaryFolder& folder) { withoutFirstLine(folder / "DataFiles.txt"); }, "DataFiles.txt",
         Coverage::kEveryFile, true, "it is damaged (10 bytes; "},
        {"an earlier build's, without a check line",
         [&](const TemporaryFolder& folder)
         {
             WriteEarlierBuildsRecord(folder);
             withoutFirstLine(folder / "Managed/ManagedFiles.txt");
         },
         "Managed/ManagedFiles.txt", Coverage::kScriptAssemblies, true, "it is damaged (10 bytes; "},
        {"an earlier build's, empty",
         [](const TemporaryFolder& folder)
         {
             std::filesystem::remove(folder / "DataFiles.txt");
             std::ofstream(folder / "Managed/ManagedFiles.txt") << "";
         },
         "Managed/ManagedFiles.txt", Coverage::kScriptAssemblies, false, ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        TemporaryFolder folder;
        WriteRecordedDataFolder(folder);
        c.change(folder);
        std::filesystem::resize_file(folder / "Managed/Game.dll", 10);
        ConsoleCapture console;
        DataFolderRecord record;
        std::string error;
        EXPECT_EQ(record.Load(folder.Path(), error), c.coverage);
        EXPECT_EQ(error, "");
        EXPECT_EQ(console.Count("The data file record " + (folder / c.record) +
                                " has no check line (an earlier build's, or its first line was removed): its "
                                "lines are not checked"),
                  c.said ? 1u : 0u)
            << console.Text();
        EXPECT_EQ(console.Count("not checked"), c.said ? 1u : 0u) << console.Text();
        // The lines read are used all the same.
        const std::string damage = record.FindDamage(folder / "Managed/Game.dll");
        EXPECT_EQ(damage.rfind(c.damage, 0), 0u) << damage;
    }
}

TEST(FileRecord, EveryCorpusFileReadsSafely)
{
    RunFuzzCorpus("FileRecordFuzzer",
                  [](const std::uint8_t* bytes, size_t size) { RunFileRecordFuzzInput(bytes, size); });
}
} // namespace
