#pragma once
// Native bodies of the QueltEngine.Renderer internal calls. A null self, or
// one whose renderer is gone, raises a null-reference exception.

#include "Runtime/Mono/MonoTypes.h"

// Stores the material (null: none) at index 0, making room for one.
void Renderer_set_material(MonoObject* self, MonoObject* material);
// The renderer's own copy of its first material (made on first use and
// stored at index 0); null when there is none to copy.
MonoObject* Renderer_get_material(MonoObject* self);
void Renderer_set_enabled(MonoObject* self, MonoBoolean enabled);
