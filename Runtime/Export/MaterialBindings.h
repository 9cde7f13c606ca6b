#pragma once
// Native bodies of the QueltEngine.Material internal calls. A null self, or
// one whose material is gone, raises a null-reference exception; property
// names are interned as given.

#include "Runtime/Math/Vector2.h"
#include "Runtime/Mono/MonoTypes.h"

void Material_INTERNAL_CALL_SetTextureScale(MonoObject* self, MonoString* propertyName,
                                            const Vector2f* scale);
void Material_INTERNAL_CALL_SetTextureOffset(MonoObject* self, MonoString* propertyName,
                                             const Vector2f* offset);
// A null texture, or an object that is not one, clears the property.
void Material_SetTexture(MonoObject* self, MonoString* propertyName, MonoObject* texture);
