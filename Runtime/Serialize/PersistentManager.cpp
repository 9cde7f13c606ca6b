/*
 * Opens serialized files on demand and turns instance IDs into objects read from them. The
 * remapper gives an ID's file index and path ID, GetSerializedFile supplies the file, and the
 * object goes into the integration queue or, in LoadObject, is awakened at once. The stream
 * records and the two file maps share one index and are guarded by m_Mutex, which a thread may
 * lock again while it holds it. References inside a file resolve against the top of m_FileStack,
 * so reads are wrapped in PushFileStack and PopFileStack.
 */
#include "Runtime/Serialize/PersistentManager.h"

#include "Runtime/BaseClasses/LoadedObjectAwakeQueue.h"
#include "Runtime/Serialize/FileRecord.h"
#include "Runtime/Serialize/FileUtilities.h"
#include "Runtime/Threads/Mutex.h"
#include "Runtime/Utilities/LoadedObjectAllocator.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/PathNameUtility.h"
#include "Runtime/Utilities/Word.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>
#include <strings.h>
#include <sys/stat.h>

namespace
{
PersistentManager* gInstance = nullptr;
} // namespace

PersistentManager& GetPersistentManager()
{
    // Requires a living manager, because gInstance is null before one is constructed and after it
    // is destroyed. Callers that must cope with that use GetPersistentManagerPtr.
    return *gInstance;
}

PersistentManager* GetPersistentManagerPtr()
{
    return gInstance;
}

// External references name files relative to the data folder. Anything that
// could leave it, an absolute path or a ".." component (with either
// separator), is refused.
bool PersistentManager::IsDataFolderPath(const std::string& path)
{
    if (path.empty())
        return false;
    std::string normalized = path;
    ConvertSeparatorsToForwardSlash(normalized);
    if (normalized[0] == '/')
        return false;
    size_t start = 0;
    // Checks one component per pass. "a/../b" is refused when start is 2 and end is 4, while
    // "a..b/c" passes because only a component of exactly two dots counts. A trailing slash leaves
    // an empty last component, which does no harm.
    while (start <= normalized.size())
    {
        size_t end = normalized.find('/', start);
        if (end == std::string::npos)
            end = normalized.size();
        if (end - start == 2 && normalized.compare(start, 2, "..") == 0)
            return false;
        start = end + 1;
    }
    return true;
}

bool PersistentManager::CaseInsensitiveLess::operator()(const std::string& a, const std::string& b) const
{
    return strcasecmp(a.c_str(), b.c_str()) < 0;
}

PersistentManager::PersistentManager(int diskCacheBlockCount)
    : m_DiskCacheBlockCount(std::max(diskCacheBlockCount, 1))
{
    // The manager constructed last becomes the global one and the object provider.
    gInstance = this;
    SetPersistentObjectProvider(this);
}

PersistentManager::~PersistentManager()
{
    {
        // Objects read but never integrated were never registered. Lock order:
        // manager, then queue.
        Mutex::AutoLock lock(m_Mutex);
        m_Integration.DeleteUnintegrated();
    }
    {
        Mutex::AutoLock lock(m_Mutex);
        m_Streams.clear();
        m_GlobalToLocal.clear();
        m_LocalToGlobal.clear();
        // Both globals are cleared only if they still name this manager, so one constructed later
        // keeps its place.
        if (GetPersistentObjectProvider() == this)
            SetPersistentObjectProvider(nullptr);
        if (gInstance == this)
            gInstance = nullptr;
    }
}

void PersistentManager::AddStream()
{
    // The three arrays must grow together, since one file index addresses them all. Growing them
    // may move their elements, so callers must not hold references into them across this call.
    Mutex::AutoLock lock(m_Mutex);
    m_Streams.emplace_back();
    m_GlobalToLocal.emplace_back();
    m_LocalToGlobal.emplace_back();
}

// ---------------------------------------------------------------------------
// File maps

const int* PersistentManager::FindInMap(const FileMap& map, int key)
{
    // A FileMap is a vector of pairs sorted by key, so a binary search finds the first entry not
    // below the key. The returned pointer leads into the map and must not be kept past the next
    // insertion or clear.
    auto it = std::lower_bound(map.begin(), map.end(), key,
                               [](const std::pair<int, int>& entry, int k) { return entry.first < k; });
    return it != map.end() && it->first == key ? &it->second : nullptr;
}

void PersistentManager::SetInMap(FileMap& map, int key, int value)
{
    // The position found is also where a missing key belongs, which keeps the order that FindInMap
    // depends on. Setting key 3 in a map with keys 1 and 5 inserts between them, while setting key
    // 5 overwrites its value.
    auto it = std::lower_bound(map.begin(), map.end(), key,
                               [](const std::pair<int, int>& entry, int k) { return entry.first < k; });
    if (it != map.end() && it->first == key)
        it->second = value;
    else
        map.insert(it, {key, value});
}

