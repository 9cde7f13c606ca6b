#pragma once
// Native bodies of the QueltEngine.Object internal calls that work on one
// engine object.

#include "Runtime/Mono/MonoTypes.h"

// True when both sides are null or both name the same instance ID; a wrapper
// whose object is gone counts as null.
MonoBoolean Object_CompareBaseObjects(MonoObject* lhs, MonoObject* rhs);
MonoString* Object_get_name(MonoObject* self);
void Object_set_name(MonoObject* self, MonoString* name);
// Keeps a live object across level loads; a null or gone one is ignored.
// Also the body of Application.DontDestroyOnLoad.
void Object_DontDestroyOnLoad(MonoObject* target);
// Destroy from a script with the wrapper's instance ID (0 for null) and the
// delay (DestroyObjectFromScript).
void Object_Destroy(MonoObject* object, float delay);
// The loaded scene objects of the type, in instance-ID order.
MonoArray* Object_FindObjectsOfType(MonoReflectionType* type);
