#pragma once
// Colour lookup in a gradient of packed colours at a 16.16 fixed-point position.

#include "Runtime/Math/Color.h"

#include <cstdint>

// The upper 16 bits of `position` give the key index i, bits 8..15 the weight
// towards key i + 1. The caller keeps i + 1 a valid index.
inline ColorRGBA32 GetGradientColor(const ColorRGBA32* colors, uint32_t position)
{
    uint32_t index = position >> 16;
    int weight = static_cast<int>((position >> 8) & 0xFF);
    return LerpColorRGBA32(colors[index], colors[index + 1], weight);
}
