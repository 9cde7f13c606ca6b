/*
 * Collects objects under file paths and path IDs, then writes each file as a header, the objects'
 * data and the metadata that describes them. All placements have to be made before the first
 * write, because references are turned into file and path IDs from m_Places while an object is
 * transferred. During that transfer a WriterReferenceProvider is installed, which sends each
 * conversion to ResolveReference; this also gathers the list of other files referred to. The
 * metadata comes after the objects because it needs that list and the objects' final offsets.
 */
#include "Tools/SerializedFileWriter/SerializedFileWriter.h"

#include "Runtime/BaseClasses/Object.h"
#include "Runtime/BaseClasses/PersistentObjectProvider.h"
#include "Runtime/Serialize/BinaryWriteTransfer.h"
#include "Runtime/Serialize/BlockMemoryCacher.h"
#include "Runtime/Serialize/FileUtilities.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Serialize/TransferMetaFlags.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/PathNameUtility.h"

#include <algorithm>
#include <filesystem>

// While a file is written this provider stands in for the persistent
// manager, so that the binary writer's reference conversion asks the writer
// where each referenced object goes. Everything else is passed on.
class WriterReferenceProvider : public PersistentObjectProvider
{
public:
    // Installs itself for as long as it lives and remembers the provider it replaces. The writer,
    // path and externals are held by reference and must outlive it.
    WriterReferenceProvider(SerializedFileWriter& writer, const std::string& filePath,
                            std::vector<std::string>& externals)
        : m_Writer(writer), m_FilePath(filePath), m_Externals(externals),
          m_Previous(GetPersistentObjectProvider())
    {
        SetPersistentObjectProvider(this);
    }
    // Puts back the earlier provider, so providers have to be destroyed in the reverse order of
    // their creation.
    ~WriterReferenceProvider() override { SetPersistentObjectProvider(m_Previous); }
    // A copy would restore the earlier provider a second time when destroyed.
    WriterReferenceProvider(const WriterReferenceProvider&) = delete;
    WriterReferenceProvider& operator=(const WriterReferenceProvider&) = delete;

    Object* LoadObject(int instanceID) override
    {
        return m_Previous != nullptr ? m_Previous->LoadObject(instanceID) : nullptr;
    }
    bool IsObjectAvailable(int instanceID) override
    {
        return m_Previous != nullptr && m_Previous->IsObjectAvailable(instanceID);
    }
    Object* ReadObjectThreaded(int instanceID) override
    {
        return m_Previous != nullptr ? m_Previous->ReadObjectThreaded(instanceID) : nullptr;
    }
    int LocalFileIDToInstanceID(int localFileID, int pathID) override
    {
        return m_Previous != nullptr ? m_Previous->LocalFileIDToInstanceID(localFileID, pathID) : 0;
    }
    // The one call not passed on. It may add to m_Externals, so that list is complete only after
    // the last object is transferred.
    void InstanceIDToLocalFileID(int instanceID, int& localFileID, int& pathID) override
    {
        m_Writer.ResolveReference(m_FilePath, instanceID, m_Externals, localFileID, pathID);
    }
    void MakeObjectUnpersistent(int instanceID, int mode) override
    {
        if (m_Previous != nullptr)
            m_Previous->MakeObjectUnpersistent(instanceID, mode);
    }

private:
    SerializedFileWriter& m_Writer;
    const std::string& m_FilePath;
    std::vector<std::string>& m_Externals;
    // May be null, when nothing was installed before; the calls passed on then answer with null,
    // false or 0.
    PersistentObjectProvider* m_Previous;
};

