#pragma once
// The decompressor kind that keeps the decompressed data in memory blocks of
// 102400 bytes, from which the persistent manager reads the serialized files
// of the directory (MemoryCacherReadBlocks). Blocks never move once made, so
// readers can keep pointers into them.
//
// The worker thread writes the blocks; the main thread reads the directory
// from the first block and the files' bytes below the produced count.

#include "Runtime/Serialize/CompressedFileStream.h"

#include <atomic>

class CompressedFileStreamMemory : public CompressedFileStream
{
public:
    static constexpr int kBlockSize = 102400;

    CompressedFileStreamMemory() = default;
    ~CompressedFileStreamMemory() override;

    bool IsDiskCache() const override { return false; }

    // Main thread: reads the directory from the first block (up to the
    // produced count). No blocks yet: nothing to read, success. With
    // keepErrorAway an error of this read is not kept on the stream.
    bool ReadDirectoryFromBlocks(bool keepErrorAway);

    // The block array (expected size / 102400 + 1 entries), null before the
    // first write. A block exists once the data has reached it.
    std::uint8_t** GetBlocks() const { return m_Blocks.load(std::memory_order_acquire); }
    int GetBlockCount() const { return m_BlockCount; }

protected:
    void WriteDecompressed(int length) override;
    // Records the file only when the produced count has reached its end.
    void AddFile(const std::string& name, std::uint32_t start, std::uint32_t end) override;

private:
    std::atomic<std::uint8_t**> m_Blocks{nullptr};
    int m_BlockCount = 0;
    bool m_AllocationFailed = false;
};
