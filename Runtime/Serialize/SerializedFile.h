#pragma once
// Reader of one serialized asset file: checks the header and the metadata,
// keeps the object table and the external references, and produces the
// object stored under a path ID by running its class's binary read transfer
// over the object's bytes.
//
// Layout: a 12-byte header (metadataSize, fileSize, formatVersion, always
// big-endian), the object data, then the metadata block, which ends exactly
// at the end of the file. The metadata starts with an endianness byte that
// sets the byte order of everything after it. Every count, offset and size in
// the file is checked against the bytes that are there before it is used.
//
// Only the persistent manager calls a SerializedFile, under its mutex.

#include "Runtime/BaseClasses/Object.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class BinaryReadTransfer;
class CacheBase;

// An entry of the object table.
struct SerializedObjectInfo
{
    int pathID = 0;
    int byteStart = 0; // from the start of the file
    int byteSize = 0;
    int typeID = 0; // stored, not used
    std::int16_t classID = 0;
    std::uint16_t isDestroyed = 0;
};

// An external reference: a file the objects of this one refer to.
struct FileIdentifier
{
    std::string assetPath;                // kept, not used
    std::uint32_t guid[4] = {0, 0, 0, 0}; // kept, not used
    int type = 0;                         // kept, not used
    std::string pathName;                 // the referenced file, relative to the data folder
};

class SerializedFile
{
public:
    // The format this reader expects and the writer produces.
    static constexpr int kCurrentFormatVersion = 8;
    static constexpr int kBuildTarget = 9;
    static constexpr const char* kEngineVersion = "3.0.0f5";
    static constexpr int kHeaderSize = 12;

    // Read options.
    static constexpr std::uint32_t kOptionReader =
        0x100; // always set by the reader; passed on to the transfer
    static constexpr std::uint32_t kOptionStartSwapped = 0x200; // start swapped (the endianness byte decides)
    static constexpr std::uint32_t kOptionBuiltinResources = 0x1000000; // no engine-version check; flags 15

    // The memory files' block size (web-data blocks).
    static constexpr int kMemoryBlockSize = 102400;

    SerializedFile();
    ~SerializedFile();
    SerializedFile(const SerializedFile&) = delete;
    SerializedFile& operator=(const SerializedFile&) = delete;

    // Opens a disk file through a block cache of blockCount blocks of
    // blockSize bytes. True when the header and metadata were read.
    bool InitializeFromFile(const std::string& path, int blockSize, int blockCount, std::uint32_t options);
    // Opens a file that lies in memory blocks of kMemoryBlockSize bytes (not
    // owned; they must outlive the reader). The file starts at baseOffset of
    // the storage, and the storage length must be baseOffset + fileSize.
    bool InitializeFromMemory(const std::string& path, std::uint8_t** blocks, int storageLength,
                              int baseOffset, std::uint32_t options);
    // Opens a file over any cache (owned from now on). Used by the two above.
    bool InitializeFromCache(std::unique_ptr<CacheBase> cache, int baseOffset, bool fromMemory,
                             std::uint32_t options);

    // Reads the object stored under pathID. With object == nullptr the object
    // is created (class from the table, the given instance ID and creation
    // mode) and returned through object; otherwise the existing object is read
    // again in place. Returns false, with object left nullptr for a new one,
    // when the entry is absent or destroyed (silently), when the class cannot
    // be created, or when the read fails or would pass the object's end
    // (reported; a new object is discarded rather than handed out half read,
    // see DiscardObject). A read that ends before the object's end is
    // reported and the object kept as read.
    // References in the bytes are converted by the installed persistent
    // manager against the file on top of its file stack.
    bool ReadObject(int pathID, int instanceID, ObjectCreationMode mode, bool* didTypeTreeConvert,
                    Object*& object);

    bool IsAvailable(int pathID) const;
    // The entry's class ID; -1 when the path ID is not in the table.
    int GetClassID(int pathID) const;
    // An existing entry becomes destroyed (true); an absent one is inserted
    // at its sorted place as destroyed (false).
    bool MarkDestroyed(int pathID);
    // Appends the path ID of every entry that is not destroyed and whose
    // class can be produced, in table order.
    void GetAllObjectsWithRegisteredClass(std::vector<int>& out) const;
    void AddExternal(const FileIdentifier& identifier);

