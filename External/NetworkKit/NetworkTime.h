#pragma once
// The networking kit's clock: milliseconds on the monotonic clock, the time
// base of time stamps and pings.

#include <cstdint>

namespace RakNet
{
std::uint64_t GetTimestamp();
} // namespace RakNet
