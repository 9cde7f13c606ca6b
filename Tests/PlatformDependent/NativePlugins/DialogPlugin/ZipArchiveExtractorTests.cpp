/*
 * Builds small zip archives in a temporary folder, extracts them and compares what lies on disk
 * with what was put in. Most of the checks concern the edges: entry names that climb out of the
 * target, links already in the target, damaged archives and a write cut short by a signal. The
 * helpers write the archive and read results back, while ConsoleCapture holds the text printed
 * during an extraction, so a refusal can be checked both by its return value and by its message.
 */
#include "PlatformDependent/NativePlugins/DialogPlugin/ZipArchiveExtractor.h"
#include "Tests/TestSupport/ConsoleCapture.h"
#include "Tests/TestSupport/SupervisedSystemCalls.h"
#include "Tests/TestSupport/TemporaryFolder.h"

#include <gtest/gtest.h>
#include <minizip/zip.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sys/syscall.h>

namespace fs = std::filesystem;

namespace
{
using Entries = std::vector<std::pair<std::string, std::string>>;

// Entry names go into the archive exactly as given, which lets a test store names such as
// "../evil.txt".
bool MakeZip(const std::string& path, const Entries& entries)
{
    zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    if (zip == nullptr)
        return false;
    for (auto& [name, contents] : entries)
    {
        zip_fileinfo info;
        // minizip reads the date and attribute fields of this struct, so they are cleared instead
        // of being left to chance.
        memset(&info, 0, sizeof(info));
        if (zipOpenNewFileInZip64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                  Z_DEFAULT_COMPRESSION, 0) != ZIP_OK)
            return false;
        // An entry without contents still gets its header, which is how both "dir/" and
        // "empty.txt" come into the archive.
        if (!contents.empty())
            zipWriteInFileInZip(zip, contents.data(), unsigned(contents.size()));
        zipCloseFileInZip(zip);
    }
    return zipClose(zip, nullptr) == ZIP_OK;
}

// A missing file gives an empty string too, so comparing with "" can't prove that a file exists;
// "empty.txt" is checked with is_regular_file for that reason.
std::string ReadExtractedFile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Folders are counted as well as files. With the error code given, a missing folder yields the end
// iterator and so a count of 0 instead of an exception.
size_t CountFiles(const std::string& folder)
{
    size_t n = 0;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); it != fs::recursive_directory_iterator();
         ++it)
        ++n;
    return n;
}

TEST(ZipArchiveExtractor, ExtractsFilesAndFolders)
{
    TemporaryFolder folder;
    ASSERT_TRUE(MakeZip(folder / "a.zip", {{"top.txt", "top"},
                                           {"dir/", ""},
                                           {"dir/sub/deep.txt", "deep"},
                                           {"./dot.txt", "dot"},
                                           {"empty.txt", ""}}));
    EXPECT_TRUE(ExtractZipArchive(folder / "a.zip", folder / "out/nested"));
    EXPECT_EQ(ReadExtractedFile(folder / "out/nested/top.txt"), "top");
    EXPECT_EQ(ReadExtractedFile(folder / "out/nested/dir/sub/deep.txt"), "deep");
    EXPECT_EQ(ReadExtractedFile(folder / "out/nested/dot.txt"), "dot");
    EXPECT_TRUE(fs::is_regular_file(folder / "out/nested/empty.txt"));
    // Extracting again replaces what is there.
    std::ofstream(folder / "out/nested/top.txt") << "changed";
    EXPECT_TRUE(ExtractZipArchive(folder / "a.zip", folder / "out/nested"));
    EXPECT_EQ(ReadExtractedFile(folder / "out/nested/top.txt"), "top");
}

// A write of an entry that a signal's handler ends (one installed without
// SA_RESTART) is begun again. The write is held before it begins (it waits
// for this test) and the signal sent then, which ends it as it would end a
// write to a slow file system.
TEST(ZipArchiveExtractor, AWriteASignalEndsIsBegunAgain)
{
    TemporaryFolder folder;
    ASSERT_TRUE(MakeZip(folder / "a.zip", {{"top.txt", "top"}}));
    ConsoleCapture console;
    bool extracted = false;
    const FirstCallEnded seen = RunEndingTheFirstCall(
        {SYS_write}, [&] { extracted = ExtractZipArchive(folder / "a.zip", folder / "out"); });
    if (!seen.supervised)
        GTEST_SKIP() << "no seccomp filter with user notification can be had here";
    EXPECT_TRUE(seen.ended) << "the signal did not end the write";
    EXPECT_TRUE(extracted) << console.Text();
    EXPECT_EQ(ReadExtractedFile(folder / "out/top.txt"), "top");
}

