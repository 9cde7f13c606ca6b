#pragma once
// Native bodies of the QueltEngine.MonoBehaviour and ScriptableObject
// internal calls.

#include "Runtime/Mono/MonoTypes.h"

// Sets the behaviour's use-GUI-layout flag.
MonoBoolean MonoBehaviour_get_useGUILayout(MonoObject* self);
void MonoBehaviour_set_useGUILayout(MonoObject* self, MonoBoolean value);
// A behaviour's constructor: nothing to do natively.
void MonoBehaviour_CUSTOM_ctor(MonoObject* self);
// `new` on a ScriptableObject subclass: binds a native script object to it
// (ConstructScriptableObject).
void ScriptableObject_CUSTOM_ctor(MonoObject* self);
// Calls the named method after time seconds / cancels those calls.
void MonoBehaviour_Invoke(MonoObject* self, MonoString* methodName, float time);
void MonoBehaviour_CancelInvoke(MonoObject* self, MonoString* methodName);
// StartCoroutine: the managed Coroutine object, or null when the coroutine
// finished in its first step or could not start.
MonoObject* MonoBehaviour_StartCoroutine_Auto(MonoObject* self, MonoObject* routine);
// The managed Coroutine object is finalised: drops its hold on the record
// (queued when called off the main thread).
void Coroutine_ReleaseCoroutine(MonoObject* self);
