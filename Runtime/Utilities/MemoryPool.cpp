/*
 * Carves heap bubbles into equal blocks and links the free ones into a list through their own
 * first word. The constructor fixes the block and bubble sizes and fills the list once; when the
 * list runs dry, another bubble is added. The shared pools are built on the same class, one per
 * rounded node size, so containers whose nodes round alike draw on the same blocks.
 */
#include "Runtime/Utilities/MemoryPool.h"

#include "Runtime/Threads/Mutex.h"
#include "Runtime/Utilities/LogAssert.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>

size_t MemoryPool::RoundBlockSize(size_t size)
{
    if (size < sizeof(void*))
        size = sizeof(void*);
    // Near SIZE_MAX the addition below would wrap and give a tiny block size.
    if (size > SIZE_MAX - kMemoryPoolAlignment)
        return SIZE_MAX & ~(kMemoryPoolAlignment - 1); // never allocatable; reported on use
    // The mask works because the alignment is a power of two: with 16, a size of 40 becomes 55,
    // then 48.
    return (size + kMemoryPoolAlignment - 1) & ~(kMemoryPoolAlignment - 1);
}

MemoryPool::MemoryPool(bool threadSafe, const char* name, size_t blockSize, size_t bubbleSize)
    : m_Name(name != nullptr ? name : ""), m_BlockSize(RoundBlockSize(blockSize))
{
    (void)threadSafe;
    // A bubble holds at least one block; bubbles are whole multiples of the
    // alignment so that aligned_alloc accepts them.
    if (bubbleSize < m_BlockSize)
        bubbleSize = m_BlockSize;
    // The division drops the remainder: 32768 bytes of 48-byte blocks give 682 blocks and a bubble
    // of 32736 bytes.
    m_BlocksPerBubble = bubbleSize / m_BlockSize;
    m_BubbleSize = m_BlocksPerBubble * m_BlockSize;
    AllocNewBubble();
}

MemoryPool::~MemoryPool()
{
    // Bubbles are freed whole, so blocks still held by callers become invalid here.
    for (void* bubble : m_Bubbles)
        std::free(bubble);
    m_Bubbles.clear();
    m_Bubbles.shrink_to_fit();
    m_FreeList = nullptr;
}

void MemoryPool::AllocNewBubble()
{
    if (!m_AllowGrowth)
        return;
    char* bubble = static_cast<char*>(std::aligned_alloc(kMemoryPoolAlignment, m_BubbleSize));
    if (bubble == nullptr)
    {
        ErrorString("out of memory!");
        return;
    }
    m_Bubbles.push_back(bubble);
    // Chain the blocks in address order; the last one leads to the old head.
    FreeBlock* next = m_FreeList;
    // Running from the last block to the first leaves the lowest address at the head.
    for (size_t i = m_BlocksPerBubble; i-- > 0;)
    {
        FreeBlock* block = reinterpret_cast<FreeBlock*>(bubble + i * m_BlockSize);
        block->next = next;
        next = block;
    }
    m_FreeList = next;
}

size_t MemoryPool::GetFreeBlockCount() const
{
    size_t count = 0;
    for (const FreeBlock* block = m_FreeList; block != nullptr; block = block->next)
        ++count;
    return count;
}

void* MemoryPool::Allocate(size_t size)
{
    if (size > m_BlockSize)
    {
        ErrorString("requested larger amount than block size!");
        return nullptr;
    }
    return AllocateBlock();
}

MemoryPool* GetSharedNodePool(size_t nodeSize)
{
    if (nodeSize > kMaxPooledNodeSize)
        return nullptr;
    constexpr size_t kSlots = kMaxPooledNodeSize / kMemoryPoolAlignment;
    // Never destroyed: containers released by exit-time destructors of other
    // files still give their nodes back here.
    static std::atomic<MemoryPool*> pools[kSlots + 1];
    static Mutex& creation = *new Mutex();

    size_t blockSize = MemoryPool::RoundBlockSize(nodeSize);
    // With 16-byte alignment a 40-byte node rounds to 48 and uses slot 3; 256 uses slot 16, hence
    // the extra element.
    std::atomic<MemoryPool*>& slot = pools[blockSize / kMemoryPoolAlignment];
    // Pairs with the release store below: a thread that sees the pointer also sees the finished
    // pool.
    MemoryPool* pool = slot.load(std::memory_order_acquire);
    if (pool != nullptr)
        return pool;
    Mutex::AutoLock lock(creation);
    // Another thread may have made the pool while this one waited for the lock.
    pool = slot.load(std::memory_order_relaxed);
    if (pool == nullptr)
    {
        pool = new MemoryPool(false, "mempoolalloc", blockSize, 32768);
        slot.store(pool, std::memory_order_release);
    }
    return pool;
}
