/*
 * Packs fields of various bit lengths into a byte vector and takes them back out in the same
 * order. Writes end in AppendBits, or in a block copy when the stream stands on a byte boundary;
 * reads end in TakeBits or a memcpy in the same way. m_BitsUsed marks the end of the written data
 * and m_ReadBit the read position, which must not pass it because the unread length is their
 * unsigned difference.
 */
#include "External/NetworkKit/BitStream.h"

#include <bit>
#include <cstring>
#include <limits>
#include <utility>

namespace RakNet
{
BitStream::BitStream(const std::uint8_t* data, std::uint32_t byteCount)
{
    // Null, empty or overlong input leaves the stream empty; the limit keeps byteCount * 8 within
    // 32 bits.
    if (data != nullptr && byteCount > 0 && byteCount <= std::numeric_limits<std::uint32_t>::max() / 8)
    {
        m_Data.assign(data, data + byteCount);
        m_BitsUsed = byteCount * 8;
    }
}

void BitStream::Reset()
{
    m_Data.clear();
    m_BitsUsed = 0;
    m_ReadBit = 0;
}

void BitStream::AppendBits(std::uint8_t value, std::uint32_t count)
{
    // Stray high bits would otherwise be ORed over bits already written.
    value = static_cast<std::uint8_t>(value & ((1u << count) - 1));
    const std::uint32_t used = m_BitsUsed & 7;
    if (used == 0)
    {
        // The unused low bits of a new byte are zero, which the ORs below rely on.
        m_Data.push_back(static_cast<std::uint8_t>(value << (8 - count)));
    }
    else
    {
        const std::uint32_t room = 8 - used;
        std::uint8_t& last = m_Data.back();
        if (count <= room)
        {
            last = static_cast<std::uint8_t>(last | (value << (room - count)));
        }
        else
        {
            // With 5 bits used and the 6-bit value 101101, room is 3: the high 101 completes the
            // last byte and the low 101 starts the next one as 10100000.
            last = static_cast<std::uint8_t>(last | (value >> (count - room)));
            m_Data.push_back(static_cast<std::uint8_t>(value << (8 - (count - room))));
        }
    }
    m_BitsUsed += count;
}

std::uint8_t BitStream::TakeBits(std::uint32_t count)
{
    // The (up to) two bytes the field straddles, as one 16-bit window.
    const std::uint32_t byte = m_ReadBit >> 3;
    const std::uint32_t offset = m_ReadBit & 7;
    std::uint32_t window = static_cast<std::uint32_t>(m_Data[byte]) << 8;
    // A field that ends inside the last byte has no byte after it to load.
    if (offset + count > 8)
        window |= m_Data[byte + 1];
    m_ReadBit += count;
    // Offset 6 and count 5 shift right by 5, which leaves the first byte's low 2 bits followed by
    // the second's high 3.
    return static_cast<std::uint8_t>((window >> (16 - offset - count)) & ((1u << count) - 1));
}

void BitStream::WriteBit(bool bit)
{
    AppendBits(bit ? 1 : 0, 1);
}

bool BitStream::ReadBit(bool& bit)
{
    if (GetNumberOfUnreadBits() < 1)
        return false;
    bit = TakeBits(1) != 0;
    return true;
}

void BitStream::WriteBits(const std::uint8_t* data, std::uint32_t bitCount, bool rightAligned)
{
    // Subtracting from the maximum tests the new total without letting the sum wrap.
    if (data == nullptr || bitCount > std::numeric_limits<std::uint32_t>::max() - m_BitsUsed)
        return;
    m_Data.reserve((m_BitsUsed + bitCount + 7) / 8);
    const std::uint32_t whole = bitCount / 8;
    if ((m_BitsUsed & 7) == 0)
    {
        m_Data.insert(m_Data.end(), data, data + whole);
        m_BitsUsed += whole * 8;
    }
    else
    {
        for (std::uint32_t i = 0; i < whole; ++i)
            AppendBits(data[i], 8);
    }
    // data[whole] is touched only for a partial byte, so whole-byte input is not read past its
    // end. Left-aligned, a rest of 3 turns 10100000 into 101 for AppendBits.
    if (const std::uint32_t rest = bitCount & 7)
        AppendBits(rightAligned ? data[whole] : static_cast<std::uint8_t>(data[whole] >> (8 - rest)), rest);
}

bool BitStream::ReadBits(std::uint8_t* out, std::uint32_t bitCount, bool rightAligned)
{
    if (out == nullptr || bitCount > GetNumberOfUnreadBits())
        return false;
    const std::uint32_t whole = bitCount / 8;
    if ((m_ReadBit & 7) == 0)
    {
        // An empty vector may return a null pointer, which memcpy must not be given.
        if (whole > 0)
            std::memcpy(out, m_Data.data() + m_ReadBit / 8, whole);
        m_ReadBit += whole * 8;
    }
    else
    {
        for (std::uint32_t i = 0; i < whole; ++i)
            out[i] = TakeBits(8);
    }
    if (const std::uint32_t rest = bitCount & 7)
    {
        const std::uint8_t bits = TakeBits(rest);
        out[whole] = rightAligned ? bits : static_cast<std::uint8_t>(bits << (8 - rest));
    }
    return true;
}

void BitStream::WriteBytes(const void* data, std::uint32_t byteCount)
{
    if (byteCount > std::numeric_limits<std::uint32_t>::max() / 8)
        return;
    WriteBits(static_cast<const std::uint8_t*>(data), byteCount * 8);
}

bool BitStream::ReadBytes(void* out, std::uint32_t byteCount)
{
    // Dividing the unread length avoids an overflowing product: 15 unread bits allow 1 byte.
    if (byteCount > GetNumberOfUnreadBits() / 8)
        return false;
    return ReadBits(static_cast<std::uint8_t*>(out), byteCount * 8);
}

bool BitStream::IgnoreBits(std::uint32_t bitCount)
{
    if (bitCount > GetNumberOfUnreadBits())
        return false;
    m_ReadBit += bitCount;
    return true;
}

void BitStream::AlignWriteToByteBoundary()
{
    // Only the counter moves, 13 to 16 for example, as the last byte already exists with its low
    // bits zero.
    if (const std::uint32_t used = m_BitsUsed & 7)
        m_BitsUsed += 8 - used;
}

void BitStream::SetReadOffset(std::uint32_t bit)
{
    m_ReadBit = bit < m_BitsUsed ? bit : m_BitsUsed;
}

void BitStream::ToNetworkOrder(const void* value, std::uint8_t* bytes, std::uint32_t size)
{
    std::memcpy(bytes, value, size);
    if constexpr (std::endian::native == std::endian::little)
    {
        for (std::uint32_t i = 0; i < size / 2; ++i)
            std::swap(bytes[i], bytes[size - 1 - i]);
    }
}

void BitStream::FromNetworkOrder(const std::uint8_t* bytes, void* value, std::uint32_t size)
{
    // The buffer limits size to 8 bytes; swapping in it leaves the const source unchanged.
    std::uint8_t host[8];
    std::memcpy(host, bytes, size);
    if constexpr (std::endian::native == std::endian::little)
    {
        for (std::uint32_t i = 0; i < size / 2; ++i)
            std::swap(host[i], host[size - 1 - i]);
    }
    std::memcpy(value, host, size);
}
} // namespace RakNet