namespace
{
// Appends metadata values byte by byte, lowest byte first whatever the machine's own order, with
// no alignment between them.
class ByteSink
{
public:
    explicit ByteSink(std::vector<std::uint8_t>& bytes) : m_Bytes(bytes) {}
    void U8(std::uint8_t v) { m_Bytes.push_back(v); }
    void U16(std::uint16_t v) { Little(v, 2); }
    void I16(std::int16_t v) { Little(static_cast<std::uint16_t>(v), 2); }
    void I32(std::int32_t v) { Little(static_cast<std::uint32_t>(v), 4); }
    void U32(std::uint32_t v) { Little(v, 4); }
    void I64(std::int64_t v) { Little(static_cast<std::uint64_t>(v), 8); }
    // Has no length in front: the text ends at the first zero byte, so it must not contain one
    // itself.
    void String(const std::string& s)
    {
        m_Bytes.insert(m_Bytes.end(), s.begin(), s.end());
        m_Bytes.push_back(0);
    }

private:
    // The value 0x0102 in two bytes becomes 02 01. Signed values come in as unsigned ones of their
    // own width, so -1 in two bytes is FF FF.
    void Little(std::uint64_t v, int size)
    {
        for (int i = 0; i < size; ++i)
            m_Bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    std::vector<std::uint8_t>& m_Bytes;
};

// For the header, whose numbers are stored highest byte first, unlike the metadata: 300 becomes 00
// 00 01 2C.
void PutBigEndian32(std::uint8_t* p, std::uint32_t v)
{
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
}

// One row of the object table, noted while the data is written. byteStart counts from the start of
// the file, and byteSize leaves out the padding after the object.
struct WrittenObject
{
    int pathID;
    int byteStart;
    int byteSize;
    int classID;
};
} // namespace

SerializedFileWriter::SerializedFileWriter() = default;

SerializedFileWriter::~SerializedFileWriter() = default;

// Returns the path ID used, or 0 when the object is refused. Nothing is serialized yet: the object
// has to stay alive until the file is written, and is written in the state it has then.
int SerializedFileWriter::AddObject(const std::string& filePath, Object* object, int pathID)
{
    if (object == nullptr)
    {
        ErrorString("Can not add a null object to a serialized file");
        return 0;
    }
    if (!PersistentManager::IsDataFolderPath(filePath))
    {
        ErrorString(Format("'%s' is not a path inside the data folder", filePath.c_str()));
        return 0;
    }
    const int instanceID = object->GetInstanceID();
    // An object has one place over all files, external ones included, so that a reference to it
    // has one answer.
    if (m_Places.count(instanceID) != 0)
    {
        ErrorString(Format("Object %d is already placed in a serialized file", instanceID));
        return 0;
    }
    FileContent& file = m_Files[filePath];
    // One above the highest ID in the file, not the first gap: after 1 and 7 comes 8.
    if (pathID == 0)
        pathID = file.objects.empty() ? 1 : file.objects.rbegin()->first + 1;
    if (pathID <= 0 || file.objects.count(pathID) != 0)
    {
        ErrorString(Format("Path ID %d of '%s' is taken or invalid", pathID, filePath.c_str()));
        if (file.objects.empty())
            m_Files.erase(filePath);
        return 0;
    }
    file.objects.emplace(pathID, object);
    m_Places[instanceID] = Place{filePath, pathID};
    return pathID;
}

// The function runs right after the object's own TransferWrite, on the same transfer, so its bytes
// count towards the object's size. An empty function takes an earlier one away. The object need
// not have been added yet.
void SerializedFileWriter::SetTrailingFields(int instanceID, std::function<void(BinaryWriteTransfer&)> write)
{
    if (write)
        m_TrailingFields[instanceID] = std::move(write);
    else
        m_TrailingFields.erase(instanceID);
}

// Gives references a target in a file this writer does not produce: only m_Places is filled, so
// GetFilePaths does not list the file on this account.
bool SerializedFileWriter::AddExternalObject(int instanceID, const std::string& filePath, int pathID)
{
    if (instanceID == 0 || pathID == 0 || !PersistentManager::IsDataFolderPath(filePath))
    {
        ErrorString(
            Format("Can not place object %d at '%s' path ID %d", instanceID, filePath.c_str(), pathID));
        return false;
    }
    if (m_Places.count(instanceID) != 0)
    {
        ErrorString(Format("Object %d is already placed in a serialized file", instanceID));
        return false;
    }
    m_Places[instanceID] = Place{filePath, pathID};
    return true;
}

// May come before the file's first object. The options are not checked until WriteFileToMemory.
void SerializedFileWriter::SetOptions(const std::string& filePath, const SerializedFileWriteOptions& options)
{
    m_Files[filePath].options = options;
}

// Finds external objects as well. Either output may be null, and both are left alone when the
// object is unknown.
bool SerializedFileWriter::FindObject(int instanceID, std::string* filePath, int* pathID) const
{
    auto found = m_Places.find(instanceID);
    if (found == m_Places.end())
        return false;
    if (filePath != nullptr)
        *filePath = found->second.filePath;
    if (pathID != nullptr)
        *pathID = found->second.pathID;
    return true;
}

std::vector<std::string> SerializedFileWriter::GetFilePaths() const
{
    std::vector<std::string> paths;
    // An entry can exist for its options alone; such a file has nothing to write and is left out.
    for (const auto& entry : m_Files)
        if (!entry.second.objects.empty())
            paths.push_back(entry.first);
    return paths;
}

// A local file ID of 0 means the same file, and n means the nth entry of externals, counted from
// 1. If externals holds A and B, a reference into B gives 2, and one into a new file C adds it and
// gives 3.
void SerializedFileWriter::ResolveReference(const std::string& from, int instanceID,
                                            std::vector<std::string>& externals, int& localFileID,
                                            int& pathID)
{
    // Both at 0 is the null reference, which the early returns below rely on.
    localFileID = 0;
    pathID = 0;
    if (instanceID == 0)
        return;
    Place place;
    // The writer's own places go first, so an object being written here is referred to at its new
    // place even if the persistent manager knows another.
    auto found = m_Places.find(instanceID);
    if (found != m_Places.end())
    {
        place = found->second;
    }
    else
    {
        // A file object the persistent manager knows keeps its place.
        PersistentManager* manager = GetPersistentManagerPtr();
        SerializedObjectIdentifier identifier;
        if (manager == nullptr || instanceID < 0 ||
            !manager->InstanceIDToSerializedObjectIdentifier(instanceID, identifier) ||
            !PersistentManager::IsDataFolderPath(manager->FileIndexToPathName(identifier.fileIndex)))
        {
            WarningString(Format("'%s' refers to object %d, which is in no serialized file; the reference is "
                                 "written as null",
                                 from.c_str(), instanceID));
            return;
        }
        place.filePath = manager->FileIndexToPathName(identifier.fileIndex);
        place.pathID = identifier.pathID;
    }
    pathID = place.pathID;
    if (place.filePath == from)
        return;
    // Each file is listed once, however many references lead to it.
    auto known = std::find(externals.begin(), externals.end(), place.filePath);
    if (known == externals.end())
    {
        externals.push_back(place.filePath);
        localFileID = static_cast<int>(externals.size());
    }
    else
        localFileID = static_cast<int>(known - externals.begin()) + 1;
}

// On failure out is left empty. The objects are written first, the metadata is put after them, and
// the header is filled in last, when the sizes are known.
bool SerializedFileWriter::WriteFileToMemory(const std::string& filePath, std::vector<std::uint8_t>& out)
{
    out.clear();
    auto fileIt = m_Files.find(filePath);
    if (fileIt == m_Files.end() || fileIt->second.objects.empty())
    {
        ErrorString(Format("The serialized file '%s' has no objects to write", filePath.c_str()));
        return false;
    }
    const FileContent& content = fileIt->second;
    const SerializedFileWriteOptions& options = content.options;
    const int v = options.formatVersion;
    // The field for long object IDs exists only from version 7 on, so older versions can not
    // announce them.
    if (v < 2 || v > 8 || (options.longObjectIDs && v < 7))
    {
        ErrorString(Format("Can not write format version %d%s", v,
                           options.longObjectIDs ? " with long object IDs" : ""));
        return false;
    }

    // Object data: each object starts at a multiple of 4 of the file, so the
    // alignment inside its transfer matches the reader's.
    std::vector<std::string> externals;
    std::vector<WrittenObject> written;
    BlockMemoryCacher memory;
    // The first 12 bytes are kept free for the header's three 32-bit numbers.
    int position = 12;
    {
        // The inner scope ends the provider's life with the last object, so the earlier provider
        // is back before the metadata is built.
        WriterReferenceProvider provider(*this, filePath, externals);
        for (const auto& entry : content.objects)
        {
            BinaryWriteTransfer transfer;
            transfer.SetupWrite(memory, kSerializeFileReferences, 0, position);
            entry.second->TransferWrite(transfer);
            const auto trailing = m_TrailingFields.find(entry.second->GetInstanceID());
            if (trailing != m_TrailingFields.end())
                trailing->second(transfer);
            // Taken before padding, so the size covers only the object's own bytes and its
            // trailing fields.
            const int end = transfer.CompleteWriting();
            written.push_back({entry.first, position, end - position, entry.second->GetClassID()});

            // A second transfer fills up to the next multiple of 4. An object of 10 bytes at 12
            // ends at 22; its size stays 10 and the next one starts at 24.
            BinaryWriteTransfer padding;
            padding.SetupWrite(memory, 0, 0, end);
            padding.Align();
            position = padding.CompleteWriting();
        }
    }
    out = memory.CopyBytes();
    // Makes the data end exactly at position, where the metadata begins.
    out.resize(static_cast<size_t>(position));
    std::fill(out.begin(), out.begin() + 12, 0);

    std::vector<std::uint8_t> metadata;
    ByteSink sink(metadata);
    sink.U8(0); // little-endian
    if (v >= 7)
        sink.String(options.engineVersion);
    if (v >= 8)
        sink.I32(options.buildTarget);
    sink.I32(0); // no type trees
    // Tells the reader the width of the path IDs in the table below, so it has to agree with the
    // branch in the loop.
    if (v >= 7)
        sink.I32(options.longObjectIDs ? 1 : 0);
    sink.I32(static_cast<std::int32_t>(written.size()));
    // A row takes 20 bytes, or 24 with long object IDs. The rows are in the order of the data.
    for (const WrittenObject& object : written)
    {
        if (options.longObjectIDs)
            sink.I64(object.pathID);
        else
            sink.I32(object.pathID);
        sink.I32(object.byteStart);
        sink.I32(object.byteSize);
        sink.I32(object.classID); // type ID
        sink.I16(static_cast<std::int16_t>(object.classID));
        sink.U16(0);
    }
    sink.I32(static_cast<std::int32_t>(externals.size()));
    // The order must stay that of externals, since the local file IDs already written into the
    // objects are positions in this list.
    for (const std::string& external : externals)
    {
        if (v >= 6)
            sink.String(std::string());
        if (v >= 5)
        {
            for (int i = 0; i < 4; ++i)
                sink.U32(0);
            sink.I32(0);
        }
        sink.String(external);
    }
    if (v >= 5)
        sink.String(options.userInformation);

    out.insert(out.end(), metadata.begin(), metadata.end());
    // Filled in after the insert, which can move the bytes. The second number is the whole file
    // with its header, so a reader finds the metadata at total minus metadata size: 84 - 60 = 24.
    PutBigEndian32(out.data(), static_cast<std::uint32_t>(metadata.size()));
    PutBigEndian32(out.data() + 4, static_cast<std::uint32_t>(out.size()));
    PutBigEndian32(out.data() + 8, static_cast<std::uint32_t>(v));
    return true;
}

// Goes on after a failure, so one run reports every file that fails; those already written stay in
// place. With no files to write it returns true.
bool SerializedFileWriter::WriteDataFolder(const std::string& folder)
{
    bool ok = true;
    for (const std::string& filePath : GetFilePaths())
    {
        std::vector<std::uint8_t> bytes;
        if (!WriteFileToMemory(filePath, bytes))
        {
            ok = false;
            continue;
        }
        const std::string destination = AppendPathName(folder, filePath);
        std::error_code ignored;
        // The error is not looked at here: if the folder is missing, the write below fails and
        // reports it.
        std::filesystem::create_directories(std::filesystem::path(destination).parent_path(), ignored);
        std::string error;
        if (!WriteBytesToFileAtomically(bytes.data(), bytes.size(), destination, &error,
                                        AtomicFileAccess::kShared))
        {
            ErrorString(Format("Could not write '%s': %s", destination.c_str(), error.c_str()));
            ok = false;
        }
    }
    return ok;
}
