/*
 * Checks handle-based access through File and the path-based helpers beside it, working on real
 * files in temporary folders. MakeFile prepares most inputs through WriteBytesToFile, itself one
 * of the helpers tested, so a fault there shows up in many tests at once. The File tests turn on
 * the position a handle keeps between calls: an access may continue from it, move it, or lose it
 * by failing. Where a failure should also be reported, a ConsoleCapture in scope during the call
 * collects the message to compare.
 */
#include "Runtime/Serialize/File.h"
#include "Runtime/Serialize/FileUtilities.h"
#include "Runtime/Utilities/PathNameUtility.h"
#include "Tests/TestSupport/ConsoleCapture.h"
#include "Tests/TestSupport/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace
{
// Uses EXPECT because gtest's ASSERT macros return without a value and so cannot stand in a
// function that returns a string. The path therefore comes back even when the write failed, and
// the caller's own checks run on.
std::string MakeFile(const TemporaryFolder& folder, const std::string& name, const std::string& bytes)
{
    std::string path = folder / name;
    EXPECT_TRUE(WriteBytesToFile(bytes.data(), static_cast<int>(bytes.size()), path));
    return path;
}

TEST(File, OpenFailureIsReported)
{
    TemporaryFolder folder;
    ConsoleCapture capture;
    File file;
    EXPECT_FALSE(file.Open(folder / "missing", File::kReadPermission));
    EXPECT_TRUE(capture.Contains("Failed to open file at path: " + (folder / "missing"))) << capture.Text();
    EXPECT_FALSE(file.IsOpen());

    // The second failure gives a message with the same beginning, so without clearing, the first
    // one would satisfy the check below.
    capture.Clear();
    EXPECT_FALSE(file.Open(folder / "missing", File::kReadWritePermission)) << "r+b needs an existing file";
    EXPECT_TRUE(capture.Contains("Failed to open file at path:"));
}

TEST(File, UseOfAClosedFileIsReportedAndFails)
{
    ConsoleCapture capture;
    File file;
    char buffer[4];
    EXPECT_EQ(file.Read(0, buffer, 4), 0);
    EXPECT_TRUE(capture.Contains("Reading failed because the file was not opened"));
    EXPECT_FALSE(file.Write(0, "abcd", 4));
    EXPECT_FALSE(file.Write("abcd", 4));
    EXPECT_TRUE(capture.Contains("Writing failed because the file was not opened"));
    EXPECT_TRUE(file.Close()) << "closing a closed file is harmless";
}

TEST(File, PositionedWritesAndReadsRoundTrip)
{
    TemporaryFolder folder;
    File file;
    ASSERT_TRUE(file.Open(folder / "f", File::kWritePermission));
    EXPECT_TRUE(file.Write(0, "hello", 5));
    EXPECT_TRUE(file.Write(" world", 6)) << "unpositioned write continues at the handle";
    // The handle stands at 11 after the two writes, so this one has to go back to the start. It
    // replaces one byte and leaves the rest: "hello world" becomes "Jello world", still 11 bytes.
    EXPECT_TRUE(file.Write(0, "J", 1));
    file.Close();
    EXPECT_EQ(file.GetPath(), "") << "closing forgets the path";

    ASSERT_TRUE(file.Open(folder / "f", File::kReadPermission));
    char buffer[32] = {};
    EXPECT_EQ(file.Read(0, buffer, 32), 11) << "a short read at the end gives the shorter count";
    EXPECT_EQ(std::string(buffer, 11), "Jello world");
    // The previous read ended at 11, so position 6 needs a move backwards. The buffer is not
    // terminated by a read, which is why each comparison gives the count.
    EXPECT_EQ(file.Read(6, buffer, 5), 5);
    EXPECT_EQ(std::string(buffer, 5), "world");
    EXPECT_EQ(file.Read(100, buffer, 4), 0) << "past the end";
    EXPECT_EQ(file.Read(-4, buffer, 4), 0) << "a negative position fails";
    // -1 marks the position as unknown after a failure, so no later access can be mistaken for one
    // that continues from it.
    EXPECT_EQ(file.GetPosition(), -1);
    EXPECT_EQ(file.Read(1, buffer, 4), 4) << "after a failure the next access seeks again";
    EXPECT_EQ(std::string(buffer, 4), "ello");
    file.Close();
}

TEST(File, ReadWriteModeSwitchesDirectionAtTheSamePosition)
{
    TemporaryFolder folder;
    std::string path = MakeFile(folder, "rw", "0123456789");
    File file;
    ASSERT_TRUE(file.Open(path, File::kReadWritePermission));
    char buffer[4] = {};
    EXPECT_EQ(file.Read(0, buffer, 4), 4);
    // The write continues where the read ended; the stream must still switch
    // direction correctly.
    EXPECT_TRUE(file.Write(4, "ab", 2));
    // Switches back from writing to reading, again exactly where the last access ended (4 + 2 =
    // 6). A C stream open for update needs a flush or a seek between output and input, even when
    // the position already matches.
    EXPECT_EQ(file.Read(6, buffer, 4), 4);
    EXPECT_EQ(std::string(buffer, 4), "6789");
    // Closed before the contents are read through the path, so that nothing written is still held
    // in a buffer of this handle.
    file.Close();
    std::string contents;
    ASSERT_TRUE(ReadStringFromFile(&contents, path));
    EXPECT_EQ(contents, "0123ab6789");
}

// Positioned reads that continue where the last one ended go on from the
// handle's place; a failed access makes the next one seek again. (A pipe,
// which cannot seek, is not opened at all: OnlyRegularFilesAreRead.)
TEST(File, ContinuingReadsFollowThePosition)
{
    TemporaryFolder folder;
    const std::string path = MakeFile(folder, "continued", "abcdefgh");
    File file;
    ASSERT_TRUE(file.Open(path, File::kReadPermission));
    char buffer[4];
    EXPECT_EQ(file.Read(0, buffer, 4), 4);
    EXPECT_EQ(std::string(buffer, 4), "abcd");
    EXPECT_EQ(file.GetPosition(), 4);
    EXPECT_EQ(file.Read(4, buffer, 4), 4);
    EXPECT_EQ(std::string(buffer, 4), "efgh");
    EXPECT_EQ(file.Read(-1, buffer, 4), 0);
    EXPECT_EQ(file.GetPosition(), -1);
    // Expecting "cdef" tells a real seek to 2 from a read that went on at 8, where the last good
    // read ended, or at the start.
    EXPECT_EQ(file.Read(2, buffer, 4), 4) << "after a failure the next access seeks";
    EXPECT_EQ(std::string(buffer, 4), "cdef");
    file.Close();
}

TEST(File, ExclusiveLockMakesTheFileInUse)
{
    TemporaryFolder folder;
    std::string path = MakeFile(folder, "locked", "x");
    EXPECT_FALSE(IsFileOrDirectoryInUse(path));

    File holder;
    ASSERT_TRUE(holder.Open(path, File::kReadPermission));
    ASSERT_TRUE(holder.Lock(File::kLockExclusive, false));
    EXPECT_TRUE(IsFileOrDirectoryInUse(path));
    EXPECT_TRUE(IsFileOrDirectoryInUse(folder.Path())) << "a folder is in use when a file inside is";

    // Both handles belong to one process, so the lock has to go with the open file: POSIX record
    // locks, owned by the process, would let the second handle in. The refusal must also come at
    // once, since the holder releases the lock only further down in the same thread.
    File other;
    ASSERT_TRUE(other.Open(path, File::kReadPermission));
    EXPECT_FALSE(other.Lock(File::kLockExclusive, false)) << "a second holder cannot take the lock";
    other.Close();

    EXPECT_TRUE(holder.Lock(File::kLockRelease, false));
    EXPECT_FALSE(IsFileOrDirectoryInUse(path));
    EXPECT_FALSE(IsFileOrDirectoryInUse(folder.Path()));
    EXPECT_FALSE(IsFileOrDirectoryInUse(folder / "missing"));
    holder.Close();
}

TEST(FileUtilities, WholeFileHelpers)
{
    TemporaryFolder folder;
    // The length is given because a string built from the literal alone would stop at the first
    // zero byte and hold just "a".
    std::string path = MakeFile(folder, "data.bin", std::string("a\0b\0c", 5));
    EXPECT_EQ(GetFileLengthAtPath(path), 5);
    // A missing file and an empty one both give length 0, so the length alone cannot tell them
    // apart; ReadStringFromFile does, failing for the first and succeeding for the second.
    EXPECT_EQ(GetFileLengthAtPath(folder / "missing"), 0);

    // Old text in the target shows that a read replaces it and does not append.
    std::string contents = "old";
    ASSERT_TRUE(ReadStringFromFile(&contents, path));
    EXPECT_EQ(contents, std::string("a\0b\0c", 5));
    EXPECT_FALSE(ReadStringFromFile(&contents, folder / "missing"));

    std::string empty = MakeFile(folder, "empty", "");
    EXPECT_EQ(GetFileLengthAtPath(empty), 0);
    ASSERT_TRUE(ReadStringFromFile(&contents, empty));
    EXPECT_EQ(contents, "");

    ConsoleCapture capture;
    EXPECT_FALSE(WriteBytesToFile("x", 1, folder / "no/such/folder/file"));
    EXPECT_TRUE(capture.Contains("Failed to open file at path:"));
}

// Whatever stands at the path, a read fails at once and says why: it never
// waits on a FIFO nor takes a folder's size for a length.
TEST(FileUtilities, OnlyRegularFilesAreRead)
{
    TemporaryFolder folder;
    const std::string fifo = folder / "fifo";
    // Nothing opens this FIFO for writing, so an ordinary blocking open for reading would hang the
    // test.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_directories(folder / "folder");
    const std::string large = MakeFile(folder, "large", std::string(100, 'x'));
    // A path that goes on below a regular file counts as missing, like a name that does not exist,
    // though the system's reason differs.
    struct
    {
        std::string path;
        FileOpenFailure failure;
        const char* reason;
    } cases[] = {{folder / "folder", FileOpenFailure::kNotRegular, "it is a folder"},
                 {fifo, FileOpenFailure::kNotRegular, "it is not a regular file"},
                 {"/dev/null", FileOpenFailure::kNotRegular, "it is not a regular file"},
                 {folder / "missing", FileOpenFailure::kMissing, "No such file or directory"},
                 {large + "/inside", FileOpenFailure::kMissing, "Not a directory"},
                 {large, FileOpenFailure::kTooLarge, "it is too large"}};
    for (const auto& c : cases)
    {
        std::string text = "old";
        FileOpenError error;
        // The limit of 99 is one byte below the size of the large file and matters to that case
        // only. A failed read must also empty the text, so "old" may not survive.
        EXPECT_FALSE(ReadRegularFile(c.path, 99, &text, &error)) << c.path;
        EXPECT_EQ(text, "") << c.path;
        EXPECT_EQ(error.failure, c.failure) << c.path;
        EXPECT_EQ(error.Describe(), c.reason) << c.path;
        // The large file is refused only for the limit. It is a regular file, which the calls
        // below, having no limit, would open and read.
        if (c.failure == FileOpenFailure::kTooLarge)
            continue;
        EXPECT_FALSE(ReadStringFromFile(&text, c.path)) << c.path;
        EXPECT_EQ(GetFileLengthAtPath(c.path), 0) << c.path;
        ConsoleCapture capture;
        for (int permission : {File::kReadPermission, File::kReadWritePermission})
        {
            File file;
            EXPECT_FALSE(file.Open(c.path, permission)) << c.path;
            EXPECT_TRUE(capture.Contains("Failed to open file at path: " + c.path)) << c.path;
        }
    }
    std::string text;
    // The limit is inclusive: 100 bytes pass with a limit of 100.
    EXPECT_TRUE(ReadRegularFile(large, 100, &text));
    EXPECT_EQ(text.size(), 100u);
}

TEST(FileUtilities, RelativePathsUseTheCurrentDirectory)
{
    TemporaryFolder folder;
    MakeFile(folder, "mainData", "abc");
    SetCurrentDirectory(folder.Path());
    EXPECT_TRUE(IsFileCreated("mainData"));
    EXPECT_EQ(GetFileLengthAtPath("mainData"), 3);
    File file;
    EXPECT_TRUE(file.Open("mainData", File::kReadPermission));
    EXPECT_EQ(file.GetPath(), "mainData") << "the path is kept as given";
    file.Close();
    // The current directory is tied to no object in this test, so it is set again here, or later
    // tests would start with this folder's path. The checks above are EXPECTs, so this line is
    // reached even when one fails.
    SetCurrentDirectory("");
}

TEST(FileUtilities, ExistenceTests)
{
    TemporaryFolder folder;
    std::string file = MakeFile(folder, "file", "x");
    ASSERT_EQ(mkdir((folder / "dir").c_str(), 0700), 0);
    // The two answers exclude each other: a folder is not a created file, and a missing path is
    // neither.
    struct
    {
        std::string path;
        bool isFile;
        bool isDirectory;
    } cases[] = {
        {file, true, false},
        {folder / "dir", false, true},
        {folder / "missing", false, false},
        {folder.Path(), false, true},
    };
    for (auto& c : cases)
    {
        EXPECT_EQ(IsFileCreated(c.path), c.isFile) << c.path;
        EXPECT_EQ(IsDirectoryCreated(c.path), c.isDirectory) << c.path;
    }
}

TEST(FileUtilities, IgnoredFileNames)
{
    // A leading dot, a final "~" and a final ".tmp" each make a name ignored, while "cvs" must be
    // the whole name. Letter case does not matter for "cvs" and ".tmp". The near misses fix the
    // edges: "tmp" lacks the dot, "a.tmpx" goes on after the ending, and "a~b" has its tilde
    // inside.
    struct
    {
        const char* name;
        bool ignored;
    } cases[] = {
        {"", true},         {".hidden", true}, {"CVS", true},   {"cvs", true},     {"backup~", true},
        {"data.TMP", true}, {".tmp", true},    {"tmp", false},  {"a.tmpx", false}, {"level1", false},
        {"cvsroot", false}, {"a~b", false},    {"x.tm", false},
    };
    for (auto& c : cases)
        EXPECT_EQ(IsIgnoredFileName(c.name, static_cast<int>(strlen(c.name))), c.ignored)
            << "'" << c.name << "'";
}

TEST(FileUtilities, FolderContentsSkipIgnoredNames)
{
    TemporaryFolder folder;
    for (const char* name : {"b", "a", ".git", "old~", "x.tmp", "CVS"})
        MakeFile(folder, name, "");
    ASSERT_EQ(mkdir((folder / "sub").c_str(), 0700), 0);
    // The entry already in the set must survive, since the listing adds to the caller's set. Names
    // are added with the folder's path in front, and the subfolder is listed along with the files.
    std::set<std::string> contents = {"kept"};
    ASSERT_TRUE(GetFolderContentsAtPath(folder.Path(), contents));
    std::set<std::string> expected = {"kept", folder / "a", folder / "b", folder / "sub"};
    EXPECT_EQ(contents, expected);
    EXPECT_FALSE(GetFolderContentsAtPath(folder / "missing", contents));
}

TEST(FileUtilities, DeleteFileOrDirectoryRemovesTreesButNotLinkTargets)
{
    TemporaryFolder folder;
    TemporaryFolder outside;
    std::string target = MakeFile(outside, "keep", "x");
    ASSERT_EQ(mkdir((folder / "tree").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((folder / "tree/inner").c_str(), 0700), 0);
    // This name and file.tmp are ones that the folder listing skips. Deletion has to find them all
    // the same, because a folder that still holds anything cannot be removed.
    MakeFile(folder, "tree/inner/.hidden", "x");
    MakeFile(folder, "tree/file.tmp", "x");
    // The link leads to a folder with a file in it, so a deletion that descended through the link
    // would take "keep" with it.
    ASSERT_EQ(symlink(outside.Path().c_str(), (folder / "tree/link").c_str()), 0);

    EXPECT_TRUE(DeleteFileOrDirectory(folder / "tree"));
    EXPECT_FALSE(IsDirectoryCreated(folder / "tree"));
    EXPECT_TRUE(IsFileCreated(target)) << "a symbolic link is removed, never followed";

    std::string single = MakeFile(folder, "single", "x");
    EXPECT_TRUE(DeleteFileOrDirectory(single));
    EXPECT_FALSE(IsFileCreated(single));
    EXPECT_FALSE(DeleteFileOrDirectory(folder / "missing"));
}
} // namespace
