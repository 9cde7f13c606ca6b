#include "Runtime/Serialize/File.h"
#include "Runtime/Serialize/FileUtilities.h"
#include "Tests/TestSupport/ConsoleCapture.h"
#include "Tests/TestSupport/FileTextOnTheConsole.h"
#include "Tests/TestSupport/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
std::vector<std::string> FolderNames(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

void WriteFile(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

std::string ReadWhole(const std::string& path)
{
    std::string contents;
    EXPECT_TRUE(ReadStringFromFile(&contents, path)) << path;
    return contents;
}

TEST(WriteBytesToFileAtomically, ReplacesTheFileKeepingItsPermissions)
{
    TemporaryFolder folder;
    const std::string path = folder / "data.txt";
    ASSERT_TRUE(WriteBytesToFile("old", 3, path));
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);

    std::string error;
    ASSERT_TRUE(WriteBytesToFileAtomically("new contents", 12, path, &error)) << error;
    std::string contents;
    ASSERT_TRUE(ReadStringFromFile(&contents, path));
    EXPECT_EQ(contents, "new contents");
    struct stat status;
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0640u);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), {}), 1)
        << "no temporary file is left";
}

TEST(WriteBytesToFileAtomically, EmptyContentsMakeAnEmptyFile)
{
    TemporaryFolder folder;
    const std::string path = folder / "empty";
    ASSERT_TRUE(WriteBytesToFile("something", 9, path));
    ASSERT_TRUE(WriteBytesToFileAtomically(nullptr, 0, path, nullptr));
    EXPECT_EQ(GetFileLengthAtPath(path), 0);
}

TEST(WriteBytesToFileAtomically, MissingFolderFailsWithAReason)
{
    TemporaryFolder folder;
    std::string error;
    EXPECT_FALSE(WriteBytesToFileAtomically("x", 1, folder / "missing/data.txt", &error));
    EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
    EXPECT_FALSE(IsDirectoryCreated(folder / "missing"));
}

// A process killed at any step of the write (SIGKILL: nothing of it runs
// after) leaves the target holding the old contents or the new ones, whole,
// with its permissions; the temporary it leaves goes with the next write.
TEST(WriteBytesToFileAtomically, AKillAtAnyStepLeavesTheOldOrTheNewFileWhole)
{
    struct Case
    {
        AtomicWriteStep killedAfter;
        bool newContents;
    };
    const Case cases[] = {
        {AtomicWriteStep::kTemporaryCreated, false},
        {AtomicWriteStep::kWritten, false},
        {AtomicWriteStep::kSynced, false},
        {AtomicWriteStep::kRenamed, true},
    };
    // Large enough that a write in place would be seen torn or empty.
    const std::string oldContents(300000, 'o');
    const std::string newContents = std::string(200000, 'n') + "end";
    for (const Case& c : cases)
    {
        SCOPED_TRACE(static_cast<int>(c.killedAfter));
        TemporaryFolder folder;
        const std::string path = folder / "save.json";
        ASSERT_TRUE(WriteBytesToFileAtomically(oldContents.data(), oldContents.size(), path, nullptr));
        ASSERT_EQ(chmod(path.c_str(), 0640), 0);

        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0)
        {
            WriteBytesToFileAtomically(newContents.data(), newContents.size(), path, nullptr,
                                       [&](AtomicWriteStep step)
                                       {
                                           if (step == c.killedAfter)
                                               raise(SIGKILL);
                                       });
            _exit(3); // the step was never reached
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;

        const std::string found = ReadWhole(path);
        EXPECT_TRUE(found == (c.newContents ? newContents : oldContents))
            << "the file holds " << found.size() << " bytes starting with '" << found.substr(0, 8) << "'";
        struct stat attributes;
        ASSERT_EQ(stat(path.c_str(), &attributes), 0);
        EXPECT_EQ(attributes.st_mode & 0777, 0640u);

        const std::string later = "later";
        ASSERT_TRUE(WriteBytesToFileAtomically(later.data(), later.size(), path, nullptr));
        EXPECT_EQ(ReadWhole(path), later);
        // What the killed write left goes when the file's reader removes it.
        EXPECT_EQ(RemoveStaleTemporaryFiles(path), c.newContents ? 0 : 1);
        EXPECT_EQ(FolderNames(folder.Path()), std::vector<std::string>{"save.json"});
    }
}

