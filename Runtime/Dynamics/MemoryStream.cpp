/*
 * Keeps separate read and write positions over one block of memory, so what was written can be
 * read back from the start without a rewind. Reads are bounded by the capacity, not by the length
 * written; the unwritten tail of an owned block reads as zero because calloc cleared it.
 */
#include "Runtime/Dynamics/MemoryStream.h"

#include <cstdlib>
#include <cstring>

MemoryStream::MemoryStream(std::uint8_t* buffer, std::uint32_t size)
    : m_OwnsBuffer(buffer == nullptr), m_Capacity(size), m_Data(buffer)
{
    if (m_OwnsBuffer && size > 0)
    {
        m_Data = static_cast<std::uint8_t*>(std::calloc(size, 1));
        if (m_Data == nullptr)
            m_Capacity = 0;
    }
}

MemoryStream::~MemoryStream()
{
    if (m_OwnsBuffer)
        std::free(m_Data);
}

void MemoryStream::ReadBuffer(void* destination, std::uint32_t size)
{
    if (static_cast<std::uint64_t>(m_ReadPosition) + size > m_Capacity || m_Data == nullptr)
        return;
    std::memcpy(destination, m_Data + m_ReadPosition, size);
    m_ReadPosition += size;
}

void MemoryStream::WriteBuffer(const void* source, std::uint32_t size)
{
    // The sum is made in 64 bits so that a large size cannot wrap past the test.
    if (static_cast<std::uint64_t>(m_Length) + size >= m_Capacity)
    {
        // From capacity 0, a write of 4 bytes gives 4096 and one of 5000 gives 10000.
        const std::uint64_t grown = static_cast<std::uint64_t>(m_Capacity) +
                                    (size <= 4096 ? 4096u : 2 * static_cast<std::uint64_t>(size));
        if (grown > UINT32_MAX)
            return;
        auto* data = static_cast<std::uint8_t*>(std::calloc(static_cast<size_t>(grown), 1));
        if (data == nullptr)
            return;
        if (m_Length > 0)
            std::memcpy(data, m_Data, m_Length);
        // A caller's buffer is only left behind here; from now on the stream owns its block.
        if (m_OwnsBuffer)
            std::free(m_Data);
        m_Data = data;
        m_Capacity = static_cast<std::uint32_t>(grown);
        m_OwnsBuffer = true;
    }
    if (size > 0)
        std::memcpy(m_Data + m_Length, source, size);
    m_Length += size;
}
