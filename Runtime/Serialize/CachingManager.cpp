/*
 * Manages the folder tree of an on-disk cache: it removes expired entries and abandoned temporary
 * folders, counts the bytes in use and builds paths and folder names. Constructing a manager scans
 * its root once, and later changes in use arrive through AddBytesUsed. The manager's own mutex
 * guards the size limit and the used count, while a separate process-wide mutex guards the current
 * root and the shared manager made from it. Folder names come either from random bytes or from a
 * digest of the cache name.
 */
#include "Runtime/Serialize/CachingManager.h"

#include "Runtime/Serialize/FileUtilities.h"
#include "Runtime/Threads/Mutex.h"
#include "Runtime/Utilities/DynamicLibrary.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/PathNameUtility.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <filesystem>
#include <openssl/evp.h>
#include <set>
#include <sys/random.h>
#include <sys/stat.h>

const char* const CachingManager::kTempFolderName = "Temp";
const char* const CachingManager::kLockFileName = "__lock";
const char* const CachingManager::kInfoFileName = "__info";

namespace
{
// Returns 0 for whatever cannot be examined, so one unreadable item does not spoil the sum. lstat
// looks at a symbolic link itself, which is neither a regular file nor a folder and adds nothing.
std::int64_t FolderSize(const std::string& path, int depth)
{
    struct stat status;
    if (lstat(path.c_str(), &status) != 0)
        return 0;
    if (S_ISREG(status.st_mode))
        return static_cast<std::int64_t>(status.st_size);
    // Deeper nesting than this is not searched.
    if (!S_ISDIR(status.st_mode) || depth > 32)
        return 0;
    DIR* dir = opendir(path.c_str());
    if (dir == nullptr)
        return 0;
    // Names are collected and the folder closed before the recursion, so only one folder is open
    // at a time however deep the tree is.
    std::set<std::string> names;
    while (dirent* entry = readdir(dir))
    {
        std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.insert(name);
    }
    closedir(dir);
    std::int64_t total = 0;
    for (const std::string& name : names)
        total += FolderSize(path + "/" + name, depth + 1);
    return total;
}

// A lock file that merely exists is not enough; it must also be in use.
bool IsLockHeld(const std::string& lockPath)
{
    return IsFileCreated(lockPath) && IsFileOrDirectoryInUse(lockPath);
}

Mutex& ManagerMutex()
{
    // Never deleted, so it can still be locked while static objects are destroyed at exit.
    static Mutex* s_Mutex = new Mutex();
    return *s_Mutex;
}
// Both are guarded by ManagerMutex. gManager is null until first use and again after the root
// changes.
std::string gRoot;
std::shared_ptr<CachingManager> gManager;
} // namespace

CachingManager::CachingManager(const std::string& root) : m_Root(root)
{
    // The used count starts from what earlier runs left, so the size limit
    // holds across runs and not only for the entries written in this one.
    std::vector<Entry> entries;
    ScanEntries(&entries, true, static_cast<std::int64_t>(std::time(nullptr)));
    std::int64_t used = 0;
    for (const Entry& entry : entries)
        used += entry.size;
    // Set without the mutex, as no other thread can have the object during construction.
    m_BytesUsed = used;
    DeleteStaleTempFolders();
    m_Scanned = true;
}

void CachingManager::ScanEntries(std::vector<Entry>* out, bool computeSizes, std::int64_t now)
{
    if (m_Root.empty() || !IsDirectoryCreated(m_Root))
        return;
    std::set<std::string> folders;
    GetFolderContentsAtPath(m_Root, folders);
    for (const std::string& path : folders)
    {
        const std::string name = GetLastPathNameComponent(path);
        // Streams still being written live under the temporary folder and are not entries, so they
        // are not counted either.
        if (name == kTempFolderName || !IsDirectoryCreated(path))
            continue;
        Entry entry;
        ReadEntryInfo(name, entry, computeSizes);
        // An expiry equal to now is kept: 1000 survives at 1000 and is deleted at 1001. An expired
        // entry with a held lock is still listed.
        if (entry.expiry < now && !IsLockHeld(AppendPathName(path, kLockFileName)))
        {
            DeleteFileOrDirectory(path);
            continue;
        }
        if (out != nullptr)
            out->push_back(entry);
    }
}

