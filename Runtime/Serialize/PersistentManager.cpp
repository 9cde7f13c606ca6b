#include "Runtime/Serialize/PersistentManager.h"

#include "Runtime/Serialize/FileUtilities.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/PathNameUtility.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

namespace
{
PersistentManager* s_Instance = nullptr;
} // namespace

PersistentManager& GetPersistentManager()
{
    return *s_Instance;
}

PersistentManager* GetPersistentManagerPtr()
{
    return s_Instance;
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

PersistentManager::PersistentManager(int diskCacheBlockCount) : m_DiskCacheBlockCount(std::max(diskCacheBlockCount, 1))
{
    s_Instance = this;
    SetPersistentObjectProvider(this);
}

PersistentManager::~PersistentManager()
{
    {
        std::lock_guard<std::recursive_mutex> lock(m_Mutex);
        m_Streams.clear();
        m_GlobalToLocal.clear();
        m_LocalToGlobal.clear();
        if (GetPersistentObjectProvider() == this)
            SetPersistentObjectProvider(nullptr);
        if (s_Instance == this)
            s_Instance = nullptr;
    }
}

void PersistentManager::AddStream()
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    m_Streams.emplace_back();
    m_GlobalToLocal.emplace_back();
    m_LocalToGlobal.emplace_back();
}

// ---------------------------------------------------------------------------
// File maps

const int* PersistentManager::FindInMap(const FileMap& map, int key)
{
    auto it = std::lower_bound(map.begin(), map.end(), key,
                               [](const std::pair<int, int>& entry, int k) { return entry.first < k; });
    return it != map.end() && it->first == key ? &it->second : nullptr;
}

void PersistentManager::SetInMap(FileMap& map, int key, int value)
{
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
            ErrorString(Format("The serialized file '%s' refers to '%s', which is not inside the data folder; its "
                               "references to that file are dropped",
                               FileIndexToPathName(fileIndex).c_str(), external.pathName.c_str()));
            continue;
        }
        const int global = InsertFileIdentifier(external, true);
        if (global < 0)
            continue;
        const int local = static_cast<int>(k) + 1;
        SetInMap(m_GlobalToLocal[static_cast<size_t>(fileIndex)], global, local);
        SetInMap(m_LocalToGlobal[static_cast<size_t>(fileIndex)], local, global);
    }
    SetInMap(m_GlobalToLocal[static_cast<size_t>(fileIndex)], fileIndex, 0);
    SetInMap(m_LocalToGlobal[static_cast<size_t>(fileIndex)], 0, fileIndex);
}

void PersistentManager::CloseFile(int fileIndex)
{
    m_Streams[static_cast<size_t>(fileIndex)].file.reset();
    m_GlobalToLocal[static_cast<size_t>(fileIndex)].clear();
    m_LocalToGlobal[static_cast<size_t>(fileIndex)].clear();
}

// ---------------------------------------------------------------------------
// Paths and files

void PersistentManager::SetPathRemap(const std::string& path, const std::string& replacement)
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    CaseInsensitiveLess less;
    auto it = std::lower_bound(m_PathRemap.begin(), m_PathRemap.end(), path,
                               [&](const std::pair<std::string, std::string>& entry, const std::string& key) {
                                   return less(entry.first, key);
                               });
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
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    CaseInsensitiveLess less;
    auto it = std::lower_bound(m_PathRemap.begin(), m_PathRemap.end(), path,
                               [&](const std::pair<std::string, std::string>& entry, const std::string& key) {
                                   return less(entry.first, key);
                               });
    if (it != m_PathRemap.end() && !less(path, it->first))
        return it->second;
    return PathToAbsolutePath(path);
}

