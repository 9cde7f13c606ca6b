/*
 * Packs values into a bit stream or reads them back, optionally as differences from a previous
 * state image. Without a new image to fill, values travel plain. With one, each value is compared
 * with the bytes at the read position of the old image, and its current form is appended to the
 * new image whether or not it was sent. Both images are therefore laid out by the sequence of Pack
 * calls, which writer and reader must share. A failed read clears m_ReadOK and packing continues,
 * so callers check it at the end.
 */
#include "Runtime/Network/StatePacker.h"

#include "External/NetworkKit/BitStream.h"

#include <cmath>
#include <cstring>
#include <type_traits>

namespace
{
// The view ID as it stands in the image: three 32-bit words.
struct ViewIDImage
{
    std::uint32_t levelPrefix = 0;
    std::uint32_t id = 0;
    std::uint32_t type = 0;
};
// The struct is copied into the image byte for byte, so padding would become part of the state.
static_assert(sizeof(ViewIDImage) == 12);

ViewIDImage ToImage(const NetworkViewID& id)
{
    return {id.GetLevelPrefix(), id.GetID(), id.GetType()};
}

NetworkViewID FromImage(const ViewIDImage& image)
{
    return NetworkViewID(image.levelPrefix, image.id, image.type);
}
} // namespace

StatePacker::StatePacker(RakNet::BitStream& stream, bool reading) : m_PackStream(stream), m_IsReading(reading)
{
}

// The size is forced to 0 for a null previous state, so the bounds checks alone keep the null
// pointer from being read. Both images are borrowed and must outlive the packer.
StatePacker::StatePacker(RakNet::BitStream& stream, std::vector<std::uint8_t>* newState,
                         const std::uint8_t* previousState, std::uint32_t previousSize, bool reading)
    : m_PackStream(stream), m_PreviousState(previousState), m_PreviousSize(previousState ? previousSize : 0),
      m_NewState(newState), m_IsReading(reading)
{
}

// A value that does not lie wholly inside the old image counts as zero. With 10 bytes and position
// 8, a 4-byte value would end at 12, so it is zero and the position still moves to 12. The sum is
// made in 64 bits so that it cannot wrap.
template <class T> T StatePacker::ReadPrevious()
{
    T value{};
    if (static_cast<std::uint64_t>(m_ReadPosition) + sizeof(T) <= m_PreviousSize)
        std::memcpy(&value, m_PreviousState + m_ReadPosition, sizeof(T));
    m_ReadPosition += sizeof(T);
    return value;
}

void StatePacker::AppendBytes(const void* data, std::uint32_t size)
{
    // The vector grows only when the write ends past its size: 4 bytes at position 8 turn a
    // 10-byte vector into a 12-byte one, and existing bytes are overwritten.
    const std::size_t end = static_cast<std::size_t>(m_WritePosition) + size;
    if (end > m_NewState->size())
        m_NewState->resize(end);
    // An empty block may come with a null pointer, which must not reach memcpy.
    if (size > 0)
        std::memcpy(m_NewState->data() + m_WritePosition, data, size);
    m_WritePosition += size;
}

template <class T> void StatePacker::AppendNew(const T& value)
{
    static_assert(std::is_trivially_copyable_v<T>);
    AppendBytes(&value, sizeof(T));
}

// The four ways through one value: writing or reading, with or without delta
// compression. T is the value as it stands in the image.
template <class T, class Differs, class Write, class Read>
void StatePacker::PackValue(T& value, Differs differs, Write write, Read read)
{
    if (m_NewState == nullptr)
    {
        if (m_IsReading)
        {
            if (!read(value))
                m_ReadOK = false;
        }
        else
        {
            write(value);
            m_Changed = true;
        }
        return;
    }
    // Taken before the direction is looked at, since the old image has to advance equally for
    // writer and reader.
    const T previous = ReadPrevious<T>();
    if (m_IsReading)
    {
        bool changed = false;
        // A missing flag is treated as unchanged, so the value falls back to the previous one.
        if (!m_PackStream.ReadBit(changed))
        {
            m_ReadOK = false;
            changed = false;
        }
        if (changed)
        {
            if (!read(value))
            {
                m_ReadOK = false;
                value = previous;
            }
        }
        else
        {
            value = previous;
        }
        // Appended even after a failed read, so that the values behind it keep their offsets in
        // the image.
        AppendNew(value);
        return;
    }
    if (differs(value, previous))
    {
        m_PackStream.Write1();
        write(value);
        AppendNew(value);
        m_Changed = true;
    }
    else
    {
        m_PackStream.Write0();
        // The previous value is stored, not the slightly different current one, because the reader
        // still holds the previous one. With epsilon 0.01 and 1.0 last sent, 1.006 is held back;
        // 1.012 is then compared with 1.0 and sent. Had 1.006 been stored, the difference would be
        // 0.006 and a slow drift would never go out.
        AppendNew(previous);
    }
}

// A bool skips the changed bit of PackValue, which would cost as much as the value itself. It is
// sent every time, takes one byte in the image, and raises m_Changed only when it differs from the
// previous one.
void StatePacker::PackBool(bool& value)
{
    if (m_NewState == nullptr)
    {
        if (m_IsReading)
        {
            if (!m_PackStream.ReadBit(value))
                m_ReadOK = false;
        }
        else
        {
            m_PackStream.WriteBit(value);
            m_Changed = true;
        }
        return;
    }
    const bool previous = ReadPrevious<std::uint8_t>() != 0;
    if (m_IsReading)
    {
        if (!m_PackStream.ReadBit(value))
            m_ReadOK = false;
        AppendNew(static_cast<std::uint8_t>(value ? 1 : 0));
        return;
    }
    m_PackStream.WriteBit(value);
    if (value != previous)
        m_Changed = true;
    AppendNew(static_cast<std::uint8_t>(value ? 1 : 0));
}

