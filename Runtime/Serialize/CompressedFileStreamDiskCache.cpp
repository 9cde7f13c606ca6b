/*
 * Writes decoded data as separate files into a temporary folder and swaps that folder in as a
 * cache entry at the end. The constructor makes and locks the folder; the first decoded step
 * checks the free space, reads the directory and prepares the file list, and each step is then cut
 * up among the files it overlaps. Complete must follow the last step and moves the folder while
 * holding the entry's lock. Without a successful Complete the destructor deletes the folder, and
 * an error stops further writing.
 */
#include "Runtime/Serialize/CompressedFileStreamDiskCache.h"

#include "Runtime/Serialize/FileUtilities.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/PathNameUtility.h"

#include <algorithm>
#include <cstdio>
#include <unistd.h>

// Only one output file is open at a time. When the next bytes of a step
// belong to another file the open one is closed and reopened later without
// truncation, so files whose ranges interleave or overlap are still written
// completely (the directory is outside input and may hold such ranges).

const char* const CompressedFileStreamDiskCache::kErrorNoSpace = "Not enough space in cache to write file.";
const char* const CompressedFileStreamDiskCache::kErrorWriteFile = "Couldn't write to cache file!";
const char* const CompressedFileStreamDiskCache::kErrorLocked =
    "Cache directory is currently locked for writing.";
const char* const CompressedFileStreamDiskCache::kErrorNoLock = "Couldn't obtain cache write lock.";
const char* const CompressedFileStreamDiskCache::kErrorExists = "Data already exists. Aborting.";
const char* const CompressedFileStreamDiskCache::kErrorWriteHeader = "Couldn't write cache header file";
const char* const CompressedFileStreamDiskCache::kErrorMove = "Couldn't move cache data into place.";

CompressedFileStreamDiskCache::CompressedFileStreamDiskCache(const std::string& cacheName,
                                                             std::int64_t expiry)
    : m_Manager(GetCachingManagerShared()), m_CacheName(cacheName),
      m_EntryName(MakeCacheFolderName(cacheName)), m_Expiry(expiry)
{
    std::uint8_t uuid[16];
    // m_TemporaryFolder stays empty on this failure, and WriteDecompressed and Complete return at
    // once when it is.
    if (m_EntryName.empty() || !CreateUUID(uuid))
    {
        SetError(kErrorWriteFile);
        return;
    }
    // The UUID gives two streams for the same cache name separate folders, so they first meet in
    // Complete, at the entry's lock.
    m_TemporaryName = std::string(CachingManager::kTempFolderName) + "/" + MakeUUIDFolderName(uuid);
    m_TemporaryFolder = m_Manager->GetCachePath(m_TemporaryName.c_str(), nullptr, true);
    if (m_TemporaryFolder.empty())
    {
        SetError(kErrorWriteFile);
        return;
    }
    if (!m_Lock.Open(AppendPathName(m_TemporaryFolder, CachingManager::kLockFileName),
                     File::kWritePermission) ||
        !m_Lock.Lock(File::kLockExclusive, false))
    {
        m_Lock.Close();
        SetError(kErrorWriteFile);
    }
}

CompressedFileStreamDiskCache::~CompressedFileStreamDiskCache()
{
    CloseOutput();
    m_Lock.Close();
    if (!m_Completed && !m_TemporaryFolder.empty())
        DeleteFileOrDirectory(m_TemporaryFolder);
}

std::string CompressedFileStreamDiskCache::MakeEntryInfo(std::int64_t expiry,
                                                         const WebStreamDirectory& directory)
{
    std::string info = Format("%li\n", static_cast<long>(expiry));
    for (const auto& entry : directory)
        info += entry.first + "\n";
    return info;
}

void CompressedFileStreamDiskCache::AddFile(const std::string& name, std::uint32_t start, std::uint32_t end)
{
    WebStreamDirectoryEntry& entry = m_Directory[name];
    entry.end = end;
    entry.handle = nullptr;
    entry.start = start;
}