TEST(WriteBytesToFileAtomically, ReportsEveryStepInOrder)
{
    TemporaryFolder folder;
    std::vector<AtomicWriteStep> steps;
    ASSERT_TRUE(WriteBytesToFileAtomically("x", 1, folder / "f", nullptr,
                                           [&](AtomicWriteStep step) { steps.push_back(step); }));
    EXPECT_EQ(steps,
              (std::vector<AtomicWriteStep>{AtomicWriteStep::kTemporaryCreated, AtomicWriteStep::kWritten,
                                            AtomicWriteStep::kSynced, AtomicWriteStep::kRenamed}));
}

// A file written in pieces replaces the old one only when committed whole:
// until then, and when it is abandoned, dropped or a write fails (a file
// size limit stands in for a full disk), the old file is as it was and no
// temporary is left.
TEST(AtomicFileWriter, ReplacesTheFileOnlyWhenCommittedWhole)
{
    enum class End
    {
        kCommit,
        kAbandon,
        kDrop,
        kWriteFails,
    };
    const struct
    {
        const char* name;
        End end;
    } cases[] = {{"committed", End::kCommit},
                 {"abandoned", End::kAbandon},
                 {"dropped", End::kDrop},
                 {"a write fails", End::kWriteFails}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        TemporaryFolder folder;
        const std::string path = folder / "out.bin";
        WriteFile(path, "the old file");
        std::string error;
        {
            AtomicFileWriter writer;
            ASSERT_TRUE(writer.Begin(path, AtomicFileAccess::kPrivate, &error)) << error;
            ASSERT_TRUE(writer.Write("head body", 9, &error)) << error;
            ASSERT_TRUE(writer.WriteAt(0, "HEAD", 4, &error)) << error;
            EXPECT_EQ(ReadWhole(path), "the old file") << "nothing shows before the commit";
            if (c.end == End::kCommit)
            {
                EXPECT_TRUE(writer.Commit(&error)) << error;
                EXPECT_FALSE(writer.IsOpen());
            }
            else if (c.end == End::kAbandon)
                writer.Abandon();
            else if (c.end == End::kWriteFails)
            {
                rlimit saved{};
                ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
                rlimit small = saved;
                small.rlim_cur = 4096;
                auto savedHandler = std::signal(SIGXFSZ, SIG_IGN);
                ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
                const std::string more(8192, 'm');
                const bool written = writer.Write(more.data(), more.size(), &error);
                setrlimit(RLIMIT_FSIZE, &saved);
                std::signal(SIGXFSZ, savedHandler);
                EXPECT_FALSE(written);
                EXPECT_EQ(error, "cannot write the temporary file: File too large");
                EXPECT_FALSE(writer.IsOpen()) << "a failed write abandons the file";
                EXPECT_FALSE(writer.Commit(&error));
            }
        }
        EXPECT_EQ(ReadWhole(path), c.end == End::kCommit ? "HEAD body" : "the old file");
        EXPECT_EQ(FolderNames(folder.Path()), std::vector<std::string>{"out.bin"});
        // The line of a failed output says what is at the path now.
        EXPECT_EQ(DescribeOutputWriteFailure("The file", path, "why"),
                  "The file " + path + " cannot be written: why; the file there before is left as it was");
        EXPECT_EQ(DescribeOutputWriteFailure("The file", folder / "new.bin", "why"),
                  "The file " + folder / "new.bin" + " cannot be written: why; no file is made");
    }
}

// Only a regular file is an output's to replace; anything else at its path
// is named in one form and left as it is.
TEST(RefuseNonRegularOutput, NamesWhatIsThereInOneForm)
{
    TemporaryFolder folder;
    WriteFile(folder / "file", "a file");
    std::filesystem::create_directory(folder / "folder");
    ASSERT_EQ(mkfifo((folder / "fifo").c_str(), 0600), 0);
    std::filesystem::create_symlink(folder / "file", folder / "link");
    const struct
    {
        std::string path;
        const char* kind; // nullptr: no refusal
    } cases[] = {{folder / "missing", nullptr},        {folder / "file", nullptr},
                 {folder / "folder", "a folder"},      {folder / "fifo", "a FIFO"},
                 {folder / "link", "a symbolic link"}, {"/dev/null", "a device"}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.path);
        const std::string refusal = RefuseNonRegularOutput("--out", c.path);
        if (c.kind == nullptr)
            EXPECT_EQ(refusal, "");
        else
            EXPECT_EQ(refusal, "--out " + c.path + " cannot be written: it is " + c.kind +
                                   ", not a regular file; it is left as it is");
    }
}

