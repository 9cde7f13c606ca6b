/*
 * Counts the set bits of a mask: 0b1011 gives 3.
 */
#pragma once

#include <bit>
#include <cstdint>

inline int CountBits(uint32_t mask)
{
    return std::popcount(mask);
}
