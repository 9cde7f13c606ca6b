/*
 * Reads the system's monotonic clock in whole milliseconds, so wall-clock changes do not make it
 * jump.
 */
#include "External/NetworkKit/NetworkTime.h"

#include <ctime>

namespace RakNet
{
std::uint64_t GetTimestamp()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // 5 s and 250000000 ns give 5250.
    return static_cast<std::uint64_t>(now.tv_sec) * 1000u +
           static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
}
} // namespace RakNet
