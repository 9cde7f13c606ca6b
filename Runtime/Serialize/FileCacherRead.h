#pragma once
// Reads a disk file through a few cached blocks with least-recently-used
// replacement. The operating-system file is opened through a process-wide pool
// of 5 slots, so at most 5 cached files are open at any time; a file closed by
// the pool is opened again by its next read.

#include "Runtime/Serialize/CacheBase.h"
#include "Runtime/Serialize/File.h"

#include <memory>
#include <vector>

class FileCacherRead : public CacheBase
{
public:
    // The persistent manager uses 16384-byte blocks and at most 2 of them.
    // The block size must be a positive multiple of 4.
    FileCacherRead(const std::string& path, int blockSize, int maxCachedBlocks);
    ~FileCacherRead() override;
    FileCacherRead(const FileCacherRead&) = delete;
    FileCacherRead& operator=(const FileCacherRead&) = delete;

    void LockCacheBlock(int block, std::uint8_t** start, std::uint8_t** dataEnd, std::uint8_t** capacityEnd,
                        bool forReading) override;
    void UnlockCacheBlock(int block) override;
    void SetFileLength(int length) override;
    int GetFileLength() const override { return m_FileLength; }
    void DirectRead(void* buffer, int position, int size) override;
    void DirectWrite(const void* data, int position, int size) override {}
    int GetCacheBlockSize() const override { return m_BlockSize; }
    std::string GetPathName() const override { return m_Path; }
    std::string GetOpenError() const override { return m_OpenError; }

    // For tests and diagnostics.
    int GetCachedBlockCount() const { return static_cast<int>(m_Blocks.size()); }
    bool IsBlockCached(int block) const;
    bool IsFileOpen() const { return m_File.IsOpen(); }

private:
    struct CachedBlock
    {
        int index;
        int lockCount;
        std::uint64_t stamp;
        std::unique_ptr<std::uint8_t[]> data;
    };

    CachedBlock* FindBlock(int block);
    void FreeLeastRecentlyUsedBlock();
    // Reads through the pool; bytes that could not be read are zero.
    void ReadFromFile(void* buffer, std::int64_t position, int size);

    std::vector<CachedBlock> m_Blocks; // ordered by block index
    // The buffer of the block dropped last, for the next one.
    std::unique_ptr<std::uint8_t[]> m_SpareBuffer;
    int m_BlockSize;
    int m_MaxCachedBlocks;
    std::uint64_t m_UseCounter = 0;
    int m_FileLength = 0;
    std::string m_Path;
    std::string m_OpenError;
    File m_File;
};
