/*
 * Gives scripts access to a material's texture slots. Each setter unwraps the managed material
 * before it converts the property name, so a destroyed material raises before the name is looked
 * at. No null test follows the unwrapping, because that step raises instead of returning null.
 */
#include "Runtime/Export/MaterialBindings.h"

#include "Runtime/Graphics/Texture.h"
#include "Runtime/Mono/MonoObjectBinding.h"
#include "Runtime/Mono/MonoUtility.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/Material.h"

namespace
{
FastPropertyName PropertyName(MonoString* name)
{
    return FastPropertyName(MonoStringToStd(name).c_str());
}
} // namespace

void Material_INTERNAL_CALL_SetTextureScale(MonoObject* self, MonoString* propertyName, const Vector2f* scale)
{
    MonoObjectToObjectOfClass<Material>(self)->SetTextureScale(PropertyName(propertyName), *scale);
}

void Material_INTERNAL_CALL_SetTextureOffset(MonoObject* self, MonoString* propertyName,
                                             const Vector2f* offset)
{
    MonoObjectToObjectOfClass<Material>(self)->SetTextureOffset(PropertyName(propertyName), *offset);
}

void Material_SetTexture(MonoObject* self, MonoString* propertyName, MonoObject* texture)
{
    Material* material = MonoObjectToObjectOfClass<Material>(self);
    // This lookup does not raise, so a destroyed texture reaches the setter as null.
    material->SetTexture(PropertyName(propertyName),
                         dynamic_object_cast<Texture>(MonoObjectToObjectOrNull(texture)));
}