// An output's path may hold anyone's bytes: its lines show it escaped.
TEST(RefuseNonRegularOutput, ThePathIsShownEscaped)
{
    ExpectFileTextShownEscapedAndShort({
        FileTextLine::Printable("a FIFO in the way", "--out @/",
                                [](const std::string& folder, const std::string& name)
                                {
                                    EXPECT_EQ(mkfifo((folder + "/" + name).c_str(), 0600), 0);
                                    return RefuseNonRegularOutput("--out", folder + "/" + name);
                                }),
        FileTextLine::Printable("a write that failed", "The file @/",
                                [](const std::string& folder, const std::string& name) {
                                    return DescribeOutputWriteFailure("The file", folder + "/" + name, "why");
                                }),
    });
}

// Only the target's own unheld temporaries, by the write's mark in their
// name, go, each with a line: not those of other files, not a user's file
// that merely has such a name ("<file>.backup.tmp"), not links or folders,
// not one a write in progress holds. A write itself removes none: beside a
// file the user named (a screenshot) a stale one is named and left.
TEST(RemoveStaleTemporaryFiles, RemovesOnlyTheFilesOwnUnheldTemporariesWithALineEach)
{
    enum Kind
    {
        kFile,
        kHeldFile,
        kFolder,
        kLink,
    };
    struct Case
    {
        const char* name;
        Kind kind;
        bool removed;
    };
    const Case cases[] = {
        {"Preferences.txt.quelt-a9Zq0B.tmp", kFile, true},
        {"Preferences.txt.quelt-XXXXXX.tmp", kFile, true},
        {"Preferences.txt.quelt-b8Yp1C.tmp", kHeldFile, false},
        {"Preferences.txt.quelt-c7Xo2D.tmp", kFolder, false},
        {"Preferences.txt.quelt-d6Wn3E.tmp", kLink, false},
        {"Preferences.txt.backup.tmp", kFile, false},
        {"Preferences.txt.a9Zq0B.tmp", kFile, false},
        {"Preferences.txt.damaged", kFile, false},
        {"Preferences.txt.backup", kFile, false},
        {"Preferences.txt.quelt-a9Zq0B", kFile, false},
        {"Preferences.txt.quelt-a9Zq0.tmp", kFile, false},
        {"Preferences.txt.quelt-a9Zq0B1.tmp", kFile, false},
        {"Preferences.txt.quelt-a9-q0B.tmp", kFile, false},
        {"Preferences.txt.quelt-a9Zq0B.TMP", kFile, false},
        {"Preferences.txt.quelt-a9Zq0B.tmp~", kFile, false},
        {"Preferences.txt.Quelt-a9Zq0B.tmp", kFile, false},
        {"XPreferences.txt.quelt-a9Zq0B.tmp", kFile, false},
        {"references.txt.quelt-a9Zq0B.tmp", kFile, false},
        {"Other.txt.quelt-a9Zq0B.tmp", kFile, false},
        {"Preferences.quelt-a9Zq0B.tmp", kFile, false},
    };
    TemporaryFolder folder;
    TemporaryFolder outside;
    const std::string linkTarget = outside / "kept";
    ASSERT_TRUE(WriteBytesToFile("kept", 4, linkTarget));
    std::vector<int> held;
    for (const Case& c : cases)
    {
        const std::string path = folder / c.name;
        if (c.kind == kFolder)
            ASSERT_TRUE(std::filesystem::create_directory(path));
        else if (c.kind == kLink)
            ASSERT_EQ(symlink(linkTarget.c_str(), path.c_str()), 0);
        else
            ASSERT_TRUE(WriteBytesToFile("orphan", 6, path));
        if (c.kind == kHeldFile)
        {
            int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
            held.push_back(fd);
        }
    }
    const std::string target = folder / "Preferences.txt";
    ASSERT_TRUE(WriteBytesToFile("old", 3, target));
    const std::vector<std::string> before = FolderNames(folder.Path());

    {
        ConsoleCapture console;
        ASSERT_TRUE(WriteBytesToFileAtomically("new", 3, target, nullptr));
        EXPECT_EQ(FolderNames(folder.Path()), before) << "a write removes nothing";
        EXPECT_EQ(console.Count("is a temporary file that an earlier write of " + target +
                                " left when it was cut short; it is left as it is"),
                  2u)
            << console.Text();
    }

    ConsoleCapture console;
    EXPECT_EQ(RemoveStaleTemporaryFiles(target), 2);
    for (int fd : held)
        close(fd);
    int removed = 0;
    for (const Case& c : cases)
    {
        EXPECT_EQ(std::filesystem::exists(std::filesystem::symlink_status(folder / c.name)), !c.removed)
            << c.name;
        if (c.removed)
        {
            EXPECT_EQ(console.Count("Removed " + (folder / c.name) + ": a temporary file"), 1u)
                << console.Text();
            ++removed;
        }
    }
    EXPECT_EQ(console.Count("\n"), 2u) << console.Text();
    EXPECT_EQ(ReadWhole(target), "new");
    EXPECT_EQ(ReadWhole(linkTarget), "kept");
    EXPECT_EQ(FolderNames(folder.Path()).size(), std::size(cases) - removed + 1);
    EXPECT_EQ(RemoveStaleTemporaryFiles(target), 1) << "the one no longer held goes next time";
    EXPECT_EQ(RemoveStaleTemporaryFiles(target), 0);
}