void PersistentManager::BuildFileMaps(int fileIndex)
{
    SerializedFile& file = *m_Streams[static_cast<size_t>(fileIndex)].file;
    // The externals are copied: registering a path may not touch them, but
    // the implementation's InsertFileIdentifier is free to.
    const std::vector<FileIdentifier> externals = file.GetExternals();
    for (size_t k = 0; k < externals.size(); ++k)
    {
        const FileIdentifier& external = externals[k];
        if (!IsDataFolderPath(external.pathName))
        {
            ErrorString(
                Format("The serialized file '%s' refers to '%s', which is not inside the data folder; its "
                       "references to that file are dropped",
                       PrintablePath(FileIndexToPathName(fileIndex)).c_str(),
                       PrintablePath(external.pathName).c_str()));
            continue;
        }
        const int global = InsertFileIdentifier(external, true);
        if (global < 0)
            continue;
        // Local ID 0 stands for the file itself, so external k gets k + 1 and the first external
        // is 1. A skipped external still uses up its number, which leaves the later ones in step
        // with their positions in the list.
        const int local = static_cast<int>(k) + 1;
        SetInMap(m_GlobalToLocal[static_cast<size_t>(fileIndex)], global, local);
        SetInMap(m_LocalToGlobal[static_cast<size_t>(fileIndex)], local, global);
    }
    // Written after the externals, so that a file which lists itself as an external still maps its
    // own index to local ID 0.
    SetInMap(m_GlobalToLocal[static_cast<size_t>(fileIndex)], fileIndex, 0);
    SetInMap(m_LocalToGlobal[static_cast<size_t>(fileIndex)], 0, fileIndex);
}

void PersistentManager::CloseFile(int fileIndex)
{
    // The record and its index stay, so instance IDs that point at this file remain valid and the
    // next GetSerializedFile opens it again and rebuilds both maps.
    m_Streams[static_cast<size_t>(fileIndex)].file.reset();
    m_GlobalToLocal[static_cast<size_t>(fileIndex)].clear();
    m_LocalToGlobal[static_cast<size_t>(fileIndex)].clear();
}

// ---------------------------------------------------------------------------
// Paths and files

void PersistentManager::SetPathRemap(const std::string& path, const std::string& replacement)
{
    Mutex::AutoLock lock(m_Mutex);
    CaseInsensitiveLess less;
    auto it = std::lower_bound(m_PathRemap.begin(), m_PathRemap.end(), path,
                               [&](const std::pair<std::string, std::string>& entry, const std::string& key)
                               { return less(entry.first, key); });
    // The entry found is not less than the path. If the path is not less than the entry either,
    // the two are equal without regard to case.
    const bool present = it != m_PathRemap.end() && !less(path, it->first);
    if (replacement.empty())
    {
        if (present)
            m_PathRemap.erase(it);
        return;
    }
    if (!present)
        m_PathRemap.insert(it, {path, replacement});
}

std::string PersistentManager::RemapToAbsolutePath(const std::string& path)
{
    Mutex::AutoLock lock(m_Mutex);
    CaseInsensitiveLess less;
    auto it = std::lower_bound(m_PathRemap.begin(), m_PathRemap.end(), path,
                               [&](const std::pair<std::string, std::string>& entry, const std::string& key)
                               { return less(entry.first, key); });
    // A replacement is returned just as it was registered, without passing through
    // PathToAbsolutePath, so it must already be the path to open.
    if (it != m_PathRemap.end() && !less(path, it->first))
        return it->second;
    return PathToAbsolutePath(path);
}

