#pragma once
// The C library declares some pointer parameters never null, and the compiler
// drops a check of such a parameter as always false; a caller may pass null
// all the same (the system answers it with an error). The pointer, its origin
// hidden from the compiler, for that check.
template <class T> T* MaybeNull(T* pointer)
{
    __asm__("" : "+r"(pointer));
    return pointer;
}
