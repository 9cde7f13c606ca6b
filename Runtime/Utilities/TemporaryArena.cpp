/*
 * Serves short-lived memory by bumping a fill position through malloc blocks. The header's inline
 * Allocate tries the last block only, and AllocateInNewBlock takes over when that block has no
 * room, there is no block yet or the alignment is not usable. A block appended by AddBlock becomes
 * the current one, so room left in earlier blocks stays unused. Clear then shrinks the list to its
 * first block or to nothing, which ends the life of everything handed out before.
 */
#include "Runtime/Utilities/TemporaryArena.h"

#include "Runtime/Utilities/LogAssert.h"

#include <cstdlib>

ChunkList::ChunkList(size_t blockSize) : m_BlockSize(blockSize == 0 ? kDefaultBlockSize : blockSize) {}

ChunkList::~ChunkList()
{
    Clear(false);
}

void ChunkList::Clear(bool keepFirst)
{
    // An empty list keeps nothing even when keepFirst is set, so m_Blocks[0] below is touched only
    // when it exists.
    size_t keep = keepFirst && !m_Blocks.empty() ? 1 : 0;
    for (size_t i = keep; i < m_Blocks.size(); ++i)
        std::free(m_Blocks[i].data);
    m_Blocks.resize(keep);
    if (keep)
        m_Blocks[0].fill = 0;
}

bool TemporaryArena::AddBlock(size_t size)
{
    if (size < m_BlockSize)
        size = m_BlockSize;
    char* data = static_cast<char*>(std::malloc(size));
    if (data == nullptr)
    {
        ErrorString(Format("out of memory! The temporary arena could not get a block of %zu bytes", size));
        return false;
    }
    m_Blocks.push_back(Block{data, 0, size});
    return true;
}

void* TemporaryArena::AllocateInNewBlock(size_t size, size_t alignment)
{
    if (alignment == 0 || (alignment & (alignment - 1)) != 0)
    {
        ErrorString(Format("Temporary allocation alignment %zu is not a power of two", alignment));
        alignment = alignof(std::max_align_t);
        // The current block may still have room at the replaced alignment.
        return Allocate(size, alignment);
    }
    // Block data has the fundamental alignment; a stricter one needs slack.
    size_t slack = alignment > alignof(std::max_align_t) ? alignment - 1 : 0;
    if (size > SIZE_MAX - slack)
    {
        ErrorString(Format("out of memory! Temporary allocation of %zu bytes is too large", size));
        return nullptr;
    }
    if (!AddBlock(size + slack))
        return nullptr;
    Block& block = m_Blocks.back();
    uintptr_t base = reinterpret_cast<uintptr_t>(block.data);
    // Rounds the address up, not the offset: with base 0x1010 and alignment 64 the result is
    // 0x1040, offset 48. That is within the 63 bytes of slack, so offset + size fits the block.
    size_t offset = ((base + alignment - 1) & ~(uintptr_t(alignment) - 1)) - base;
    block.fill = offset + size;
    return block.data + offset;
}

TemporaryArena& GetTemporaryArena()
{
    static TemporaryArena arena(ChunkList::kDefaultBlockSize);
    return arena;
}

void* TemporaryAllocator::Allocate(size_t size)
{
    return m_Arena.Allocate(size, alignof(std::max_align_t));
}

void* AllocateTemporaryArray(size_t count, size_t elementSize, size_t alignment)
{
    // Dividing avoids the product that could wrap; the zero test keeps the division defined.
    if (elementSize != 0 && count > SIZE_MAX / elementSize)
    {
        ErrorString(Format("Temporary array of %zu elements of %zu bytes is too large", count, elementSize));
        return nullptr;
    }
    return GetTemporaryArena().Allocate(count * elementSize, alignment);
}