SerializedFile* PersistentManager::GetSerializedFile(int fileIndex)
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    if (fileIndex < 0 || fileIndex >= static_cast<int>(m_Streams.size()))
        return nullptr;
    StreamRecord& record = m_Streams[static_cast<size_t>(fileIndex)];
    if (record.file != nullptr)
        return record.file.get();

    const std::string path = FileIndexToPathName(fileIndex);
    if (path.empty())
        return nullptr;
    const std::string absolute = RemapToAbsolutePath(path);
    if (!IsFileCreated(absolute))
        return nullptr;
    std::uint32_t options = 0;
    if (strcasecmp(path.c_str(), kBuiltinResourcesPath) == 0)
        options = SerializedFile::kOptionBuiltinResources;

    auto file = std::make_unique<SerializedFile>();
    if (!file->InitializeFromFile(absolute, kDiskCacheBlockSize, m_DiskCacheBlockCount, options))
        return nullptr;
    record.file = std::move(file);
    // Registering the externals may add stream records: no references into
    // m_Streams across this call.
    BuildFileMaps(fileIndex);
    return m_Streams[static_cast<size_t>(fileIndex)].file.get();
}

SerializedFile* PersistentManager::GetSerializedFileByPath(const std::string& path)
{
    return GetSerializedFile(InsertPathName(path, true));
}

bool PersistentManager::HasOpenSerializedFile(const std::string& path)
{
    const int index = InsertPathName(path, false);
    return index >= 0 && m_Streams[static_cast<size_t>(index)].file != nullptr;
}

bool PersistentManager::LoadMemoryBlockStream(const std::string& path, std::uint8_t** blocks, int storageLength,
                                              int baseOffset)
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    const int index = InsertPathName(path, true);
    if (index < 0)
        return false;
    if (m_Streams[static_cast<size_t>(index)].file != nullptr)
    {
        ErrorString(Format("The serialized file '%s' is already open", path.c_str()));
        return false;
    }
    auto file = std::make_unique<SerializedFile>();
    if (!file->InitializeFromMemory(RemapToAbsolutePath(path), blocks, storageLength, baseOffset,
                                    SerializedFile::kOptionReader))
        return false;
    m_Streams[static_cast<size_t>(index)].file = std::move(file);
    BuildFileMaps(index);
    std::lock_guard<std::mutex> streamsLock(m_MemoryStreamsMutex);
    m_MemoryStreams.insert(path);
    return true;
}

bool PersistentManager::IsStreamLoaded(const std::string& path)
{
    std::lock_guard<std::mutex> lock(m_MemoryStreamsMutex);
    return m_MemoryStreams.count(path) != 0;
}

void PersistentManager::UnloadStream(const std::string& path)
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    const int index = InsertPathName(path, false);
    if (index < 0 || m_Streams[static_cast<size_t>(index)].file == nullptr)
        return;
    CloseFile(index);
    std::lock_guard<std::mutex> streamsLock(m_MemoryStreamsMutex);
    m_MemoryStreams.erase(path);
}

void PersistentManager::UnloadUnusedSerializedFiles()
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    int closed = 0;
    int kept = 0;
    for (int i = 0; i < static_cast<int>(m_Streams.size()); ++i)
    {
        SerializedFile* file = m_Streams[static_cast<size_t>(i)].file.get();
        if (file == nullptr)
            continue;
        // A file being read further up this thread's stack stays open.
        const bool inUse = std::find(m_FileStack.begin(), m_FileStack.end(), i) != m_FileStack.end();
        if (file->IsFromMemory() || inUse)
        {
            ++kept;
            continue;
        }
        CloseFile(i);
        ++closed;
    }
    ConsolePrintf("Unloading %d Unused Serialized files (Serialized files now loaded: %d / Dirty serialized files: %d)\n",
                  closed, kept, 0);
}

// ---------------------------------------------------------------------------
// Instance IDs

int PersistentManager::GetInstanceIDFromPathAndFileID(const std::string& path, int pathID)
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    const int index = InsertPathName(path, true);
    if (index < 0 || pathID == 0)
        return 0;
    return m_Remapper.GetOrCreateInstanceID({index, pathID});
}

int PersistentManager::GetClassIDFromPathAndFileID(const std::string& path, int pathID)
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    SerializedFile* file = GetSerializedFileByPath(path);
    if (file == nullptr || !file->IsAvailable(pathID))
        return -1;
    return file->GetClassID(pathID);
}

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

