#pragma once
// The one owner of every serialized file the player reads. It gives each file
// a file index, opens a disk file the first time one of its objects is
// needed, registers files that arrive in memory, keeps per open file the
// translation between its local file IDs (its external references) and the
// global file indices, and hands out the positive instance IDs of file
// objects through the Remapper. Resolving a PPtr to an object that is not in
// memory ends here: LoadObject reads the object and awakens it.
//
// Installed as the object layer's PersistentObjectProvider while it lives.
//
// Locks, where they nest: the manager mutex, then the integration-queue
// mutex (objects read on the loading thread), then the instance-ID map
// mutex. Taken alone or inside the manager mutex, and taking none while held:
// the memory-stream set's, the unreadable files' (RememberUnreadable), the
// pending-unpersist list's (PendingUnpersistList.h), the data build's
// record's (GetDataFolderRecord, FileRecord.h, as a disk file is opened) and
// the open-file pool's of disk reads (FileCacherRead).

#include "Runtime/BaseClasses/PersistentObjectProvider.h"
#include "Runtime/Serialize/IntegrationQueue.h"
#include "Runtime/Serialize/PendingUnpersistList.h"
#include "Runtime/Serialize/Remapper.h"
#include "Runtime/Serialize/SerializedFile.h"
#include "Runtime/Threads/Mutex.h"
#include "Runtime/Threads/Semaphore.h"

#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

class PersistentManager : public PersistentObjectProvider
{
public:
    // The instance IDs below this are kept for the global managers.
    static constexpr int kLowInstanceIDReserve = 10000;
    // Disk files are read through blocks of this size.
    static constexpr int kDiskCacheBlockSize = 16384;
    // The built-in resources path; its file is read without the engine-version check.
    static constexpr const char* kBuiltinResourcesPath = "library/quelt default resources";

    // Publishes the instance and installs it as the object layer's provider.
    explicit PersistentManager(int diskCacheBlockCount);
    ~PersistentManager() override;
    PersistentManager(const PersistentManager&) = delete;
    PersistentManager& operator=(const PersistentManager&) = delete;

    // Naming of file indices, given by the implementation. A file index is
    // never removed; -1 = not registered (and create was false).
    virtual int InsertFileIdentifier(const FileIdentifier& identifier, bool create) = 0;
    virtual int InsertPathName(const std::string& path, bool create) = 0;
    // "" for an index that is not registered.
    virtual std::string FileIndexToPathName(int fileIndex) = 0;
    virtual FileIdentifier FileIndexToFileIdentifier(int fileIndex) = 0;

    // True for a path that stays inside the data folder: relative, with no
    // ".." component. External references must name such paths.
    static bool IsDataFolderPath(const std::string& path);

    // Path remapping (case-insensitive): an empty replacement removes the
    // path's entry; an existing entry is kept.
    void SetPathRemap(const std::string& path, const std::string& replacement);
    // The replacement when the path has one, else the path made absolute
    // against the current directory (the data folder).
    std::string RemapToAbsolutePath(const std::string& path);

    // The open file of the index, opening it first; nullptr when the index
    // has no path, or the file does not exist or cannot be read. A disk file
    // that cannot be had is reported once, naming it and why, and not tried
    // again; one that differs from the data build's record (FileRecord.h) is
    // such a file.
    SerializedFile* GetSerializedFile(int fileIndex);
    // Registers the path and returns its opened file. No lock: callers hold
    // the manager mutex (Lock/Unlock).
    SerializedFile* GetSerializedFileByPath(const std::string& path);
    // Why the path's disk file could not be opened; empty when it was not
    // tried or it opened.
    std::string GetSerializedFileFailure(const std::string& path);
    // No lock: callers hold the manager mutex.
    bool HasOpenSerializedFile(const std::string& path);

    // Registers a file that lies in memory blocks of 102400 bytes (not owned;
    // they must stay until UnloadStream). False when it cannot be read.
    bool LoadMemoryBlockStream(const std::string& path, std::uint8_t** blocks, int storageLength,
                               int baseOffset);
    // Without regard to ASCII case, as the file paths are kept. Does not take
    // the manager mutex, so the main thread asks while the loading thread
    // reads.
    bool IsStreamLoaded(const std::string& path);

    // Why a file (a level, or a file a level refers to) was found unreadable,
    // remembered by whoever found it so that later requests are refused at
    // once; "" when nothing is remembered. Neither takes the manager mutex.
    // Registering the path from memory forgets it.
    void RememberUnreadable(const std::string& path, const std::string& why);
    std::string GetRememberedUnreadable(const std::string& path);
    // Closes one file (disk or memory) and forgets its file maps and its
    // memory registration; the file index and the instance IDs stay.
    void UnloadStream(const std::string& path);
    // Closes every open disk file; memory files stay open.
    void UnloadUnusedSerializedFiles();

