/*
 * Recognises the engine's built-in shader parameters by interned name and records where a program
 * wants them. The bind functions look a name up in tables of interned indices, which GetTables
 * fills under a mutex and refills when the property-name generation changes. The position found in
 * a table is the built-in's number, used as the matrix slot or as the bit in usedVectors.
 */
#include "Runtime/GfxDevice/BuiltinShaderParams.h"

#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Threads/Mutex.h"

#include <string>

namespace
{
// The order must match BuiltinShaderMatrixParam, because the position in this array becomes the
// enum value.
const char* const kMatrixNames[kShaderMatCount] = {
    "glstate_matrix_mvp",
    "glstate_matrix_modelview0",
    "_Object2World",
    "glstate_matrix_projection",
    "_World2Object",
    "glstate_matrix_transpose_modelview0",
    "glstate_matrix_invtrans_modelview0",
    "glstate_matrix_texture0",
    "glstate_matrix_texture1",
    "glstate_matrix_texture2",
    "glstate_matrix_texture3",
    "glstate_matrix_texture4",
    "glstate_matrix_texture5",
    "glstate_matrix_texture6",
    "glstate_matrix_texture7",
};

// Positions must agree with the kShaderVec constants: "_WorldSpaceCameraPos" has to stay at 19 and
// "quelt_SHC" at 37.
const char* const kVectorNames[kShaderVecCount] = {
    "glstate_light0_diffuse",
    "glstate_light1_diffuse",
    "glstate_light2_diffuse",
    "glstate_light3_diffuse",
    "glstate_light0_position",
    "glstate_light1_position",
    "glstate_light2_position",
    "glstate_light3_position",
    "glstate_light0_spotDirection",
    "glstate_light1_spotDirection",
    "glstate_light2_spotDirection",
    "glstate_light3_spotDirection",
    "glstate_light0_attenuation",
    "glstate_light1_attenuation",
    "glstate_light2_attenuation",
    "glstate_light3_attenuation",
    "glstate_lightmodel_ambient",
    "_WorldSpaceLightPos0",
    "_LightColor0",
    "_WorldSpaceCameraPos",
    "_ProjectionParams",
    "_ScreenParams",
    "_ZBufferParams",
    "_LightPositionRange",
    "quelt_Ambient",
    "quelt_LightmapFade",
    "_LightShadowData",
    "quelt_LightShadowBias",
    "_LightSplitsNear",
    "_LightSplitsFar",
    "quelt_Scale",
    "quelt_SHAr",
    "quelt_SHAg",
    "quelt_SHAb",
    "quelt_SHBr",
    "quelt_SHBg",
    "quelt_SHBb",
    "quelt_SHC",
};

struct NameTables
{
    int matrices[kShaderMatCount];
    int vectors[kShaderVecCount];
    // Has a meaning only once `made` is true; until then GetTables fills the tables whatever this
    // holds.
    unsigned generation;
    bool made = false;
};

NameTables gTables;

Mutex& TablesMutex()
{
    // Allocated on first use and not deleted, so the lock still works for code that runs during
    // static construction or destruction.
    static Mutex* s_Mutex = new Mutex();
    return *s_Mutex;
}

// The names are interned again when the property-name table was cleaned
// since they were last made, so the indices always belong to the live table.
const NameTables& GetTables()
{
    Mutex::AutoLock lock(TablesMutex());
    const unsigned generation = FastPropertyName::GetTableGeneration();
    if (!gTables.made || gTables.generation != generation)
    {
        for (int i = 0; i < kShaderMatCount; ++i)
            gTables.matrices[i] = FastPropertyName::InternName(kMatrixNames[i]);
        for (int i = 0; i < kShaderVecCount; ++i)
            gTables.vectors[i] = FastPropertyName::InternName(kVectorNames[i]);
        gTables.generation = generation;
        gTables.made = true;
    }
    return gTables;
}

int FindName(const int* table, int count, int name)
{
    // A negative name is turned away before the search, so it cannot match a table entry.
    if (name < 0)
        return -1;
    for (int i = 0; i < count; ++i)
        if (table[i] == name)
            return i;
    return -1;
}
} // namespace

const int* BuiltinMatrixParamNames()
{
    return GetTables().matrices;
}

const int* BuiltinVectorParamNames()
{
    return GetTables().vectors;
}

// Needed before the first bind as well: a default-constructed record has matrix index 0, not the
// -1 that means unbound. Old vector entries stay in the array but lie beyond vectorCount.
void ResetBuiltinParams(BuiltinShaderParams& params)
{
    params.usedVectors = 0;
    params.vectorCount = 0;
    for (BuiltinShaderParams::MatrixEntry& entry : params.matrices)
        entry = {-1, 0, 0};
}

bool BindBuiltinMatrixParam(BuiltinShaderParams& params, int name, int paramIndex, int rows, int columns)
{
    const int builtin = FindName(BuiltinMatrixParamNames(), kShaderMatCount, name);
    if (builtin < 0)
        return false;
    // Matrices have one slot per built-in, so binding the same name again replaces the earlier
    // entry, whereas vectors are appended.
    params.matrices[builtin] = {static_cast<int16_t>(paramIndex), static_cast<uint8_t>(rows),
                                static_cast<uint8_t>(columns)};
    return true;
}

// The result says whether the name is a built-in, not whether it was stored: with the table full,
// a built-in name still returns true.
bool BindBuiltinVectorParam(BuiltinShaderParams& params, int name, int paramIndex, int dimension)
{
    const int builtin = FindName(BuiltinVectorParamNames(), kShaderVecCount, name);
    // A program binds each built-in at most once; a repeated name past the
    // table's room is dropped rather than written beyond it.
    if (builtin < 0 || params.vectorCount >= kShaderVecCount)
        return builtin >= 0;
    params.vectors[params.vectorCount++] = {static_cast<int16_t>(paramIndex), static_cast<uint8_t>(builtin),
                                            static_cast<uint8_t>(dimension)};
    // The shift needs a 64-bit one because built-in numbers go up to 37, past the width of a
    // 32-bit int.
    params.usedVectors |= uint64_t(1) << builtin;
    return true;
}
