#pragma once
// Native crashes for the tests of the crash report, in functions of their own
// that stack reports name: a write to an address no page is mapped at, and a
// recursion that overflows the thread's stack.

#include <climits>
#include <cstdint>

[[gnu::noinline]] inline void FaultInNativeCode()
{
    // Through a volatile, so that the compiler sees no constant address.
    volatile std::uintptr_t address = 16;
    *reinterpret_cast<volatile int*>(address) = 1;
}

[[gnu::noinline]] inline int OverflowTheStack(int depth)
{
    // The bound is never met, but the compiler cannot know: the recursion
    // stays a recursion, each call with a frame of a kilobyte.
    static volatile int s_Bound = INT_MAX;
    volatile char frame[1024];
    frame[0] = static_cast<char>(depth);
    if (depth == s_Bound)
        return 0;
    return OverflowTheStack(depth + 1) + frame[0];
}
