#pragma once
// What the method-body fuzz target does with one input, shared with the test
// that runs the committed corpus (Tests/Runtime/Mono).
//
// Input: the bytes of a method body. A body recognised as empty is nops and
// one final ret; a body recognised as a single call is ldarg.0, call and ret
// with nops between them, and the token given is the call's operand. No body
// is both.

#include "Runtime/Mono/CILBody.h"

#include <cstdint>
#include <cstdlib>

inline int RunCILBodyFuzzInput(const std::uint8_t* data, size_t size)
{
    if (size > 4096)
        return 0;
    const bool empty = IsEmptyCILBody(data, size);
    if (empty)
    {
        for (size_t i = 0; i + 1 < size; ++i)
            if (data[i] != 0x00)
                std::abort();
        if (size == 0 || data[size - 1] != 0x2A)
            std::abort();
    }
    std::uint32_t token = 0;
    if (IsSingleCallCILBody(data, size, token))
    {
        if (empty)
            std::abort();
        size_t at = 0;
        while (at < size && data[at] == 0x00)
            ++at;
        if (at >= size || data[at] != 0x02)
            std::abort();
        ++at;
        while (at < size && data[at] == 0x00)
            ++at;
        if (size - at < 6 || data[at] != 0x28 || !IsEmptyCILBody(data + at + 5, size - at - 5))
            std::abort();
        const std::uint32_t expected = data[at + 1] | data[at + 2] << 8 | data[at + 3] << 16 |
                                       static_cast<std::uint32_t>(data[at + 4]) << 24;
        if (token != expected)
            std::abort();
    }
    return 0;
}
