/*
 * Keeps four floats per built-in vector in one table, zero until set. Setting copies the values
 * in, and reading returns a pointer into the table, so later writes show through it.
 */
#include "Runtime/GfxDevice/BuiltinShaderVectors.h"

#include "Runtime/GfxDevice/BuiltinShaderParams.h"

#include <algorithm>

namespace
{
float gBuiltinVectors[kShaderVecCount][4] = {};
}

void SetBuiltinShaderVector(int index, const float value[4])
{
    if (index < 0 || index >= kShaderVecCount)
        return;
    std::copy(value, value + 4, gBuiltinVectors[index]);
}

const float* GetBuiltinShaderVector(int index)
{
    static const float s_Zero[4] = {};
    return index >= 0 && index < kShaderVecCount ? gBuiltinVectors[index] : s_Zero;
}
