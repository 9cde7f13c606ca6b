/*
 * Opens a serialized file through a cache, checks its header and metadata, and then reads single
 * objects out of it on request. Both initializers lead through InitializeFromCache and
 * InitializeRead to ReadHeader, which finds the metadata at the end of the file, and ReadMetadata,
 * which fills the object table and the external references. ReadObject looks a path ID up in that
 * table, creates the object or reuses the caller's, and runs its transfer over the entry's byte
 * range. Lookups and reads share the sorted m_Objects, so they need a successful initialization
 * first. Refused files leave their reason in m_Refusal.
 */
#include "Runtime/Serialize/SerializedFile.h"

#include "Runtime/BaseClasses/PersistentObjectProvider.h"
#include "Runtime/Serialize/BinaryReadTransfer.h"
#include "Runtime/Serialize/CacheBase.h"
#include "Runtime/Serialize/FileCacherRead.h"
#include "Runtime/Serialize/MemoryCacherReadBlocks.h"
#include "Runtime/Serialize/TransferMetaFlags.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/Word.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>

// The metadata block is copied into memory in one piece and parsed with a
// cursor that checks every field against the bytes that remain: a count or
// a string that runs past the block fails the whole file instead of reading
// beyond it. The object table is kept in file order, which must be strictly
// ascending by path ID, and searched by binary search.

namespace
{
// Built from shifts, so the result depends neither on the machine's byte order nor on the
// alignment of p: the bytes 00 00 01 2C give 256 + 44 = 300.
std::uint32_t ReadBigEndian32(const std::uint8_t* p)
{
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) |
           std::uint32_t(p[3]);
}

// Walks the metadata block from front to back, keeping m_Position between 0 and m_Size. Failure is
// sticky: after one field has failed, later Read and ReadString calls return false and move
// nothing, so a caller may read several fields and test Failed once. The first failed field's name
// stays for the error message. The data is borrowed and must outlive the cursor.
class MetadataCursor
{
public:
    MetadataCursor(const std::uint8_t* data, int size, bool swapped)
        : m_Data(data), m_Size(size), m_Swapped(swapped)
    {
    }

    void SetSwapped(bool swapped) { m_Swapped = swapped; }
    bool Failed() const { return m_Failed; }
    int Remaining() const { return m_Size - m_Position; }
    const char* FailedField() const { return m_FailedField; }

    // Copies one number out and advances by its size; on failure the value keeps what it held
    // before. T must be a plain number, since its bytes are copied and perhaps reversed.
    template <class T> bool Read(T& value, const char* field)
    {
        if (m_Failed)
            return false;
        if (Remaining() < static_cast<int>(sizeof(T)))
            return Fail(field);
        // Goes through a byte array because a field may start at any offset in the block, where
        // reading it through a T pointer could be misaligned.
        std::uint8_t bytes[sizeof(T)];
        std::memcpy(bytes, m_Data + m_Position, sizeof(T));
        // On a little-endian machine the stored bytes 00 00 01 02 become 02 01 00 00, which reads
        // as 258. A one-byte field is unchanged by the reversal, so the byte order flag itself can
        // be read before the order is known.
        if (m_Swapped)
            std::reverse(bytes, bytes + sizeof(T));
        std::memcpy(&value, bytes, sizeof(T));
        m_Position += static_cast<int>(sizeof(T));
        return true;
    }

    // The next `size` bytes, which the caller has checked remain.
    const std::uint8_t* Take(int size)
    {
        const std::uint8_t* at = m_Data + m_Position;
        m_Position += size;
        return at;
    }

