#include "Runtime/Serialize/CompressedFileStreamMemory.h"

#include "Runtime/Utilities/LogAssert.h"

#include <algorithm>
#include <cstring>
#include <new>

// The block array is sized from the announced size, but each block is only
// allocated when the decoded data reaches it: the announced size is outside
// input and must not make the stream take memory the data never fills.

CompressedFileStreamMemory::~CompressedFileStreamMemory()
{
    std::uint8_t** blocks = m_Blocks.load();
    if (blocks == nullptr)
        return;
    for (int i = 0; i < m_BlockCount; ++i)
        delete[] blocks[i];
    delete[] blocks;
}

void CompressedFileStreamMemory::WriteDecompressed(int length)
{
    if (m_AllocationFailed || length <= 0)
        return;
    std::uint8_t** blocks = m_Blocks.load(std::memory_order_relaxed);
    if (blocks == nullptr)
    {
        const int count = static_cast<int>(GetExpectedSize() / kBlockSize) + 1;
        blocks = new (std::nothrow) std::uint8_t*[count]();
        if (blocks == nullptr)
        {
            ConsolePrintf("Could not allocate decompress buffer blocks array (size %d)\n",
                          static_cast<int>(GetExpectedSize()));
            m_AllocationFailed = true;
            SetError(kErrorDecompression);
            return;
        }
        m_BlockCount = count;
        m_Blocks.store(blocks, std::memory_order_release);
    }

    const std::uint8_t* source = GetOutputBuffer();
    int position = GetProduced();
    while (length > 0)
    {
        const int block = position / kBlockSize;
        const int offset = position % kBlockSize;
        if (block >= m_BlockCount)
            return; // beyond the announced size; the decoder never gets here
        if (blocks[block] == nullptr)
        {
            blocks[block] = new (std::nothrow) std::uint8_t[kBlockSize];
            if (blocks[block] == nullptr)
            {
                ConsolePrintf("Could not allocate small decompress buffer block (size %d)\n", kBlockSize);
                m_AllocationFailed = true;
                SetError(kErrorDecompression);
                return;
            }
        }
        const int n = std::min(length, kBlockSize - offset);
        std::memcpy(blocks[block] + offset, source, static_cast<size_t>(n));
        source += n;
        position += n;
        length -= n;
    }
}

void CompressedFileStreamMemory::AddFile(const std::string& name, std::uint32_t start, std::uint32_t end)
{
    if (static_cast<std::uint32_t>(GetProduced()) < end)
        return;
    WebStreamDirectoryEntry& entry = m_Directory[name];
    entry.end = end;
    entry.handle = GetBlocks();
    entry.start = start;
}

bool CompressedFileStreamMemory::ReadDirectoryFromBlocks(bool keepErrorAway)
{
    // The worker makes the array and the first block before it first raises
    // the produced count, so a count above 0 means both exist.
    const int produced = GetProduced();
    std::uint8_t** blocks = GetBlocks();
    if (produced <= 0 || blocks == nullptr)
        return true;
    const char* before = GetError();
    const size_t length = static_cast<size_t>(std::min(produced, kBlockSize));
    const bool ok = ReadDirectory(blocks[0], length);
    if (!ok && keepErrorAway)
        ReplaceError(before);
    return ok;
}
