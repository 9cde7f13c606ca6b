/*
 * Cuts and joins path strings at '/', and keeps two process-wide paths, the current directory and
 * the bundle folder. The string helpers work on their arguments alone, while both stored paths are
 * read and written under one mutex and handed out as copies. Relative paths are resolved through
 * the stored directory, and the bundle folder is worked out from the running executable when it is
 * first needed and still empty.
 */
#include "Runtime/Utilities/PathNameUtility.h"

#include "Runtime/Threads/Mutex.h"

#include <algorithm>
#include <unistd.h>
#include <vector>

namespace
{
Mutex& PathMutex()
{
    // Never deleted, so no exit-time destructor ends the mutex while a thread may still lock it.
    static Mutex* s_Mutex = new Mutex();
    return *s_Mutex;
}
std::string gCurrentDirectory;
std::string gAppBundlePath;

std::string ExecutableFolder()
{
    char buffer[4096];
    // readlink adds no terminating zero, so the string is built from the returned length.
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    if (n <= 0)
        return std::string();
    return DeleteLastPathNameComponent(std::string(buffer, static_cast<size_t>(n)));
}
} // namespace

bool IsAbsoluteFilePath(const std::string& path)
{
    return !path.empty() && path[0] == '/';
}

std::string AppendPathName(const std::string& a, const std::string& b)
{
    if (a.empty())
        return b;
    if (b.empty())
        return a;
    bool aSlash = a.back() == '/';
    bool bSlash = b.front() == '/';
    if (aSlash && bSlash)
        return a + b.substr(1);
    if (aSlash || bSlash)
        return a + b;
    return a + '/' + b;
}

std::string DeletePathNameExtension(const std::string& path)
{
    size_t dot = path.rfind('.');
    if (dot == std::string::npos)
        return path;
    size_t slash = path.find('/', dot);
    if (slash != std::string::npos)
        return path;
    return path.substr(0, dot);
}

std::string GetLastPathNameComponent(const std::string& path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return path;
    return path.substr(slash + 1);
}

std::string DeleteLastPathNameComponent(const std::string& path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return std::string();
    // The slash itself is dropped: "/file" gives "" and "a/b/" gives "a/b".
    return path.substr(0, slash);
}

void ConvertSeparatorsToForwardSlash(std::string& path)
{
    std::replace(path.begin(), path.end(), '\\', '/');
}

std::string ShortenPathInMiddle(const std::string& path, size_t maxCharacters)
{
    // Where each character starts (a byte that continues none).
    std::vector<size_t> starts;
    // UTF-8 continuation bytes have the form 10xxxxxx; any other byte starts a character.
    for (size_t i = 0; i < path.size(); ++i)
        if ((static_cast<unsigned char>(path[i]) & 0xc0) != 0x80)
            starts.push_back(i);
    constexpr const char* kGap = "...";
    constexpr size_t kGapCharacters = 3;
    // Five leaves room for the gap and one character on each side, so tail is at least 1 and the
    // last index below stays in range.
    maxCharacters = std::max<size_t>(maxCharacters, kGapCharacters + 2);
    if (starts.size() <= maxCharacters)
        return path;
    const size_t kept = maxCharacters - kGapCharacters;
    // An odd count favours the start: a limit of 10 keeps 7 characters, 4 in front and 3 behind.
    const size_t head = (kept + 1) / 2, tail = kept - head;
    return path.substr(0, starts[head]) + kGap + path.substr(starts[starts.size() - tail]);
}

std::string GetCurrentDirectory()
{
    Mutex::AutoLock lock(PathMutex());
    return gCurrentDirectory;
}

void SetCurrentDirectory(const std::string& path)
{
    Mutex::AutoLock lock(PathMutex());
    gCurrentDirectory = path;
}

std::string PathToAbsolutePath(const std::string& path)
{
    if (IsAbsoluteFilePath(path))
        return path;
    // While the current directory is empty, the relative path comes back unchanged.
    return AppendPathName(GetCurrentDirectory(), path);
}

void SetAppBundlePath(const std::string& path)
{
    Mutex::AutoLock lock(PathMutex());
    gAppBundlePath = path;
}

std::string GetAppBundlePath()
{
    Mutex::AutoLock lock(PathMutex());
    // The folder found is stored for later calls. If the lookup fails the path stays empty, and
    // the next call tries again.
    if (gAppBundlePath.empty())
        gAppBundlePath = ExecutableFolder();
    return gAppBundlePath;
}

std::string GetAppBundlePathCopy()
{
    return GetAppBundlePath();
}
