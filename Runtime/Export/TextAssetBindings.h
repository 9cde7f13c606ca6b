#pragma once
// Native bodies of the QueltEngine.TextAsset internal calls.

#include "Runtime/Mono/MonoTypes.h"

class TextAsset;

// The text of the engine text asset self stands for, read up to its first NUL
// byte (text that is not valid UTF-8 gives ""). A null self, or one whose
// engine object cannot be found or loaded, raises a null-reference exception.
MonoString* TextAsset_get_text(MonoObject* self);

// The engine text asset of a managed wrapper: its cached native object when
// set, else its instance ID resolved (loading the asset when needed); null
// when there is none or it is not a text asset.
TextAsset* GetTextAssetOfMonoObject(MonoObject* self);