// Tries the open file first, then a remembered failure, then the disk. A failure sticks until
// LoadMemoryBlockStream clears it, so a file that turns up on disk later is not tried again. An
// index without a path gives null and records no failure.
SerializedFile* PersistentManager::GetSerializedFile(int fileIndex)
{
    Mutex::AutoLock lock(m_Mutex);
    if (fileIndex < 0 || fileIndex >= static_cast<int>(m_Streams.size()))
        return nullptr;
    StreamRecord& record = m_Streams[static_cast<size_t>(fileIndex)];
    if (record.file != nullptr)
        return record.file.get();
    // Every object of a file that cannot be had asks again: one line says so.
    if (!record.failure.empty())
        return nullptr;

    const std::string path = FileIndexToPathName(fileIndex);
    if (path.empty())
        return nullptr;
    const std::string absolute = RemapToAbsolutePath(path);
    if (!IsFileCreated(absolute))
    {
        struct stat status;
        // stat runs only to word the reason: if it fails, errno says why, and if it succeeds,
        // something exists at the path that IsFileCreated does not accept.
        record.failure = stat(absolute.c_str(), &status) != 0
                             ? std::string("it cannot be opened: ") + std::strerror(errno)
                             : std::string("it is not a regular file");
        SerializedFile::ReportUnreadable(absolute, record.failure);
        return nullptr;
    }
    // A file that differs from the data build's record is damaged, however
    // well it reads (another level's file in this one's place).
    record.failure = GetDataFolderRecord().FindDamage(absolute);
    if (!record.failure.empty())
    {
        SerializedFile::ReportUnreadable(absolute, record.failure);
        return nullptr;
    }
    std::uint32_t options = 0;
    // Compares the path as registered, before any remapping, so a built-in resources file that is
    // read from another place still gets its option.
    if (strcasecmp(path.c_str(), kBuiltinResourcesPath) == 0)
        options = SerializedFile::kOptionBuiltinResources;

    auto file = std::make_unique<SerializedFile>();
    if (!file->InitializeFromFile(absolute, kDiskCacheBlockSize, m_DiskCacheBlockCount, options))
    {
        // An empty failure means that nothing went wrong, so a refusal without text is given a
        // general one. Without it the file would be opened again for every object asked of it.
        record.failure = file->GetRefusal().empty()
                             ? std::string("it is not a serialized file this player reads")
                             : file->GetRefusal();
        return nullptr;
    }
    record.file = std::move(file);
    // Registering the externals may add stream records: no references into
    // m_Streams across this call.
    BuildFileMaps(fileIndex);
    return m_Streams[static_cast<size_t>(fileIndex)].file.get();
}

SerializedFile* PersistentManager::GetSerializedFileByPath(const std::string& path)
{
    // Registers a path not seen before. A negative index passes through and gives null.
    return GetSerializedFile(InsertPathName(path, true));
}

std::string PersistentManager::GetSerializedFileFailure(const std::string& path)
{
    Mutex::AutoLock lock(m_Mutex);
    // Asking does not register the path, and an unknown path gives an empty string just as one
    // without a failure does.
    const int index = InsertPathName(path, false);
    return index >= 0 ? m_Streams[static_cast<size_t>(index)].failure : std::string();
}

bool PersistentManager::HasOpenSerializedFile(const std::string& path)
{
    const int index = InsertPathName(path, false);
    return index >= 0 && m_Streams[static_cast<size_t>(index)].file != nullptr;
}

bool PersistentManager::LoadMemoryBlockStream(const std::string& path, std::uint8_t** blocks,
                                              int storageLength, int baseOffset)
{
    Mutex::AutoLock lock(m_Mutex);
    const int index = InsertPathName(path, true);
    if (index < 0)
        return false;
    // A stream cannot replace an open file, because objects may be in the middle of being read
    // from it; it has to be unloaded first.
    if (m_Streams[static_cast<size_t>(index)].file != nullptr)
    {
        ErrorString(Format("The serialized file '%s' is already open", PrintablePath(path).c_str()));
        return false;
    }
    auto file = std::make_unique<SerializedFile>();
    if (!file->InitializeFromMemory(RemapToAbsolutePath(path), blocks, storageLength, baseOffset,
                                    SerializedFile::kOptionReader))
        return false;
    // The file is stored only after it has initialized, so a refused stream leaves the record as
    // it was. Clearing the old failure also lets GetSerializedFile try the disk once UnloadStream
    // has closed this file.
    m_Streams[static_cast<size_t>(index)].file = std::move(file);
    m_Streams[static_cast<size_t>(index)].failure.clear();
    RememberUnreadable(path, std::string());
    BuildFileMaps(index);
    Mutex::AutoLock streamsLock(m_MemoryStreamsMutex);
    m_MemoryStreams.insert(path);
    return true;
}

bool PersistentManager::IsStreamLoaded(const std::string& path)
{
    // This set has its own mutex, so the question can be answered while another thread holds the
    // manager mutex for a long load. Where both are needed, the manager mutex is taken first.
    Mutex::AutoLock lock(m_MemoryStreamsMutex);
    return m_MemoryStreams.count(path) != 0;
}

// An empty reason removes the path, which matches GetRememberedUnreadable returning an empty
// string for a path not listed. Both take only m_UnreadableMutex and so do not wait for a load.
void PersistentManager::RememberUnreadable(const std::string& path, const std::string& why)
{
    Mutex::AutoLock lock(m_UnreadableMutex);
    if (why.empty())
        m_Unreadable.erase(path);
    else
        m_Unreadable[path] = why;
}