// A temporary of the player's name that another user's write left (a player
// run as another user on the same folder) is not this player's: it is
// neither removed nor named, even where this player could remove it (as
// root). The file is given to another user, which only root can do.
TEST(RemoveStaleTemporaryFiles, LeavesAnotherUsersTemporaryAlone)
{
    TemporaryFolder folder;
    const std::string target = folder / "Preferences.txt";
    const std::string others = folder / "Preferences.txt.quelt-a9Zq0B.tmp";
    const std::string own = folder / "Preferences.txt.quelt-b8Yp1C.tmp";
    WriteFile(target, "old");
    WriteFile(others, "another user's");
    WriteFile(own, "this player's");
    const uid_t otherUser = geteuid() != 65534 ? 65534 : 65533;
    if (chown(others.c_str(), otherUser, static_cast<gid_t>(-1)) != 0)
        GTEST_SKIP() << "a file cannot be given to another user here (" << std::strerror(errno)
                     << "): only root can, and the tests run as uid " << geteuid();

    {
        ConsoleCapture console;
        ASSERT_TRUE(WriteBytesToFileAtomically("new", 3, target, nullptr));
        EXPECT_EQ(console.Count("is a temporary file that an earlier write of"), 1u) << console.Text();
        EXPECT_FALSE(console.Contains(others)) << console.Text();
    }
    ConsoleCapture console;
    EXPECT_EQ(RemoveStaleTemporaryFiles(target), 1);
    EXPECT_EQ(console.Text(), "Removed " + own + ": a temporary file that a write cut short left\n");
    EXPECT_EQ(ReadWhole(others), "another user's");
    EXPECT_FALSE(std::filesystem::exists(own));
    EXPECT_EQ(ReadWhole(target), "new");
}