    // A NUL-terminated string; one that has no NUL before the end of the
    // block fails (it would run past the metadata).
    bool ReadString(std::string& value, const char* field)
    {
        if (m_Failed)
            return false;
        // With no bytes remaining the search covers nothing and returns null, so a string at the
        // very end of the block fails too.
        const void* end = std::memchr(m_Data + m_Position, 0, static_cast<size_t>(Remaining()));
        if (end == nullptr)
            return Fail(field);
        int length = static_cast<int>(static_cast<const std::uint8_t*>(end) - (m_Data + m_Position));
        value.assign(reinterpret_cast<const char*>(m_Data + m_Position), static_cast<size_t>(length));
        // The NUL is skipped but is not part of the value: "abc" gives length 3 and moves the
        // cursor by 4, an empty string moves it by 1.
        m_Position += length + 1;
        return true;
    }

private:
    bool Fail(const char* field)
    {
        m_Failed = true;
        // Only the pointer is kept, so field names must be string literals or otherwise outlive
        // the cursor.
        m_FailedField = field;
        return false;
    }

    const std::uint8_t* m_Data;
    int m_Size;
    int m_Position = 0;
    bool m_Swapped;
    bool m_Failed = false;
    const char* m_FailedField = "";
};

// Compares a table entry with a bare path ID, the form std::lower_bound needs to search m_Objects
// without building a dummy entry.
bool LessByPathID(const SerializedObjectInfo& info, int pathID)
{
    return info.pathID < pathID;
}
} // namespace

SerializedFile::SerializedFile() = default;

// Defined here, where CacheBase and BinaryReadTransfer are complete types and their owning
// pointers can delete them.
SerializedFile::~SerializedFile() = default;

// Requests are counted, so overlapping loads can each ask for the kept transfer: after true, true,
// false the count is 1 and it stays; the next false brings 0 and drops it. While a read is using
// the transfer it is not destroyed here; ReadObject drops it once that read has ended.
void SerializedFile::SetKeepBlockBetweenReads(bool keep)
{
    m_KeepBlockRequests += keep ? 1 : -1;
    if (m_KeepBlockRequests > 0 && m_KeptRead == nullptr)
        m_KeptRead = std::make_unique<BinaryReadTransfer>();
    else if (m_KeepBlockRequests <= 0 && !m_KeptReadBusy)
    {
        // Brings a count that went below 0 through an unmatched false back to 0, so that the next
        // true counts as 1 and creates the transfer.
        m_KeepBlockRequests = 0;
        m_KeptRead.reset();
    }
}

std::string SerializedFile::GetPathName() const
{
    return m_Cache != nullptr ? m_Cache->GetPathName() : std::string();
}

void SerializedFile::ReportUnreadable(const std::string& path, const std::string& reason)
{
    ErrorString(
        Format("The serialized file '%s' can not be read: %s", PrintablePath(path).c_str(), reason.c_str()));
}

// Records the reason, logs it with the path and returns false, so that a failing check can end
// with "return Refuse(...)".
bool SerializedFile::Refuse(const std::string& reason)
{
    m_Refusal = reason;
    ReportUnreadable(GetPathName(), reason);
    return false;
}

bool SerializedFile::InitializeFromFile(const std::string& path, int blockSize, int blockCount,
                                        std::uint32_t options)
{
    return InitializeFromCache(std::make_unique<FileCacherRead>(path, blockSize, blockCount), 0, false,
                               options);
}

bool SerializedFile::InitializeFromMemory(const std::string& path, std::uint8_t** blocks, int storageLength,
                                          int baseOffset, std::uint32_t options)
{
    (void)path; // a memory file is named by its cache ("none")
    return InitializeFromCache(std::make_unique<MemoryCacherReadBlocks>(blocks, storageLength), baseOffset,
                               true, options);
}

// Takes ownership of the cache and resets the state of an earlier file before reading. The base
// offset is where the serialized file begins inside the storage; byte positions taken from the
// file count from there.
bool SerializedFile::InitializeFromCache(std::unique_ptr<CacheBase> cache, int baseOffset, bool fromMemory,
                                         std::uint32_t options)
{
    // Dropped before the cache is replaced, since the kept transfer may still hold a block of the
    // old one.
    m_KeptRead.reset();
    m_Refusal.clear();
    m_Cache = std::move(cache);
    m_BaseOffset = baseOffset;
    m_FromMemory = fromMemory;
    // Stays -2 for a file below format version 8, which has no build target field.
    m_BuildTarget = -2;
    m_ObjectAllocator = nullptr;
    m_LoadAllocator = nullptr;
    m_Objects.clear();
    m_Externals.clear();
    if (m_Cache == nullptr)
        return false;
    return InitializeRead(options);
}

