#include "External/shaderlab/Library/ShaderLabGlobals.h"

#include "External/shaderlab/Library/ShaderTags.h"
#include "Runtime/Shaders/FastPropertyName.h"

namespace ShaderLab
{
namespace
{
bool gInitialized = false;
}

void InitializeShaderLab(void*)
{
    // The global property sheet joins here once property sheets exist.
    gInitialized = true;
}

bool IsShaderLabInitialized()
{
    return gInitialized;
}

void CleanupShaderLab()
{
    if (!gInitialized)
        return;
    FastPropertyName::CleanupNames();
    ClearTagTable();
    gInitialized = false;
}
} // namespace ShaderLab
