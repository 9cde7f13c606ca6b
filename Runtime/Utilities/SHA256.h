#pragma once
// SHA-256 (FIPS 180-4) of a block of bytes: the web cache names its folders
// by it. The engine computes it itself, so the player does not link a crypto
// library for one digest.
//
//   const SHA256Digest digest = ComputeSHA256(text.data(), text.size());

#include <array>
#include <cstddef>
#include <cstdint>

using SHA256Digest = std::array<std::uint8_t, 32>;

SHA256Digest ComputeSHA256(const void* data, size_t size);
