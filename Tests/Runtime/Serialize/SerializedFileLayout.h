#pragma once
// Builds serialized files byte by byte for the reader's tests, independently
// of the writer library: a header, objects given as raw bytes, and metadata
// in either byte order by the field rules of each format version. FromFile
// takes a written file apart into the same pieces, so that its objects can be
// damaged and the file built again.

#include "Runtime/Serialize/MemoryCacherReadBlocks.h"
#include "Runtime/Serialize/SerializedFile.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace layout
{
using Bytes = std::vector<std::uint8_t>;

struct Object
{
    int pathID = 1;
    int classID = 0;
    Bytes bytes;
    std::uint16_t isDestroyed = 0;
    // Written instead of the real values when set.
    int byteStartOverride = -1;
    int byteSizeOverride = -1;
};

struct File
{
    int version = 8;
    bool bigEndian = false;
    bool longObjectIDs = false;
    std::uint32_t pathIDHighBits = 0; // upper half of 8-byte path IDs
    std::string engineVersion = "3.0.0f5";
    int buildTarget = 9;
    int typeTreeCount = 0;
    std::vector<Object> objects;
    std::vector<std::string> externals;
    std::string userInformation;
    // Written instead of the real counts when set.
    int objectCountOverride = -1;
    int externalCountOverride = -1;
};

class Sink
{
public:
    Sink(Bytes& out, bool bigEndian) : m_Out(out), m_Big(bigEndian) {}
    void Put(std::uint64_t value, int size)
    {
        for (int i = 0; i < size; ++i)
        {
            int shift = m_Big ? 8 * (size - 1 - i) : 8 * i;
            m_Out.push_back(static_cast<std::uint8_t>(value >> shift));
        }
    }
    void I32(std::int32_t v) { Put(static_cast<std::uint32_t>(v), 4); }
    void String(const std::string& s)
    {
        m_Out.insert(m_Out.end(), s.begin(), s.end());
        m_Out.push_back(0);
    }

private:
    Bytes& m_Out;
    bool m_Big;
};

inline Bytes Build(const File& file)
{
    Bytes out(12, 0);
    std::vector<std::pair<int, int>> ranges;
    for (const Object& object : file.objects)
    {
        while (out.size() % 4 != 0)
            out.push_back(0);
        ranges.emplace_back(static_cast<int>(out.size()), static_cast<int>(object.bytes.size()));
        out.insert(out.end(), object.bytes.begin(), object.bytes.end());
    }
    const int v = file.version;
    Bytes meta;
    Sink sink(meta, file.bigEndian);
    meta.push_back(file.bigEndian ? 1 : 0);
    if (v >= 7)
        sink.String(file.engineVersion);
    if (v >= 8)
        sink.I32(file.buildTarget);
    sink.I32(file.typeTreeCount);
    if (v >= 7)
        sink.I32(file.longObjectIDs ? 1 : 0);
    sink.I32(file.objectCountOverride >= 0 ? file.objectCountOverride
                                           : static_cast<int>(file.objects.size()));
    for (size_t i = 0; i < file.objects.size(); ++i)
    {
        const Object& object = file.objects[i];
        if (file.longObjectIDs)
            sink.Put((std::uint64_t(file.pathIDHighBits) << 32) | static_cast<std::uint32_t>(object.pathID),
                     8);
        else
            sink.I32(object.pathID);
        sink.I32(object.byteStartOverride >= 0 ? object.byteStartOverride : ranges[i].first);
        sink.I32(object.byteSizeOverride >= 0 ? object.byteSizeOverride : ranges[i].second);
        sink.I32(object.classID);
        sink.Put(static_cast<std::uint16_t>(object.classID), 2);
        sink.Put(object.isDestroyed, 2);
    }
    sink.I32(file.externalCountOverride >= 0 ? file.externalCountOverride
                                             : static_cast<int>(file.externals.size()));
    for (const std::string& external : file.externals)
    {
        if (v >= 6)
            sink.String("");
        if (v >= 5)
        {
            for (int i = 0; i < 4; ++i)
                sink.I32(0);
            sink.I32(0);
        }
        sink.String(external);
    }
    if (v >= 5)
        sink.String(file.userInformation);
    out.insert(out.end(), meta.begin(), meta.end());
    Bytes words;
    Sink big(words, true);
    big.I32(static_cast<int>(meta.size()));
    big.I32(static_cast<int>(out.size()));
    big.I32(v);
    std::copy(words.begin(), words.end(), out.begin());
    return out;
}

// Little-endian object bytes, field by field.
class ObjectBytes
{
public:
    ObjectBytes& Int(std::int32_t v)
    {
        for (int i = 0; i < 4; ++i)
            m_Bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * i)));
        return *this;
    }
    // Length, bytes, padding to 4 (offsets count from a 4-aligned start).
    ObjectBytes& String(const std::string& s)
    {
        Int(static_cast<std::int32_t>(s.size()));
        m_Bytes.insert(m_Bytes.end(), s.begin(), s.end());
        while (m_Bytes.size() % 4 != 0)
            m_Bytes.push_back(0);
        return *this;
    }
    ObjectBytes& Reference(int fileID, int pathID) { return Int(fileID).Int(pathID); }
    const Bytes& Get() const { return m_Bytes; }