// The result tells whether the info file was read, not whether it held a number. The size is
// summed in both cases, so an entry without readable info still counts.
bool CachingManager::ReadEntryInfo(const std::string& name, Entry& out, bool computeSize)
{
    out.name = name;
    out.size = 0;
    const std::string folder = AppendPathName(m_Root, name);
    std::string text;
    bool readable = !m_Root.empty() && IsFileCreated(AppendPathName(folder, kInfoFileName)) &&
                    ReadStringFromFile(&text, AppendPathName(folder, kInfoFileName));
    if (!readable)
        out.expiry = kNeverExpires;
    else
    {
        // strtoll sets errno on overflow but does not clear it on success, so an old value would
        // look like a failure. Text after the number is ignored: "1000 x" gives 1000, while "x" or
        // a number too large gives 0.
        errno = 0;
        char* end = nullptr;
        const long long value = std::strtoll(text.c_str(), &end, 10);
        out.expiry = (end == text.c_str() || errno == ERANGE) ? 0 : static_cast<std::int64_t>(value);
    }
    if (computeSize)
        out.size = GetFolderSizeRecursive(folder);
    return readable;
}

void CachingManager::DeleteStaleTempFolders()
{
    if (m_Root.empty())
        return;
    const std::string temp = AppendPathName(m_Root, kTempFolderName);
    std::set<std::string> folders;
    if (!GetFolderContentsAtPath(temp, folders))
        return;
    // Age plays no part here: a folder without a held lock goes, however new it is.
    for (const std::string& path : folders)
    {
        if (!IsLockHeld(AppendPathName(path, kLockFileName)))
            DeleteFileOrDirectory(path);
    }
}

// Without create nothing is looked up on disk, so the path may not exist. The file itself is not
// made in either case.
std::string CachingManager::GetCachePath(const char* folder, const char* file, bool create) const
{
    if (m_Root.empty())
        return std::string();
    std::string path = m_Root;
    if (folder != nullptr && *folder != '\0')
        path = AppendPathName(path, folder);
    if (create)
    {
        // The error code overload keeps a failure from throwing. The directory check afterwards
        // decides, so a folder that already exists counts as success.
        std::error_code error;
        std::filesystem::create_directories(PathToAbsolutePath(path), error);
        if (!IsDirectoryCreated(path))
            return std::string();
    }
    if (file != nullptr && *file != '\0')
        path = AppendPathName(path, file);
    return path;
}

std::int64_t CachingManager::GetMaximumCacheSize() const
{
    Mutex::AutoLock lock(m_Mutex);
    return m_MaximumCacheSize;
}

// Lowering the limit deletes nothing; GetBytesFree gives 0 while more than that is in use.
void CachingManager::SetMaximumCacheSize(std::int64_t bytes)
{
    Mutex::AutoLock lock(m_Mutex);
    m_MaximumCacheSize = bytes;
}

std::int64_t CachingManager::GetBytesUsed() const
{
    Mutex::AutoLock lock(m_Mutex);
    return m_BytesUsed;
}

// A negative count gives bytes back. The limit is not checked here.
void CachingManager::AddBytesUsed(std::int64_t bytes)
{
    Mutex::AutoLock lock(m_Mutex);
    m_BytesUsed += bytes;
}

std::int64_t CachingManager::GetBytesFree() const
{
    Mutex::AutoLock lock(m_Mutex);
    // With a limit of 1000, 900 used bytes leave 100 and 1200 leave 0. One lock covers both
    // values, so they belong together.
    return m_MaximumCacheSize > m_BytesUsed ? m_MaximumCacheSize - m_BytesUsed : 0;
}

std::shared_ptr<CachingManager> GetCachingManagerShared()
{
    // Held through the constructor's scan, so only one manager is made and other callers wait
    // until the scan is done.
    Mutex::AutoLock lock(ManagerMutex());
    if (gManager == nullptr)
        gManager = std::make_shared<CachingManager>(gRoot);
    return gManager;
}

