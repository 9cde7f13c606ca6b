/*
 * Copies a byte range out of any CacheBase by locking one block at a time for reading, and fills
 * with zeros whatever the cache has no data for, so the whole buffer is set.
 */
#include "Runtime/Serialize/CacheBase.h"

#include <algorithm>
#include <cstring>

void ReadFileCache(CacheBase& cache, void* buffer, int position, int size)
{
    if (size <= 0 || buffer == nullptr)
        return;
    std::uint8_t* out = static_cast<std::uint8_t*>(buffer);
    std::int64_t blockSize = cache.GetCacheBlockSize();
    if (position < 0 || blockSize <= 0)
    {
        std::memset(out, 0, static_cast<size_t>(size));
        return;
    }
    std::int64_t begin = position;
    std::int64_t end = begin + size;
    // Using end - 1 keeps a range that stops on a block border from locking the block after it.
    for (std::int64_t block = begin / blockSize; block <= (end - 1) / blockSize; ++block)
    {
        std::uint8_t* start;
        std::uint8_t* dataEnd;
        std::uint8_t* capacityEnd;
        cache.LockCacheBlock(static_cast<int>(block), &start, &dataEnd, &capacityEnd, true);
        std::int64_t blockBegin = block * blockSize;
        std::int64_t blockDataEnd = blockBegin + (dataEnd - start);
        // With 256-byte blocks and 600 bytes of data, reading 200 at 500 copies 12 bytes from
        // block 1 and 88 from block 2, then zeros the last 100.
        std::int64_t from = std::max(begin, blockBegin);
        std::int64_t to = std::min(end, blockDataEnd);
        if (to > from)
            std::memcpy(out + (from - begin), start + (from - blockBegin), static_cast<size_t>(to - from));
        // What the block's data does not reach reads as zeros.
        const std::int64_t partEnd = std::min(end, blockBegin + blockSize);
        // When the data ends before the range begins, to is below from, and the zeros must start
        // at from.
        const std::int64_t zerosFrom = std::max(from, to);
        if (partEnd > zerosFrom)
            std::memset(out + (zerosFrom - begin), 0, static_cast<size_t>(partEnd - zerosFrom));
        cache.UnlockCacheBlock(static_cast<int>(block));
    }
}
