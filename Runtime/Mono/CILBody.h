#pragma once
// Recognises the two method bodies (CIL, ECMA-335 III) that do nothing when
// run: an empty one, and a constructor that only calls its base class's
// constructor. The bytes come from assembly files, so a body that ends early
// or holds anything else is simply not recognised.

#include <cstddef>
#include <cstdint>

// nop ... ret: the body returns at once.
bool IsEmptyCILBody(const std::uint8_t* code, std::size_t size);

// ldarg.0, call <token>, ret, with nop anywhere between them: the body calls
// one method on its first argument, with no other argument, and returns.
// token is the called method's metadata token.
bool IsSingleCallCILBody(const std::uint8_t* code, std::size_t size, std::uint32_t& token);
