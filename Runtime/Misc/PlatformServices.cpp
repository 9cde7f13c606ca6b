/*
 * Platform-free fallbacks: seconds from a monotonic clock, and a reported refusal for every
 * documents path.
 */
#include "Runtime/Misc/PlatformServices.h"

#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/Word.h"

#include <cstdint>
#include <ctime>

double PlatformServices::GetTimeSinceStartup()
{
    const auto now = []
    {
        timespec ts;
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return static_cast<std::uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<std::uint64_t>(ts.tv_nsec);
    };
    // Set before the now() below, so the unsigned difference cannot wrap below zero.
    static const std::uint64_t start = now();
    return static_cast<double>(now() - start) * 1e-9;
}

bool PlatformServices::ResolvePathInDocuments(const char* fileName, std::string& path)
{
    // A null name is reported as empty; path stays untouched.
    ErrorString(Format("The file %s cannot be written: there is no documents folder",
                       PrintablePath(fileName != nullptr ? fileName : "").c_str()));
    return false;
}