CachingManager& GetCachingManager()
{
    // The temporary pointer ends here, so the reference is valid only while gManager or another
    // holder keeps the object. Code that may overlap a change of the root needs the shared
    // pointer.
    return *GetCachingManagerShared();
}

void SetCachingRootFolder(const std::string& folder)
{
    Mutex::AutoLock lock(ManagerMutex());
    gRoot = folder;
    // Dropped even when the folder is the same, which forces a new scan. Holders of the old
    // manager keep working on the old root.
    gManager.reset();
}

std::string GetCachingRootFolder()
{
    Mutex::AutoLock lock(ManagerMutex());
    return gRoot;
}

std::int64_t GetFolderSizeRecursive(const std::string& path)
{
    return FolderSize(PathToAbsolutePath(path), 0);
}

// On failure the array may be partly filled and must not be used.
bool CreateUUID(std::uint8_t uuid[16])
{
    size_t got = 0;
    while (got < 16)
    {
        // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop
        // continues from what has arrived.
        const ssize_t n = getrandom(uuid + got, 16 - got, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        got += static_cast<size_t>(n);
    }
    // For example, 0xAB becomes 0x4B here, and 0xFF becomes 0xBF in the next line.
    uuid[6] = static_cast<std::uint8_t>((uuid[6] & 0x0F) | 0x40); // version 4
    uuid[8] = static_cast<std::uint8_t>((uuid[8] & 0x3F) | 0x80); // variant 1
    return true;
}

std::string MakeUUIDFolderName(const std::uint8_t uuid[16])
{
    static const char kHex[] = "0123456789abcdef";
    std::string name;
    name.reserve(32);
    for (int i = 0; i < 16; ++i)
    {
        // Byte 0x4B is written as "b4". Swapping the digits would change the names.
        name += kHex[uuid[i] & 0x0F];
        name += kHex[uuid[i] >> 4];
    }
    return name;
}

namespace
{
// libcrypto is opened with the first cache name, not at start-up: linked, its
// thousands of symbols are bound before main in every run.
struct DigestLibrary
{
    decltype(&::EVP_Digest) digest = nullptr;
    decltype(&::EVP_sha256) sha256 = nullptr;
};

const DigestLibrary& Digests()
{
    // Built once, on the first call, and a failure is kept too: the message appears once and the
    // library is not tried again.
    static const DigestLibrary* s_Library = []
    {
        auto* library = new DigestLibrary();
        DynamicLibrary crypto("libcrypto.so.3");
        crypto.Resolve(library->digest, "EVP_Digest");
        crypto.Resolve(library->sha256, "EVP_sha256");
        // If either function is missing both become null, so callers need to test only one.
        if (!crypto.IsComplete())
        {
            ErrorString("The web cache cannot name its folders: " + crypto.GetError());
            *library = DigestLibrary();
        }
        return library;
    }();
    return *s_Library;
}
} // namespace

std::string MakeCacheFolderName(const std::string& cacheName)
{
    static const char kHex[] = "0123456789abcdef";
    constexpr size_t kReadableLength = 64;
    std::string name;
    for (char c : cacheName)
    {
        // The cut loses nothing that matters, since the digest covers the whole name. With a
        // 32-byte digest the result has at most 64 + 1 + 64 = 129 characters.
        if (name.size() >= kReadableLength)
            break;
        // "a:b/.c" becomes "a_b_.c", and "../x" becomes "_._x" because a dot in first place is
        // replaced.
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == '-' || c == '_' || (c == '.' && !name.empty());
        name += plain ? c : '_';
    }
    const DigestLibrary& digests = Digests();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    // The null test must stay first: it keeps both function pointers from being called when the
    // library could not be loaded.
    if (digests.digest == nullptr ||
        digests.digest(cacheName.data(), cacheName.size(), digest, &digestLength, digests.sha256(),
                       nullptr) != 1 ||
        digestLength == 0)
        return std::string();
    name += '-';
    for (unsigned int i = 0; i < digestLength; ++i)
    {
        // High digit first, unlike MakeUUIDFolderName.
        name += kHex[digest[i] >> 4];
        name += kHex[digest[i] & 0x0F];
    }
    return name;
}
