#pragma once
// Fixed-size block pool. Blocks come from "bubbles" (one heap allocation
// holding many blocks) and are handed out from a free list threaded through
// the first word of each free block, so taking and giving back a block is a
// pointer pop and push. Bubbles are only freed when the pool is destroyed.
//
// Block sizes are rounded up to kMemoryPoolAlignment (16 bytes on 64-bit
// targets) and are at least one pointer, so every block can hold the free-list
// link and any fundamental type. No locks: a pool is used by one thread at a
// time (shared node pools by the main thread only).

#include <cstddef>
#include <new>
#include <vector>

constexpr size_t kMemoryPoolAlignment = sizeof(void*) >= 8 ? 16 : sizeof(void*);

class MemoryPool
{
public:
    // threadSafe is accepted for callers that state their intent; the pool
    // takes no lock either way. The name labels the pool in reports.
    MemoryPool(bool threadSafe, const char* name, size_t blockSize, size_t bubbleSize);
    ~MemoryPool();
    MemoryPool(const MemoryPool&) = delete;
    MemoryPool& operator=(const MemoryPool&) = delete;

    // A whole block when size <= GetBlockSize(), else an error and nullptr.
    // nullptr ("out of memory!") when no new bubble can be had.
    void* Allocate(size_t size);
    void* AllocateBlock();
    // Gives a block back; nullptr is ignored. The block is not checked: it
    // must come from this pool and not be free already.
    void Deallocate(void* block);
    // Adds one bubble's blocks to the free list.
    void AllocNewBubble();

    const char* GetName() const { return m_Name; }
    size_t GetBlockSize() const { return m_BlockSize; }
    size_t GetBubbleSize() const { return m_BubbleSize; }
    size_t GetBlocksPerBubble() const { return m_BlocksPerBubble; }
    size_t GetBubbleCount() const { return m_Bubbles.size(); }
    // The blocks on the free list (walks it: for reports and tests).
    size_t GetFreeBlockCount() const;

    // The block size a request for `size` bytes gets.
    static size_t RoundBlockSize(size_t size);

private:
    struct FreeBlock
    {
        FreeBlock* next;
    };

    const char* m_Name;
    size_t m_BlockSize;
    size_t m_BubbleSize;
    size_t m_BlocksPerBubble;
    bool m_AllowGrowth = true;
    FreeBlock* m_FreeList = nullptr;
    std::vector<void*> m_Bubbles;
};

inline void* MemoryPool::AllocateBlock()
{
    if (m_FreeList == nullptr)
    {
        AllocNewBubble();
        if (m_FreeList == nullptr)
            return nullptr;
    }
    FreeBlock* block = m_FreeList;
    m_FreeList = block->next;
    return block;
}

inline void MemoryPool::Deallocate(void* block)
{
    if (block == nullptr)
        return;
    FreeBlock* freed = static_cast<FreeBlock*>(block);
    freed->next = m_FreeList;
    m_FreeList = freed;
}

// Largest node that PoolNodeAllocator serves from a shared pool; larger ones
// go to the heap.
constexpr size_t kMaxPooledNodeSize = 256;

// The shared "mempoolalloc" pool (32768-byte bubbles) for nodes of
// `nodeSize` bytes, created on first use and kept until process exit. Nodes of
// the same rounded size share one pool. nullptr above kMaxPooledNodeSize.
MemoryPool* GetSharedNodePool(size_t nodeSize);

// Container allocator of node containers (std::list, std::map, std::set):
// single nodes come from the shared pool of their size; arrays and oversized
// or over-aligned types go to the heap.
template <class T> class PoolNodeAllocator
{
public:
    using value_type = T;

    PoolNodeAllocator() = default;
    template <class U> PoolNodeAllocator(const PoolNodeAllocator<U>&) {}

    T* allocate(size_t count)
    {
        if (count == 1 && Pooled())
        {
            if (void* block = Pool()->AllocateBlock())
                return static_cast<T*>(block);
            // Out of memory in the pool; a heap block of the full block size
            // can still be given back to the pool later.
            return static_cast<T*>(::operator new(MemoryPool::RoundBlockSize(sizeof(T))));
        }
        return static_cast<T*>(::operator new(count * sizeof(T), std::align_val_t(alignof(T))));
    }

    void deallocate(T* p, size_t count)
    {
        if (count == 1 && Pooled())
            Pool()->Deallocate(p);
        else
            ::operator delete(p, std::align_val_t(alignof(T)));
    }

    template <class U> bool operator==(const PoolNodeAllocator<U>&) const { return true; }

private:
    static constexpr bool Pooled()
    {
        return sizeof(T) <= kMaxPooledNodeSize && alignof(T) <= kMemoryPoolAlignment;
    }
    static MemoryPool* Pool()
    {
        static MemoryPool* pool = GetSharedNodePool(sizeof(T));
        return pool;
    }
};

// Container allocator of node containers that draws single nodes from one
// given pool (whoever owns the container serialises its use). Arrays and
// nodes larger than the pool's blocks go to the heap.
template <class T> class MemoryPoolAllocator
{
public:
    using value_type = T;

    explicit MemoryPoolAllocator(MemoryPool* pool) : m_Pool(pool) {}
    template <class U> MemoryPoolAllocator(const MemoryPoolAllocator<U>& other) : m_Pool(other.GetPool()) {}

    T* allocate(size_t count)
    {
        if (count == 1 && Pooled())
        {
            if (void* block = m_Pool->AllocateBlock())
                return static_cast<T*>(block);
            // A heap block of the full block size can go back to the pool.
            return static_cast<T*>(::operator new(m_Pool->GetBlockSize()));
        }
        return static_cast<T*>(::operator new(count * sizeof(T), std::align_val_t(alignof(T))));
    }

    void deallocate(T* p, size_t count)
    {
        if (count == 1 && Pooled())
            m_Pool->Deallocate(p);
        else
            ::operator delete(p, std::align_val_t(alignof(T)));
    }

    MemoryPool* GetPool() const { return m_Pool; }

    template <class U> bool operator==(const MemoryPoolAllocator<U>& other) const
    {
        return m_Pool == other.GetPool();
    }

private:
    bool Pooled() const
    {
        return m_Pool != nullptr && sizeof(T) <= m_Pool->GetBlockSize() && alignof(T) <= kMemoryPoolAlignment;
    }

    MemoryPool* m_Pool;
};
