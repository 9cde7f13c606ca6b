/*
 * Lets a script reach the game object of a component and the other components on it. The sibling
 * getters, the tag and the lookup by type go through AttachedGameObject, which raises when there
 * is no game object; a null from it means the error has already been raised.
 * Component_get_gameObject bypasses it, so a detached component yields null there instead of an
 * exception.
 */
#include "Runtime/Export/ComponentBindings.h"

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/TagManager.h"
#include "Runtime/Mono/MonoExceptions.h"
#include "Runtime/Mono/MonoObjectBinding.h"
#include "Runtime/Mono/MonoUtility.h"
#include "Runtime/Mono/ScriptOperations.h"

namespace
{
// The raises return only outside an internal call; null then.
GameObject* AttachedGameObject(MonoObject* self)
{
    Component* component = MonoObjectToComponent(self);
    if (component == nullptr)
        return nullptr;
    GameObject* gameObject = component->GetGameObjectPtr();
    if (gameObject == nullptr)
        RaiseQueltException("The component is not attached to any game object!");
    return gameObject;
}

// A missing sibling is no error: the null query result is passed on as it is, and only a missing
// game object raises.
MonoObject* SiblingComponent(MonoObject* self, int classID)
{
    GameObject* gameObject = AttachedGameObject(self);
    return gameObject != nullptr ? ObjectToMonoObject(gameObject->QueryComponentByClassID(classID)) : nullptr;
}
} // namespace

MonoObject* Component_get_transform(MonoObject* self)
{
    return SiblingComponent(self, ClassID_Transform);
}

MonoObject* Component_get_rigidbody(MonoObject* self)
{
    return SiblingComponent(self, ClassID_Rigidbody);
}

MonoObject* Component_get_renderer(MonoObject* self)
{
    return SiblingComponent(self, ClassID_Renderer);
}

MonoObject* Component_get_audio(MonoObject* self)
{
    return SiblingComponent(self, ClassID_AudioSource);
}

MonoObject* Component_get_collider(MonoObject* self)
{
    // The query also accepts derived classes, so a SphereCollider is found under the Collider
    // class ID.
    return SiblingComponent(self, ClassID_Collider);
}

MonoObject* Component_get_gameObject(MonoObject* self)
{
    Component* component = MonoObjectToComponent(self);
    // Asks the component directly, because having no game object is a valid answer here.
    return component != nullptr ? ObjectToMonoObject(component->GetGameObjectPtr()) : nullptr;
}

MonoString* Component_get_tag(MonoObject* self)
{
    GameObject* gameObject = AttachedGameObject(self);
    if (gameObject == nullptr)
        return nullptr;
    const std::string name = TagToString(gameObject->GetTag());
    // An empty name marks a tag number without a definition; raising keeps scripts from mistaking
    // it for a real tag.
    if (name.empty())
    {
        RaiseQueltException("GameObject has undefined tag!");
        return nullptr;
    }
    return CreateMonoStringFromStd(name);
}

MonoObject* Component_GetComponent(MonoObject* self, MonoReflectionType* type)
{
    GameObject* gameObject = AttachedGameObject(self);
    return gameObject != nullptr ? GetComponentByMonoType(*gameObject, type) : nullptr;
}
