/*
 * Serves scripts that ask a game object for a component, switch it on or off, or look one up by
 * path. Wrappers are resolved to native objects on the way in, and results are turned back into
 * wrappers on the way out. The component getters share one helper and differ only in the class ID
 * they pass.
 */
#include "Runtime/Export/GameObjectBindings.h"

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Mono/MonoObjectBinding.h"
#include "Runtime/Mono/MonoUtility.h"

namespace
{
// A wrapper that resolves to no game object gives null, the same answer as for a missing
// component, so a script cannot tell the two apart from the result.
MonoObject* ComponentOfGameObject(MonoObject* self, int classID)
{
    GameObject* gameObject = MonoObjectToGameObject(self);
    return gameObject != nullptr ? ObjectToMonoObject(gameObject->QueryComponentByClassID(classID)) : nullptr;
}
} // namespace

MonoObject* GameObject_get_transform(MonoObject* self)
{
    return ComponentOfGameObject(self, ClassID_Transform);
}

MonoObject* GameObject_get_animation(MonoObject* self)
{
    return ComponentOfGameObject(self, ClassID_Animation);
}

MonoObject* GameObject_get_renderer(MonoObject* self)
{
    return ComponentOfGameObject(self, ClassID_Renderer);
}

MonoObject* GameObject_get_audio(MonoObject* self)
{
    return ComponentOfGameObject(self, ClassID_AudioSource);
}

void GameObject_set_active(MonoObject* self, MonoBoolean value)
{
    GameObject* gameObject = MonoObjectToGameObject(self);
    // A missing game object is skipped silently; no exception is raised at this point.
    if (gameObject == nullptr)
        return;
    if (value != 0)
        gameObject->Activate();
    else
        gameObject->Deactivate(kDeactivateOrdinary);
}

// Searches transforms, not game objects, because the path follows the transform hierarchy; the
// match is then mapped to its game object.
MonoObject* GameObject_Find(MonoString* name)
{
    // The converted string is a temporary that lives until the end of this statement, so the
    // character pointer is valid for the whole search but not after it.
    Transform* transform = FindTransformByAbsolutePath(MonoStringToStd(name).c_str());
    return transform != nullptr ? ObjectToMonoObject(transform->GetGameObjectPtr()) : nullptr;
}
