#pragma once
// Native bodies of the QueltEngine.GameObject internal calls.

#include "Runtime/Mono/MonoTypes.h"

// The wrapper of the game object's first component of class 4 / 111 / 25 /
// 82 (or a class derived from it); null when it has none.
MonoObject* GameObject_get_transform(MonoObject* self);
MonoObject* GameObject_get_animation(MonoObject* self);
MonoObject* GameObject_get_renderer(MonoObject* self);
MonoObject* GameObject_get_audio(MonoObject* self);
// Activates, or deactivates (mode 0), the game object.
void GameObject_set_active(MonoObject* self, MonoBoolean value);
// The game object of the transform at the name path ("a/b"; a leading "/"
// asks for a root first) among the active game objects; null when none.
MonoObject* GameObject_Find(MonoString* name);
