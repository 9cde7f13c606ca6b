#pragma once
// The values the engine keeps for the built-in shader vectors (numbered as
// in BuiltinShaderParams.h). Cameras write their position, projection,
// screen and depth-buffer constants here once per camera; programs that
// read built-ins would take them from here. Fixed-function drawing does not.
// Main thread.

#include "Runtime/GfxDevice/BuiltinShaderParams.h"

// Numbers outside the table are ignored (and read as zeros).
void SetBuiltinShaderVector(int index, const float value[4]);
const float* GetBuiltinShaderVector(int index);
