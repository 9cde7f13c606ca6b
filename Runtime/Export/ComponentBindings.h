#pragma once
// Native bodies of the QueltEngine.Component internal calls. Every getter
// but get_gameObject raises "The component is not attached to any game
// object!" for a component without game object.

#include "Runtime/Mono/MonoTypes.h"

// The wrapper of the first component of class 4 / 54 / 25 / 82 / 56 (or a
// class derived from it) of the component's game object; null when none.
MonoObject* Component_get_transform(MonoObject* self);
MonoObject* Component_get_rigidbody(MonoObject* self);
MonoObject* Component_get_renderer(MonoObject* self);
MonoObject* Component_get_audio(MonoObject* self);
MonoObject* Component_get_collider(MonoObject* self);
// The wrapper of its game object; null when it has none.
MonoObject* Component_get_gameObject(MonoObject* self);
// The name of its game object's tag; a tag without name raises "GameObject
// has undefined tag!".
MonoString* Component_get_tag(MonoObject* self);
// The first component of the managed type (GetComponentByMonoType).
MonoObject* Component_GetComponent(MonoObject* self, MonoReflectionType* type);