bool SerializedFile::InitializeRead(std::uint32_t options)
{
    m_FormatVersion = kCurrentFormatVersion;
    m_EngineVersion = kEngineVersion;
    m_Options = options | kOptionReader;
    // Only a starting value: ReadMetadata replaces it with the byte order the file states for
    // itself.
    m_Swapped = (options & kOptionStartSwapped) != 0;
    m_MetadataOffset = kHeaderSize;
    return ReadHeader();
}

bool SerializedFile::ReadHeader()
{
    const std::string openError = m_Cache->GetOpenError();
    if (!openError.empty())
        return Refuse("it cannot be opened: " + openError);
    const std::int64_t storageLength = m_Cache->GetFileLength();
    // The three header words take 12 bytes, so at least that many must follow the base offset.
    if (m_BaseOffset < 0 || storageLength - m_BaseOffset <= 11)
        return Refuse(
            Format("it is %lld bytes long, shorter than a header",
                   static_cast<long long>(std::max<std::int64_t>(storageLength - m_BaseOffset, 0))));

    std::uint8_t header[kHeaderSize];
    ReadFileCache(*m_Cache, header, m_BaseOffset, kHeaderSize);
    const std::int32_t metadataSize = static_cast<std::int32_t>(ReadBigEndian32(header));
    const std::int32_t fileSize = static_cast<std::int32_t>(ReadBigEndian32(header + 4));
    const std::int32_t formatVersion = static_cast<std::int32_t>(ReadBigEndian32(header + 8));

    // The file must end exactly where its storage ends: with base offset 100 and a file size of
    // 5000 the storage must hold 5100 bytes. Together with the check above this also rules out a
    // zero or negative file size. The sum is made in 64 bits so that it cannot wrap.
    if (static_cast<std::int64_t>(m_BaseOffset) + fileSize != storageLength)
        return Refuse(Format("the header gives %d bytes but the file holds %lld", fileSize,
                             static_cast<long long>(storageLength - m_BaseOffset)));
    if (metadataSize <= 0)
        return Refuse(Format("invalid metadata size %d", metadataSize));
    // The metadata is the tail of the file, after the object data: a file of 5000 bytes with 800
    // bytes of metadata has it at offset 4200. The offset is relative to the file's start, not to
    // the storage.
    const std::int64_t metadataOffset = static_cast<std::int64_t>(fileSize) - metadataSize;
    if (metadataOffset < kHeaderSize)
        return Refuse(Format("the metadata (%d bytes) does not fit in a file of %d bytes after the header",
                             metadataSize, fileSize));
    if (formatVersion == 1 || formatVersion > kCurrentFormatVersion)
        return Refuse(Format("unsupported format version %d", formatVersion));

    m_FormatVersion = formatVersion;
    m_MetadataOffset = static_cast<int>(metadataOffset);

    // Lies inside the storage (checked above), so the read fills it all.
    std::unique_ptr<std::uint8_t[]> metadata(new std::uint8_t[static_cast<size_t>(metadataSize)]);
    ReadFileCache(*m_Cache, metadata.get(), m_BaseOffset + m_MetadataOffset, metadataSize);
    // The block is freed when this returns, so ReadMetadata copies out whatever it keeps.
    return ReadMetadata(metadata.get(), metadataSize);
}

