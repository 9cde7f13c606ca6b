#pragma once
// Memory for the objects of large loads (whole-file reads). Each thread
// carves blocks in order from a chunk of its own (a pointer bump, no heap
// search), so objects read together lie side by side in the order they were
// read. A block may be given back from any thread, in any order; a chunk goes
// back to the heap once every block carved from it is back and its thread
// has stopped carving from it (a full chunk, ReleaseThreadChunk, or the end
// of the thread). A block too large for a chunk gets a chunk of its own.
//
// Every block is 16-byte aligned and follows a 16-byte header that names its
// chunk, the same room the C heap takes for its own bookkeeping.

#include "Runtime/Utilities/BaseAllocator.h"

#include <cstddef>

class LoadedObjectAllocator final : public BaseAllocator
{
public:
    // Blocks are carved from chunks of this many bytes.
    static constexpr size_t kChunkSize = 64 * 1024;

    // nullptr when the heap has no chunk to give.
    void* Allocate(size_t size) override;
    void Deallocate(void* memory) override;
    bool PrefersHeap(size_t, int) const override { return false; }
    bool Owns(const void*, size_t) const override { return true; }

    // The calling thread stops carving from its chunk, which goes once its
    // blocks are back; the next Allocate on the thread starts a new one.
    static void ReleaseThreadChunk();
    // Chunks not yet given back to the heap, of all threads.
    static size_t GetLiveChunkCount();
};

// The process-wide instance; never destroyed (objects freed during exit may
// still give their memory back through it).
BaseAllocator& GetLoadedObjectAllocator();
