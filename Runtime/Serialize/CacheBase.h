#pragma once
// A block cache presents some storage (a disk file, memory blocks) as numbered
// fixed-size blocks that are locked, used and unlocked. Block i covers storage
// bytes [i * blockSize, (i + 1) * blockSize).

#include <cstdint>
#include <string>

class CacheBase
{
public:
    virtual ~CacheBase() = default;

    // Locks block `block`. start is the block's memory, dataEnd where the
    // storage's bytes in it end (start + blockSize, less for the last block,
    // start itself past the end of the storage), capacityEnd is always
    // start + blockSize. The memory stays valid until the block is unlocked.
    // A cache that cannot lock the block hands out a block of zeros with no
    // data. Writable caches grow when forReading is false.
    virtual void LockCacheBlock(int block, std::uint8_t** start, std::uint8_t** dataEnd,
                                std::uint8_t** capacityEnd, bool forReading) = 0;
    virtual void UnlockCacheBlock(int block) = 0;

    virtual void SetFileLength(int length) = 0;
    virtual int GetFileLength() const = 0;
    // Length that bulk reads may cover.
    virtual int GetDataLength() const { return GetFileLength(); }

    // Copies a range without going through locked blocks.
    virtual void DirectRead(void* buffer, int position, int size) = 0;
    virtual void DirectWrite(const void* data, int position, int size) = 0;

    virtual int GetCacheBlockSize() const = 0;
    // Name of the storage, used in messages.
    virtual std::string GetPathName() const = 0;
    // Why the storage could not be opened (the system's reason), or empty.
    virtual std::string GetOpenError() const { return std::string(); }
};

// Copies [position, position + size) through locked blocks. Bytes that lie
// outside the storage are zero-filled.
void ReadFileCache(CacheBase& cache, void* buffer, int position, int size);
