#pragma once
// Bookkeeping of the on-disk cache of streamed web data.
//
// Layout under the cache root:
//   <root>/<entry>/            one folder per cached download: its files, its
//                              "__info" and, while someone writes it, "__lock"
//   <root>/Temp/<32 hex>/      one folder per stream being written, with the
//                              files so far and the stream's "__lock"
// An entry's folder name comes from MakeCacheFolderName (never straight from
// the URL). A "__lock" counts as held while a writer keeps an exclusive lock
// on it (File::Lock).
//
// The manager is made on first use: it deletes expired entries and temporary
// folders no writer holds, and counts the bytes the remaining entries use.
// Its counters may be used from any thread.

#include "Runtime/Threads/Mutex.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CachingManager
{
public:
    static constexpr std::int64_t kDefaultExpirationPeriod = 12960000; // 150 days, in seconds
    static constexpr std::int64_t kDefaultMaximumCacheSize = 256ll * 1024 * 1024;
    // The expiry of an entry whose "__info" cannot be read.
    static constexpr std::int64_t kNeverExpires = 0x7FFFFFFFFFFFFFFFll;

    struct Entry
    {
        std::string name;        // the entry's folder name
        std::int64_t expiry = 0; // seconds since 1970
        std::int64_t size = 0;   // bytes of all its files, when asked for
    };

    // Scans the root (an empty root: no cache; every path is empty).
    explicit CachingManager(const std::string& root);
    CachingManager(const CachingManager&) = delete;
    CachingManager& operator=(const CachingManager&) = delete;

    // Lists the entries, deleting those whose expiry lies before now (entries
    // whose "__lock" a writer holds are left alone).
    void ScanEntries(std::vector<Entry>* out, bool computeSizes, std::int64_t now);
    // The expiry is the first number of the entry's "__info": kNeverExpires
    // when the file cannot be read, 0 (expired) when it holds no number.
    bool ReadEntryInfo(const std::string& name, Entry& out, bool computeSize);
    // Deletes every folder under "Temp" whose "__lock" no writer holds.
    void DeleteStaleTempFolders();

    // <root>, <root>/<folder> or <root>/<folder>/<file> (folder and file may
    // be null). With create the root and the folder are made. Empty when
    // there is no root or a folder cannot be made.
    std::string GetCachePath(const char* folder, const char* file, bool create) const;

    const std::string& GetRoot() const { return m_Root; }
    std::int64_t GetExpirationPeriod() const { return m_ExpirationPeriod; }
    std::int64_t GetMaximumCacheSize() const;
    void SetMaximumCacheSize(std::int64_t bytes);
    std::int64_t GetBytesUsed() const;
    void AddBytesUsed(std::int64_t bytes);
    // Room left for a new entry (never below 0).
    std::int64_t GetBytesFree() const;
    bool HasScanned() const { return m_Scanned; }

    static const char* const kTempFolderName; // "Temp"
    static const char* const kLockFileName;   // "__lock"
    static const char* const kInfoFileName;   // "__info"

private:
    std::string m_Root;
    std::int64_t m_ExpirationPeriod = kDefaultExpirationPeriod;
    mutable Mutex m_Mutex;
    std::int64_t m_MaximumCacheSize = kDefaultMaximumCacheSize;
    std::int64_t m_BytesUsed = 0;
    bool m_Scanned = false;
};

// The process's manager over the root set with SetCachingRootFolder, made on
// first use. Holders of the shared pointer keep it alive across a change of
// the root.
CachingManager& GetCachingManager();
std::shared_ptr<CachingManager> GetCachingManagerShared();
// The cache root (the platform sets a folder under the user's documents).
// Changing it drops the current manager; the next use scans the new root.
void SetCachingRootFolder(const std::string& folder);
std::string GetCachingRootFolder();

// Sum of the lengths of all files in the folder and its sub-folders
// (symbolic links are not followed).
std::int64_t GetFolderSizeRecursive(const std::string& path);

// 16 random bytes in the layout of a version-4 UUID; false when the system
// gives no random bytes.
bool CreateUUID(std::uint8_t uuid[16]);
// 32 lowercase hex digits: for each byte its low digit, then its high digit.
std::string MakeUUIDFolderName(const std::uint8_t uuid[16]);

// A folder name for a cache name (a URL): a readable part made only of
// letters, digits, '-', '_' and '.' (never leading '.'), then '-' and the
// SHA-256 of the whole cache name in hex, so distinct names never share a
// folder and no name can lead out of the cache root. Empty when the digest
// cannot be made.
std::string MakeCacheFolderName(const std::string& cacheName);
