#pragma once
// Native bodies of the QueltEngine.Texture and QueltEngine.RenderTexture
// internal calls, and of QueltEngine.Screen's size. A null self, or one
// whose texture is gone, raises a null-reference exception.

#include "Runtime/Mono/MonoTypes.h"

// The texture's data size.
int Texture_Internal_GetWidth(MonoObject* self);
int Texture_Internal_GetHeight(MonoObject* self);
int RenderTexture_Internal_GetWidth(MonoObject* self);
int RenderTexture_Internal_GetHeight(MonoObject* self);
// The screen's size as the game is turned.
int Screen_get_width();
int Screen_get_height();