// A user's outputs (a screenshot, a sound file) keep what lies beside them:
// their own file named like a temporary, and a stale temporary of the
// player's, which is named once and left.
TEST(WriteBytesToFileAtomically, AUserOutputLeavesWhatLiesBesideIt)
{
    TemporaryFolder folder;
    const std::string shot = folder / "shot.png";
    const std::string user = folder / "shot.png.backup.tmp";
    const std::string stale = folder / "shot.png.quelt-k3J9x0.tmp";
    WriteFile(user, "the user's");
    WriteFile(stale, "half a file");
    ConsoleCapture console;
    std::string error;
    ASSERT_TRUE(WriteBytesToFileAtomically("png", 3, shot, &error, AtomicFileAccess::kUserOutput)) << error;
    AtomicFileWriter sound;
    ASSERT_TRUE(sound.Begin(folder / "sound.wav", AtomicFileAccess::kUserOutput, &error)) << error;
    ASSERT_TRUE(sound.Commit(&error)) << error;
    EXPECT_EQ(FolderNames(folder.Path()),
              (std::vector<std::string>{"shot.png", "shot.png.backup.tmp", "shot.png.quelt-k3J9x0.tmp",
                                        "sound.wav"}));
    EXPECT_EQ(ReadWhole(user), "the user's");
    EXPECT_EQ(console.Count(stale + " is a temporary file that an earlier write of " + shot), 1u)
        << console.Text();
    EXPECT_EQ(console.Count("is a temporary file"), 1u) << console.Text();
}

// A folder may have a name of anyone's bytes: the lines of a stale temporary
// in it, and of a file there that cannot be opened, show its path escaped.
TEST(AtomicFileWriter, TheLinesOfTemporariesAndFilesShowTheirPathsEscaped)
{
    // A stale temporary beside a user's output in a folder of the name.
    const auto staleBeside = [](const std::string& folder, const std::string& name)
    {
        std::filesystem::create_directories(folder + "/" + name);
        const std::string shot = folder + "/" + name + "/shot.png";
        WriteFile(shot + ".quelt-k3J9x0.tmp", "half a file");
        return shot;
    };
    ExpectFileTextShownEscapedAndShort({
        FileTextLine::Printable("a stale temporary named", "an earlier write of @/",
                                [&](const std::string& folder, const std::string& name)
                                {
                                    std::string error;
                                    EXPECT_TRUE(WriteBytesToFileAtomically("png", 3,
                                                                           staleBeside(folder, name), &error,
                                                                           AtomicFileAccess::kUserOutput))
                                        << error;
                                    return std::string();
                                }),
        FileTextLine::Printable("a stale temporary removed", "Removed @/",
                                [&](const std::string& folder, const std::string& name)
                                {
                                    EXPECT_EQ(RemoveStaleTemporaryFiles(staleBeside(folder, name)), 1);
                                    return std::string();
                                }),
        FileTextLine::Printable("a file that cannot be opened", "Failed to open file at path: @/",
                                [](const std::string& folder, const std::string& name)
                                {
                                    File file;
                                    EXPECT_FALSE(
                                        file.Open(folder + "/" + name + "/missing", File::kReadPermission));
                                    return std::string();
                                }),
    });
}

// A damaged copy takes the number after the highest copy there (names that
// only look like copies do not count) and never overwrites one; past the
// bound the lowest goes. A folder named like a copy is no copy: its number
// is passed by, and it stays with what it holds.
TEST(MoveToDamagedCopy, NumbersEachCopyAfterTheHighestAndDropsTheOldest)
{
    TemporaryFolder folder;
    const std::string target = folder / "state.json";
    for (const char* name : {"state.json.damaged.02", "state.json.damaged.x", "other.json.damaged.9"})
        WriteFile(folder / name, "not a copy");
    std::filesystem::create_directories(folder / "state.json.damaged.3");
    WriteFile(folder / "state.json.damaged.3/user's file", "kept");
    const struct
    {
        const char* made;
        const char* dropped;
    } steps[] = {
        {"state.json.damaged", ""},
        {"state.json.damaged.2", ""},
        {"state.json.damaged.4", ""},
        {"state.json.damaged.5", ""},
        {"state.json.damaged.6", ""},
        {"state.json.damaged.7", "state.json.damaged"},
        {"state.json.damaged.8", "state.json.damaged.2"},
    };
    for (const auto& step : steps)
    {
        WriteFile(target, step.made);
        std::string copy, dropped = "unset";
        ASSERT_EQ(MoveToDamagedCopy(target, &copy, &dropped), 0);
        EXPECT_EQ(copy, folder / step.made);
        EXPECT_EQ(dropped, *step.dropped == '\0' ? std::string() : folder / step.dropped);
        EXPECT_EQ(ReadWhole(copy), step.made);
        EXPECT_FALSE(std::filesystem::exists(target));
    }
    EXPECT_EQ(
        FolderNames(folder.Path()),
        (std::vector<std::string>{"other.json.damaged.9", "state.json.damaged.02", "state.json.damaged.3",
                                  "state.json.damaged.4", "state.json.damaged.5", "state.json.damaged.6",
                                  "state.json.damaged.7", "state.json.damaged.8", "state.json.damaged.x"}));
    EXPECT_EQ(ReadWhole(folder / "state.json.damaged.3/user's file"), "kept");
    EXPECT_EQ(MoveToDamagedCopy(target, nullptr, nullptr), ENOENT) << "no file: nothing moves";
}

