#pragma once
// A 32-bit mask, one bit per layer (culling masks, collision layer masks).
// Serialized as "BitField" with its one field m_Bits.

#include <cstdint>

struct BitField
{
    std::uint32_t m_Bits = 0;

    constexpr BitField() = default;
    constexpr explicit BitField(std::uint32_t bits) : m_Bits(bits) {}
    bool operator==(const BitField& o) const { return m_Bits == o.m_Bits; }
    bool operator!=(const BitField& o) const { return m_Bits != o.m_Bits; }
    bool Contains(int bit) const { return bit >= 0 && bit < 32 && (m_Bits & (1u << bit)) != 0; }
};