    // The instance ID of (path, path ID), registering the path and allocating
    // the ID when new; 0 for path ID 0.
    int GetInstanceIDFromPathAndFileID(const std::string& path, int pathID);
    // The stored class ID, or -1 when the file cannot be opened or the object
    // is absent or destroyed.
    int GetClassIDFromPathAndFileID(const std::string& path, int pathID);

    // Reference conversion against the file on top of the file stack (only
    // from inside a read or a write, which holds the mutex).
    int FileIDToInstanceID(int localFileID, int pathID);
    void InstanceIDToFileID(int instanceID, int& localFileID, int& pathID);

    // The object, read and awakened (mode 1) when not in memory; nullptr when
    // the ID has no file, the file cannot be opened or the object not read.
    Object* LoadObject(int instanceID) override;
    bool IsObjectAvailable(int instanceID) override;
    // Path of the file holding the object, or "".
    std::string GetPathName(int instanceID);
    // (file index, path ID) of a file object; false when the ID has none.
    bool InstanceIDToSerializedObjectIdentifier(int instanceID, SerializedObjectIdentifier& out);
    // Reads the object's fields again from its file and awakens it.
    bool ReloadFromDisk(Object* object);
    // Forgets the object's place in its file; kUnpersistDeleteObject and
    // kUnpersistDestroyFileEntry also mark the file's entry destroyed. Called with the instance-ID map held
    // while another thread holds the manager mutex, it does not wait: the forgetting is queued and done by
    // the next call that takes the manager mutex, and until then loads skip the ID.
    void MakeObjectUnpersistent(int instanceID, int mode) override;
    // Raises the highest file instance ID to 10000 and limits the run-time IDs.
    void ReserveLowInstanceIDs();

    // Whole-file loads that leave their objects unregistered and unawakened
    // in the integration queue, for the main thread to integrate later
    // (IntegrateAllThreadedObjects, or one object at a time through
    // LoadObject). Safe to call from the loading thread or the main thread.
    //
    // Reads the listed path IDs of the file (every object whose class can be
    // produced when pathIDs is null) and puts the instance ID of each path ID
    // into instanceIDs (0 for one skipped because it is loaded or queued
    // already). With preallocate the IDs come from a fresh block of
    // consecutive IDs, one per listed path ID in path-ID order, and those
    // objects are not bound to the file afterwards (their persistent bit is
    // cleared): what a level's scene objects need. Pairs mapped before keep
    // their IDs and their file. The allocator, when given, serves game objects and
    // components. Returns 1 when the file cannot be opened, else 0.
    int LoadFileCompletelyThreaded(const std::string& path, const std::vector<int>* pathIDs,
                                   std::vector<int>& instanceIDs, bool preallocate,
                                   BaseAllocator* objectAllocator = nullptr);
    // Reads the listed objects, whatever files they are in, into the
    // integration queue; skips 0, negative and unknown IDs, IDs without an
    // openable file, and IDs loaded, queued or being read already. Holds the
    // manager mutex for the whole call.
    void LoadObjectsThreaded(const int* instanceIDs, int count);
    void LoadObjectsThreaded(const std::vector<int>& instanceIDs)
    {
        LoadObjectsThreaded(instanceIDs.data(), static_cast<int>(instanceIDs.size()));
    }
    // Reads one object on the calling thread into the integration queue and
    // returns it (unregistered and unawakened until the main thread
    // integrates it). One entry per ID: a queued object is returned again, an
    // object in the instance-ID map is returned as it is, and nullptr comes
    // back for an ID without a file, an object that cannot be read, or one
    // whose read is still running further up this thread's stack. The ID
    // joins the being-read set, which the next batch load skips.
    Object* ReadObject(int instanceID);

    // Main thread: registers every completed queued object and awakens them
    // all (mode 3) in the class order of LoadedObjectAwakeQueue.
    void IntegrateAllThreadedObjects() { m_Integration.IntegrateAll(); }
    bool HasThreadedObjectsToIntegrate() { return !m_Integration.IsEmpty(); }
    // Loading thread: blocks until the main thread has emptied the queue,
    // woken by the integration that empties it. `integrationWanted`, when
    // given, is posted once the wait has begun, for a main thread that sleeps
    // until there is something to integrate.
    void WaitForIntegration(Semaphore* integrationWanted = nullptr)
    {
        m_Integration.WaitUntilEmpty(integrationWanted);
    }
    // True while a loading thread waits in WaitForIntegration.
    bool IsWaitingForIntegration() const { return m_Integration.IsWaiting(); }
    // Main thread: integrates queued objects in order until the queue is
    // empty or `budgetSeconds` has passed (always at least one), only while a
    // loading thread waits in WaitForIntegration. Never blocks.
    void IntegrateThreadedObjects(double budgetSeconds) { m_Integration.Integrate(budgetSeconds); }
    // The clock of the budgeted integration (seconds); null restores the
    // monotonic clock.
    void SetIntegrationClock(double (*clock)()) { m_Integration.SetClock(clock); }
    // The object of the first queued entry with that ID once it is read, or nullptr.
    Object* FindInIntegrationQueue(int instanceID) { return m_Integration.Find(instanceID); }
    // True when an entry has the ID or it is in the being-read set.
    bool IsQueuedOrBeingRead(int instanceID) { return m_Integration.IsQueuedOrBeingRead(instanceID); }
    // Sets to 0 every ID that is queued, already in the instance-ID map or
    // deleted and waiting to be forgotten.
    void SkipLoadedInstanceIDs(std::vector<int>& instanceIDs);

