#pragma once
// The networking kit's bit stream: the one buffer every message, state update
// and remote procedure call is written into and read from.
//
// Bit order. Fields follow one another bit by bit with no padding. A single
// bit fills the current byte from its most significant bit down, so every
// field after it is shifted. An n-bit field written right-aligned (WriteBits)
// takes the value's bytes in order; each whole byte goes out as 8 bits, most
// significant first, and a last partial byte gives its n mod 8 low bits, most
// significant of them first. The 16-, 32- and 64-bit values of Write/Read
// travel in network order (most significant byte first) on every host; bytes
// and byte blocks go out as they are.
//
// Reads. Every read checks the unread length first: a read past the written
// data fails, returns false, leaves its destination as it was and does not
// move the read position. Nothing here reads or writes outside the buffer.
//
//   RakNet::BitStream out;
//   out.Write1();
//   out.Write(std::uint32_t(1));          // 1 bit, then 00 00 00 01 shifted by one
//   RakNet::BitStream in(out.GetData(), out.GetNumberOfBytesUsed());
//   bool flag; std::uint32_t value;
//   in.ReadBit(flag) && in.Read(value);

#include <cstdint>
#include <type_traits>
#include <vector>

namespace RakNet
{
class BitStream
{
public:
    BitStream() = default;
    // A stream holding a copy of byteCount bytes, ready to read from the start.
    BitStream(const std::uint8_t* data, std::uint32_t byteCount);

    // Empties the stream (the storage is kept).
    void Reset();
    void Reserve(std::uint32_t byteCount) { m_Data.reserve(byteCount); }

    // Single bits.
    void Write0() { WriteBit(false); }
    void Write1() { WriteBit(true); }
    void WriteBit(bool bit);
    bool ReadBit(bool& bit);

    // bitCount bits of data, right-aligned as described above (or, when
    // rightAligned is false, a partial last byte gives its high bits).
    void WriteBits(const std::uint8_t* data, std::uint32_t bitCount, bool rightAligned = true);
    // The same field read back into out ((bitCount + 7) / 8 bytes; a partial
    // last byte is filled from its low bits, the rest of it zero).
    bool ReadBits(std::uint8_t* out, std::uint32_t bitCount, bool rightAligned = true);

    // byteCount bytes as they are: a plain copy at a byte boundary, shifted
    // otherwise.
    void WriteBytes(const void* data, std::uint32_t byteCount);
    bool ReadBytes(void* out, std::uint32_t byteCount);

    // Bools as one bit; 8-bit values as they are; wider integers and floats
    // in network order.
    template <class T> void Write(T value)
    {
        static_assert(std::is_arithmetic_v<T>);
        if constexpr (std::is_same_v<T, bool>)
            WriteBit(value);
        else
        {
            std::uint8_t bytes[sizeof(T)];
            ToNetworkOrder(&value, bytes, sizeof(T));
            WriteBits(bytes, sizeof(T) * 8);
        }
    }
    template <class T> bool Read(T& value)
    {
        static_assert(std::is_arithmetic_v<T>);
        if constexpr (std::is_same_v<T, bool>)
            return ReadBit(value);
        else
        {
            std::uint8_t bytes[sizeof(T)];
            if (!ReadBits(bytes, sizeof(T) * 8))
                return false;
            FromNetworkOrder(bytes, &value, sizeof(T));
            return true;
        }
    }

    // Skips bits on the read side; false (nothing skipped) past the end.
    bool IgnoreBits(std::uint32_t bitCount);
    // Pads the write side with zero bits up to the next byte boundary.
    void AlignWriteToByteBoundary();

    const std::uint8_t* GetData() const { return m_Data.data(); }
    std::uint32_t GetNumberOfBitsUsed() const { return m_BitsUsed; }
    std::uint32_t GetNumberOfBytesUsed() const { return (m_BitsUsed + 7) / 8; }
    std::uint32_t GetReadOffset() const { return m_ReadBit; }
    // Moves the read position; a position past the written bits is clamped
    // to their end.
    void SetReadOffset(std::uint32_t bit);
    void ResetReadPointer() { m_ReadBit = 0; }
    std::uint32_t GetNumberOfUnreadBits() const { return m_BitsUsed - m_ReadBit; }

private:
    static void ToNetworkOrder(const void* value, std::uint8_t* bytes, std::uint32_t size);
    static void FromNetworkOrder(const std::uint8_t* bytes, void* value, std::uint32_t size);
    // The low count bits of value (count 1 to 8), most significant first.
    void AppendBits(std::uint8_t value, std::uint32_t count);
    // count bits (1 to 8) from the read position into the low bits of the
    // result; the caller has checked the length.
    std::uint8_t TakeBits(std::uint32_t count);

    std::vector<std::uint8_t> m_Data;
    std::uint32_t m_BitsUsed = 0;
    std::uint32_t m_ReadBit = 0;
};
} // namespace RakNet