// Parses the fields in their stored order; none has a position of its own, so skipping or adding a
// read for some version shifts everything after it. The format version v decides which fields are
// present.
bool SerializedFile::ReadMetadata(const std::uint8_t* data, int size)
{
    const int v = m_FormatVersion;
    MetadataCursor cursor(data, size, false);
    auto truncated = [&]()
    { return Refuse(Format("the metadata ends inside its field '%s'", cursor.FailedField())); };

    // This single byte states the order of every number after it; the header words before it are
    // big-endian in either case.
    std::uint8_t endianness = 0;
    if (!cursor.Read(endianness, "endianness"))
        return truncated();
    if (endianness > 1)
        return Refuse(Format("invalid byte order %d", endianness));
    m_Swapped = endianness != 0;
    cursor.SetSwapped(m_Swapped);

    if (v >= 7)
    {
        if (!cursor.ReadString(m_EngineVersion, "engineVersion"))
            return truncated();
    }
    else
        m_EngineVersion.clear();

    if (v >= 8)
    {
        std::int32_t buildTarget = 0;
        if (!cursor.Read(buildTarget, "buildTarget"))
            return truncated();
        m_BuildTarget = buildTarget;
        if (buildTarget != kBuildTarget)
        {
            // The reason is stored directly instead of through Refuse, so only the message below
            // is logged. The engine version check does the same.
            m_Refusal = Format("it was built for target %d", buildTarget);
            ErrorString(
                "The file can not be loaded because it was created for another build target that is not "
                "compatible with this platform.\nPlease make sure to build asset bundles using the build "
                "target platform that it is used by.");
            return false;
        }
    }

    std::int32_t typeTreeCount = 0;
    if (!cursor.Read(typeTreeCount, "typeTreeCount"))
        return truncated();
    if (typeTreeCount != 0)
    {
        ErrorString(
            "Serialized file contains typetree's but the target can't use them. Will ignore typetrees.");
    }
    else if (m_EngineVersion != kEngineVersion && (m_Options & kOptionBuiltinResources) == 0)
    {
        // The file's own bytes: shown escaped and cut.
        constexpr size_t kMaxShownVersionBytes = 64;
        const std::string shown = PrintableText(m_EngineVersion, kMaxShownVersionBytes);
        m_Refusal = "it was written by engine version " + shown;
        ErrorString(Format("Invalid serialized file version. File: \"%s\". Expected version: 3.0.0f5. Actual "
                           "version: %s.",
                           PrintablePath(GetPathName()).c_str(), shown.c_str()));
        return false;
    }

    std::int32_t longObjectIDs = 0;
    if (v >= 7 && !cursor.Read(longObjectIDs, "longObjectIDs"))
        return truncated();
    // An entry holds the path ID, three 4-byte numbers and two 2-byte ones: 4 + 12 + 4 = 20 bytes,
    // or 8 + 12 + 4 = 24 when path IDs are stored in 64 bits.
    const int entrySize = longObjectIDs != 0 ? 24 : 20;

    std::int32_t objectCount = 0;
    if (!cursor.Read(objectCount, "object count"))
        return truncated();
    // Checked before anything is reserved, so a false count cannot ask for a huge table: 1000
    // entries of 20 bytes need 20000 remaining bytes. The product is made in 64 bits; once it
    // passes, it also fits in an int.
    if (objectCount < 0 || static_cast<std::int64_t>(objectCount) * entrySize > cursor.Remaining())
        return Refuse(Format("its object count %d does not fit in the metadata", objectCount));

    m_Objects.clear();
    m_Objects.reserve(static_cast<size_t>(objectCount));
    // Both table loops below hand their entries to this one check, so the rules are the same for
    // either layout. The byte range must lie before the metadata, and its end is computed in 64
    // bits because two large ints could wrap to a small sum.
    const auto add = [&](const SerializedObjectInfo& info)
    {
        const std::int64_t end = static_cast<std::int64_t>(info.byteStart) + info.byteSize;
        if (info.byteStart < 0 || info.byteSize < 0 || end > m_MetadataOffset)
            return Refuse(Format("object %d has the byte range [%d, %lld) outside the object data (0 to %d)",
                                 info.pathID, info.byteStart, static_cast<long long>(end), m_MetadataOffset));
        // Strictly ascending order also excludes duplicates: after path ID 7, another 7 is refused
        // just like a 5. FindObjectInfo and MarkDestroyed rely on this for their binary search.
        if (!m_Objects.empty() && info.pathID <= m_Objects.back().pathID)
            return Refuse(
                Format("the object table is not in ascending path ID order at path ID %d", info.pathID));
        m_Objects.push_back(info);
        return true;
    };
    if (longObjectIDs == 0 && !m_Swapped)
    {
        // The table in the machine's byte order, its size checked above: the
        // entries are taken straight from the bytes.
        const std::uint8_t* at = cursor.Take(objectCount * entrySize);
        for (int i = 0; i < objectCount; ++i, at += entrySize)
        {
            SerializedObjectInfo info;
            std::memcpy(&info.pathID, at, 4);
            std::memcpy(&info.byteStart, at + 4, 4);
            std::memcpy(&info.byteSize, at + 8, 4);
            std::memcpy(&info.typeID, at + 12, 4);
            std::memcpy(&info.classID, at + 16, 2);
            std::memcpy(&info.isDestroyed, at + 18, 2);
            if (!add(info))
                return false;
        }
    }
    // Handles the tables the block above does not: wide path IDs or swapped bytes. After the
    // direct copy the condition is false at once, so no entry is added twice.
    for (int i = 0; i < objectCount && (longObjectIDs != 0 || m_Swapped); ++i)
    {
        SerializedObjectInfo info;
        if (longObjectIDs != 0)
        {
            std::int64_t pathID = 0;
            cursor.Read(pathID, "pathID");
            // Keeps the low 32 bits of a wide path ID: 0x100000005 becomes 5. The order check in
            // add sees this shortened value.
            info.pathID = static_cast<int>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(pathID)));
        }
        else
            cursor.Read(info.pathID, "pathID");
        cursor.Read(info.byteStart, "byteStart");
        cursor.Read(info.byteSize, "byteSize");
        cursor.Read(info.typeID, "typeID");
        cursor.Read(info.classID, "classID");
        cursor.Read(info.isDestroyed, "isDestroyed");
        if (cursor.Failed())
            return truncated();
        if (!add(info))
            return false;
    }

    // Every external reference takes at least its pathName's NUL, plus the
    // fixed fields of the version.
    const int externalMinimum = 1 + (v >= 6 ? 1 : 0) + (v >= 5 ? 20 : 0);
    // The minimum is 1 + 1 + 20 = 22 bytes from version 6 on, 21 in version 5 and 1 before that. A
    // count of 100 in a version 6 file thus needs at least 2200 remaining bytes before the list is
    // sized.
    std::int32_t externalCount = 0;
    if (!cursor.Read(externalCount, "external count"))
        return truncated();
    if (externalCount < 0 || static_cast<std::int64_t>(externalCount) * externalMinimum > cursor.Remaining())
        return Refuse(Format("its external reference count %d does not fit in the metadata", externalCount));

    m_Externals.clear();
    m_Externals.resize(static_cast<size_t>(externalCount));
    for (FileIdentifier& external : m_Externals)
    {
        if (v >= 6)
            cursor.ReadString(external.assetPath, "assetPath");
        if (v >= 5)
        {
            for (std::uint32_t& word : external.guid)
                cursor.Read(word, "guid");
            cursor.Read(external.type, "type");
        }
        cursor.ReadString(external.pathName, "pathName");
        // One test covers the whole entry because the cursor's failure is sticky. The list was
        // sized in advance, so it is emptied rather than left with blank references.
        if (cursor.Failed())
        {
            m_Externals.clear();
            return truncated();
        }
    }

    if (v >= 5 && !cursor.ReadString(m_UserInformation, "userInformation"))
        return truncated();
    return true;
}

