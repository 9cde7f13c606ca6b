/*
 * Keeps a byte stream in separately allocated 256-byte blocks, reached either by locking a block
 * or by direct copies that cross block borders. ResizeBlocks is the one place that adds and frees
 * blocks; writing locks and SetFileLength go through it. The block count and m_FileLength are
 * separate: a writing lock adds blocks but leaves the length alone, so SetFileLength must follow
 * before reading locks and CopyBytes see the new data.
 */
#include "Runtime/Serialize/BlockMemoryCacher.h"

#include "Runtime/Utilities/BaseAllocator.h"
#include "Runtime/Utilities/LogAssert.h"

#include <algorithm>
#include <cstring>

BlockMemoryCacher::BlockMemoryCacher(BaseAllocator* allocator)
    : m_Allocator(allocator != nullptr ? allocator : &GetQueltDefaultAllocator())
{
    m_Blocks.reserve(256);
}

BlockMemoryCacher::~BlockMemoryCacher()
{
    // Blocks go back to the allocator they came from, so it must outlive this object.
    ResizeBlocks(0);
}

void BlockMemoryCacher::ResizeBlocks(int count)
{
    count = std::max(count, 0);
    while (static_cast<int>(m_Blocks.size()) > count)
    {
        m_Allocator->Deallocate(m_Blocks.back());
        m_Blocks.pop_back();
    }
    // Doubling keeps growth by one block at a time from copying the pointer list on each step: at
    // capacity 256, a count of 257 reserves 512.
    if (static_cast<int>(m_Blocks.capacity()) < count)
        m_Blocks.reserve(std::max<size_t>(m_Blocks.capacity() * 2, static_cast<size_t>(count)));
    while (static_cast<int>(m_Blocks.size()) < count)
    {
        auto* block = static_cast<std::uint8_t*>(m_Allocator->Allocate(kBlockSize));
        if (block == nullptr)
        {
            // The list stays shorter than asked, so callers have to check its size again, as
            // LockCacheBlock does.
            ErrorString("MemoryStream could not allocate a block");
            break;
        }
        // Bytes that are never written, such as gaps, then read as zeros.
        std::memset(block, 0, kBlockSize);
        m_Blocks.push_back(block);
    }
}

void BlockMemoryCacher::LockCacheBlock(int block, std::uint8_t** start, std::uint8_t** dataEnd,
                                       std::uint8_t** capacityEnd, bool forReading)
{
    // Growth may move the pointer list but not the blocks, so pointers from earlier locks stay
    // valid.
    if (block >= 0 && !forReading && block >= static_cast<int>(m_Blocks.size()))
        ResizeBlocks(block + 1);
    ++m_LockCount;
    if (block < 0 || block >= static_cast<int>(m_Blocks.size()))
    {
        // Zeroed on each such lock, since an earlier holder may have written into this shared
        // block.
        std::memset(m_Empty, 0, sizeof(m_Empty));
        *start = m_Empty;
        *dataEnd = m_Empty;
        *capacityEnd = m_Empty + kBlockSize;
        return;
    }
    // With a length of 600, block 2 has 600 - 512 = 88 bytes of data, and a later block clamps to
    // 0.
    std::int64_t available =
        std::clamp<std::int64_t>(m_FileLength - static_cast<std::int64_t>(block) * kBlockSize, 0, kBlockSize);
    *start = m_Blocks[block];
    *dataEnd = *start + available;
    *capacityEnd = *start + kBlockSize;
}

void BlockMemoryCacher::UnlockCacheBlock(int block)
{
    if (m_LockCount > 0)
        --m_LockCount;
}

void BlockMemoryCacher::SetFileLength(int length)
{
    m_FileLength = std::max(length, 0);
    // A length of 512 keeps 3 blocks, so the position just past the end still lies in a block.
    // Shrinking frees blocks without looking at m_LockCount, so pointers into the dropped ones
    // become invalid.
    ResizeBlocks(m_FileLength / kBlockSize + 1);
}

bool BlockMemoryCacher::RangeInBlocks(int position, int size) const
{
    std::int64_t end = static_cast<std::int64_t>(position) + size;
    // The limit is the blocks' capacity, not m_FileLength, so bytes past the length in the last
    // block are within range.
    return position >= 0 && size >= 0 && end <= static_cast<std::int64_t>(m_Blocks.size()) * kBlockSize;
}

void BlockMemoryCacher::DirectRead(void* buffer, int position, int size)
{
    CopyOut(buffer, position, size);
}

void BlockMemoryCacher::CopyOut(void* buffer, int position, int size) const
{
    if (size <= 0 || buffer == nullptr)
        return;
    std::uint8_t* out = static_cast<std::uint8_t*>(buffer);
    if (!RangeInBlocks(position, size))
    {
        ErrorString(Format("MemoryStream read of %d bytes at %d is outside the stream", size, position));
        std::memset(out, 0, static_cast<size_t>(size));
        return;
    }
    while (size > 0)
    {
        // 20 bytes at position 250 take 6 from block 0, then 14 from the start of block 1.
        int offset = position % kBlockSize;
        int n = std::min(size, kBlockSize - offset);
        std::memcpy(out, m_Blocks[position / kBlockSize] + offset, static_cast<size_t>(n));
        out += n;
        position += n;
        size -= n;
    }
}

void BlockMemoryCacher::DirectWrite(const void* data, int position, int size)
{
    if (size <= 0 || data == nullptr)
        return;
    // Unlike a writing lock, this adds no blocks; they must exist beforehand.
    if (!RangeInBlocks(position, size))
    {
        ErrorString(Format("MemoryStream write of %d bytes at %d is outside the stream", size, position));
        return;
    }
    const std::uint8_t* in = static_cast<const std::uint8_t*>(data);
    while (size > 0)
    {
        int offset = position % kBlockSize;
        int n = std::min(size, kBlockSize - offset);
        std::memcpy(m_Blocks[position / kBlockSize] + offset, in, static_cast<size_t>(n));
        in += n;
        position += n;
        size -= n;
    }
}

std::vector<std::uint8_t> BlockMemoryCacher::CopyBytes() const
{
    std::vector<std::uint8_t> bytes(static_cast<size_t>(m_FileLength));
    CopyOut(bytes.data(), 0, m_FileLength);
    return bytes;
}