TEST(ZipArchiveExtractor, RefusesArchivesWithEntriesLeadingOut)
{
    // The target is out/target, so "dir/../../evil.txt" goes into dir, back to target and up to
    // out, landing at out/evil.txt. The backslash and drive letter forms must be refused on this
    // platform too, and so must "dir/..", which leads only to the target itself.
    const char* names[] = {"../evil.txt",
                           "dir/../../evil.txt",
                           "/tmp/evil.txt",
                           "..\\evil.txt",
                           "dir\\..\\..\\evil.txt",
                           "C:/evil.txt",
                           "..",
                           "dir/.."};
    for (const char* bad : names)
    {
        TemporaryFolder folder;
        // A good entry first: nothing at all may be written.
        ASSERT_TRUE(MakeZip(folder / "bad.zip", {{"good.txt", "fine"}, {bad, "owned"}, {"later.txt", "x"}}));
        ConsoleCapture capture;
        EXPECT_FALSE(ExtractZipArchive(folder / "bad.zip", folder / "out/target")) << bad;
        EXPECT_TRUE(capture.Contains("outside")) << bad << ": " << capture.Text();
        EXPECT_FALSE(fs::exists(folder / "out/target/good.txt")) << bad;
        EXPECT_FALSE(fs::exists(folder / "out/evil.txt")) << bad;
        EXPECT_FALSE(fs::exists(folder / "evil.txt")) << bad;
        // CountFiles counts folders, so 1 also means that neither out nor out/target was made: the
        // names are judged before anything is created.
        EXPECT_EQ(CountFiles(folder.Path()), 1u) << bad << ": only the archive itself";
    }
}

TEST(ZipArchiveExtractor, EntryNameRules)
{
    // Two dots are refused only as a whole part of the path: "..a/b" and "a../b" pass, while
    // "a/../b" fails although it would stay inside.
    struct
    {
        // A std::string, since the last case holds a NUL: built with the length 3 it keeps the "b"
        // after it, where a plain C string would end at "a".
        std::string name;
        bool safe;
    } cases[] = {
        {"a.txt", true},   {"a/b/c.txt", true}, {"a/", true},      {"..a/b", true},
        {"a../b", true},   {"a/./b", true},     {"", false},       {"/a", false},
        {"\\a", false},    {"../a", false},     {"a/../b", false}, {"a\\..\\b", false},
        {"D:evil", false}, {"./", false},       {"..", false},     {std::string("a\0b", 3), false},
    };
    for (auto& c : cases)
        EXPECT_EQ(IsSafeZipEntryName(c.name), c.safe) << c.name;
}

TEST(ZipArchiveExtractor, DoesNotFollowLinksInTheTarget)
{
    TemporaryFolder folder;
    fs::create_directories(folder / "out");
    fs::create_directories(folder / "elsewhere");
    std::ofstream(folder / "elsewhere/victim.txt") << "original";
    fs::create_symlink(folder / "elsewhere/victim.txt", folder / "out/file.txt");
    fs::create_symlink(folder / "elsewhere", folder / "out/dir");

    ASSERT_TRUE(MakeZip(folder / "a.zip", {{"file.txt", "new"}}));
    EXPECT_TRUE(ExtractZipArchive(folder / "a.zip", folder / "out"));
    EXPECT_EQ(ReadExtractedFile(folder / "elsewhere/victim.txt"), "original");
    // The link itself is replaced by a regular file, so the new text doesn't pass through it to
    // the victim.
    EXPECT_FALSE(fs::is_symlink(folder / "out/file.txt"));
    EXPECT_EQ(ReadExtractedFile(folder / "out/file.txt"), "new");

    // Here the link is a folder on the way to the file, not the file itself, and the extraction
    // must fail.
    ASSERT_TRUE(MakeZip(folder / "b.zip", {{"dir/victim.txt", "owned"}}));
    ConsoleCapture capture;
    EXPECT_FALSE(ExtractZipArchive(folder / "b.zip", folder / "out"));
    EXPECT_EQ(ReadExtractedFile(folder / "elsewhere/victim.txt"), "original");
}

TEST(ZipArchiveExtractor, DamagedOrMissingArchivesFail)
{
    TemporaryFolder folder;
    ASSERT_TRUE(MakeZip(folder / "a.zip", {{"big.txt", std::string(100000, 'z')}, {"b.txt", "b"}}));
    std::string bytes = ReadExtractedFile(folder / "a.zip");

    // A zip keeps its central directory at the end, so the half archive has lost its list of
    // entries.
    std::vector<std::string> damaged = {"", "PK", std::string(200, 'x'), bytes.substr(0, bytes.size() / 2)};
    // Flip bytes inside the compressed data: the CRC check must catch it.
    std::string flipped = bytes;
    // The local header takes 30 bytes and the name "big.txt" 7 more, so byte 60 lies past both.
    for (size_t i = 60; i < 200; ++i)
        flipped[i] = char(flipped[i] ^ 0x5a);
    damaged.push_back(flipped);
    for (size_t i = 0; i < damaged.size(); ++i)
    {
        std::ofstream(folder / "d.zip", std::ios::binary | std::ios::trunc) << damaged[i];
        ConsoleCapture capture;
        EXPECT_FALSE(ExtractZipArchive(folder / "d.zip", folder / ("out" + std::to_string(i)))) << i;
        EXPECT_FALSE(capture.Text().empty()) << "case " << i << " is reported";
    }
    ConsoleCapture capture;
    EXPECT_FALSE(ExtractZipArchive(folder / "none.zip", folder / "x"));
}
} // namespace