// Tries the entry after the last hit first, so reading objects in table order needs no search.
// With path IDs 3, 5, 9, finding 5 stores index 2, and a following request for 9 matches at once.
// The returned pointer points into m_Objects and does not survive an insertion by MarkDestroyed or
// a new initialization.
const SerializedObjectInfo* SerializedFile::FindObjectInfo(int pathID) const
{
    // Relaxed order is enough because the index is only a hint: its bounds and path ID are checked
    // before use, and a stale value costs no more than a binary search.
    const std::size_t next = m_NextLookup.load(std::memory_order_relaxed);
    if (next < m_Objects.size() && m_Objects[next].pathID == pathID)
    {
        m_NextLookup.store(next + 1, std::memory_order_relaxed);
        return &m_Objects[next];
    }
    auto it = std::lower_bound(m_Objects.begin(), m_Objects.end(), pathID, LessByPathID);
    if (it == m_Objects.end() || it->pathID != pathID)
        return nullptr;
    m_NextLookup.store(static_cast<std::size_t>(it - m_Objects.begin()) + 1, std::memory_order_relaxed);
    return &*it;
}

bool SerializedFile::IsAvailable(int pathID) const
{
    const SerializedObjectInfo* info = FindObjectInfo(pathID);
    return info != nullptr && info->isDestroyed == 0;
}

