/*
 * Hands out blocks by bumping a pointer through a malloc'd chunk that belongs to the calling
 * thread, and gives requests too big for a chunk their own malloc. Allocate touches only
 * thread-local carving state plus the new block's header, while Deallocate, from whichever thread,
 * finds the chunk through that header and drops one reference. The atomic count in the chunk is
 * what the carving thread and the freeing threads share, and whoever brings it to zero frees the
 * chunk.
 */
#include "Runtime/Utilities/LoadedObjectAllocator.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define QUELT_LOADED_OBJECT_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUELT_LOADED_OBJECT_ASAN 1
#endif
#endif
#if defined(QUELT_LOADED_OBJECT_ASAN)
#include <sanitizer/asan_interface.h>
#endif

namespace
{
// The start of a chunk; blocks follow it.
struct alignas(16) LoadedObjectChunk
{
    // Blocks carved and not given back, plus kLoadedObjectCarvingBias while a
    // thread carves from the chunk: whoever brings it to 0 frees the chunk.
    std::atomic<size_t> references;
};

// In front of every block.
struct alignas(16) LoadedObjectBlockHeader
{
    LoadedObjectChunk* chunk;
    size_t size; // rounded, for the sanitizer's poisoning
};

// Both sizes being multiples of 16 keeps each block 16-byte aligned, given that malloc's result
// is.
static_assert(sizeof(LoadedObjectChunk) == 16 && sizeof(LoadedObjectBlockHeader) == 16);

// Must exceed the blocks one chunk can hold (at most 2047, at 32 bytes each with header), so that
// frees alone cannot bring the count to 0 while the thread still carves.
constexpr size_t kLoadedObjectCarvingBias = size_t(1) << 48;
// The largest block carved from a shared chunk; larger ones get their own.
constexpr size_t kLoadedObjectLargestCarved =
    LoadedObjectAllocator::kChunkSize - sizeof(LoadedObjectChunk) - sizeof(LoadedObjectBlockHeader);

std::atomic<size_t> gLoadedObjectLiveChunks{0};

// Marks memory no one may touch (header, uncarved or given-back bytes) for
// AddressSanitizer, and allows it again; nothing otherwise.
void PoisonLoadedObjectBytes([[maybe_unused]] const void* memory, [[maybe_unused]] size_t size)
{
#if defined(QUELT_LOADED_OBJECT_ASAN)
    ASAN_POISON_MEMORY_REGION(memory, size);
#endif
}

void UnpoisonLoadedObjectBytes([[maybe_unused]] const void* memory, [[maybe_unused]] size_t size)
{
#if defined(QUELT_LOADED_OBJECT_ASAN)
    ASAN_UNPOISON_MEMORY_REGION(memory, size);
#endif
}

LoadedObjectChunk* NewLoadedObjectChunk(size_t bytes, size_t references)
{
    void* memory = std::malloc(bytes);
    if (memory == nullptr)
        return nullptr;
    auto* chunk = ::new (memory) LoadedObjectChunk{};
    chunk->references.store(references, std::memory_order_relaxed);
    gLoadedObjectLiveChunks.fetch_add(1, std::memory_order_relaxed);
    PoisonLoadedObjectBytes(chunk + 1, bytes - sizeof(LoadedObjectChunk));
    return chunk;
}

void FreeLoadedObjectChunk(LoadedObjectChunk* chunk, size_t bytes)
{
    // The heap must get the bytes back unpoisoned, whatever state the blocks left them in.
    UnpoisonLoadedObjectBytes(chunk, bytes);
    gLoadedObjectLiveChunks.fetch_sub(1, std::memory_order_relaxed);
    std::free(chunk);
}

// Drops `count` references; the last one frees the chunk.
void DropLoadedObjectReferences(LoadedObjectChunk* chunk, size_t count, size_t bytes)
{
    // fetch_sub returns the value before the subtraction, so equality means zero is left.
    // Acquire-release ordering makes other threads' last uses of their blocks happen before the
    // free.
    if (chunk->references.fetch_sub(count, std::memory_order_acq_rel) == count)
        FreeLoadedObjectChunk(chunk, bytes);
}

size_t RoundLoadedObjectSize(size_t size)
{
    return (size + 15) & ~size_t(15);
}

// The calling thread's chunk and how far it is carved.
struct LoadedObjectCarving
{
    LoadedObjectChunk* chunk = nullptr;
    std::byte* next = nullptr;
    std::byte* end = nullptr;
    size_t carved = 0;

    ~LoadedObjectCarving() { Release(); }

