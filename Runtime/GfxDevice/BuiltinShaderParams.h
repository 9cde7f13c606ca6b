#pragma once
// Values the engine supplies to GPU programs by fixed names (matrices, light,
// camera and screen constants). A program's parameter with one of these names
// is recorded in its BuiltinShaderParams instead of its own parameter lists,
// so the engine can fill it itself.

#include <cstdint>

enum BuiltinShaderMatrixParam
{
    kShaderMatMVP = 0, // "glstate_matrix_mvp"
    kShaderMatModelView,
    kShaderMatObject2World,
    kShaderMatProjection,
    kShaderMatWorld2Object,
    kShaderMatTransposeModelView,
    kShaderMatInvTransModelView,
    kShaderMatTexture0, // "glstate_matrix_texture0" .. 7
    kShaderMatTexture7 = kShaderMatTexture0 + 7,
    kShaderMatCount
};

enum
{
    kShaderVecWorldSpaceCameraPos = 19, // "_WorldSpaceCameraPos"
    kShaderVecProjectionParams = 20,    // "_ProjectionParams"
    kShaderVecScreenParams = 21,        // "_ScreenParams"
    kShaderVecZBufferParams = 22,       // "_ZBufferParams"
    kShaderVecScale = 30,               // "quelt_Scale"
    kShaderVecSHC = 37,                 // "quelt_SHC", the last one
    kShaderVecCount = 38
};

struct BuiltinShaderParams
{
    struct VectorEntry
    {
        int16_t paramIndex;
        uint8_t builtin;
        uint8_t dimension;
    };
    struct MatrixEntry
    {
        int16_t paramIndex; // -1 when unbound
        uint8_t rows;
        uint8_t columns;
    };

    uint64_t usedVectors = 0; // bit n: vector built-in n is bound
    VectorEntry vectors[kShaderVecCount] = {};
    int vectorCount = 0;
    MatrixEntry matrices[kShaderMatCount] = {};
};

// The interned property names of the built-ins, by number. Made on the first
// call (from any thread) and again after the property names were cleaned up.
const int* BuiltinMatrixParamNames();
const int* BuiltinVectorParamNames();

// Used mask 0, no vectors, every matrix unbound with 0 rows and columns.
void ResetBuiltinParams(BuiltinShaderParams& params);
// When name is a built-in matrix, its entry takes the index and size: true.
// Otherwise false and params is unchanged.
bool BindBuiltinMatrixParam(BuiltinShaderParams& params, int name, int paramIndex, int rows, int columns);
// When name is a built-in vector, an entry is appended and its bit set: true.
// Otherwise false and params is unchanged.
bool BindBuiltinVectorParam(BuiltinShaderParams& params, int name, int paramIndex, int dimension);
