#pragma once
// What a bit stream holds, for comparing its wire form in tests.

#include "External/NetworkKit/BitStream.h"

#include <cstdint>
#include <string>
#include <vector>

// The bytes written so far (the last one padded with zero bits).
inline std::vector<std::uint8_t> BitStreamBytes(const RakNet::BitStream& stream)
{
    return std::vector<std::uint8_t>(stream.GetData(), stream.GetData() + stream.GetNumberOfBytesUsed());
}

// The bits written so far as '0' and '1', first bit first.
inline std::string BitStreamBits(const RakNet::BitStream& stream)
{
    std::string text;
    for (std::uint32_t i = 0; i < stream.GetNumberOfBitsUsed(); ++i)
        text += (stream.GetData()[i / 8] >> (7 - i % 8)) & 1 ? '1' : '0';
    return text;
}