bool CompressedFileStreamDiskCache::PrepareFiles()
{
    m_Files.clear();
    for (const auto& entry : m_Directory)
        m_Files.push_back({entry.first, entry.second.start, entry.second.end, false});
    // [100, 200), [0, 50), [100, 150) come out as [0, 50), [100, 150), [100, 200). m_Writing holds
    // an index into this list, so the order must not change once writing starts.
    std::stable_sort(m_Files.begin(), m_Files.end(),
                     [](const OrderedFile& a, const OrderedFile& b)
                     { return a.start != b.start ? a.start < b.start : a.end < b.end; });
    // Empty files never overlap a step; they are made now.
    for (OrderedFile& file : m_Files)
    {
        if (file.start != file.end)
            continue;
        if (!WriteBytesToFile("", 0, AppendPathName(m_TemporaryFolder, file.name)))
        {
            SetError(kErrorWriteFile);
            return false;
        }
        file.created = true;
    }
    m_FilesPrepared = true;
    return true;
}

bool CompressedFileStreamDiskCache::OpenOutput(size_t index)
{
    CloseOutput();
    OrderedFile& file = m_Files[index];
    const std::string path = AppendPathName(m_TemporaryFolder, file.name);
    // The first open uses kWritePermission; a reopened file uses kReadWritePermission to keep the
    // bytes of earlier steps.
    if (!m_Output.Open(path, file.created ? File::kReadWritePermission : File::kWritePermission))
    {
        SetError(kErrorWriteFile);
        return false;
    }
    file.created = true;
    m_Writing = static_cast<long>(index);
    m_WritingName = file.name;
    return true;
}

void CompressedFileStreamDiskCache::CloseOutput()
{
    if (m_Output.IsOpen())
        m_Output.Close();
    m_Writing = -1;
    m_WritingName.clear();
}

void CompressedFileStreamDiskCache::WriteDecompressed(int length)
{
    if (length <= 0 || GetError() != nullptr || m_TemporaryFolder.empty())
        return;
    const std::uint32_t stepStart = static_cast<std::uint32_t>(GetProduced());
    const std::uint8_t* buffer = GetOutputBuffer();
    if (!m_FilesPrepared)
    {
        // The first step: the whole entry must fit, and the directory must
        // lie within this step.
        if (static_cast<std::int64_t>(GetExpectedSize()) > m_Manager->GetBytesFree())
        {
            SetError(kErrorNoSpace);
            return;
        }
        if (!ReadDirectory(buffer, static_cast<size_t>(length)) || !PrepareFiles())
            return;
    }

    const std::uint32_t stepEnd = std::min(stepStart + static_cast<std::uint32_t>(length), GetExpectedSize());
    for (size_t i = 0; i < m_Files.size(); ++i)
    {
        const OrderedFile& file = m_Files[i];
        // Ranges are half-open: a file ending at stepStart or starting at stepEnd has no byte in
        // this step.
        if (file.end <= stepStart || file.start >= stepEnd)
            continue;
        // A file that runs on into the next step can stay open between calls and is then not
        // reopened.
        if (m_Writing != static_cast<long>(i) && !OpenOutput(i))
            return;
        const std::uint32_t from = std::max(file.start, stepStart);
        const std::uint32_t to = std::min(file.end, stepEnd);
        // For a file [300000, 600000) and the step [262144, 524288), 224288 bytes go from buffer
        // offset 37856 to file position 0; a next step that reaches 600000 puts the other 75712 at
        // position 224288.
        if (!m_Output.Write(static_cast<int>(from - file.start), buffer + (from - stepStart),
                            static_cast<int>(to - from)))
        {
            CloseOutput();
            SetError(kErrorWriteFile);
            return;
        }
        m_BytesWritten += to - from;
        if (to == file.end)
            CloseOutput();
    }
}

void CompressedFileStreamDiskCache::ReleaseEntryLock(File& lock, const std::string& lockPath,
                                                     const std::string& entryFolder, bool madeFolder)
{
    lock.Close();
    // rmdir removes a folder only when it is empty, so the lock file has to go first.
    std::remove(PathToAbsolutePath(lockPath).c_str());
    // A folder this stream made for its lock and left empty goes again.
    if (madeFolder)
        rmdir(PathToAbsolutePath(entryFolder).c_str());
}

