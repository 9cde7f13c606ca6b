/*
 * Both range calls draw from one file-wide generator, the same one GetScriptingRand hands out by
 * reference, so reseeding through it changes what scripts draw next.
 */
#include "Runtime/Export/RandomBindings.h"

#include <ctime>

namespace
{
// Built during static initialisation, before any script runs.
const std::uint32_t kScriptingRandSeed = static_cast<std::uint32_t>(std::time(nullptr));
// Must stay below the seed, since objects in one file are initialised in order of definition.
Rand gScriptingRand(kScriptingRandSeed);
} // namespace

Rand& GetScriptingRand()
{
    return gScriptingRand;
}

std::uint32_t GetScriptingRandSeed()
{
    return kScriptingRandSeed;
}

float Random_Range(float min, float max)
{
    return gScriptingRand.GetRange(min, max);
}

int Random_RandomRangeInt(int min, int max)
{
    return gScriptingRand.GetRangeInt(min, max);
}
