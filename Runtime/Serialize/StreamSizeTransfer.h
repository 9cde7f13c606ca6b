#pragma once
// A walker that adds up the fewest stream bytes a value can take: numbers
// count their size, strings and containers their SInt32 count only (as if
// empty), references 8. The binary reader uses it to check counts read from
// data against the bytes that remain before it allocates anything.

#include "Runtime/Serialize/SerializeTraits.h"

#include <string>

class StreamSizeTransfer
{
public:
    static constexpr bool IsReading() { return false; }
    static constexpr bool IsWriting() { return false; }
    static constexpr bool IsBuildingTypeTree() { return false; }
    static constexpr bool IsRemapping() { return false; }
    std::uint32_t GetOptions() const { return 0; }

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
    void Align() {}
    void SetVersion(int) {}
    void AddMetaFlag(TransferMetaFlags) {}
    void TransferTypelessDataHeader(int& count, const char* name, TransferMetaFlags flags = kNoTransferFlags)
    {
        m_Size += 4;
    }
    void TransferTypelessData(int count, void* buffer) {}

    template <class T> void TransferBasicData(T&) { m_Size += static_cast<int>(sizeof(T)); }
    void TransferString(std::string&) { m_Size += 4; }
    template <class C> void TransferSTLStyleArray(C&) { m_Size += 4; }
    template <class C> void TransferSTLStyleSet(C&) { m_Size += 4; }
    template <class C> void TransferSTLStyleMap(C&) { m_Size += 4; }
    bool TransferPPtr(int&)
    {
        m_Size += 8;
        return false;
    }

    int GetSize() const { return m_Size; }

private:
    int m_Size = 0;
};

template <class T> int MinimumStreamSizeOfRecord()
{
    static const int size = []
    {
        T value{};
        StreamSizeTransfer counter;
        SerializeTraits<T>::Transfer(value, counter);
        return counter.GetSize();
    }();
    return size;
}