// Gives -1 for an unknown path ID. A destroyed entry still reports its class ID, so use
// IsAvailable to ask whether the object can be read.
int SerializedFile::GetClassID(int pathID) const
{
    const SerializedObjectInfo* info = FindObjectInfo(pathID);
    return info != nullptr ? info->classID : -1;
}

// Returns whether the path ID was already in the table. An unknown one gets a new entry that is
// marked destroyed, so later lookups find it and treat it as gone.
bool SerializedFile::MarkDestroyed(int pathID)
{
    auto it = std::lower_bound(m_Objects.begin(), m_Objects.end(), pathID, LessByPathID);
    if (it != m_Objects.end() && it->pathID == pathID)
    {
        it->isDestroyed = 1;
        return true;
    }
    SerializedObjectInfo info;
    info.pathID = pathID;
    info.isDestroyed = 1;
    // lower_bound gave the first entry with a larger path ID, so inserting there keeps the order:
    // 6 goes between 5 and 9.
    m_Objects.insert(it, info);
    return false;
}

// Appends to what the list already holds, in ascending path ID order, the objects that are not
// destroyed and whose class has a factory, which means it can be created.
void SerializedFile::GetAllObjectsWithRegisteredClass(std::vector<int>& out) const
{
    out.reserve(out.size() + m_Objects.size());
    // Files hold long runs of one class: its record is looked up once a run.
    int lastClassID = INT_MIN; // no 16-bit class ID
    bool produced = false;
    for (const SerializedObjectInfo& info : m_Objects)
    {
        if (info.isDestroyed != 0)
            continue;
        if (info.classID != lastClassID)
        {
            lastClassID = info.classID;
            const Object::RTTI* record = Object::FindClassRecord(info.classID);
            produced = record != nullptr && record->factory != nullptr;
        }
        if (produced)
            out.push_back(info.pathID);
    }
}

void SerializedFile::AddExternal(const FileIdentifier& identifier)
{
    m_Externals.push_back(identifier);
}

// Runs the object's transfer over one byte range and returns the position where reading stopped,
// which ReadObject compares with the expected end. keepBlock chooses the completion that leaves
// the transfer's block in place for the next read.
int SerializedFile::ReadObjectFields(BinaryReadTransfer& transfer, Object& object, int start, int size,
                                     std::uint32_t flags, bool keepBlock, bool& streamError)
{
    transfer.SetupRead(*m_Cache, start, size, flags);
    if (m_Swapped)
        object.TransferReadSwapped(transfer);
    else
        object.TransferRead(transfer);
    streamError = transfer.HasError();
    return keepBlock ? transfer.CompleteReadingKeepingBlock() : transfer.CompleteReading();
}

