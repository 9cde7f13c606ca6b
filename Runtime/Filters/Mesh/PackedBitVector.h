#pragma once
// Bit-packed number arrays of compressed assets: compressed meshes and the
// compressed rotation curves of animation clips. Three forms share the type
// name "PackedBitVector" and one bit stream: item k takes stream bits
// k * b to (k + 1) * b - 1, least significant bit first, and stream bit p is
// bit (p mod 8) of byte (p div 8). m_Data has ceil(items * b / 8) bytes.
//
//   PackedIntVector    unsigned integers; b fits the largest value
//   PackedFloatVector  floats quantised to b bits over [m_Start, m_Start + m_Range]
//   PackedQuatVector   unit quaternions, 32 bits each: the index of the largest
//                      component and its sign (3 bits), the other three in
//                      index order with 9 bits for (largest + 1) mod 4, else 10
//
// Their fields come from files: an unpack first checks that m_Data holds the
// items it reads and that the bit size is at most 32, and refuses (false,
// nothing written or sized) a vector that does not. With 0 bits the data says
// nothing about m_NumItems: a reader checks that count against the other
// arrays of its record before it unpacks.

#include "Runtime/Math/Quaternion.h"
#include "Runtime/Serialize/SerializeTraits.h"

#include <cstddef>
#include <cstdint>
#include <vector>

struct PackedIntVector
{
    DECLARE_SERIALIZE_NO_PPTR(PackedBitVector)

    // The bit size is the smallest that holds the largest value (0 when all
    // are 0). T is std::uint16_t or std::uint32_t.
    template <class T> void PackInts(const T* values, std::size_t count);
    // All m_NumItems items into out.
    template <class T> bool UnpackInts(std::vector<T>& out) const;
    // Bit size at most 32 and m_Data long enough for m_NumItems items.
    bool IsValid() const;

    std::uint32_t m_NumItems = 0;
    std::vector<std::uint8_t> m_Data;
    std::uint8_t m_BitSize = 0;
};

struct PackedFloatVector
{
    DECLARE_SERIALIZE_NO_PPTR(PackedBitVector)

    // Quantises count values to bits bits (at most 32) over their range. With
    // adaptive set the bit size grows by ceil(log2(range)), and a range of 0
    // gives 0 bits. A value that is not a number packs as 0.
    void PackFloats(const float* values, std::size_t count, int bits, bool adaptive);
    // count items from item first into out (count -1: through the last item).
    bool UnpackFloats(std::vector<float>& out, int first = 0, int count = -1) const;
    bool IsValid() const;

    std::uint32_t m_NumItems = 0;
    float m_Range = 0.0f;
    float m_Start = 0.0f;
    std::vector<std::uint8_t> m_Data;
    std::uint8_t m_BitSize = 0;
};

struct PackedQuatVector
{
    DECLARE_SERIALIZE_NO_PPTR(PackedBitVector)

    void PackQuats(const Quaternionf* values, std::size_t count);
    bool UnpackQuats(std::vector<Quaternionf>& out) const;
    bool IsValid() const;

    std::uint32_t m_NumItems = 0;
    std::vector<std::uint8_t> m_Data;
};

template <class TransferFunction> void PackedIntVector::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(m_NumItems, "m_NumItems");
    transfer.Transfer(m_Data, "m_Data");
    transfer.Align();
    transfer.Transfer(m_BitSize, "m_BitSize");
    transfer.Align();
}

template <class TransferFunction> void PackedFloatVector::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(m_NumItems, "m_NumItems");
    transfer.Transfer(m_Range, "m_Range");
    transfer.Transfer(m_Start, "m_Start");
    transfer.Transfer(m_Data, "m_Data");
    transfer.Align();
    transfer.Transfer(m_BitSize, "m_BitSize");
    transfer.Align();
}

template <class TransferFunction> void PackedQuatVector::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(m_NumItems, "m_NumItems");
    transfer.Transfer(m_Data, "m_Data");
    transfer.Align();
}
