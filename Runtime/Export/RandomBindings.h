#pragma once
// Native bodies of the QueltEngine.Random internal calls, over the scripts'
// generator.

#include "Runtime/Utilities/Rand.h"

#include <cstdint>

// The generator behind scripts' random numbers, seeded once at program start
// with the calendar time in whole seconds; the engine never reseeds it (a
// player that must repeat its runs does, before the first frame).
Rand& GetScriptingRand();
// The seed GetScriptingRand started from.
std::uint32_t GetScriptingRandSeed();

float Random_Range(float min, float max);
int Random_RandomRangeInt(int min, int max);
