/*
 * Finds an asset by name and managed type. The name lookup gives a range of candidates, tried in
 * order. For each, the wrapper's own class is tested first and a game object's components second,
 * so an early component match wins over a later direct one.
 */
#include "Runtime/Export/ResourcesBindings.h"

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Misc/ResourceManager.h"
#include "Runtime/Mono/MonoExceptions.h"
#include "Runtime/Mono/MonoIncludes.h"
#include "Runtime/Mono/MonoObjectBinding.h"
#include "Runtime/Mono/MonoUtility.h"
#include "Runtime/Mono/ScriptOperations.h"

MonoObject* Resources_Load(MonoString* path, MonoReflectionType* type)
{
    if (type == nullptr)
        RaiseNullReferenceException();
    MonoClass* wanted = MonoTypeObjectToClass(type);
    const ResourceManager* resources = GetResourceManagerPtr();
    if (wanted == nullptr || resources == nullptr)
        return nullptr;

    // FindResourcesByName compares the lower-cased name.
    const ResourceManager::Range range = resources->FindResourcesByName(MonoStringToStd(path));
    for (auto entry = range.first; entry != range.second; ++entry)
    {
        // An entry can yield null; it is skipped so that later assets under the same name are
        // still tried.
        Object* asset = entry->second;
        if (asset == nullptr)
            continue;
        MonoObject* wrapper = ObjectToMonoObject(asset);
        if (wrapper != nullptr && MonoClassIsSubclassOf(mono_object_get_class(wrapper), wanted, true))
            return wrapper;
        // Reached when the wrapper itself did not match, as when a component type is asked for.
        if (auto* gameObject = dynamic_object_cast<Quelt::GameObject>(asset))
            if (MonoObject* component = GetComponentByMonoType(*gameObject, type))
                return component;
    }
    return nullptr;
}
