#pragma once
// Native body of the QueltEngine.Resources internal call: assets the build
// stored under a name (the resource manager, slot 14).

#include "Runtime/Mono/MonoTypes.h"

// The first asset stored under the path (compared lower-cased) whose wrapper
// is of the type or derives from it (interfaces count); for a game object
// that is not, its first component of the type. Null when none matches or
// there is no resource manager; a null type raises NullReferenceException.
MonoObject* Resources_Load(MonoString* path, MonoReflectionType* type);
