#pragma once
// Native body of the QueltEngine.GUIText internal call. A null self, or one
// whose GUI text is gone, raises a null-reference exception.

#include "Runtime/Mono/MonoTypes.h"

// The string as UTF-8 becomes the text (null: empty).
void GUIText_set_text(MonoObject* self, MonoString* text);
