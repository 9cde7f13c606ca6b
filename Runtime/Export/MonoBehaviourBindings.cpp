/*
 * Connects script behaviours, scriptable objects and coroutines to their native counterparts.
 * Bodies that need the native object unwrap it first, convert booleans and strings, and pass the
 * work on, keeping no state here. Releasing a coroutine is the one call that may be put off,
 * because it can arrive on a thread other than the main one.
 */
#include "Runtime/Export/MonoBehaviourBindings.h"

#include "Runtime/Mono/Coroutine.h"
#include "Runtime/Mono/ManagedReleaseQueue.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoObjectBinding.h"
#include "Runtime/Mono/MonoUtility.h"
#include "Runtime/Mono/ScriptOperations.h"

MonoBoolean MonoBehaviour_get_useGUILayout(MonoObject* self)
{
    return MonoObjectToObjectOfClass<MonoBehaviour>(self)->GetUseGUILayout() ? 1 : 0;
}

void MonoBehaviour_set_useGUILayout(MonoObject* self, MonoBoolean value)
{
    if (auto* behaviour = MonoObjectToObjectOfClass<MonoBehaviour>(self))
        behaviour->SetUseGUILayout(value != 0);
}

// Does nothing, and must stay so: a script constructor that only reaches this
// one is not run at all (GetMonoConstructorToRun).
void MonoBehaviour_CUSTOM_ctor(MonoObject*) {}

void ScriptableObject_CUSTOM_ctor(MonoObject* self)
{
    ConstructScriptableObject(self);
}

// A null name schedules and cancels nothing.
void MonoBehaviour_Invoke(MonoObject* self, MonoString* methodName, float time)
{
    auto* behaviour = MonoObjectToObjectOfClass<MonoBehaviour>(self);
    // Both tests come before the string conversion, so a null name never reaches MonoStringToStd.
    if (behaviour != nullptr && methodName != nullptr)
        ScheduleInvoke(*behaviour, MonoStringToStd(methodName).c_str(), time, 0.0f);
}

void MonoBehaviour_CancelInvoke(MonoObject* self, MonoString* methodName)
{
    auto* behaviour = MonoObjectToObjectOfClass<MonoBehaviour>(self);
    if (behaviour != nullptr && methodName != nullptr)
        CancelInvoke(*behaviour, MonoStringToStd(methodName).c_str());
}

MonoObject* MonoBehaviour_StartCoroutine_Auto(MonoObject* self, MonoObject* routine)
{
    auto* behaviour = MonoObjectToObjectOfClass<MonoBehaviour>(self);
    return behaviour != nullptr ? behaviour->StartCoroutineManaged(routine) : nullptr;
}

void Coroutine_ReleaseCoroutine(MonoObject* self)
{
    // FromManaged runs now, while the managed object can still be read. Only the native pointer
    // goes into the queue, so a later release does not touch an object that has already been
    // collected.
    ReleaseOnMainThread([](void* coroutine)
                        { Coroutine::ReleaseFromManaged(static_cast<Coroutine*>(coroutine)); },
                        Coroutine::FromManaged(self));
}
