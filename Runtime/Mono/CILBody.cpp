/*
 * Matches a method's bytes against two fixed instruction patterns, skipping nops between
 * instructions and checking the remaining size before each read.
 */
#include "Runtime/Mono/CILBody.h"

namespace
{
constexpr std::uint8_t kCILNop = 0x00;
constexpr std::uint8_t kCILLoadArgument0 = 0x02;
constexpr std::uint8_t kCILCall = 0x28;
constexpr std::uint8_t kCILReturn = 0x2A;

std::size_t SkipCILNops(const std::uint8_t* code, std::size_t size, std::size_t at)
{
    while (at < size && code[at] == kCILNop)
        ++at;
    return at;
}
} // namespace

bool IsEmptyCILBody(const std::uint8_t* code, std::size_t size)
{
    if (code == nullptr)
        return false;
    const std::size_t at = SkipCILNops(code, size, 0);
    // For 00 2A the skip stops at 1, and 1 + 1 equals the size 2. With nothing but nops, at equals
    // size and the comparison fails before code[at] is read.
    return at + 1 == size && code[at] == kCILReturn;
}

bool IsSingleCallCILBody(const std::uint8_t* code, std::size_t size, std::uint32_t& token)
{
    if (code == nullptr)
        return false;
    std::size_t at = SkipCILNops(code, size, 0);
    if (at >= size || code[at] != kCILLoadArgument0)
        return false;
    at = SkipCILNops(code, size, at + 1);
    if (at >= size || code[at] != kCILCall || size - at < 5)
        return false;
    // The token is little-endian: 01 00 00 0A gives 0x0A000001.
    const std::uint32_t called =
        static_cast<std::uint32_t>(code[at + 1]) | static_cast<std::uint32_t>(code[at + 2]) << 8 |
        static_cast<std::uint32_t>(code[at + 3]) << 16 | static_cast<std::uint32_t>(code[at + 4]) << 24;
    if (!IsEmptyCILBody(code + at + 5, size - at - 5))
        return false;
    token = called;
    return true;
}