std::string PersistentManager::GetRememberedUnreadable(const std::string& path)
{
    Mutex::AutoLock lock(m_UnreadableMutex);
    auto it = m_Unreadable.find(path);
    return it != m_Unreadable.end() ? it->second : std::string();
}

void PersistentManager::UnloadStream(const std::string& path)
{
    Mutex::AutoLock lock(m_Mutex);
    const int index = InsertPathName(path, false);
    if (index < 0 || m_Streams[static_cast<size_t>(index)].file == nullptr)
        return;
    // Closes whatever file is open under this path, from memory or from disk. Erasing a path that
    // is not in the set does nothing.
    CloseFile(index);
    Mutex::AutoLock streamsLock(m_MemoryStreamsMutex);
    m_MemoryStreams.erase(path);
}

void PersistentManager::UnloadUnusedSerializedFiles()
{
    Mutex::AutoLock lock(m_Mutex);
    int closed = 0;
    int kept = 0;
    for (int i = 0; i < static_cast<int>(m_Streams.size()); ++i)
    {
        SerializedFile* file = m_Streams[static_cast<size_t>(i)].file.get();
        if (file == nullptr)
            continue;
        // A file being read further up this thread's stack stays open.
        const bool inUse = std::find(m_FileStack.begin(), m_FileStack.end(), i) != m_FileStack.end();
        // A file from memory is kept because GetSerializedFile could not bring it back: it reopens
        // files from disk only.
        if (file->IsFromMemory() || inUse)
        {
            ++kept;
            continue;
        }
        CloseFile(i);
        ++closed;
    }
    ConsolePrintf("Unloading %d Unused Serialized files (Serialized files now loaded: %d / Dirty serialized "
                  "files: %d)\n",
                  closed, kept, 0);
}

// ---------------------------------------------------------------------------
// Instance IDs

int PersistentManager::GetInstanceIDFromPathAndFileID(const std::string& path, int pathID)
{
    Mutex::AutoLock lock(m_Mutex);
    // Forgettings that wait in the list are applied before the remapper is asked, or a deleted
    // object's old mapping could still answer. The other entry points that look up IDs do the
    // same.
    FlushPendingUnpersist();
    const int index = InsertPathName(path, true);
    if (index < 0 || pathID == 0)
        return 0;
    // The file is not opened and the path ID is not checked, so an ID may be handed out for an
    // object that turns out not to exist.
    return m_Remapper.GetOrCreateInstanceID({index, pathID});
}

int PersistentManager::GetClassIDFromPathAndFileID(const std::string& path, int pathID)
{
    Mutex::AutoLock lock(m_Mutex);
    SerializedFile* file = GetSerializedFileByPath(path);
    // -1 covers both a file that cannot be had and a path ID that is not in it.
    if (file == nullptr || !file->IsAvailable(pathID))
        return -1;
    return file->GetClassID(pathID);
}

// Resolves a reference found in the file being read. If file 4 is on top of the stack and its
// local ID 1 maps to file 7, then (1, 25) becomes the ID of the pair {7, 25}, and (0, 25) that of
// {4, 25}. Null references, unknown local IDs and calls outside a read give 0. It takes no lock
// and relies on the reading caller holding m_Mutex.
int PersistentManager::FileIDToInstanceID(int localFileID, int pathID)
{
    if (pathID == 0 || m_FileStack.empty())
        return 0;
    const int current = m_FileStack.back();
    int global = current;
    if (localFileID != 0)
    {
        const int* found = FindInMap(m_LocalToGlobal[static_cast<size_t>(current)], localFileID);
        if (found == nullptr)
            return 0;
        global = *found;
    }
    return m_Remapper.GetOrCreateInstanceID({global, pathID});
}

void PersistentManager::InstanceIDToFileID(int instanceID, int& localFileID, int& pathID)
{
    // Both results start as 0, so every early return leaves a null reference.
    localFileID = 0;
    pathID = 0;
    SerializedObjectIdentifier identifier;
    if (instanceID == 0 || m_FileStack.empty() ||
        !m_Remapper.InstanceIDToSerializedObjectIdentifier(instanceID, identifier))
        return;
    const int current = m_FileStack.back();
    FileMap& globalToLocal = m_GlobalToLocal[static_cast<size_t>(current)];
    if (const int* found = FindInMap(globalToLocal, identifier.fileIndex))
    {
        localFileID = *found;
    }
    else
    {
        SerializedFile* file = m_Streams[static_cast<size_t>(current)].file.get();
        if (file == nullptr)
            return;
        file->AddExternal(FileIndexToFileIdentifier(identifier.fileIndex));
        // The new external is taken to be the last in the list, so the list's size is its number
        // under the k + 1 rule: after two externals, the next is 3. Both maps are updated so that
        // the reference also resolves when read back.
        localFileID = static_cast<int>(file->GetExternals().size());
        SetInMap(globalToLocal, identifier.fileIndex, localFileID);
        SetInMap(m_LocalToGlobal[static_cast<size_t>(current)], localFileID, identifier.fileIndex);
    }
    pathID = identifier.pathID;
}

