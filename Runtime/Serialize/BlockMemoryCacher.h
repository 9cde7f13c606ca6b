#pragma once
// A growing memory stream of 256-byte blocks. Object cloning writes an object
// into it and reads the copy back from it; it also serves as the scratch
// stream of tests and tools that need bytes in memory.

#include "Runtime/Serialize/CacheBase.h"

#include <vector>

class BaseAllocator;

class BlockMemoryCacher : public CacheBase
{
public:
    static constexpr int kBlockSize = 256;

    // Blocks come from the allocator (the default allocator when none);
    // cloning passes the frame's temporary allocator.
    explicit BlockMemoryCacher(BaseAllocator* allocator = nullptr);
    ~BlockMemoryCacher() override;
    BlockMemoryCacher(const BlockMemoryCacher&) = delete;
    BlockMemoryCacher& operator=(const BlockMemoryCacher&) = delete;

    // Writing locks grow the block list to hold the block; reading locks of a
    // block that does not exist get an empty block.
    void LockCacheBlock(int block, std::uint8_t** start, std::uint8_t** dataEnd, std::uint8_t** capacityEnd,
                        bool forReading) override;
    void UnlockCacheBlock(int block) override;
    // Stores the length and keeps length / 256 + 1 blocks.
    void SetFileLength(int length) override;
    int GetFileLength() const override { return m_FileLength; }
    // Both copy across consecutive blocks; the range must lie within existing
    // blocks (anything outside is reported and, for reads, zero).
    void DirectRead(void* buffer, int position, int size) override;
    void DirectWrite(const void* data, int position, int size) override;
    int GetCacheBlockSize() const override { return kBlockSize; }
    std::string GetPathName() const override { return "MemoryStream"; }

    int GetBlockCount() const { return static_cast<int>(m_Blocks.size()); }
    int GetLockCount() const { return m_LockCount; }

    // Copies the first GetFileLength() bytes out.
    std::vector<std::uint8_t> CopyBytes() const;

private:
    void ResizeBlocks(int count);
    bool RangeInBlocks(int position, int size) const;
    void CopyOut(void* buffer, int position, int size) const;

    BaseAllocator* m_Allocator;
    std::vector<std::uint8_t*> m_Blocks;
    int m_FileLength = 0;
    int m_LockCount = 0;
    std::uint8_t m_Empty[kBlockSize];
};
