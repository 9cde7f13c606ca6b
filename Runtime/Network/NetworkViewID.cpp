/*
 * Converts a view ID to and from its compact bit form, and to text. GetPackedBits picks the
 * narrowest form that holds the number and, for a scene ID, the prefix. Pack writes by that
 * answer, while Unpack learns the form from the leading bits alone, so the order and width of the
 * fields in the two must stay mirror images. Unpack clears the object first and checks the length
 * of the whole form before it reads any field.
 */
#include "Runtime/Network/NetworkViewID.h"

#include "External/NetworkKit/BitStream.h"
#include "Runtime/Serialize/SerializeUtility.h"

#include <cstdio>

namespace
{
constexpr std::uint32_t kShortSceneIDLimit = 1u << 10;
constexpr std::uint32_t kShortScenePrefixLimit = 1u << 4;
constexpr std::uint32_t kLongSceneIDLimit = 1u << 14;
constexpr std::uint32_t kLongScenePrefixLimit = 1u << 15;
constexpr std::uint32_t kShortAllocatedLimit = 1u << 14;
constexpr std::uint32_t kLongAllocatedLimit = 1u << 29;
constexpr std::uint32_t kShortFormBits = 16;
constexpr std::uint32_t kLongFormBits = 32;
constexpr std::uint32_t kReservedFormBits = 64;

// The low bitCount bits of value, through the right-aligned write of its
// little-endian bytes.
void WriteField(RakNet::BitStream& stream, std::uint32_t value, std::uint32_t bitCount)
{
    const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                                   static_cast<std::uint8_t>(value >> 16),
                                   static_cast<std::uint8_t>(value >> 24)};
    stream.WriteBits(bytes, bitCount);
}

// The caller has checked that bitCount bits are there.
std::uint32_t ReadField(RakNet::BitStream& stream, std::uint32_t bitCount)
{
    // The bytes start at zero because a 14-bit field fills only two of them, while the result is
    // put together from all four.
    std::uint8_t bytes[4] = {};
    stream.ReadBits(bytes, bitCount);
    // The top byte is widened to unsigned before the shift, since as a promoted int its high bit
    // would land in the sign bit.
    return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
}
} // namespace

template <class TransferFunction> void NetworkViewID::Transfer(TransferFunction& transfer)
{
    // The level prefix is not transferred, so a loaded ID keeps the prefix the object already had
    // until SetLevelPrefix gives it another.
    transfer.Transfer(m_ID, "m_ID");
    transfer.Transfer(m_Type, "m_Type");
}

INSTANTIATE_TEMPLATE_TRANSFER(NetworkViewID)

int NetworkViewID::GetPackedBits() const
{
    if (m_Type == kSceneID)
    {
        // Both parts must fit: ID 1023 with prefix 15 is short, while ID 1024 or prefix 16 alone
        // moves the ID to the long form.
        if (m_ID < kShortSceneIDLimit && m_LevelPrefix < kShortScenePrefixLimit)
            return kShortFormBits;
        if (m_ID < kLongSceneIDLimit && m_LevelPrefix < kLongScenePrefixLimit)
            return kLongFormBits;
        return 0;
    }
    if (m_Type == kAllocatedID)
    {
        // The prefix of an allocated ID plays no part here and is not sent; after Unpack it is 0.
        if (m_ID < kShortAllocatedLimit)
            return kShortFormBits;
        if (m_ID < kLongAllocatedLimit)
            return kLongFormBits;
    }
    return 0;
}

void NetworkViewID::Pack(RakNet::BitStream& stream) const
{
    const int bits = GetPackedBits();
    if (bits == 0)
        return;
    // The second form bit exists only after a leading 1, where 0 keeps the long form apart from
    // the reserved one. The widths add up to the form: 1 + 1 + 4 + 10 = 16 and 2 + 1 + 15 + 14 =
    // 32.
    if (bits == kLongFormBits)
    {
        stream.Write1();
        stream.Write0();
    }
    else
    {
        stream.Write0();
    }
    if (m_Type == kSceneID)
    {
        stream.Write0();
        if (bits == kShortFormBits)
        {
            WriteField(stream, m_LevelPrefix, 4);
            WriteField(stream, m_ID, 10);
        }
        else
        {
            WriteField(stream, m_LevelPrefix, 15);
            WriteField(stream, m_ID, 14);
        }
    }
    else
    {
        stream.Write1();
        WriteField(stream, m_ID, bits == kShortFormBits ? 14 : 29);
    }
}

bool NetworkViewID::Unpack(RakNet::BitStream& stream)
{
    *this = NetworkViewID();
    // The smallest form takes 16 bits, so this one test covers every later read of a short form.
    if (stream.GetNumberOfUnreadBits() < kShortFormBits)
        return false;
    const std::uint32_t start = stream.GetReadOffset();
    bool longForm = false;
    bool reserved = false;
    stream.ReadBit(longForm);
    if (longForm)
    {
        stream.ReadBit(reserved);
        const std::uint32_t width = reserved ? kReservedFormBits : kLongFormBits;
        // The 2 gives back the form bits already read. With exactly 32 bits at the start, 30 are
        // left here and 30 + 2 is enough; with 20 at the start, 18 + 2 falls short and the
        // position goes back.
        if (stream.GetNumberOfUnreadBits() + 2 < width)
        {
            stream.SetReadOffset(start);
            return false;
        }
    }
    bool allocated = false;
    stream.ReadBit(allocated);
    if (allocated)
    {
        m_Type = kAllocatedID;
        if (!reserved)
            m_ID = ReadField(stream, longForm ? 29 : 14);
    }
    else
    {
        m_Type = kSceneID;
        if (!reserved)
        {
            m_LevelPrefix = ReadField(stream, longForm ? 15 : 4);
            m_ID = ReadField(stream, longForm ? 14 : 10);
        }
    }
    return true;
}

std::string NetworkViewID::ToString() const
{
    char text[128];
    if (m_Type == kSceneID)
        std::snprintf(text, sizeof(text), "SceneID: %d Level Prefix: %d", static_cast<int>(m_ID),
                      static_cast<int>(m_LevelPrefix));
    else
        std::snprintf(text, sizeof(text), "AllocatedID: %d", static_cast<int>(m_ID));
    return text;
}
