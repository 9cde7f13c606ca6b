#pragma once
// Reads storage that lies in memory blocks of 102400 bytes each (files that
// arrive as streamed web data). The blocks belong to their producer and must
// not change while this cache reads them.

#include "Runtime/Serialize/CacheBase.h"

#include <memory>

class MemoryCacherReadBlocks : public CacheBase
{
public:
    static constexpr int kBlockSize = 102400;

    // blocks holds at least (length + kBlockSize - 1) / kBlockSize blocks.
    MemoryCacherReadBlocks(std::uint8_t** blocks, int length);

    void LockCacheBlock(int block, std::uint8_t** start, std::uint8_t** dataEnd, std::uint8_t** capacityEnd,
                        bool forReading) override;
    void UnlockCacheBlock(int block) override {}
    void SetFileLength(int length) override {}
    int GetFileLength() const override { return m_Length; }
    void DirectRead(void* buffer, int position, int size) override;
    void DirectWrite(const void* data, int position, int size) override {}
    int GetCacheBlockSize() const override { return kBlockSize; }
    std::string GetPathName() const override { return "none"; }

private:
    std::uint8_t** m_Blocks;
    int m_Length;
    int m_BlockCount;
    // Handed out, zeroed, for blocks beyond the storage.
    std::unique_ptr<std::uint8_t[]> m_Empty;
};