    const std::vector<SerializedObjectInfo>& GetObjects() const { return m_Objects; }
    const std::vector<FileIdentifier>& GetExternals() const { return m_Externals; }
    const SerializedObjectInfo* FindObjectInfo(int pathID) const;
    int GetFormatVersion() const { return m_FormatVersion; }
    const std::string& GetEngineVersion() const { return m_EngineVersion; }
    const std::string& GetUserInformation() const { return m_UserInformation; }
    int GetBuildTarget() const { return m_BuildTarget; }
    int GetMetadataOffset() const { return m_MetadataOffset; }
    int GetBaseOffset() const { return m_BaseOffset; }
    bool IsSwapped() const { return m_Swapped; }
    bool IsFromMemory() const { return m_FromMemory; }
    std::uint32_t GetOptions() const { return m_Options; }
    // The storage's name: the absolute path of a disk file, "none" for memory.
    std::string GetPathName() const;
    // Why the last initialisation failed (empty after a success).
    const std::string& GetRefusal() const { return m_Refusal; }
    // Reports that the file at path cannot be read, and why.
    static void ReportUnreadable(const std::string& path, const std::string& reason);

    // Allocator for game objects and components read from this file (none:
    // the default allocator). A whole-file load sets it for its duration.
    void SetObjectAllocator(BaseAllocator* allocator) { m_ObjectAllocator = allocator; }
    BaseAllocator* GetObjectAllocator() const { return m_ObjectAllocator; }
    // Allocator for the other objects read from this file (none: the default
    // allocator); a whole-file load sets it for its duration.
    void SetLoadAllocator(BaseAllocator* allocator) { m_LoadAllocator = allocator; }
    // While set, reads keep their cache block locked from one object to the
    // next (a whole-file load reads many small objects of one block in a
    // row); clearing it unlocks the block. Calls nest: the block is kept
    // until each call that set it has cleared it.
    void SetKeepBlockBetweenReads(bool keep);

private:
    bool InitializeRead(std::uint32_t options);
    bool ReadHeader();
    bool ReadMetadata(const std::uint8_t* data, int size);
    // Reads an object's bytes [start, start + size) into it; the end position.
    int ReadObjectFields(BinaryReadTransfer& transfer, Object& object, int start, int size,
                         std::uint32_t flags, bool keepBlock, bool& streamError);
    // Reports the file as unreadable with the reason and keeps the reason;
    // returns false.
    bool Refuse(const std::string& reason);

    int m_FormatVersion = kCurrentFormatVersion;
    int m_MetadataOffset = kHeaderSize;
    int m_BaseOffset = 0;
    std::string m_EngineVersion = kEngineVersion;
    std::string m_UserInformation;
    std::vector<SerializedObjectInfo> m_Objects; // ascending pathID
    bool m_Swapped = false;
    bool m_FromMemory = false;
    std::uint32_t m_Options = 0;
    int m_BuildTarget = -2;
    std::vector<FileIdentifier> m_Externals;
    std::unique_ptr<CacheBase> m_Cache;
    std::string m_Refusal;
    BaseAllocator* m_ObjectAllocator = nullptr;
    BaseAllocator* m_LoadAllocator = nullptr;
    // The read that keeps its block locked between objects, while kept; a
    // read nested in it (a reference resolved while reading) uses its own.
    std::unique_ptr<BinaryReadTransfer> m_KeptRead;
    bool m_KeptReadBusy = false;
    // Objects whose read failed: a damaged object is reported once, and a
    // later lookup gets nothing without reading it again.
    std::vector<int> m_UnreadableObjects;
    // SetKeepBlockBetweenReads(true) calls not yet ended.
    int m_KeepBlockRequests = 0;
    // The entry after the last one found: whole-file loads ask in table order.
    mutable std::atomic<std::size_t> m_NextLookup{0};
};
