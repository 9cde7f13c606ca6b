#include "PlatformDependent/PreferenceStore/UserDataLock.h"

#include "Runtime/Threads/Mutex.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/PathNameUtility.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <unistd.h>

namespace
{
const char kFolderInUse[] = "the user-data folder is in use by another player";

Mutex& RefusedFolderMutex()
{
    static Mutex* s_Mutex = new Mutex();
    return *s_Mutex;
}
std::string gRefusedFolder; // with a trailing '/'

std::string WithSeparator(const std::string& folder)
{
    return folder.empty() || folder.back() == '/' ? folder : folder + "/";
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

bool UserDataLock::Acquire(const std::string& folder)
{
    const std::string absolute = PathToAbsolutePath(folder);
    std::error_code error;
    std::filesystem::create_directories(absolute, error);
    const std::string path = AppendPathName(absolute, kLockFileName);
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return true;
    if (flock(fd, LOCK_EX | LOCK_NB) == 0)
    {
        m_Fd = fd;
        return true;
    }
    const int lockError = errno;
    close(fd);
    if (lockError != EWOULDBLOCK)
        return true;
    ErrorString(Format("The user-data folder %s is in use by another player: this one plays on but saves "
                       "nothing there (its preferences, progress and plugins' files stay as the other "
                       "player saves them)",
                       absolute.c_str()));
    m_RefusedFolder = WithSeparator(absolute);
    Mutex::AutoLock lock(RefusedFolderMutex());
    gRefusedFolder = m_RefusedFolder;
    return false;
}

std::string UserDataWriteRefusal(const std::string& path)
{
    Mutex::AutoLock lock(RefusedFolderMutex());
    if (gRefusedFolder.empty())
        return std::string();
    const std::string absolute = PathToAbsolutePath(path);
    return absolute.compare(0, gRefusedFolder.size(), gRefusedFolder) == 0 ? kFolderInUse : std::string();
}
