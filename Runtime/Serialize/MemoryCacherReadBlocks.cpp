/*
 * Hands out pointers straight into the producer's blocks, so locking a block copies nothing.
 * LockCacheBlock turns a block number into start, data end and capacity end, and DirectRead passes
 * the cache itself to ReadFileCache. A block outside the storage comes back zeroed and with no
 * data, not as an error.
 */
#include "Runtime/Serialize/MemoryCacherReadBlocks.h"

#include <algorithm>
#include <cstring>

MemoryCacherReadBlocks::MemoryCacherReadBlocks(std::uint8_t** blocks, int length)
    : m_Blocks(blocks), m_Length(blocks != nullptr ? std::max(length, 0) : 0)
{
    m_BlockCount = static_cast<int>((static_cast<std::int64_t>(m_Length) + kBlockSize - 1) / kBlockSize);
}

void MemoryCacherReadBlocks::LockCacheBlock(int block, std::uint8_t** start, std::uint8_t** dataEnd,
                                            std::uint8_t** capacityEnd, bool forReading)
{
    if (block < 0 || block >= m_BlockCount || m_Blocks[block] == nullptr)
    {
        if (!m_Empty)
            m_Empty = std::make_unique<std::uint8_t[]>(kBlockSize);
        std::memset(m_Empty.get(), 0, kBlockSize);
        *start = m_Empty.get();
        *dataEnd = *start;
        *capacityEnd = *start + kBlockSize;
        return;
    }
    // With a length of 250000 there are 3 blocks, and block 2 holds 250000 - 204800 = 45200 bytes.
    std::int64_t available =
        std::min<std::int64_t>(kBlockSize, m_Length - static_cast<std::int64_t>(block) * kBlockSize);
    *start = m_Blocks[block];
    *dataEnd = *start + available;
    *capacityEnd = *start + kBlockSize;
}

void MemoryCacherReadBlocks::DirectRead(void* buffer, int position, int size)
{
    ReadFileCache(*this, buffer, position, size);
}
