#include "Runtime/Export/MonoBehaviourBindings.h"

#include "Runtime/Mono/Coroutine.h"
#include "Runtime/Mono/ManagedReleaseQueue.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoObjectBinding.h"

void MonoBehaviour_set_useGUILayout(MonoObject* self, MonoBoolean value)
{
    if (auto* behaviour = MonoObjectToObjectOfClass<MonoBehaviour>(self))
        behaviour->SetUseGUILayout(value != 0);
}

void MonoBehaviour_CUSTOM_ctor(MonoObject*) {}

void ScriptableObject_CUSTOM_ctor(MonoObject* self)
{
    ConstructScriptableObject(self);
}

MonoObject* MonoBehaviour_StartCoroutine_Auto(MonoObject* self, MonoObject* routine)
{
    auto* behaviour = MonoObjectToObjectOfClass<MonoBehaviour>(self);
    return behaviour != nullptr ? behaviour->StartCoroutineManaged(routine) : nullptr;
}

void Coroutine_ReleaseCoroutine(MonoObject* self)
{
    ReleaseOnMainThread([](void* coroutine)
                        { Coroutine::ReleaseFromManaged(static_cast<Coroutine*>(coroutine)); },
                        Coroutine::FromManaged(self));
}
