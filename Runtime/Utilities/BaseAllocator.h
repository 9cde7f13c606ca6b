#pragma once
// Allocator objects handed to engine objects and their containers at
// creation. QueltDefaultAllocator (the C heap) serves everything created
// without an explicit allocator.

#include <cstddef>

class BaseAllocator
{
public:
    virtual ~BaseAllocator() = default;

    // A block of at least `size` bytes, or nullptr.
    virtual void* Allocate(size_t size) = 0;
    virtual void Deallocate(void* memory) = 0;
    // True when a container's request for `count` elements should be served
    // from the C heap instead of this allocator.
    virtual bool PrefersHeap(size_t count, int hint) const = 0;
    // True when `memory` came from this allocator.
    virtual bool Owns(const void* memory, size_t count) const = 0;
};

class QueltDefaultAllocator final : public BaseAllocator
{
public:
    // Passes the C heap's answer through (nullptr on failure); memory is
    // aligned for any fundamental type.
    void* Allocate(size_t size) override;
    void Deallocate(void* memory) override;
    bool PrefersHeap(size_t, int) const override { return false; }
    bool Owns(const void*, size_t) const override { return true; }
};

// The process-wide default allocator; lives until process exit.
BaseAllocator& GetQueltDefaultAllocator();
