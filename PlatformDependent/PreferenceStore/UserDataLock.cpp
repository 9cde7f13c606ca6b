#include "PlatformDependent/PreferenceStore/UserDataLock.h"

#include "Runtime/Threads/Mutex.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/PathNameUtility.h"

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

Mutex& RefusedFolderMutex()
{
    static Mutex* s_Mutex = new Mutex();
    return *s_Mutex;
}
std::string gRefusedFolder; // with a trailing '/'
const char* gRefusal = kFolderInUse;

std::string WithSeparator(const std::string& folder)
{
    return folder.empty() || folder.back() == '/' ? folder : folder + "/";
}

// Opens the lock file for flock, made when missing: for writing where the
// player may, else for reading (a folder, another user's file), which flock
// takes as well. -1 with the reason in why when it cannot be opened; nothing
// that is not a file or a folder is opened (a FIFO, a device).
int OpenUserDataLockFile(const std::string& path, std::string& why)
{
    struct stat status;
    if (stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode))
    {
        why = "it is not a regular file";
        return -1;
    }
    const int flags = O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
    int fd = open(path.c_str(), O_RDWR | O_CREAT | flags, 0644);
    if (fd >= 0)
        return fd;
    const int writeError = errno;
    fd = open(path.c_str(), O_RDONLY | flags);
    if (fd < 0)
        why = std::strerror(errno == ENOENT ? writeError : errno);
    return fd;
}
} // namespace

UserDataLock::~UserDataLock()
{
    if (m_Fd >= 0)
        close(m_Fd);
    if (!m_RefusedFolder.empty())
    {
        Mutex::AutoLock lock(RefusedFolderMutex());
        if (gRefusedFolder == m_RefusedFolder)
            gRefusedFolder.clear();
    }
}

bool UserDataLock::Acquire(const std::string& folder, std::string* told)
{
    const std::string absolute = PathToAbsolutePath(folder);
    std::error_code error;
    std::filesystem::create_directories(absolute, error);
    const std::string path = AppendPathName(absolute, kLockFileName);
    std::string why;
    const int fd = OpenUserDataLockFile(path, why);
    bool inUse = false;
    if (fd >= 0)
    {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0)
        {
            m_Fd = fd;
            return true;
        }
        const int lockError = errno;
        close(fd);
        inUse = lockError == EWOULDBLOCK;
        why = std::strerror(lockError);
    }
    const char* const kNothingSaved = "this one plays on but saves nothing there (its preferences, progress, "
                                      "plugins' files and documents stay as they are)";
    if (inUse)
    {
        ErrorString(Format("The user-data folder %s is in use by another player: %s", absolute.c_str(),
                           kNothingSaved));
        if (told != nullptr)
            *told = Format("Another player is using the user-data folder %s. You can play on, but this "
                           "player's progress will not be saved.",
                           absolute.c_str());
    }
    else
    {
        ErrorString(Format("The user-data folder %s could not be locked (%s: %s), so another player may be "
                           "using it: %s",
                           absolute.c_str(), path.c_str(), why.c_str(), kNothingSaved));
        if (told != nullptr)
            *told = Format("The user-data folder %s could not be locked (%s: %s). You can play on, but this "
                           "player's progress will not be saved.",
                           absolute.c_str(), path.c_str(), why.c_str());
    }
    m_RefusedFolder = WithSeparator(absolute);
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
    return absolute.compare(0, gRefusedFolder.size(), gRefusedFolder) == 0 ? gRefusal : std::string();
}