private:
    Bytes m_Bytes;
};

// A reference holder's bytes: m_Name, m_Value, m_Refs.
inline Bytes HolderBytes(const std::string& name, int value, const std::vector<std::pair<int, int>>& refs)
{
    ObjectBytes bytes;
    bytes.String(name).Int(value).Int(static_cast<int>(refs.size()));
    for (const auto& ref : refs)
        bytes.Reference(ref.first, ref.second);
    return bytes.Get();
}

// Bytes laid out in the 102400-byte blocks of a memory file, starting at a
// base offset; the rest of the blocks reads 0xEE.
class MemoryBlocks
{
public:
    MemoryBlocks() = default;
    explicit MemoryBlocks(const Bytes& bytes, int baseOffset = 0) { Assign(bytes, baseOffset); }

    // Lays out other bytes in the blocks already made (fuzz targets reuse
    // them from one input to the next): only the bytes written before are
    // set back to 0xEE.
    void Assign(const Bytes& bytes, int baseOffset = 0)
    {
        const size_t block = MemoryCacherReadBlocks::kBlockSize;
        for (size_t at = 0; at < static_cast<size_t>(m_Length); at += block)
        {
            Bytes& b = m_Storage[at / block];
            std::fill(b.begin(),
                      b.begin() + static_cast<long>(std::min(block, static_cast<size_t>(m_Length) - at)),
                      0xEE);
        }
        m_Length = baseOffset + static_cast<int>(bytes.size());
        const size_t count = (static_cast<size_t>(m_Length) + block - 1) / block;
        if (m_Storage.size() < count)
            m_Storage.resize(count, Bytes(block, 0xEE));
        for (size_t i = 0; i < bytes.size(); ++i)
        {
            size_t at = static_cast<size_t>(baseOffset) + i;
            m_Storage[at / block][at % block] = bytes[i];
        }
        m_Pointers.clear();
        for (size_t i = 0; i < count; ++i)
            m_Pointers.push_back(m_Storage[i].data());
    }
    std::uint8_t** Blocks() { return m_Pointers.data(); }
    int Length() const { return m_Length; }

private:
    std::vector<Bytes> m_Storage;
    std::vector<std::uint8_t*> m_Pointers;
    int m_Length = 0;
};

// The pieces of a little-endian file in memory (the writer's output, for
// one): its objects in table order with their bytes, its externals and the
// fields of its version. False when the file does not open. The file is read
// from blocks (laid out again here).
inline bool FromFile(const Bytes& bytes, File& out, MemoryBlocks& blocks)
{
    blocks.Assign(bytes);
    SerializedFile reader;
    if (!reader.InitializeFromMemory("", blocks.Blocks(), blocks.Length(), 0,
                                     SerializedFile::kOptionBuiltinResources))
        return false;
    out = File();
    out.version = reader.GetFormatVersion();
    out.engineVersion = reader.GetEngineVersion();
    out.buildTarget = reader.GetBuildTarget();
    out.userInformation = reader.GetUserInformation();
    for (const SerializedObjectInfo& info : reader.GetObjects())
    {
        Object object;
        object.pathID = info.pathID;
        object.classID = info.classID;
        object.isDestroyed = info.isDestroyed;
        object.bytes.assign(bytes.begin() + info.byteStart, bytes.begin() + info.byteStart + info.byteSize);
        out.objects.push_back(std::move(object));
    }
    for (const FileIdentifier& external : reader.GetExternals())
        out.externals.push_back(external.pathName);
    return true;
}

inline bool FromFile(const Bytes& bytes, File& out)
{
    MemoryBlocks blocks;
    return FromFile(bytes, out, blocks);
}
} // namespace layout
