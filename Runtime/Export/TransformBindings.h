#pragma once
// Native bodies of the QueltEngine.Transform internal calls. Value types come
// by reference; results of the INTERNAL_get_ calls are written through the
// pointer, that of INTERNAL_CALL_TransformDirection is returned by value.

#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Mono/MonoTypes.h"

// World position and rotation; a rotation set is made local to the father
// and normalised.
void Transform_INTERNAL_get_position(MonoObject* self, Vector3f* value);
void Transform_INTERNAL_set_position(MonoObject* self, const Vector3f* value);
void Transform_INTERNAL_get_rotation(MonoObject* self, Quaternionf* value);
void Transform_INTERNAL_set_rotation(MonoObject* self, const Quaternionf* value);
// The stored local rotation as it is; a set normalises it first.
void Transform_INTERNAL_get_localRotation(MonoObject* self, Quaternionf* value);
void Transform_INTERNAL_set_localRotation(MonoObject* self, const Quaternionf* value);
// The direction turned by the world rotation (no scale, no translation).
Vector3f Transform_INTERNAL_CALL_TransformDirection(MonoObject* self, const Vector3f* direction);
int Transform_get_childCount(MonoObject* self);
// Turns the local rotation by angle radians about a world axis; an axis whose
// squared length in local space is at most 0.00001 changes nothing.
void Transform_INTERNAL_CALL_RotateAround(MonoObject* self, const Vector3f* axis, float angle);
// The child at index in child order; any other index raises "Transform child
// out of bounds".
MonoObject* Transform_GetChild(MonoObject* self, int index);
