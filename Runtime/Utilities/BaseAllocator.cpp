#include "Runtime/Utilities/BaseAllocator.h"

#include <cstdlib>
#include <new>

void* QueltDefaultAllocator::Allocate(size_t size)
{
    return std::malloc(size);
}

void QueltDefaultAllocator::Deallocate(void* memory)
{
    std::free(memory);
}

BaseAllocator& GetQueltDefaultAllocator()
{
    // Never destroyed: objects released by other files' exit-time destructors
    // may still give their memory back through it.
    alignas(QueltDefaultAllocator) static unsigned char storage[sizeof(QueltDefaultAllocator)];
    static QueltDefaultAllocator* allocator = new (storage) QueltDefaultAllocator();
    return *allocator;
}
