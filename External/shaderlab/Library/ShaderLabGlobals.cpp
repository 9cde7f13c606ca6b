#include "External/shaderlab/Library/ShaderLabGlobals.h"

#include "Runtime/Shaders/FastPropertyName.h"

namespace ShaderLab
{
namespace
{
bool s_Initialized = false;
}

void InitializeShaderLab(void*)
{
    // The global property sheet joins here once property sheets exist.
    s_Initialized = true;
}

bool IsShaderLabInitialized()
{
    return s_Initialized;
}

void CleanupShaderLab()
{
    if (!s_Initialized)
        return;
    FastPropertyName::CleanupNames();
    s_Initialized = false;
}
} // namespace ShaderLab