bool PersistentManager::InstanceIDToSerializedObjectIdentifier(int instanceID, SerializedObjectIdentifier& out)
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    return m_Remapper.InstanceIDToSerializedObjectIdentifier(instanceID, out);
}

void PersistentManager::ReserveLowInstanceIDs()
{
    {
        std::lock_guard<std::recursive_mutex> lock(m_Mutex);
        m_Remapper.ReserveInstanceIDsUpTo(kLowInstanceIDReserve);
    }
    Object::LimitLowestInstanceID();
}

std::string PersistentManager::GetPathName(int instanceID)
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    SerializedObjectIdentifier identifier;
    if (!m_Remapper.InstanceIDToSerializedObjectIdentifier(instanceID, identifier))
        return std::string();
    return FileIndexToPathName(identifier.fileIndex);
}

// ---------------------------------------------------------------------------
// Objects

Object* PersistentManager::TakeFromIntegrationQueue(int)
{
    return nullptr;
}

bool PersistentManager::IsQueuedOrBeingRead(int)
{
    return false;
}

Object* PersistentManager::LoadObject(int instanceID)
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    if (Object* queued = TakeFromIntegrationQueue(instanceID))
        return queued;
    // Never a second object under one ID.
    if (Object* loaded = Object::FindByInstanceIDLocked(instanceID))
        return loaded;

    SerializedObjectIdentifier identifier;
    if (!m_Remapper.InstanceIDToSerializedObjectIdentifier(instanceID, identifier))
        return nullptr;
    SerializedFile* file = GetSerializedFile(identifier.fileIndex);
    if (file == nullptr)
        return nullptr;

    Object* object = nullptr;
    PushFileStack(identifier.fileIndex);
    file->ReadObject(identifier.pathID, instanceID, kCreateObjectDefault, nullptr, object);
    PopFileStack();
    if (object != nullptr)
    {
        object->Awaken(kAwakenLoadedFromFile);
        object->ClearDirty();
    }
    return object;
}

Object* PersistentManager::ReadObjectThreaded(int)
{
    // Reading on another thread needs the integration queue to hand the
    // object to the main thread; until then such a read finds nothing.
    return nullptr;
}

bool PersistentManager::IsObjectAvailable(int instanceID)
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    if (IsQueuedOrBeingRead(instanceID))
        return true;
    SerializedObjectIdentifier identifier;
    if (!m_Remapper.InstanceIDToSerializedObjectIdentifier(instanceID, identifier))
        return false;
    SerializedFile* file = GetSerializedFile(identifier.fileIndex);
    if (file == nullptr || !file->IsAvailable(identifier.pathID))
        return false;
    const Object::RTTI* record = Object::FindClassRecord(file->GetClassID(identifier.pathID));
    return record != nullptr && !record->isAbstract;
}

bool PersistentManager::ReloadFromDisk(Object* object)
{
    if (object == nullptr)
        return false;
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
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
    const bool read = file->ReadObject(identifier.pathID, object->GetInstanceID(), kCreateObjectDefault, nullptr, object);
    PopFileStack();
    object->Awaken(kAwakenLoadedFromFile);
    object->ClearDirty();
    return read;
}

void PersistentManager::MakeObjectUnpersistent(int instanceID, int mode)
{
    Object* inMemory = Object::FindByInstanceIDLocked(instanceID);
    if (inMemory != nullptr && !inMemory->IsPersistent())
        return;
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    SerializedObjectIdentifier identifier;
    if ((mode == 1 || mode == 2) && m_Remapper.InstanceIDToSerializedObjectIdentifier(instanceID, identifier))
    {
        if (SerializedFile* file = GetSerializedFile(identifier.fileIndex))
            file->MarkDestroyed(identifier.pathID);
    }
    m_Remapper.Remove(instanceID);
    if (inMemory != nullptr)
        inMemory->SetIsPersistent(false);
}