    // The manager mutex, for callers that chain several calls. It ranks
    // before the integration-queue and instance-ID map mutexes.
    void Lock() override;
    void Unlock() override { m_Mutex.unlock(); }
    // Takes the manager mutex only when no other thread holds it.
    bool TryLock();

    // The remapper; callers hold the manager mutex.
    Remapper& GetRemapper() { return m_Remapper; }
    // Files being read or written, innermost on top; callers hold the mutex.
    void PushFileStack(int fileIndex) { m_FileStack.push_back(fileIndex); }
    void PopFileStack() { m_FileStack.pop_back(); }
    int GetFileIndexCount() const { return static_cast<int>(m_Streams.size()); }

    // PersistentObjectProvider.
    Object* ReadObjectThreaded(int instanceID) override;
    int LocalFileIDToInstanceID(int localFileID, int pathID) override;
    void InstanceIDToLocalFileID(int instanceID, int& localFileID, int& pathID) override;

protected:
    // Appends the stream record and the two empty file maps of a new index.
    void AddStream();
    Mutex& GetMutex() { return m_Mutex; }

private:
    // The open file an instance ID belongs to (identifier filled), or
    // nullptr; the caller holds the manager mutex.
    SerializedFile* GetSerializedFileOfInstanceID(int instanceID, SerializedObjectIdentifier& identifier);
    // Sorted (key, value) pairs, searched by binary search.
    using FileMap = std::vector<std::pair<int, int>>;

    struct StreamRecord
    {
        std::unique_ptr<SerializedFile> file;
        std::string failure; // why the disk file could not be opened (reported once)
    };

    struct CaseInsensitiveLess
    {
        bool operator()(const std::string& a, const std::string& b) const;
    };

    void BuildFileMaps(int fileIndex);
    void CloseFile(int fileIndex);
    static const int* FindInMap(const FileMap& map, int key);
    static void SetInMap(FileMap& map, int key, int value);

    // Reads one object of the file on top of the file stack into a new entry
    // of the integration queue.
    // Reads into the queue entry made for the object's instance ID.
    Object* ReadObjectIntoQueue(SerializedFile& file, int pathID, IntegrationQueue::Entry& entry,
                                bool unbind);

    // Starts the read of an entry added ahead: false when a nested read has
    // taken it already.
    bool StartReadAhead(IntegrationQueue::Entry& entry);
    // A read of the ID nested in a batch that added its entry ahead reads it
    // now, into that entry (the batch then skips it).
    void ReadAheadNow(int instanceID);

    // The forgetting of deleted objects that could not take the manager
    // mutex. The caller of Flush holds the manager mutex.
    void ForgetObjectPlace(int instanceID, int mode);
    void FlushPendingUnpersist();

    // Objects read without being registered or awakened; its mutex ranks
    // after the manager mutex.
    IntegrationQueue m_Integration;
    PendingUnpersistList m_PendingUnpersist;

    std::vector<StreamRecord> m_Streams;
    std::vector<FileMap> m_GlobalToLocal;
    std::vector<FileMap> m_LocalToGlobal;
    Remapper m_Remapper;
    std::vector<std::pair<std::string, std::string>> m_PathRemap; // sorted by CaseInsensitiveLess
    int m_DiskCacheBlockCount;
    std::vector<int> m_FileStack;
    // Entries added ahead of their reads by the running batch and not
    // started (guarded by m_Mutex).
    std::size_t m_ReadsAhead = 0;
    // Both keyed by the path as registered, ordered without regard to case.
    std::set<std::string, CaseInsensitiveLess> m_MemoryStreams;
    Mutex m_MemoryStreamsMutex;
    std::map<std::string, std::string, CaseInsensitiveLess> m_Unreadable;
    Mutex m_UnreadableMutex;
    Mutex m_Mutex;
};

// The single instance; null before player initialisation and after shut-down.
PersistentManager& GetPersistentManager();
PersistentManager* GetPersistentManagerPtr();
