// A library the crash report's tests load at run time. With
// QUELT_CRASH_TEST_BLOCK_FD naming a descriptor, its constructor writes one
// byte there and then never returns: the thread that loads it stays inside
// the dynamic loader, holding the loader's lock. Its function faults, for a
// crash in a module loaded after the report was installed.

#include <cstdint>
#include <cstdlib>
#include <unistd.h>

namespace
{
[[gnu::constructor]] void BlockInsideTheLoader()
{
    const char* descriptor = std::getenv("QUELT_CRASH_TEST_BLOCK_FD");
    if (descriptor == nullptr)
        return;
    const char byte = 1;
    if (write(std::atoi(descriptor), &byte, 1) != 1)
        return;
    for (;;)
        pause();
}
} // namespace

extern "C" [[gnu::visibility("default"), gnu::noinline]] void FaultInLoadedLibrary()
{
    // Through a volatile, so that the compiler sees no constant address.
    volatile std::uintptr_t address = 16;
    *reinterpret_cast<volatile int*>(address) = 1;
}