int PersistentManager::LocalFileIDToInstanceID(int localFileID, int pathID)
{
    return FileIDToInstanceID(localFileID, pathID);
}

void PersistentManager::InstanceIDToLocalFileID(int instanceID, int& localFileID, int& pathID)
{
    InstanceIDToFileID(instanceID, localFileID, pathID);
}

bool PersistentManager::InstanceIDToSerializedObjectIdentifier(int instanceID,
                                                               SerializedObjectIdentifier& out)
{
    Mutex::AutoLock lock(m_Mutex);
    FlushPendingUnpersist();
    return m_Remapper.InstanceIDToSerializedObjectIdentifier(instanceID, out);
}

// Null means either an ID without a mapping or a file that cannot be had. The call may open the
// file, and it expects m_Mutex to be held.
SerializedFile* PersistentManager::GetSerializedFileOfInstanceID(int instanceID,
                                                                 SerializedObjectIdentifier& identifier)
{
    if (!m_Remapper.InstanceIDToSerializedObjectIdentifier(instanceID, identifier))
        return nullptr;
    return GetSerializedFile(identifier.fileIndex);
}

void PersistentManager::ReserveLowInstanceIDs()
{
    {
        Mutex::AutoLock lock(m_Mutex);
        m_Remapper.ReserveInstanceIDsUpTo(kLowInstanceIDReserve);
    }
    // Called after the manager mutex is released, so the two steps do not nest their locks.
    Object::LimitLowestInstanceID();
}

std::string PersistentManager::GetPathName(int instanceID)
{
    Mutex::AutoLock lock(m_Mutex);
    FlushPendingUnpersist();
    SerializedObjectIdentifier identifier;
    if (!m_Remapper.InstanceIDToSerializedObjectIdentifier(instanceID, identifier))
        return std::string();
    return FileIndexToPathName(identifier.fileIndex);
}

// ---------------------------------------------------------------------------
// Loads into the integration queue: objects read without being registered or
// awakened.

namespace
{
// True when the non-zero IDs ascend strictly, which makes them distinct.
bool NonZeroIDsAscend(const std::vector<int>& instanceIDs)
{
    // {3, 0, 7} ascends, while {3, 0, 3} does not, since zeros are passed over and last is still
    // 3. A false answer for distinct but unsorted IDs only sends the caller to the path that
    // checks each ID against the queue.
    int last = INT_MIN;
    for (int id : instanceIDs)
    {
        if (id == 0)
            continue;
        if (id <= last)
            return false;
        last = id;
    }
    return true;
}
} // namespace

void PersistentManager::SkipLoadedInstanceIDs(std::vector<int>& instanceIDs)
{
    // Zeroes IDs that are queued, waiting to be forgotten or already loaded. Entries are zeroed
    // and not removed, because LoadFileCompletelyThreaded matches them with path IDs by position.
    m_Integration.ClearQueued(instanceIDs);
    m_PendingUnpersist.ClearListed(instanceIDs);
    Object::ClearLoadedInstanceIDs(instanceIDs.data(), instanceIDs.size());
}

Object* PersistentManager::ReadObjectIntoQueue(SerializedFile& file, int pathID,
                                               IntegrationQueue::Entry& entry, bool unbind)
{
    Object* object = nullptr;
    file.ReadObject(pathID, entry.instanceID, kCreateObjectFromNonMainThread, nullptr, object);
    // Done before Complete, so that whoever takes the finished entry from the queue already sees
    // the object detached from its file.
    if (object != nullptr && unbind)
        object->SetIsPersistent(false);
    // Runs for a null object too, since an entry left unfinished would look as if it were still
    // being read.
    IntegrationQueue::Complete(entry, object);
    return object;
}