// Moving the written folder into place:
//  1. the entry folder's "__lock", when a writer holds it, means another
//     stream is moving the same entry: stop; a stale one is deleted;
//  2. take the entry's "__lock";
//  3. an entry whose "__info" equals ours already holds this data: stop;
//  4. write our "__info" into the temporary folder;
//  5. delete the old entry, drop the temporary folder's lock and rename the
//     temporary folder to the entry.
void CompressedFileStreamDiskCache::Complete()
{
    // After an error nothing is moved. A second call after success also stops here, since
    // m_TemporaryFolder is then empty.
    if (GetError() != nullptr || m_TemporaryFolder.empty())
        return;
    CloseOutput();
    if (m_Manager->GetCachePath(nullptr, nullptr, true).empty())
    {
        SetError(kErrorNoLock);
        return;
    }
    const std::string entryFolder = m_Manager->GetCachePath(m_EntryName.c_str(), nullptr, false);
    const std::string entryLockPath = AppendPathName(entryFolder, CachingManager::kLockFileName);
    if (IsFileCreated(entryLockPath))
    {
        if (IsFileOrDirectoryInUse(entryLockPath))
        {
            SetError(kErrorLocked);
            return;
        }
        DeleteFileOrDirectory(entryLockPath);
    }

    // Tested before GetCachePath is called with true, which makes the folder; afterwards the
    // answer would no longer tell whether this stream made it.
    const bool madeFolder = !IsDirectoryCreated(entryFolder);
    File entryLock;
    if (m_Manager->GetCachePath(m_EntryName.c_str(), nullptr, true).empty() ||
        !entryLock.Open(entryLockPath, File::kWritePermission) ||
        !entryLock.Lock(File::kLockExclusive, false))
    {
        entryLock.Close();
        SetError(kErrorNoLock);
        return;
    }

    const std::string info = MakeEntryInfo(m_Expiry, m_Directory);
    std::string existing;
    const std::string entryInfoPath = AppendPathName(entryFolder, CachingManager::kInfoFileName);
    if (IsFileCreated(entryInfoPath) && ReadStringFromFile(&existing, entryInfoPath) && existing == info)
    {
        // The existing entry stays, and madeFolder is passed as false because the folder holds an
        // entry. The stream ends with an error, so its destructor deletes the temporary copy.
        ReleaseEntryLock(entryLock, entryLockPath, entryFolder, false);
        SetError(kErrorExists);
        return;
    }

    // Written into the temporary folder so that the rename brings "__info" and the files into
    // place together.
    if (!WriteBytesToFile(info.data(), static_cast<int>(info.size()),
                          AppendPathName(m_TemporaryFolder, CachingManager::kInfoFileName)))
    {
        ReleaseEntryLock(entryLock, entryLockPath, entryFolder, madeFolder);
        SetError(kErrorWriteHeader);
        return;
    }
    m_BytesWritten += static_cast<std::int64_t>(info.size());

    // The old entry's bytes leave the cache with it.
    const std::int64_t oldSize = GetFolderSizeRecursive(entryFolder);
    // The old size has to be measured before this deletion. The folder must be gone by the rename,
    // which cannot replace a directory that has files in it.
    DeleteFileOrDirectory(entryFolder);
    m_Manager->AddBytesUsed(-oldSize);
    // The temporary lock file is removed before the rename, or the new entry would arrive with a
    // "__lock" in it.
    m_Lock.Close();
    std::remove(PathToAbsolutePath(AppendPathName(m_TemporaryFolder, CachingManager::kLockFileName)).c_str());
    if (std::rename(PathToAbsolutePath(m_TemporaryFolder).c_str(), PathToAbsolutePath(entryFolder).c_str()) !=
        0)
    {
        // m_Completed stays false, so the destructor deletes the temporary folder.
        entryLock.Close();
        SetError(kErrorMove);
        return;
    }

    entryLock.Close();
    std::remove(PathToAbsolutePath(entryLockPath).c_str());
    // Counted once the move has succeeded. Replacing a 500-byte entry with a 700-byte one adds
    // -500 and then 700, a net 200.
    m_Manager->AddBytesUsed(m_BytesWritten);
    m_Completed = true;
    m_TemporaryFolder.clear();
    CompressedFileStream::Complete();
}