// The numbering alone, on listings (no move that could pass a taken name
// by): the number after the highest copy, read to its 18 digits; from 1
// again past the highest number; the oldest dropped as the numbers were
// given out, so past the wrap the copies above the new one go first; only
// regular files counted and dropped.
TEST(ChooseDamagedCopy, NumbersAfterTheHighestAndDropsTheOldestMade)
{
    using Entries = std::vector<DamagedCopyEntry>;
    const std::string highest = std::to_string(kHighestDamagedCopy);
    const std::string below = std::to_string(kHighestDamagedCopy - 1);
    auto copies = [](std::initializer_list<std::string> numbers)
    {
        Entries entries;
        for (const std::string& number : numbers)
            entries.push_back({number == "1" ? "f.damaged" : "f.damaged." + number, true});
        return entries;
    };
    const struct
    {
        const char* what;
        Entries entries;
        std::string copy;
        std::string dropped;
    } cases[] = {
        {"none", {}, "f.damaged", ""},
        {"one", copies({"1"}), "f.damaged.2", ""},
        {"after the highest, not a gap", copies({"1", "5"}), "f.damaged.6", ""},
        {"eighteen digits", copies({"123456789012345678"}), "f.damaged.123456789012345679", ""},
        {"the last number but one", copies({below}), "f.damaged." + highest, ""},
        {"nineteen digits are no copy", copies({"1234567890123456789"}), "f.damaged", ""},
        {"names that only look like copies",
         {{"f.damaged.02", true},
          {"f.damaged.x", true},
          {"f.damaged.", true},
          {"f.damaged.0", true},
          {"g.damaged.4", true},
          {"f.damagedx", true},
          {"f.damaged.-3", true}},
         "f.damaged",
         ""},
        {"past the last number", copies({highest}), "f.damaged", ""},
        {"past the last number, 1 taken", copies({"1", highest}), "f.damaged.2", ""},
        {"the bound", copies({"1", "2", "3", "4", "5"}), "f.damaged.6", "f.damaged"},
        {"the bound, with gaps", copies({"3", "9", "10", "40", "41"}), "f.damaged.42", "f.damaged.3"},
        {"the bound, just wrapped",
         copies({std::to_string(kHighestDamagedCopy - 4), std::to_string(kHighestDamagedCopy - 3),
                 std::to_string(kHighestDamagedCopy - 2), below, highest}),
         "f.damaged", "f.damaged." + std::to_string(kHighestDamagedCopy - 4)},
        {"the bound, wrapped before",
         copies({std::to_string(kHighestDamagedCopy - 2), below, highest, "1", "2"}), "f.damaged.3",
         "f.damaged." + std::to_string(kHighestDamagedCopy - 2)},
        {"the bound, wrapped long ago", copies({highest, "1", "2", "3", "4"}), "f.damaged.5",
         "f.damaged." + highest},
        {"a folder is passed by and not counted",
         {{"f.damaged", true},
          {"f.damaged.2", false},
          {"f.damaged.3", true},
          {"f.damaged.4", true},
          {"f.damaged.5", true}},
         "f.damaged.6",
         ""},
        {"a folder is never dropped",
         {{"f.damaged", false},
          {"f.damaged.2", true},
          {"f.damaged.3", true},
          {"f.damaged.4", true},
          {"f.damaged.5", true},
          {"f.damaged.6", true}},
         "f.damaged.7",
         "f.damaged.2"},
        {"a folder's number is not the highest",
         {{"f.damaged", true}, {"f.damaged.9", false}},
         "f.damaged.2",
         ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const DamagedCopyChoice choice = ChooseDamagedCopy("f", c.entries);
        EXPECT_EQ(choice.copy, c.copy);
        EXPECT_EQ(choice.dropped, c.dropped);
    }
}

// Run after run on one folder, whatever copies were there: each copy made
// stays until it is the oldest one left, and the copy dropped is always the
// oldest (never the last run's, past the wrap of the numbers).
TEST(MoveToDamagedCopy, RunAfterRunTheOldestCopyGoesAndNeverTheLastOne)
{
    auto numbers = [](std::uint64_t from, std::uint64_t to)
    {
        std::vector<std::string> names;
        for (std::uint64_t n = from; n <= to; ++n)
            names.push_back(n == 1 ? "state.json.damaged" : "state.json.damaged." + std::to_string(n));
        return names;
    };
    const struct
    {
        const char* what;
        std::vector<std::string> there; // oldest first
    } cases[] = {
        {"none", {}},
        {"the last number", numbers(kHighestDamagedCopy, kHighestDamagedCopy)},
        {"the last numbers, at the bound", numbers(kHighestDamagedCopy - 4, kHighestDamagedCopy)},
        {"more than the bound", numbers(kHighestDamagedCopy - 6, kHighestDamagedCopy)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        TemporaryFolder folder;
        const std::string target = folder / "state.json";
        std::vector<std::string> kept; // paths, oldest first
        for (const std::string& name : c.there)
        {
            WriteFile(folder / name, name);
            kept.push_back(folder / name);
        }
        for (int run = 0; run < 12; ++run)
        {
            SCOPED_TRACE(run);
            WriteFile(target, "run " + std::to_string(run));
            std::string copy, dropped;
            ASSERT_EQ(MoveToDamagedCopy(target, &copy, &dropped), 0);
            if (static_cast<int>(kept.size()) >= kMaxDamagedCopies)
            {
                EXPECT_EQ(dropped, kept.front()) << "the oldest copy goes";
                kept.erase(kept.begin());
            }
            else
            {
                EXPECT_EQ(dropped, "");
            }
            kept.push_back(copy);
            for (const std::string& path : kept)
                EXPECT_TRUE(std::filesystem::is_regular_file(path)) << path;
            EXPECT_EQ(ReadWhole(copy), "run " + std::to_string(run));
            EXPECT_EQ(FolderNames(folder.Path()).size(), kept.size());
        }
    }
}

// The rename that keeps a taken name, each of its ways alone (the system's
// call, a hard link, a look first): it moves onto nothing, and onto anything
// at all (a file, a folder, a FIFO, a link to nothing) it refuses with
// EEXIST and both stay as they were.
TEST(RenameWithoutReplacing, EachWayKeepsWhatIsAtTheName)
{
    enum class There
    {
        kNothing,
        kFile,
        kFolder,
        kFifo,
        kDanglingLink,
    };
    const struct
    {
        const char* what;
        There there;
    } cases[] = {{"nothing", There::kNothing},
                 {"a file", There::kFile},
                 {"a folder", There::kFolder},
                 {"a FIFO", There::kFifo},
                 {"a link to nothing", There::kDanglingLink}};
    const struct
    {
        const char* what;
        NoReplaceRename way;
    } ways[] = {{"any", NoReplaceRename::kAny},
                {"a hard link", NoReplaceRename::kLink},
                {"a look first", NoReplaceRename::kLookFirst}};
    for (const auto& way : ways)
        for (const auto& c : cases)
        {
            SCOPED_TRACE(std::string(way.what) + ", onto " + c.what);
            TemporaryFolder folder;
            const std::string from = folder / "from", to = folder / "to";
            WriteFile(from, "moved");
            switch (c.there)
            {
            case There::kNothing:
                break;
            case There::kFile:
                WriteFile(to, "taken");
                break;
            case There::kFolder:
                std::filesystem::create_directory(to);
                break;
            case There::kFifo:
                ASSERT_EQ(mkfifo(to.c_str(), 0600), 0);
                break;
            case There::kDanglingLink:
                std::filesystem::create_symlink(folder / "nowhere", to);
                break;
            }
            const std::filesystem::file_type before = std::filesystem::symlink_status(to).type();
            const int result = RenameWithoutReplacing(from, to, way.way);
            if (c.there == There::kNothing)
            {
                EXPECT_EQ(result, 0);
                EXPECT_FALSE(std::filesystem::exists(from));
                EXPECT_EQ(ReadWhole(to), "moved");
                continue;
            }
            EXPECT_EQ(result, EEXIST);
            EXPECT_EQ(ReadWhole(from), "moved");
            EXPECT_EQ(std::filesystem::symlink_status(to).type(), before);
            if (c.there == There::kFile)
            {
                EXPECT_EQ(ReadWhole(to), "taken");
            }
            EXPECT_FALSE(std::filesystem::exists(folder / "nowhere")) << "the link is not followed";
        }
    for (const auto& way : ways)
    {
        TemporaryFolder folder;
        EXPECT_EQ(RenameWithoutReplacing(folder / "missing", folder / "to", way.way), ENOENT) << way.what;
    }
}

// Whatever numbers the copies there have, each new copy gets a name of its
// own and every copy keeps what it held: past nine digits (the number read
// back was cut to nine, so every copy went onto the one before), past the
// last number it makes, and beside a name too long to be one.
TEST(MoveToDamagedCopy, ACopyNeverReplacesAnotherWhateverTheNumbersThere)
{
    const struct
    {
        const char* name;
        std::vector<std::string> there;
        std::vector<std::string> made; // in order
    } cases[] = {
        {"nine digits",
         {"state.json.damaged.999999999"},
         {"state.json.damaged.1000000000", "state.json.damaged.1000000001", "state.json.damaged.1000000002"}},
        {"the last number",
         {"state.json.damaged.999999999999999999", "state.json.damaged"},
         {"state.json.damaged.2", "state.json.damaged.3"}},
        {"longer than any number",
         {"state.json.damaged.99999999999999999999"},
         {"state.json.damaged", "state.json.damaged.2"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        TemporaryFolder folder;
        const std::string target = folder / "state.json";
        for (const std::string& name : c.there)
            WriteFile(folder / name, "there before: " + name);
        for (const std::string& made : c.made)
        {
            WriteFile(target, "copy " + made);
            std::string copy, dropped;
            ASSERT_EQ(MoveToDamagedCopy(target, &copy, &dropped), 0);
            EXPECT_EQ(copy, folder / made);
            EXPECT_EQ(dropped, "");
        }
        for (const std::string& name : c.there)
            EXPECT_EQ(ReadWhole(folder / name), "there before: " + name);
        for (const std::string& made : c.made)
            EXPECT_EQ(ReadWhole(folder / made), "copy " + made);
    }
}
} // namespace

TEST(WriteBytesToFileAtomically, SharedFilesAreReadableAsTheUmaskAllowsPrivateOnesOnlyByTheOwner)
{
    struct Case
    {
        AtomicFileAccess access;
        mode_t umask;
        int oldMode; // -1: no file before
        mode_t expected;
    };
    const Case cases[] = {
        {AtomicFileAccess::kShared, 022, -1, 0644},    {AtomicFileAccess::kShared, 027, -1, 0640},
        {AtomicFileAccess::kShared, 022, 0600, 0644},  {AtomicFileAccess::kPrivate, 022, -1, 0600},
        {AtomicFileAccess::kPrivate, 022, 0640, 0640},
    };
    const mode_t saved = umask(022);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << "shared " << (c.access == AtomicFileAccess::kShared)
                                          << " umask 0" << std::oct << c.umask << " old 0" << c.oldMode);
        TemporaryFolder folder;
        const std::string path = folder / "data";
        if (c.oldMode >= 0)
        {
            ASSERT_TRUE(WriteBytesToFileAtomically("old", 3, path, nullptr));
            ASSERT_EQ(chmod(path.c_str(), static_cast<mode_t>(c.oldMode)), 0);
        }
        umask(c.umask);
        std::string error;
        EXPECT_TRUE(WriteBytesToFileAtomically("new", 3, path, &error, c.access)) << error;
        umask(022);
        struct stat status;
        ASSERT_EQ(stat(path.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, c.expected);
    }
    umask(saved);
}
