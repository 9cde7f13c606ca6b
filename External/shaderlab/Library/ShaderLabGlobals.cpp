/*
 * Brings the shader runtime's process-wide state up and down: initialisation touches the global
 * properties and lifts the LOD limit, and cleanup releases them with the names, tags and cached
 * programs.
 */
#include "External/shaderlab/Library/ShaderLabGlobals.h"

#include "External/shaderlab/Library/IntShader.h"
#include "External/shaderlab/Library/PropertySheet.h"
#include "External/shaderlab/Library/ShaderState.h"
#include "External/shaderlab/Library/ShaderTags.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/Shaders/FastPropertyName.h"

#include <climits>

namespace ShaderLab
{
namespace
{
bool gInitialized = false;
}

void InitializeShaderLab(void*)
{
    GetGlobalProperties();
    SetGlobalMaxLOD(INT_MAX);
    gInitialized = true;
}

bool IsShaderLabInitialized()
{
    return gInitialized;
}

void CleanupShaderLab()
{
    // A repeated cleanup, or one without initialisation, does nothing.
    if (!gInitialized)
        return;
    // Its entries are keyed by the names about to go.
    DestroyGlobalProperties();
    FastPropertyName::CleanupNames();
    ClearTagTable();
    GpuProgramCache::Cleanup();
    // Back to the starting value, so no fog mode outlives a cleanup.
    SetGlobalFogMode(kFogDisabled);
    SetGlobalMaxLOD(INT_MAX);
    gInitialized = false;
}
} // namespace ShaderLab
