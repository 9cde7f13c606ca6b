#pragma once
// The frame's temporary arena: a bump allocator over a list of blocks,
// rewound at the end of every frame. Memory taken from it (directly, through
// TemporaryAllocator or through TemporaryVectorAllocator) is valid only until
// the end of the frame in which it was taken. Main thread only; no locks.

#include "Runtime/Utilities/BaseAllocator.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// A list of heap blocks in creation order. Block data comes from malloc and is
// aligned for any fundamental type.
class ChunkList
{
public:
    static constexpr size_t kDefaultBlockSize = 131072;

    explicit ChunkList(size_t blockSize = kDefaultBlockSize);
    ~ChunkList();
    ChunkList(const ChunkList&) = delete;
    ChunkList& operator=(const ChunkList&) = delete;

    // keepFirst: free every block but the first and rewind the first to its
    // start (end of frame). Otherwise free every block.
    void Clear(bool keepFirst);

    // The least size of a new block.
    size_t GetBlockSize() const { return m_BlockSize; }
    size_t GetBlockCount() const { return m_Blocks.size(); }
    // Size, fill position and data of block `index` (creation order).
    size_t GetBlockCapacity(size_t index) const { return m_Blocks[index].size; }
    size_t GetBlockFill(size_t index) const { return m_Blocks[index].fill; }
    const void* GetBlockData(size_t index) const { return m_Blocks[index].data; }

protected:
    struct Block
    {
        char* data;
        size_t fill;
        size_t size;
    };
    std::vector<Block> m_Blocks;
    size_t m_BlockSize;
};

class TemporaryArena : public ChunkList
{
public:
    using ChunkList::ChunkList;

    // `size` bytes at `alignment` (a power of two; anything else is reported
    // and replaced by the fundamental alignment). nullptr when the heap cannot
    // supply a new block.
    void* Allocate(size_t size, size_t alignment);
    // Appends a block of max(size, block size) bytes; false (reported) when
    // the heap cannot supply it.
    bool AddBlock(size_t size);

private:
    void* AllocateInNewBlock(size_t size, size_t alignment);
};

inline void* TemporaryArena::Allocate(size_t size, size_t alignment)
{
    if (!m_Blocks.empty() && alignment != 0 && (alignment & (alignment - 1)) == 0)
    {
        Block& block = m_Blocks.back();
        uintptr_t base = reinterpret_cast<uintptr_t>(block.data);
        uintptr_t aligned = (base + block.fill + alignment - 1) & ~(uintptr_t(alignment) - 1);
        size_t offset = aligned - base;
        if (offset <= block.size && size <= block.size - offset)
        {
            block.fill = offset + size;
            return block.data + offset;
        }
    }
    return AllocateInNewBlock(size, alignment);
}

// The process-wide arena of the frame (block size 131072 bytes). The player
// loop calls Clear(true) on it at the end of every frame.
TemporaryArena& GetTemporaryArena();

// A BaseAllocator over an arena: Deallocate does nothing, the memory lives
// until the arena is rewound. Blocks have the fundamental alignment.
class TemporaryAllocator final : public BaseAllocator
{
public:
    explicit TemporaryAllocator(TemporaryArena& arena) : m_Arena(arena) {}
    void* Allocate(size_t size) override;
    void Deallocate(void*) override {}
    bool PrefersHeap(size_t, int) const override { return false; }
    bool Owns(const void*, size_t) const override { return true; }

private:
    TemporaryArena& m_Arena;
};

// `count` elements of `elementSize` bytes from the frame's arena; nullptr
// (reported) when the byte count overflows.
void* AllocateTemporaryArray(size_t count, size_t elementSize, size_t alignment);

// Container allocator over the frame's arena, for short-lived vectors.
template <class T> class TemporaryVectorAllocator
{
public:
    using value_type = T;

    TemporaryVectorAllocator() = default;
    template <class U> TemporaryVectorAllocator(const TemporaryVectorAllocator<U>&) {}

    T* allocate(size_t count)
    {
        constexpr size_t alignment = alignof(T) < 4 ? 4 : alignof(T);
        return static_cast<T*>(AllocateTemporaryArray(count, sizeof(T), alignment));
    }
    void deallocate(T*, size_t) {}

    template <class U> bool operator==(const TemporaryVectorAllocator<U>&) const { return true; }
};

template <class T> using TemporaryVector = std::vector<T, TemporaryVectorAllocator<T>>;
