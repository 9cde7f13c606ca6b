#pragma once
// Native bodies of the QueltEngine.PlayerPrefs internal calls. Keys and
// values cross as UTF-8; a null key is the empty key.

#include "Runtime/Mono/MonoTypes.h"

// The setters answer the store's answer: false when it refused the value
// (the managed setters then raise PlayerPrefsException).
MonoBoolean PlayerPrefs_TrySetInt(MonoString* key, int value);
MonoBoolean PlayerPrefs_TrySetFloat(MonoString* key, float value);
MonoBoolean PlayerPrefs_TrySetSetString(MonoString* key, MonoString* value);
int PlayerPrefs_GetInt(MonoString* key, int defaultValue);
float PlayerPrefs_GetFloat(MonoString* key, float defaultValue);
// A new managed string, or the caller's default itself (null included) when
// the key has no value.
MonoString* PlayerPrefs_GetString(MonoString* key, MonoString* defaultValue);
MonoBoolean PlayerPrefs_HasKey(MonoString* key);