void StatePacker::PackByte(std::uint8_t& value)
{
    PackValue(
        value, [](std::uint8_t a, std::uint8_t b) { return a != b; },
        [this](std::uint8_t v) { m_PackStream.Write(v); },
        [this](std::uint8_t& v) { return m_PackStream.Read(v); });
}

void StatePacker::PackInt(std::int32_t& value)
{
    PackValue(
        value, [](std::int32_t a, std::int32_t b) { return a != b; },
        [this](std::int32_t v) { m_PackStream.Write(v); },
        [this](std::int32_t& v) { return m_PackStream.Read(v); });
}

void StatePacker::PackFloat(float& value, float epsilon)
{
    // Negating the less-than makes an epsilon of 0 treat equal floats as changed, and makes a NaN
    // count as changed too, since comparisons with it are false.
    PackValue(
        value, [epsilon](float a, float b) { return !(std::fabs(a - b) < epsilon); },
        [this](float v) { m_PackStream.Write(v); }, [this](float& v) { return m_PackStream.Read(v); });
}

void StatePacker::PackVector3(Vector3f& value, float epsilon)
{
    // Each component has its own changed bit when an image is kept, so moving along x alone costs
    // 1 + 32 + 1 + 1 = 35 bits.
    PackFloat(value.x, epsilon);
    PackFloat(value.y, epsilon);
    PackFloat(value.z, epsilon);
}

void StatePacker::PackQuaternion(Quaternionf& value, float epsilon)
{
    PackFloat(value.x, epsilon);
    PackFloat(value.y, epsilon);
    PackFloat(value.z, epsilon);
    PackFloat(value.w, epsilon);
}

void StatePacker::PackViewID(NetworkViewID& value)
{
    // The image keeps the full 12 bytes while the stream gets the compact form: a changed short ID
    // costs 1 + 16 = 17 bits, an unchanged one a single bit.
    ViewIDImage image = ToImage(value);
    PackValue(
        image,
        [](const ViewIDImage& a, const ViewIDImage& b)
        { return a.levelPrefix != b.levelPrefix || a.id != b.id || a.type != b.type; },
        [this](const ViewIDImage& v) { FromImage(v).Pack(m_PackStream); },
        [this](ViewIDImage& v)
        {
            // Unpack clears its object before reading, so a separate one keeps v intact when it
            // fails.
            NetworkViewID read;
            if (!read.Unpack(m_PackStream))
                return false;
            v = ToImage(read);
            return true;
        });
    value = FromImage(image);
}

// The length itself is never sent, so both sides must already agree on it, as the array case of
// ReadArgument does by reading it with PackInt first.
void StatePacker::PackBytes(std::uint8_t* data, std::uint32_t length)
{
    if (data == nullptr && length > 0)
        return;
    if (m_NewState == nullptr)
    {
        if (m_IsReading)
        {
            if (!m_PackStream.ReadBytes(data, length))
                m_ReadOK = false;
        }
        else
        {
            m_PackStream.WriteBytes(data, length);
            m_Changed = true;
        }
        return;
    }
    // The previous block: its bytes when the image holds a block of this
    // length whole, else length zero bytes, like any value past the image.
    const std::uint32_t previousLength = ReadPrevious<std::uint32_t>();
    // The position is compared with the size first, because the unsigned subtraction after it
    // would wrap if the position lay beyond the end.
    const std::uint8_t* previous = nullptr;
    if (previousLength == length && m_ReadPosition <= m_PreviousSize &&
        length <= m_PreviousSize - m_ReadPosition)
        previous = m_PreviousState + m_ReadPosition;
    // The step uses the old block's own length, so the next value is found even when the length
    // has changed: 4 old bytes at position 8 lead to 12 whatever the new length is. A length
    // running past the image moves the position to its end.
    const std::uint64_t skipped = static_cast<std::uint64_t>(m_ReadPosition) + previousLength;
    if (skipped <= m_PreviousSize)
        m_ReadPosition = static_cast<std::uint32_t>(skipped);
    else if (m_ReadPosition < m_PreviousSize)
        m_ReadPosition = m_PreviousSize;
    // Compares with exactly what the reader would fill in for an unchanged block: the old bytes,
    // or zeros when no block of this length is there.
    auto sameAsPrevious = [&]
    {
        if (previous != nullptr)
            return length == 0 || std::memcmp(data, previous, length) == 0;
        for (std::uint32_t i = 0; i < length; ++i)
        {
            if (data[i] != 0)
                return false;
        }
        return true;
    };

    if (m_IsReading)
    {
        bool changed = false;
        if (!m_PackStream.ReadBit(changed))
        {
            m_ReadOK = false;
            changed = false;
        }
        // Bytes are read only when the flag is set. The body therefore serves an unchanged block
        // as well as a failed read, and only the latter is an error.
        if (!changed || !m_PackStream.ReadBytes(data, length))
        {
            if (changed)
                m_ReadOK = false;
            if (previous != nullptr && length > 0)
                std::memcpy(data, previous, length);
            else if (length > 0)
                std::memset(data, 0, length);
        }
    }
    else if (sameAsPrevious())
    {
        m_PackStream.Write0();
    }
    else
    {
        m_PackStream.Write1();
        m_PackStream.WriteBytes(data, length);
        m_Changed = true;
    }
    // The length goes in front of the bytes because the next comparison reads it first; a 5-byte
    // block takes 9 bytes of the image.
    AppendNew(length);
    AppendBytes(data, length);
}