    void Release()
    {
        if (chunk == nullptr)
            return;
        // Turns the bias into the exact number of blocks still out: with 3 carved and 1 already
        // freed, the count goes from bias - 1 to 2. If all are back, the chunk is freed here.
        DropLoadedObjectReferences(chunk, kLoadedObjectCarvingBias - carved,
                                   LoadedObjectAllocator::kChunkSize);
        chunk = nullptr;
        next = end = nullptr;
        carved = 0;
    }
};

thread_local LoadedObjectCarving gLoadedObjectCarving;

void* StartLoadedObjectBlock(std::byte* at, LoadedObjectChunk* chunk, size_t size)
{
    auto* header = reinterpret_cast<LoadedObjectBlockHeader*>(at);
    UnpoisonLoadedObjectBytes(header, sizeof(LoadedObjectBlockHeader) + size);
    header->chunk = chunk;
    header->size = size;
    PoisonLoadedObjectBytes(header, sizeof(LoadedObjectBlockHeader));
    return header + 1;
}
} // namespace

void* LoadedObjectAllocator::Allocate(size_t size)
{
    if (size > kLoadedObjectLargestCarved)
    {
        // A chunk of its own, freed with the block.
        constexpr size_t kOverhead = sizeof(LoadedObjectChunk) + sizeof(LoadedObjectBlockHeader);
        // Keeps rounding (up to 15 bytes more) and the overhead from wrapping around to a tiny
        // malloc.
        if (size > SIZE_MAX - kOverhead - 15)
            return nullptr;
        const size_t rounded = RoundLoadedObjectSize(size);
        LoadedObjectChunk* chunk = NewLoadedObjectChunk(kOverhead + rounded, 1);
        if (chunk == nullptr)
            return nullptr;
        return StartLoadedObjectBlock(reinterpret_cast<std::byte*>(chunk + 1), chunk, rounded);
    }
    // A zero-size request still takes 16 bytes, so its pointer is distinct from other blocks'.
    const size_t rounded = RoundLoadedObjectSize(size == 0 ? 1 : size);
    const size_t needed = sizeof(LoadedObjectBlockHeader) + rounded;
    LoadedObjectCarving& carving = gLoadedObjectCarving;
    // Also true before the first chunk, when both pointers are null and the difference is 0. For
    // size 100, needed is 16 + 112 = 128. A tail too short for the request is abandoned.
    if (static_cast<size_t>(carving.end - carving.next) < needed)
    {
        carving.Release();
        LoadedObjectChunk* chunk = NewLoadedObjectChunk(kChunkSize, kLoadedObjectCarvingBias);
        if (chunk == nullptr)
            return nullptr;
        carving.chunk = chunk;
        carving.next = reinterpret_cast<std::byte*>(chunk + 1);
        carving.end = reinterpret_cast<std::byte*>(chunk) + kChunkSize;
    }
    void* block = StartLoadedObjectBlock(carving.next, carving.chunk, rounded);
    carving.next += needed;
    // A plain counter suffices because only the owning thread changes it; Release settles it
    // against the atomic count.
    ++carving.carved;
    return block;
}

void LoadedObjectAllocator::Deallocate(void* memory)
{
    if (memory == nullptr)
        return;
    auto* header = static_cast<LoadedObjectBlockHeader*>(memory) - 1;
    UnpoisonLoadedObjectBytes(header, sizeof(LoadedObjectBlockHeader));
    // Header reads and poisoning come before the drop, after which another thread may already have
    // freed the chunk.
    LoadedObjectChunk* chunk = header->chunk;
    const size_t size = header->size;
    PoisonLoadedObjectBytes(header, sizeof(LoadedObjectBlockHeader) + size);
    // The limit, 65504, is a multiple of 16, so the rounded size sorts blocks as Allocate did:
    // 65505 was rounded to 65520 and is above it.
    const bool own = size > kLoadedObjectLargestCarved;
    DropLoadedObjectReferences(
        chunk, 1, own ? sizeof(LoadedObjectChunk) + sizeof(LoadedObjectBlockHeader) + size : kChunkSize);
}

void LoadedObjectAllocator::ReleaseThreadChunk()
{
    gLoadedObjectCarving.Release();
}

size_t LoadedObjectAllocator::GetLiveChunkCount()
{
    return gLoadedObjectLiveChunks.load(std::memory_order_relaxed);
}

BaseAllocator& GetLoadedObjectAllocator()
{
    // Placement new into static storage registers no destructor to run at exit.
    alignas(LoadedObjectAllocator) static unsigned char storage[sizeof(LoadedObjectAllocator)];
    static LoadedObjectAllocator* allocator = new (storage) LoadedObjectAllocator();
    return *allocator;
}