// Reads a whole file, or the listed path IDs, into the integration queue. It returns 0 when the
// file could be had and 1 otherwise. On return instanceIDs matches the path IDs by position, with
// 0 for an object that this loop did not read itself. A null pathIDs means every object with a
// registered class.
int PersistentManager::LoadFileCompletelyThreaded(const std::string& path, const std::vector<int>* pathIDs,
                                                  std::vector<int>& instanceIDs, bool preallocate,
                                                  BaseAllocator* objectAllocator)
{
    Mutex::AutoLock lock(m_Mutex);
    FlushPendingUnpersist();
    instanceIDs.clear();
    const int fileIndex = InsertPathName(path, true);
    SerializedFile* file = fileIndex >= 0 ? GetSerializedFile(fileIndex) : nullptr;
    if (file == nullptr)
        return 1;

    std::vector<int> all;
    if (pathIDs == nullptr)
    {
        file->GetAllObjectsWithRegisteredClass(all);
        pathIDs = &all;
    }
    // Must be taken before any ID is handed out, because it is the line between older IDs and
    // those made for this load.
    const int highestBefore = m_Remapper.GetHighestInstanceID();
    const bool preallocated = preallocate && m_Remapper.SetPreallocatedRange(fileIndex, *pathIDs);
    m_Remapper.GetOrCreateInstanceIDs(fileIndex, *pathIDs, instanceIDs);
    // Pairs mapped before the load keep their IDs, and may be loaded already.
    // The IDs handed out just now belong to nothing yet: they are left out of
    // the look-ups (as 0), though the room made in the instance-ID map is for
    // every object of the load.
    std::vector<int> older(instanceIDs);
    for (int& id : older)
        if (id > highestBefore)
            id = 0;
    SkipLoadedInstanceIDs(older);
    // Suppose the highest ID was 40 and the load has {12, 41, 43}. Then older is {12, 0, 0}, and
    // if 12 is already loaded it becomes 0 as well. Only 12 is cleared here, since 41 and 43 lie
    // above 40 and are new.
    for (size_t k = 0; k < instanceIDs.size(); ++k)
        if (older[k] == 0 && instanceIDs[k] <= highestBefore)
            instanceIDs[k] = 0;
    const bool distinct = NonZeroIDsAscend(instanceIDs);

    file->SetObjectAllocator(objectAllocator);
    // The file's objects lie side by side in read order, each a pointer bump.
    file->SetLoadAllocator(&GetLoadedObjectAllocator());
    file->SetKeepBlockBetweenReads(true);
    PushFileStack(fileIndex);
    // Distinct IDs are added to the queue a group at a time (one lock a
    // group), ahead of their reads.
    constexpr size_t kAddGroup = 64;
    IntegrationQueue::Entry* group[kAddGroup] = {};
    for (size_t start = 0; start < pathIDs->size(); start += kAddGroup)
    {
        const size_t end = std::min(pathIDs->size(), start + kAddGroup);
        if (distinct)
        {
            m_Integration.AddGroupToBatch(&instanceIDs[start], end - start, group);
            // Counts entries that are queued but not yet read, so ReadAheadNow can return at once
            // when there are none.
            for (size_t k = start; k < end; ++k)
                m_ReadsAhead += group[k - start] != nullptr ? 1 : 0;
        }
        for (size_t k = start; k < end; ++k)
        {
            const int instanceID = instanceIDs[k];
            if (instanceID == 0)
                continue;
            // A read nested in this load may have taken it already.
            IntegrationQueue::Entry* entry =
                distinct ? group[k - start] : m_Integration.AddUnlessQueued(instanceID);
            // ReadAheadNow may have claimed the entry while an earlier object was being read.
            // StartReadAhead then returns false, and the object is not read a second time.
            if (entry == nullptr || (distinct && !StartReadAhead(*entry)))
            {
                instanceIDs[k] = 0;
                continue;
            }
            ReadObjectIntoQueue(*file, (*pathIDs)[k], *entry,
                                preallocated && m_Remapper.IsInPreallocatedRange(instanceID));
        }
    }
    PopFileStack();
    m_Integration.EndBatchLoad();
    // The file stays open after the load, so the settings made for it are undone. Otherwise later
    // single reads would go on using this load's allocators.
    file->SetKeepBlockBetweenReads(false);
    file->SetObjectAllocator(nullptr);
    file->SetLoadAllocator(nullptr);
    // The chunk this thread carved last goes once its objects do.
    LoadedObjectAllocator::ReleaseThreadChunk();
    // Cleared after the last read, because reads of this load, nested ones included, ask the range
    // whether their object should be detached from its file.
    if (preallocated)
        m_Remapper.ClearPreallocatedRange();
    return 0;
}

// Claims an entry for reading: the first caller gets true and later ones false. The claim has to
// come before the read, since that read may lead back to the same ID.
bool PersistentManager::StartReadAhead(IntegrationQueue::Entry& entry)
{
    if (!entry.ahead)
        return false;
    entry.ahead = false;
    --m_ReadsAhead;
    return true;
}

