/*
 * Gives scripts a renderer's first material and its enabled switch. Reading the material is not
 * passive: it can put a copy into slot 0, which later reads then find there.
 */
#include "Runtime/Export/RendererBindings.h"

#include "Runtime/Camera/Renderer.h"
#include "Runtime/Mono/MonoObjectBinding.h"
#include "Runtime/Shaders/Material.h"

#include <algorithm>

void Renderer_set_material(MonoObject* self, MonoObject* material)
{
    Renderer* renderer = MonoObjectToObjectOfClass<Renderer>(self);
    Material* native = dynamic_object_cast<Material>(MonoObjectToObjectOrNull(material));
    // Grows an empty list to one slot and keeps a longer one: 0 becomes 1, 3 stays 3.
    renderer->SetMaterialCount(std::max(1, renderer->GetMaterialCount()));
    renderer->SetMaterial(native, 0);
}

MonoObject* Renderer_get_material(MonoObject* self)
{
    Renderer* renderer = MonoObjectToObjectOfClass<Renderer>(self);
    Material* stored = renderer->GetMaterialCount() > 0 ? renderer->GetMaterial(0).Get() : nullptr;
    Material* own = Material::GetInstantiatedMaterial(stored, renderer, false);
    // Equal pointers mean slot 0 already holds the right material, or there was none to copy, so
    // nothing is written.
    if (own != stored)
    {
        renderer->SetMaterialCount(std::max(1, renderer->GetMaterialCount()));
        renderer->SetMaterial(own, 0);
    }
    return ObjectToMonoObject(own);
}

void Renderer_set_enabled(MonoObject* self, MonoBoolean enabled)
{
    MonoObjectToObjectOfClass<Renderer>(self)->SetEnabled(enabled != 0);
}