// With a null object, creates one and hands it out; otherwise reads again into the object passed
// in. Unknown, destroyed and previously unreadable path IDs return false without a message. On
// failure a newly created object is discarded and the pointer is null again.
bool SerializedFile::ReadObject(int pathID, int instanceID, ObjectCreationMode mode, bool* didTypeTreeConvert,
                                Object*& object)
{
    if (didTypeTreeConvert != nullptr)
        *didTypeTreeConvert = false;
    const SerializedObjectInfo* info = FindObjectInfo(pathID);
    if (info == nullptr || info->isDestroyed != 0 || m_Cache == nullptr)
        return false;
    if (std::find(m_UnreadableObjects.begin(), m_UnreadableObjects.end(), pathID) !=
        m_UnreadableObjects.end())
        return false;

    const bool created = object == nullptr;
    // The stored fields follow the layout of the entry's class, so they can only be read into an
    // object of that same class.
    if (!created && object->GetClassID() != info->classID)
    {
        ErrorString(Format(
            "Object %d of the serialized file '%s' is of class %d, not %d; it is not read again", pathID,
            PrintablePath(GetPathName()).c_str(), static_cast<int>(info->classID), object->GetClassID()));
        return false;
    }
    if (created)
    {
        // Game objects and components come from m_ObjectAllocator when one is set; other classes,
        // or all of them when it is null, use m_LoadAllocator.
        BaseAllocator* allocator = m_LoadAllocator;
        if (m_ObjectAllocator != nullptr && (info->classID == ClassID_GameObject ||
                                             Object::IsDerivedFromClassID(info->classID, ClassID_Component)))
            allocator = m_ObjectAllocator;
        object = Object::CreateByClassID(info->classID, instanceID, allocator, mode);
        if (object == nullptr)
        {
            ErrorString(Format("Could not produce class with ID %li", static_cast<long>(info->classID)));
            return false;
        }
    }

    std::uint32_t flags = kSerializeFileReferences;
    flags |= kOptionReader;
    if (m_Swapped)
        flags |= kSerializeBigEndianFile;
    // Set before the fields are read, so transfer code that asks already sees a persistent object.
    object->SetIsPersistent(true);

    const int start = m_BaseOffset + info->byteStart;
    bool streamError = false;
    int end = start;
    // Reading an object can lead to another ReadObject on this file. The busy flag makes that
    // inner read use its own transfer, because the kept one is still in the middle of the outer
    // object.
    if (m_KeptRead != nullptr && !m_KeptReadBusy)
    {
        m_KeptReadBusy = true;
        end = ReadObjectFields(*m_KeptRead, *object, start, info->byteSize, flags, true, streamError);
        m_KeptReadBusy = false;
        // Kept no longer (a load nested in this read ended the keeping).
        if (m_KeepBlockRequests == 0)
            m_KeptRead.reset();
    }
    else
    {
        BinaryReadTransfer own;
        end = ReadObjectFields(own, *object, start, info->byteSize, flags, false, streamError);
    }

    // Logs a mismatch in either direction, but only an overrun fails below: for a byte size of 40,
    // ending after 36 bytes logs this and still returns true, while ending after 44 logs it and is
    // refused.
    if (end - start != info->byteSize)
        ErrorString("position - byteStart != info.byteSize");
    // Done after the read, so these flags hold whatever the object's own fields contained.
    if ((m_Options & kOptionBuiltinResources) != 0)
        object->SetObjectFlags(kObjectFlagsMask);
    // A read that ends inside the range leaves the object as read. One that
    // failed or went past the range gives half-read data, which never goes
    // out as a loaded object; the failure is remembered, so the damage is
    // reported once and later lookups do not read it again.
    if (!streamError && end - start <= info->byteSize)
        return true;
    ErrorString(
        Format("Object %d (class %d) of the serialized file '%s' could not be read and was not loaded",
               pathID, static_cast<int>(info->classID), PrintablePath(GetPathName()).c_str()));
    m_UnreadableObjects.push_back(pathID);
    // Only an object made by this call is discarded. One passed in still belongs to the caller and
    // stays alive, possibly with some of its fields already overwritten.
    if (created)
    {
        DiscardObject(object);
        object = nullptr;
    }
    return false;
}
