#pragma once
// Process-wide state of the shader runtime: made once before the first
// shader is parsed, released at engine shut-down.

namespace ShaderLab
{
// Once per process (until CleanupShaderLab): sets up the shader globals.
// Later calls do nothing. The parameter is reserved for the device layer.
void InitializeShaderLab(void* parameter);
bool IsShaderLabInitialized();
// Releases the globals, the interned property names and tags included; a later
// InitializeShaderLab starts afresh.
void CleanupShaderLab();
} // namespace ShaderLab
