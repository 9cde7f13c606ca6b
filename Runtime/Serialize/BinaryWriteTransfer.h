#pragma once
// The binary writer: runs a transfer routine and appends each field's bytes
// to a block-cached stream, in the machine's (little-endian) byte order.

#include "Runtime/Serialize/CacheWrap.h"
#include "Runtime/Serialize/SerializeTraits.h"

#include <climits>
#include <cstdint>
#include <string>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the stream's byte order is the machine's");

class BinaryWriteTransfer
{
public:
    // Starts writing at position. userData is a word the caller may use
    // (object cloning passes -2).
    void SetupWrite(CacheBase& cache, std::uint32_t options, int userData = 0, int position = 0);
    // Ends the write; returns the position after the last byte.
    int CompleteWriting() { return m_Cache.CompleteWriting(); }

    static constexpr bool IsReading() { return false; }
    static constexpr bool IsWriting() { return true; }
    static constexpr bool IsBuildingTypeTree() { return false; }
    static constexpr bool IsRemapping() { return false; }
    std::uint32_t GetOptions() const { return m_Options; }
    int GetUserData() const { return m_UserData; }
    CacheWrap& GetCache() { return m_Cache; }

    template <class T> void TransferObjectRoot(T& object, const char*) { object.Transfer(*this); }

    template <class T> void Transfer(T& data, const char* name, TransferMetaFlags flags = kNoTransferFlags)
    {
        SerializeTraits<T>::Transfer(data, *this);
    }
    template <class T>
    void TransferWithTypeString(T& data, const char* name, const char* typeName,
                                TransferMetaFlags flags = kNoTransferFlags)
    {
        SerializeTraits<T>::Transfer(data, *this);
    }

    // Pads with zero bytes to a multiple of 4 of the stream position.
    void Align() { m_Cache.AlignWrite(); }
    void SetVersion(int) {}
    void AddMetaFlag(TransferMetaFlags) {}

    void TransferTypelessDataHeader(int& count, const char* name, TransferMetaFlags flags = kNoTransferFlags)
    {
        std::int32_t n = count;
        m_Cache.Write(n);
    }
    // The bytes, then padding to a multiple of 4.
    void TransferTypelessData(int count, const void* buffer)
    {
        if (count > 0 && buffer != nullptr)
            m_Cache.WriteBytes(buffer, count);
        m_Cache.AlignWrite();
    }

    template <class T> void TransferBasicData(T& data) { m_Cache.Write(data); }
    void TransferBasicData(bool& data)
    {
        std::uint8_t byte = data ? 1 : 0;
        m_Cache.Write(byte);
    }
    // Length, bytes, padding.
    void TransferString(std::string& data);
    template <class C> void TransferSTLStyleArray(C& data)
    {
        WriteCount(data.size());
        for (auto& element : data)
            Transfer(element, "data");
    }
    template <class C> void TransferSTLStyleSet(C& data)
    {
        WriteCount(data.size());
        for (auto& element : data)
            Transfer(const_cast<typename C::value_type&>(element), "data");
    }
    template <class C> void TransferSTLStyleMap(C& data)
    {
        WriteCount(data.size());
        for (auto& entry : data)
        {
            Transfer(const_cast<typename C::key_type&>(entry.first), "first");
            Transfer(entry.second, "second");
        }
    }
    // (file index, path ID) with kSerializeFileReferences, else (instance ID, 0).
    bool TransferPPtr(int& instanceID);

private:
    void WriteCount(size_t count)
    {
        std::int32_t n = count > static_cast<size_t>(INT_MAX) ? 0 : static_cast<std::int32_t>(count);
        m_Cache.Write(n);
    }

    CacheWrap m_Cache;
    std::uint32_t m_Options = 0;
    int m_UserData = 0;
};
