/*
 * Takes an exclusive flock on a file in the user-data folder and keeps its descriptor open for as
 * long as the UserDataLock lives. When Acquire fails, it reports why and records the folder and
 * the reason in process-wide variables guarded by one mutex. UserDataWriteRefusal reads those, so
 * writers ask by path and need no UserDataLock object. One refused folder is remembered at a time:
 * a later refusal replaces the earlier one, and the destructor clears it.
 */
#include "PlatformDependent/PreferenceStore/UserDataLock.h"

#include "Runtime/Serialize/FileUtilities.h"
#include "Runtime/Threads/Mutex.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/PathNameUtility.h"
#include "Runtime/Utilities/Word.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
const char kFolderInUse[] = "the user-data folder is in use by another player";
const char kFolderNotLocked[] = "the user-data folder could not be locked";

// Made on first use and never deleted, so destructors that run at process exit can still take it.
Mutex& RefusedFolderMutex()
{
    static Mutex* s_Mutex = new Mutex();
    return *s_Mutex;
}
// The separator keeps sibling names apart: "/data/Quelt/" is no prefix of "/data/Quelt2/a.txt".
std::string gRefusedFolder; // with a trailing '/'
const char* gRefusal = kFolderInUse;

std::string WithSeparator(const std::string& folder)
{
    return folder.empty() || folder.back() == '/' ? folder : folder + "/";
}

// A path as the player's box shows it: printable and short, so that the
// sentence around it fits whatever the path's length (the console's line has
// it whole).
constexpr size_t kMaxBoxPathCharacters = 80;
std::string ShownInBox(const std::string& path)
{
    return ShortenPathInMiddle(PrintableText(path, path.size()), kMaxBoxPathCharacters);
}

} // namespace

int OpenUserDataLockFile(const std::string& path, std::string& why, const std::function<void()>& afterLook)
{
    auto refuse = [&why](mode_t mode)
    {
        why = Format("it is %s, not a regular file", DescribeNonRegularFile(mode));
        return -1;
    };
    struct stat status;
    // lstat looks at a link itself, not its target. A missing file passes, since the open below
    // creates it.
    if (lstat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode))
        return refuse(status.st_mode);
    if (afterLook)
        afterLook();
    // O_NONBLOCK keeps the open from waiting on a FIFO that appeared after the look. O_CLOEXEC
    // keeps the descriptor out of programs this process starts, which would otherwise hold the
    // flock after the player has ended.
    const int flags = O_NOCTTY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW;
    int fd = open(path.c_str(), O_RDWR | O_CREAT | flags, 0644);
    if (fd < 0)
    {
        // Kept because the second open overwrites errno.
        const int writeError = errno;
        fd = open(path.c_str(), O_RDONLY | flags);
        if (fd < 0)
        {
            // A link put there since it was looked at.
            if (errno == ELOOP || writeError == ELOOP)
                return refuse(S_IFLNK);
            // The second open cannot create the file, so its ENOENT would hide the real cause. In
            // a folder without write permission the first open gives EACCES and the second ENOENT;
            // EACCES is reported.
            why = std::strerror(errno == ENOENT ? writeError : errno);
            return -1;
        }
    }
    // Checks what was really opened, since the path may have changed after lstat.
    if (fstat(fd, &status) == 0 && !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode))
    {
        close(fd);
        return refuse(status.st_mode);
    }
    return fd;
}

UserDataLock::~UserDataLock()
{
    // Closing the descriptor releases the flock.
    if (m_Fd >= 0)
        close(m_Fd);
    if (!m_RefusedFolder.empty())
    {
        Mutex::AutoLock lock(RefusedFolderMutex());
        // A refusal recorded since then for another folder must stay.
        if (gRefusedFolder == m_RefusedFolder)
            gRefusedFolder.clear();
    }
}

bool UserDataLock::Acquire(const std::string& folder, std::string* told)
{
    const std::string absolute = PathToAbsolutePath(folder);
    std::error_code error;
    // A failure here is not examined; the open below then fails and supplies the reason.
    std::filesystem::create_directories(absolute, error);
    const std::string path = AppendPathName(absolute, kLockFileName);
    std::string why;
    const int fd = OpenUserDataLockFile(path, why);
    bool inUse = false;
    if (fd >= 0)
    {
        // LOCK_NB answers at once instead of waiting for the other player to quit.
        if (flock(fd, LOCK_EX | LOCK_NB) == 0)
        {
            m_Fd = fd;
            return true;
        }
        // Read before close, which may change errno.
        const int lockError = errno;
        close(fd);
        inUse = lockError == EWOULDBLOCK;
        why = std::strerror(lockError);
    }
    const char* const kNothingSaved = "this one plays on but saves nothing there (its preferences, progress, "
                                      "plugins' files and documents stay as they are)";
    if (inUse)
    {
        ErrorString(Format("The user-data folder %s is in use by another player: %s",
                           PrintablePath(absolute).c_str(), kNothingSaved));
        if (told != nullptr)
            *told = Format("Another player is using the user-data folder %s. You can play on, but this "
                           "player's progress will not be saved.",
                           ShownInBox(absolute).c_str());
    }
    else
    {
        ErrorString(Format("The user-data folder %s could not be locked (%s: %s), so another player may be "
                           "using it: %s",
                           PrintablePath(absolute).c_str(), PrintablePath(path).c_str(), why.c_str(),
                           kNothingSaved));
        if (told != nullptr)
            *told = Format("The user-data folder %s could not be locked (%s: %s). You can play on, but this "
                           "player's progress will not be saved.",
                           ShownInBox(absolute).c_str(), ShownInBox(path).c_str(), why.c_str());
    }
    m_RefusedFolder = WithSeparator(absolute);
    // Folder and reason change under one lock, so a reader gets a matching pair.
    Mutex::AutoLock lock(RefusedFolderMutex());
    gRefusedFolder = m_RefusedFolder;
    gRefusal = inUse ? kFolderInUse : kFolderNotLocked;
    return false;
}

std::string UserDataWriteRefusal(const std::string& path)
{
    Mutex::AutoLock lock(RefusedFolderMutex());
    if (gRefusedFolder.empty())
        return std::string();
    const std::string absolute = PathToAbsolutePath(path);
    // A comparison of text: for "/data/Quelt/" the first 12 characters must match. A shorter path
    // simply compares unequal.
    return absolute.compare(0, gRefusedFolder.size(), gRefusedFolder) == 0 ? gRefusal : std::string();
}
