#pragma once
// Checks shared by the writers of the files the player makes for the user
// (the screenshot, the sound file), each called directly: what they refuse
// at their path and the permissions of what they write.

#include "Tests/TestSupport/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <sys/stat.h>

// Writes the output at path: true when it was written; said is what the
// writer said (its failure line, or the console).
using UserOutputWrite = std::function<bool(const std::string& path, std::string& said)>;

// Anything at the path that is not a regular file (a FIFO, a link to a file
// or to nothing, a folder) is refused by the writer itself, in one line
// ("<subject> <path> cannot be written: it is a FIFO, not a regular file; it
// is left as it is"), and left as it is: a link is not written through and
// nothing is made where it points.
inline void ExpectNonRegularOutputsRefused(const std::string& subject, const UserOutputWrite& write)
{
    namespace fs = std::filesystem;
    const struct
    {
        const char* what;
        std::function<void(const std::string& path)> make;
        const char* kind;
    } cases[] = {
        {"a FIFO", [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }, "a FIFO"},
        {"a link to a file",
         [](const std::string& path)
         {
             std::ofstream(path + ".target") << "old";
             fs::create_symlink(path + ".target", path);
         },
         "a symbolic link"},
        {"a link to nothing", [](const std::string& path) { fs::create_symlink(path + ".target", path); },
         "a symbolic link"},
        {"a folder", [](const std::string& path) { fs::create_directory(path); }, "a folder"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        TemporaryFolder folder;
        const std::string path = folder / "out";
        c.make(path);
        const fs::file_type type = fs::symlink_status(path).type();
        const bool target = fs::exists(path + ".target");
        std::string said;
        EXPECT_FALSE(write(path, said));
        EXPECT_NE(said.find(subject + " " + path + " cannot be written: it is " + c.kind +
                            ", not a regular file; it is left as it is"),
                  std::string::npos)
            << said;
        EXPECT_EQ(fs::symlink_status(path).type(), type);
        EXPECT_EQ(fs::exists(path + ".target"), target) << "nothing is made where a link points";
        if (target)
        {
            std::ifstream in(path + ".target");
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()),
                      "old");
        }
    }
}

// A new file is readable as the umask lets (0666 less the umask), as a file
// written in place would be; a file replaced keeps its permissions.
inline void ExpectOutputModesFollowTheUmask(const UserOutputWrite& write)
{
    const struct
    {
        mode_t umask;
        int oldMode; // -1: no file before
        mode_t expected;
    } cases[] = {{022, -1, 0644}, {027, -1, 0640}, {077, -1, 0600}, {022, 0600, 0600}, {022, 0664, 0664}};
    const mode_t saved = umask(022);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << "umask 0" << std::oct << c.umask << ", old 0" << c.oldMode);
        TemporaryFolder folder;
        const std::string path = folder / "out";
        if (c.oldMode >= 0)
        {
            std::ofstream(path) << "old";
            EXPECT_EQ(chmod(path.c_str(), static_cast<mode_t>(c.oldMode)), 0);
        }
        umask(c.umask);
        std::string said;
        const bool written = write(path, said);
        umask(022);
        EXPECT_TRUE(written) << said;
        struct stat status;
        EXPECT_EQ(stat(path.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, c.expected);
    }
    umask(saved);
}