// Reads an object that a running load has queued but not reached yet, at the moment something else
// needs it. The running loop then finds the entry claimed and passes over it.
void PersistentManager::ReadAheadNow(int instanceID)
{
    if (m_ReadsAhead == 0 || instanceID <= 0)
        return;
    IntegrationQueue::Entry* entry = m_Integration.FindAhead(instanceID);
    if (entry == nullptr || !StartReadAhead(*entry))
        return;
    SerializedObjectIdentifier identifier;
    SerializedFile* file = GetSerializedFileOfInstanceID(instanceID, identifier);
    if (file == nullptr)
    {
        // The entry is already claimed, so nobody else will finish it; it must be completed here
        // even without an object.
        IntegrationQueue::Complete(*entry, nullptr);
        return;
    }
    PushFileStack(identifier.fileIndex);
    ReadObjectIntoQueue(*file, identifier.pathID, *entry, m_Remapper.IsInPreallocatedRange(instanceID));
    PopFileStack();
}

void PersistentManager::LoadObjectsThreaded(const int* instanceIDs, int count)
{
    if (instanceIDs == nullptr || count <= 0)
        return;
    Mutex::AutoLock lock(m_Mutex);
    FlushPendingUnpersist();
    // Works on a copy, because skipped IDs are set to 0 and the caller's array is const.
    std::vector<int> ids(instanceIDs, instanceIDs + count);
    for (int& id : ids)
        if (id < 0)
            id = 0; // run-time objects have no file
    SkipLoadedInstanceIDs(ids);
    const bool distinct = NonZeroIDsAscend(ids);
    for (int instanceID : ids)
    {
        if (instanceID == 0)
            continue;
        SerializedObjectIdentifier identifier;
        SerializedFile* file = GetSerializedFileOfInstanceID(instanceID, identifier);
        // Checked before the entry is added, so an ID without a file leaves no unfinished entry in
        // the queue.
        if (file == nullptr)
            continue;
        IntegrationQueue::Entry* entry =
            distinct ? m_Integration.AddToBatch(instanceID) : m_Integration.AddUnlessQueued(instanceID);
        if (entry == nullptr)
            continue;
        PushFileStack(identifier.fileIndex);
        // Passing false keeps the object bound to its file, unlike the objects of a preallocated
        // load.
        ReadObjectIntoQueue(*file, identifier.pathID, *entry, false);
        PopFileStack();
    }
    m_Integration.EndBatchLoad();
}

// Finds an object or reads it into the queue without awakening it. The sources are tried in order:
// an entry queued ahead, the queue and the registered objects, and then the file. IDs of 0 or less
// have no file and give null.
Object* PersistentManager::ReadObject(int instanceID)
{
    if (instanceID <= 0)
        return nullptr;
    Mutex::AutoLock lock(m_Mutex);
    FlushPendingUnpersist();
    ReadAheadNow(instanceID);
    Object* found = nullptr;
    if (m_Integration.FindQueuedOrRegistered(instanceID, found))
        return found;
    // Another thread may have listed this ID since the flush above, because Add needs only the
    // list's own mutex. Such an object is being deleted and must not be read back.
    if (m_PendingUnpersist.Contains(instanceID))
        return nullptr;
    SerializedObjectIdentifier identifier;
    SerializedFile* file = GetSerializedFileOfInstanceID(instanceID, identifier);
    if (file == nullptr)
        return nullptr;

    m_Integration.MarkBeingRead(instanceID);
    PushFileStack(identifier.fileIndex);
    // Inside a preallocated load the object belongs to no file afterwards,
    // like the rest of that load.
    Object* object = ReadObjectIntoQueue(*file, identifier.pathID, m_Integration.Add(instanceID),
                                         m_Remapper.IsInPreallocatedRange(instanceID));
    PopFileStack();
    return object;
}

Object* PersistentManager::ReadObjectThreaded(int instanceID)
{
    return ReadObject(instanceID);
}

// Unlike ReadObject, this takes a finished object out of the queue, or reads it from the file and
// awakens it here.
Object* PersistentManager::LoadObject(int instanceID)
{
    Mutex::AutoLock lock(m_Mutex);
    FlushPendingUnpersist();
    ReadAheadNow(instanceID);
    bool stillBeingRead = false;
    if (Object* queued = m_Integration.Take(instanceID, &stillBeingRead))
        return queued;
    // Every read holds the manager mutex, so an unfinished entry is being read
    // further up this thread's stack: reading the file here would make a second
    // object under the same ID. The reference resolves once that read is done.
    if (stillBeingRead)
        return nullptr;
    // Never a second object under one ID.
    if (Object* loaded = Object::FindByInstanceIDLocked(instanceID))
        return loaded;

    SerializedObjectIdentifier identifier;
    SerializedFile* file = GetSerializedFileOfInstanceID(instanceID, identifier);
    if (file == nullptr)
        return nullptr;

    Object* object = nullptr;
    PushFileStack(identifier.fileIndex);
    file->ReadObject(identifier.pathID, instanceID, kCreateObjectDefault, nullptr, object);
    PopFileStack();
    // Awakening comes after PopFileStack, so this file is no longer the current one for references
    // resolved meanwhile.
    if (object != nullptr)
        AwakeLoadedObject(*object, kAwakenLoadedFromFile);
    return object;
}

