#pragma once
// A native crash for the tests of the crash report: a write to an address no
// page is mapped at, in a function of its own that stack reports name.

#include <cstdint>

[[gnu::noinline]] inline void FaultInNativeCode()
{
    // Through a volatile, so that the compiler sees no constant address.
    volatile std::uintptr_t address = 16;
    *reinterpret_cast<volatile int*>(address) = 1;
}
