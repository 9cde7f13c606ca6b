#include "PlatformDependent/PreferenceStore/UserDataLock.h"

#include "PlatformDependent/NativePlugins/BackgroundFileWriter.h"
#include "PlatformDependent/PreferenceStore/PreferenceFileStore.h"
#include "Tests/TestSupport/ConsoleCapture.h"
#include "Tests/TestSupport/FileTextOnTheConsole.h"
#include "Tests/TestSupport/TemporaryFolder.h"
#include "Tests/TestSupport/UnprivilegedProcess.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace
{
std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Leaves a Unix socket's file at path (the socket itself is closed).
bool BindUnixSocketAt(const std::string& path)
{
    struct stat there;
    if (lstat(path.c_str(), &there) == 0)
        return S_ISSOCK(there.st_mode); // made by the test's first run
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof(address.sun_path))
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool bound = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    close(fd);
    return bound;
}

// A lock is per open file, so one process stands for two players here.
TEST(UserDataLock, ASecondPlayerOnTheFolderWritesNothingThereAndNamesItAtQuit)
{
    TemporaryFolder folder;
    const std::string user = folder / "User";
    const std::string preferences = user + "/Preferences.txt";
    const std::string service = user + "/GameService.json";
    const std::string inUse = "the user-data folder is in use by another player";

    UserDataLock first;
    ASSERT_TRUE(first.Acquire(user));
    EXPECT_TRUE(std::filesystem::is_regular_file(user + "/" + UserDataLock::kLockFileName));
    EXPECT_EQ(UserDataWriteRefusal(preferences), "") << "the holder writes";
    std::ofstream(preferences) << "the first player's";
    {
        UserDataLock second;
        {
            ConsoleCapture console;
            std::string told;
            EXPECT_FALSE(second.Acquire(user, &told));
            EXPECT_TRUE(console.Contains("The user-data folder " + user + " is in use by another player"))
                << console.Text();
            EXPECT_NE(told.find("this player's progress will not be saved"), std::string::npos) << told;
        }
        EXPECT_EQ(UserDataWriteRefusal(preferences), inUse);
        EXPECT_EQ(UserDataWriteRefusal(user + "/Documents/Mail/draft.eml"), inUse);
        EXPECT_EQ(UserDataWriteRefusal(user + "Elsewhere/Preferences.txt"), "") << "another folder";

        // The preferences and a plugin's file made while the folder is in use.
        PreferenceFileStore store(preferences);
        BackgroundFileWriter writer(
            service, [] { return std::string("{\"second\": true}"); }, "");
        ConsoleCapture console;
        EXPECT_TRUE(store.SetInt("best", 3));
        EXPECT_FALSE(store.Synchronize());
        writer.MarkChanged();
        EXPECT_FALSE(writer.Flush());
        EXPECT_EQ(console.Text(), "") << "told once, at start";
        EXPECT_EQ(store.SynchronizeAtQuit(), preferences + " (" + inUse + ")");
        FlushBackgroundFileWriters(kQuitWriteSeconds, {store.SynchronizeAtQuit()});
        EXPECT_TRUE(console.Contains("Not saved at quit: " + service + " (" + inUse + "); " + preferences +
                                     " (" + inUse + ")"))
            << console.Text();
        EXPECT_EQ(ReadText(preferences), "the first player's");
        EXPECT_FALSE(std::filesystem::exists(service));
    }
    EXPECT_EQ(UserDataWriteRefusal(preferences), "") << "the refusal goes with the second player";
}

