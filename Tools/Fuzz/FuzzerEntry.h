#pragma once
// The libFuzzer entry points of a fuzz program: the console is silenced (corrupt
// inputs report errors by the thousand) and every input goes to RUN(data, size).

#include "Runtime/Utilities/LogAssert.h"

#include <cstddef>
#include <cstdint>

inline void DropFuzzerConsole(const char*, void*) {}

#define QUELT_FUZZER_ENTRY(RUN)                                                                              \
    extern "C" int LLVMFuzzerInitialize(int*, char***)                                                       \
    {                                                                                                        \
        SetConsoleSink(&DropFuzzerConsole, nullptr);                                                         \
        return 0;                                                                                            \
    }                                                                                                        \
    extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)                             \
    {                                                                                                        \
        return RUN(data, size);                                                                              \
    }
