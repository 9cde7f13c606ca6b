#pragma once
// The binary reader: runs a transfer routine and fills each field from a
// block-cached stream. The stream covers one object's byte range; a field
// outside it reads as zeros and leaves the stream's sticky error flag set
// (the caller compares the final position with the object's end).
//
// Counts read from data (string lengths, container sizes, typeless byte
// counts) are checked against the bytes that remain before anything is
// allocated; a count that cannot fit is reported as corruption, the container
// is left empty and the error flag is set.

#include "Runtime/Serialize/CacheWrap.h"
#include "Runtime/Serialize/SerializeTraits.h"
#include "Runtime/Serialize/StreamSizeTransfer.h"

#include <cstdint>
#include <string>
#include <utility>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the stream's byte order is the machine's");

class BinaryReadTransfer
{
public:
    // Reads [position, position + size) of the cache.
    void SetupRead(CacheBase& cache, int position, int size, std::uint32_t options);
    // Ends the read; returns the final position.
    int CompleteReading() { return m_Cache.CompleteWriting(); }
    // The same, leaving the cache block locked for the next SetupRead in it.
    int CompleteReadingKeepingBlock() { return m_Cache.CompleteReadingKeepingBlock(); }

    static constexpr bool IsReading() { return true; }
    static constexpr bool IsWriting() { return false; }
    static constexpr bool IsBuildingTypeTree() { return false; }
    static constexpr bool IsRemapping() { return false; }
    std::uint32_t GetOptions() const { return m_Options; }
    CacheWrap& GetCache() { return m_Cache; }
    bool HasError() const { return m_Cache.HasError(); }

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

    // Skips to the next multiple of 4 of the stream position.
    void Align() { m_Cache.AlignRead(); }
    void SetVersion(int) {}
    void AddMetaFlag(TransferMetaFlags) {}

    // Reads the byte count into count; a count that cannot fit in the bytes
    // that remain is reported and becomes 0.
    void TransferTypelessDataHeader(int& count, const char* name, TransferMetaFlags flags = kNoTransferFlags);
    // Reads count bytes into buffer and aligns; nothing at all when count is
    // 0 or there is no buffer.
    void TransferTypelessData(int count, void* buffer);

    template <class T> void TransferBasicData(T& data) { m_Cache.Read(data); }
    void TransferBasicData(bool& data)
    {
        std::uint8_t byte = 0;
        m_Cache.Read(byte);
        data = byte != 0;
    }
    void TransferString(std::string& data);

    template <class C> void TransferSTLStyleArray(C& data)
    {
        using Element = typename C::value_type;
        int count = ReadCount(MinimumElementStreamSize<Element>());
        data.clear();
        if (count <= 0)
            return;
        if constexpr (SerializeTraits<Element>::kMemoryImageSize == static_cast<int>(sizeof(Element)) &&
                      requires(const Element* p) { data.assign(p, p); })
        {
            // Copied from the block where it lies, without filling the
            // elements first.
            const int bytes = count * static_cast<int>(sizeof(Element));
            const std::uint8_t* at = m_Cache.PeekBytesInBlock(bytes);
            if (at != nullptr && reinterpret_cast<std::uintptr_t>(at) % alignof(Element) == 0)
            {
                const auto* first = reinterpret_cast<const Element*>(at);
                data.assign(first, first + count);
                m_Cache.TakeBytesInBlock(bytes);
                return;
            }
        }
        data.resize(static_cast<size_t>(count));
        if constexpr (SerializeTraits<Element>::kMemoryImageSize == static_cast<int>(sizeof(Element)))
        {
            m_Cache.ReadBytes(data.data(), count * static_cast<int>(sizeof(Element)));
        }
        else
        {
            for (Element& element : data)
            {
                Transfer(element, "data");
                if (m_Cache.HasError())
                    break;
            }
        }
    }
    template <class C> void TransferSTLStyleSet(C& data)
    {
        using Element = typename C::value_type;
        int count = ReadCount(MinimumElementStreamSize<Element>());
        data.clear();
        for (int i = 0; i < count && !m_Cache.HasError(); ++i)
        {
            Element element{};
            Transfer(element, "data");
            data.insert(data.end(), std::move(element));
        }
    }
    // A map keeps the first of equal keys, a multimap all of them in read order.
    template <class C> void TransferSTLStyleMap(C& data)
    {
        using Entry = std::pair<typename C::key_type, typename C::mapped_type>;
        int count = ReadCount(MinimumElementStreamSize<Entry>());
        data.clear();
        for (int i = 0; i < count && !m_Cache.HasError(); ++i)
        {
            Entry entry{};
            Transfer(entry.first, "first");
            Transfer(entry.second, "second");
            data.insert(data.end(), std::move(entry));
        }
    }
    // Reads m_FileID and m_PathID; with kSerializeFileReferences the instance
    // ID comes from the persistent manager (path ID 0 gives 0), else it is the
    // stored m_FileID.
    bool TransferPPtr(int& instanceID);

    // Reads an SInt32 count; 0 (reported as corruption) when it is negative or
    // count * minimumElementSize exceeds the bytes that remain.
    int ReadCount(int minimumElementSize)
    {
        std::int32_t count = 0;
        m_Cache.Read(count);
        // Most counts fit in what is left of the locked block.
        if (count >= 0 &&
            static_cast<std::int64_t>(count) * minimumElementSize <= m_Cache.GetBytesRemainingInBlock())
            return m_Cache.HasError() ? 0 : count;
        return CheckCount(count, minimumElementSize);
    }

private:
    // ReadCount's answer for a count that is negative or passes the block.
    int CheckCount(std::int32_t count, int minimumElementSize);

    CacheWrap m_Cache;
    std::uint32_t m_Options = 0;
};