// Whatever "Player.lock" is, either it is locked and a second player is
// refused, or no player writes there and says so once: a folder or a file
// the player may only read (left by a run as another user) is locked as it
// is (before, neither was locked and the second player wrote over the
// first's files without a word); a FIFO is no lock at all, nor is a link,
// which is never followed (one to nothing made a file where it pointed). The
// players run as another user than the files' owner (nobody, when the tests
// run as root).
TEST(UserDataLock, ALockFileOfAnyKindEitherLocksOrRefusesWithALine)
{
    namespace fs = std::filesystem;
    const struct
    {
        const char* name;
        std::function<void(const std::string&)> make; // given the lock file's path; may be there already
        bool lockable;
        bool readOnly;   // only with another user than root
        const char* why; // of one that is not lockable
    } cases[] = {
        {"missing", [](const std::string&) {}, true, false, nullptr},
        {"a folder", [](const std::string& path) { fs::create_directories(path + "/inside"); }, true, false,
         nullptr},
        {"a file only its owner may write",
         [](const std::string& path)
         {
             std::ofstream(path) << "";
             fs::permissions(path, fs::perms(0444));
         },
         true, true, nullptr},
        {"a FIFO", [](const std::string& path) { mkfifo(path.c_str(), 0666); }, false, false,
         "it is a FIFO, not a regular file"},
        // The look before the open names it: an open would fail on it with
        // the system's reason.
        {"a socket", [](const std::string& path) { EXPECT_TRUE(BindUnixSocketAt(path)) << path; }, false,
         false, "it is a socket, not a regular file"},
        {"a link to nothing",
         [](const std::string& path)
         { EXPECT_TRUE(symlink((path + ".elsewhere").c_str(), path.c_str()) == 0 || errno == EEXIST); },
         false, false, "it is a symbolic link, not a regular file"},
        {"a link to a file",
         [](const std::string& path)
         {
             std::ofstream(path + ".elsewhere") << "";
             fs::permissions(path + ".elsewhere", fs::perms(0666));
             EXPECT_TRUE(symlink((path + ".elsewhere").c_str(), path.c_str()) == 0 || errno == EEXIST);
         },
         false, false, "it is a symbolic link, not a regular file"},
    };
    // Made again, as it is, where the test's own process runs it.
    OwnProcessFolder folder("user-data-lock");
    auto userFolder = [&](size_t i) { return folder / ("User" + std::to_string(i)); };
    std::vector<bool> madeElsewhere;
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        fs::create_directories(userFolder(i));
        ASSERT_EQ(chmod(userFolder(i).c_str(), 0777), 0);
        const std::string lockFile = userFolder(i) + "/" + UserDataLock::kLockFileName;
        cases[i].make(lockFile);
        madeElsewhere.push_back(fs::exists(lockFile + ".elsewhere"));
    }
    const std::string inUse = "the user-data folder is in use by another player";
    const std::string notLocked = "the user-data folder could not be locked";
    auto players = [&]
    {
        for (size_t i = 0; i < std::size(cases); ++i)
        {
            const auto& c = cases[i];
            SCOPED_TRACE(c.name);
            if (c.readOnly && geteuid() == 0)
                continue;
            const std::string user = userFolder(i);
            const std::string lockFile = user + "/" + UserDataLock::kLockFileName;
            const std::string preferences = user + "/Preferences.txt";
            ConsoleCapture console;
            std::string told;
            {
                UserDataLock first;
                EXPECT_EQ(first.Acquire(user, &told), c.lockable);
                if (!c.lockable)
                {
                    EXPECT_EQ(console.Count(user + " could not be locked (" + lockFile + ": " + c.why + ")"),
                              1u)
                        << console.Text();
                    EXPECT_EQ(fs::exists(lockFile + ".elsewhere"), madeElsewhere[i])
                        << "nothing made or removed there";
                    EXPECT_TRUE(fs::exists(fs::symlink_status(lockFile))) << "the lock file is left as it is";
                    EXPECT_NE(told.find("this player's progress will not be saved"), std::string::npos)
                        << told;
                    EXPECT_EQ(UserDataWriteRefusal(preferences), notLocked);
                    continue;
                }
                EXPECT_EQ(console.Text(), "");
                EXPECT_EQ(UserDataWriteRefusal(preferences), "");
                UserDataLock second;
                EXPECT_FALSE(second.Acquire(user));
                EXPECT_EQ(console.Count("The user-data folder " + user + " is in use by another player"), 1u)
                    << console.Text();
                EXPECT_EQ(UserDataWriteRefusal(user + "/Documents/Mail/Draft 1.eml"), inUse);
            }
            EXPECT_EQ(UserDataWriteRefusal(preferences), "") << "the refusal goes with its player";
        }
    };
    if (CanRunUnprivileged())
        InUnprivilegedProcess(players);
    else
        players();
}

// A link put where the lock file is after the look at it (by another
// process, at the same moment) is not followed either: the open itself
// refuses it, so nothing is made or opened where it points.
TEST(UserDataLock, ALinkPutThereAfterTheLookIsNotFollowed)
{
    namespace fs = std::filesystem;
    const struct
    {
        const char* name;
        bool fileBefore;      // a lock file there at the look
        bool linkedFileThere; // the link leads to a file, else to nothing
    } cases[] = {
        {"nothing there, then a link to nothing", false, false},
        {"nothing there, then a link to a file", false, true},
        {"a lock file, then a link to nothing", true, false},
        {"a lock file, then a link to a file", true, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        TemporaryFolder folder;
        const std::string path = folder / UserDataLock::kLockFileName;
        const std::string elsewhere = folder / "elsewhere";
        if (c.fileBefore)
            std::ofstream(path) << "";
        if (c.linkedFileThere)
            std::ofstream(elsewhere) << "kept";
        std::string why;
        const int fd = OpenUserDataLockFile(path, why,
                                            [&]
                                            {
                                                fs::remove(path);
                                                ASSERT_EQ(symlink(elsewhere.c_str(), path.c_str()), 0);
                                            });
        EXPECT_EQ(fd, -1);
        if (fd >= 0)
            close(fd);
        EXPECT_EQ(why, "it is a symbolic link, not a regular file");
        EXPECT_EQ(fs::exists(elsewhere), c.linkedFileThere) << "nothing made where it points";
        if (c.linkedFileThere)
        {
            EXPECT_EQ(ReadText(elsewhere), "kept");
        }
    }
}

TEST(UserDataLock, TheFolderIsFreeOnceItsHolderHasGone)
{
    TemporaryFolder folder;
    const std::string user = folder / "User";
    {
        UserDataLock first;
        ASSERT_TRUE(first.Acquire(user));
    }
    UserDataLock next;
    EXPECT_TRUE(next.Acquire(user));
    EXPECT_EQ(UserDataWriteRefusal(user + "/Preferences.txt"), "");
}
} // namespace

// The user-data folder may lie under a name of anyone's bytes: the lines of a
// folder in use or that cannot be locked show it escaped.
TEST(UserDataLock, TheFolderIsShownEscaped)
{
    ExpectFileTextShownEscapedAndShort({
        FileTextLine::Printable("in use", "The user-data folder @/",
                                [](const std::string& folder, const std::string& name)
                                {
                                    UserDataLock first, second;
                                    EXPECT_TRUE(first.Acquire(folder + "/" + name));
                                    EXPECT_FALSE(second.Acquire(folder + "/" + name));
                                    return std::string();
                                }),
        FileTextLine::Printable("a FIFO for its lock", "could not be locked (@/",
                                [](const std::string& folder, const std::string& name)
                                {
                                    std::filesystem::create_directory(folder + "/" + name);
                                    const std::string lock =
                                        folder + "/" + name + "/" + UserDataLock::kLockFileName;
                                    EXPECT_EQ(mkfifo(lock.c_str(), 0600), 0);
                                    UserDataLock first;
                                    EXPECT_FALSE(first.Acquire(folder + "/" + name));
                                    return std::string();
                                }),
    });
}