bool PersistentManager::IsObjectAvailable(int instanceID)
{
    Mutex::AutoLock lock(m_Mutex);
    FlushPendingUnpersist();
    if (m_Integration.IsQueuedOrBeingRead(instanceID))
        return true;
    SerializedObjectIdentifier identifier;
    SerializedFile* file = GetSerializedFileOfInstanceID(instanceID, identifier);
    if (file == nullptr || !file->IsAvailable(identifier.pathID))
        return false;
    // Being in the file is not enough: the class must also be known and not abstract, or no object
    // could be created from the data.
    const Object::RTTI* record = Object::FindClassRecord(file->GetClassID(identifier.pathID));
    return record != nullptr && !record->isAbstract;
}

bool PersistentManager::ReloadFromDisk(Object* object)
{
    if (object == nullptr)
        return false;
    Mutex::AutoLock lock(m_Mutex);
    FlushPendingUnpersist();
    SerializedObjectIdentifier identifier;
    if (!m_Remapper.InstanceIDToSerializedObjectIdentifier(object->GetInstanceID(), identifier))
    {
        ErrorString("Trying to reload asset from disk that is not stored on disk");
        return false;
    }
    SerializedFile* file = GetSerializedFile(identifier.fileIndex);
    if (file == nullptr || !file->IsAvailable(identifier.pathID))
    {
        ErrorString("Trying to reload asset but can't find object on disk");
        return false;
    }
    PushFileStack(identifier.fileIndex);
    // The existing object is passed in, where the other reads start from a null pointer.
    const bool read =
        file->ReadObject(identifier.pathID, object->GetInstanceID(), kCreateObjectDefault, nullptr, object);
    PopFileStack();
    AwakeLoadedObject(*object, kAwakenLoadedFromFile);
    return read;
}

// The mapping is looked up before it is removed, because it tells which file entry to mark. Only
// the two deleting modes mark the entry, which may open the file; other modes just drop the
// mapping. m_Mutex must be held.
void PersistentManager::ForgetObjectPlace(int instanceID, int mode)
{
    SerializedObjectIdentifier identifier;
    if ((mode == kUnpersistDeleteObject || mode == kUnpersistDestroyFileEntry) &&
        m_Remapper.InstanceIDToSerializedObjectIdentifier(instanceID, identifier))
    {
        if (SerializedFile* file = GetSerializedFile(identifier.fileIndex))
            file->MarkDestroyed(identifier.pathID);
    }
    m_Remapper.Remove(instanceID);
}

void PersistentManager::FlushPendingUnpersist()
{
    // TakeAll empties the list before the first entry is handled, so anything added meanwhile
    // waits for the next flush. m_Mutex must be held, since the remapper and the files change.
    for (const PendingUnpersistList::Entry& entry : m_PendingUnpersist.TakeAll())
        ForgetObjectPlace(entry.instanceID, entry.mode);
}

void PersistentManager::MakeObjectUnpersistent(int instanceID, int mode)
{
    Object* inMemory = Object::FindByInstanceIDLocked(instanceID);
    // An object in memory that is already unpersistent has no place left to forget. An ID with no
    // object in memory still goes on, since its mapping may exist.
    if (inMemory != nullptr && !inMemory->IsPersistent())
        return;
    // Lock order is manager, then map. A caller holding the map (a destructor
    // deleting its components or children) must not wait for the manager
    // mutex: when another thread has it, the forgetting is queued instead.
    std::unique_lock<Mutex> lock(m_Mutex, std::defer_lock);
    if (Object::IsInstanceIDMapLockedByThisThread())
        lock.try_lock();
    else
        lock.lock();
    if (lock.owns_lock())
    {
        FlushPendingUnpersist();
        ForgetObjectPlace(instanceID, mode);
    }
    else
        m_PendingUnpersist.Add(instanceID, mode);
    // Set whether the forgetting was done or queued, so the object counts as unpersistent at once
    // and a second call returns early.
    if (inMemory != nullptr)
        inMemory->SetIsPersistent(false);
}

void PersistentManager::Lock()
{
    m_Mutex.lock();
    // Whoever locks the manager from outside also starts with no forgettings left over from
    // before.
    FlushPendingUnpersist();
}

bool PersistentManager::TryLock()
{
    // On false nothing has changed and the caller must not unlock.
    if (!m_Mutex.try_lock())
        return false;
    FlushPendingUnpersist();
    return true;
}
