#pragma once
// Internal calls of QueltEngine.Graphics.

struct ScriptingTextureDrawArguments;

void Graphics_DrawTexture(ScriptingTextureDrawArguments* arguments);
