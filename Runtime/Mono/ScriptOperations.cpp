/*
 * Carries out by-name and by-type requests from scripts on live objects, handing work for later to
 * the DelayedCallManager. An invoke is stored as InvokeCallback plus a private copy of the method
 * name, and cancelling finds it again by the same function, the same behaviour and equal name
 * text. Destruction splits in two: components wait for DestroyComponentCallback, which asks
 * whether they may go, while other objects are passed to DestroyObjectDelayed. Lookups by managed
 * type use class IDs for native classes and compare script classes for behaviours. No state is
 * kept here between calls.
 */
#include "Runtime/Mono/ScriptOperations.h"

#include "Runtime/BaseClasses/ComponentRequirement.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/GameCode/DelayedCallManager.h"
#include "Runtime/GameCode/DestroyDelayed.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Mono/CommonMonoClasses.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoExceptions.h"
#include "Runtime/Mono/MonoIncludes.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoObjectBinding.h"
#include "Runtime/Mono/MonoUtility.h"
#include "Runtime/Utilities/LogAssert.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
// Invokes and delayed removals run in the fixed-step pass or after the
// Update / LateUpdate pass, whichever comes first once due.
constexpr int kInvokeModes = kRunFixedFrameRate | kRunDynamicFrameRate;
// Rates must lie strictly above this: 0.00001 itself is refused, 0.00002 passes.
constexpr float kMinimumRepeatRate = 0.00001f;

// The wrappers found are gathered on the stack while they fit in this many
// bytes, else on the heap.
constexpr std::size_t kStackBufferBytes = 1999;

// Handed to ScheduleCall with an invoke to release its name. The name comes from strdup, so free
// is the matching release.
void FreeName(void* name)
{
    std::free(name);
}

// Compares text and not pointers, because the scheduled call holds its own copy of the name and a
// canceller passes a different string.
bool SameName(void* callName, void* name)
{
    return std::strcmp(static_cast<const char*>(callName), static_cast<const char*>(name)) == 0;
}

// The script class of a behaviour (null without an instance).
MonoClass* ScriptClassOf(Object& object)
{
    auto* behaviour = dynamic_object_cast<MonoBehaviour>(&object);
    return behaviour != nullptr ? behaviour->GetClass() : nullptr;
}

// Also false without a manager, which sends GetComponentByMonoType to its search through the
// scripts.
bool IsInEngineImage(MonoClass* klass)
{
    MonoManager* manager = GetMonoManagerPtr();
    return manager != nullptr && mono_class_get_image(klass) == manager->GetEngineImage();
}

// Mode 1 takes only objects of the running scene.
bool IsActiveSceneObject(Object& object)
{
    // A persistent object is refused before its type or active state matters.
    if (object.IsPersistent())
        return false;
    if (auto* gameObject = dynamic_object_cast<GameObject>(&object))
        return gameObject->IsActive();
    // A behaviour is a component too, so this test has to come before the component one; otherwise
    // a scriptable object would be judged by IsActive.
    if (auto* behaviour = dynamic_object_cast<MonoBehaviour>(&object))
        if (IsScriptableObjectState(behaviour->GetScriptState()))
            return true;
    if (Component* component = CastToComponent(&object))
        return component->IsActive();
    // Neither a game object nor a component, so there is no active state to ask for and not being
    // persistent is enough.
    return true;
}

// Hidden objects pass in mode 2 alone. Mode 2 takes the visible ones as well, and mode 0 takes
// whatever is not hidden, persistent or inactive objects included.
bool IsTakenInMode(Object& object, int mode)
{
    if (object.IsHiddenFromScriptSearch())
        return mode == kFindObjectsIncludingHidden;
    return mode != kFindObjectsInScene || IsActiveSceneObject(object);
}
} // namespace

bool IsValidInvokeRepeatRate(float repeatRate)
{
    // A negative rate fails both comparisons, and so does NaN, so both are refused.
    return repeatRate == 0.0f || repeatRate > kMinimumRepeatRate;
}

void ScheduleInvoke(MonoBehaviour& behaviour, const char* name, float delay, float repeatRate)
{
    if (!IsValidInvokeRepeatRate(repeatRate))
    {
        RaiseQueltException("Invoke repeat rate has to be larger than 0.00001F)");
        return;
    }
    DelayedCallManager* calls = GetDelayedCallManagerPtr();
    if (calls == nullptr || name == nullptr)
        return;
    // The call may come due long after the caller's string is gone, so it gets a copy of its own.
    char* copy = strdup(name);
    if (copy == nullptr)
        return;
    calls->ScheduleCall(&InvokeCallback, &behaviour, delay, copy, repeatRate, &FreeName, kInvokeModes);
}

void InvokeCallback(Object* object, void* name)
{
    // The cast relies on ScheduleInvoke, which passes a MonoBehaviour as the call's object.
    auto* behaviour = static_cast<MonoBehaviour*>(object);
    if (behaviour->GetInstance() != nullptr)
        behaviour->CallMethodByName(static_cast<const char*>(name));
}

void CancelInvoke(MonoBehaviour& behaviour, const char* name)
{
    DelayedCallManager* calls = GetDelayedCallManagerPtr();
    if (calls == nullptr || name == nullptr)
        return;
    // Function, object and name must all agree, so a pending DestroyComponentCallback or an invoke
    // of another method stays scheduled. The const is cast away to fit the callback's signature;
    // SameName just reads the text.
    calls->CancelMatchingCalls(&behaviour, &InvokeCallback, &SameName, const_cast<char*>(name));
}

bool SendMessageToMonoBehaviours(GameObject& gameObject, const char* name, MonoObject* argument)
{
    if (!gameObject.IsActive())
        return false;
    bool received = false;
    // The count is asked for again on every pass, because a called method can add or remove
    // components.
    for (int i = 0; i < gameObject.GetComponentCount(); ++i)
    {
        if (gameObject.GetComponentClassIDAtIndex(i) != ClassID_MonoBehaviour)
            continue;
        auto* behaviour = static_cast<MonoBehaviour*>(gameObject.GetComponentPtrAtIndex(i));
        if (behaviour == nullptr || behaviour->GetInstance() == nullptr)
            continue;
        if (MonoMethod* method = behaviour->FindMethod(name))
        {
            behaviour->CallMethod(method, argument);
            received = true;
        }
        // A script may have removed components meanwhile.
        if (i >= gameObject.GetComponentCount())
            break;
    }
    return received;
}

MonoObject* GetComponentByMonoType(GameObject& gameObject, MonoReflectionType* type)
{
    MonoClass* klass = type ? MonoTypeObjectToClass(type) : nullptr;
    if (klass == nullptr)
        return nullptr;
    MonoClass* monoBehaviourClass = GetCommonMonoClasses().monoBehaviour;
    // MonoBehaviour and engine classes derived from it skip the class-ID lookup: script components
    // are told apart by their managed class, which a native class ID does not express.
    if (IsInEngineImage(klass) && !MonoClassIsSubclassOf(klass, monoBehaviourClass, false))
    {
        const int classID = Object::StringToClassID(mono_class_get_name(klass));
        if (classID == -1)
            return nullptr;
        return ObjectToMonoObject(gameObject.QueryComponentByClassID(classID));
    }
    for (int i = 0; i < gameObject.GetComponentCount(); ++i)
    {
        if (!Object::IsDerivedFromClassID(gameObject.GetComponentClassIDAtIndex(i), ClassID_MonoBehaviour))
            continue;
        Component* component = gameObject.GetComponentPtrAtIndex(i);
        MonoClass* scriptClass = component ? ScriptClassOf(*component) : nullptr;
        // Components are tried in index order and the first match ends the search; one without a
        // script class is passed over.
        if (scriptClass != nullptr && MonoClassIsSubclassOf(scriptClass, klass, true))
            return static_cast<MonoBehaviour*>(component)->GetInstance();
    }
    return nullptr;
}

void DisableBehavioursOfGameObject(GameObject& gameObject)
{
    for (int i = 0; i < gameObject.GetComponentCount(); ++i)
        if (Behaviour* behaviour = CastToBehaviour(gameObject.GetComponentPtrAtIndex(i)))
            behaviour->SetEnabled(false);
}

void DestroyObjectFromScript(int instanceID, float delay)
{
    Object* object = PPtrBase::Resolve(instanceID);
    if (object == nullptr)
        return;
    // With a positive delay, say 2 seconds, nothing is disabled here and the scripts go on running
    // until the removal.
    if (delay <= 0.0f)
    {
        // No script of the object runs again this frame.
        if (Behaviour* behaviour = CastToBehaviour(object))
            behaviour->SetEnabled(false);
        else if (auto* gameObject = dynamic_object_cast<GameObject>(object))
        {
            DisableBehavioursOfGameObject(*gameObject);
            if (Transform* transform = gameObject->QueryComponent<Transform>())
                for (int i = 0; i < transform->GetChildrenCount(); ++i)
                    if (Transform* child = transform->GetChild(i))
                        if (GameObject* childObject = child->GetGameObjectPtr())
                            DisableBehavioursOfGameObject(*childObject);
        }
    }
    // Components take their own route because their removal can be refused. The check runs when
    // the call comes due, so a dependent component that has gone by then no longer blocks it.
    if (Component* component = CastToComponent(object))
    {
        if (DelayedCallManager* calls = GetDelayedCallManagerPtr())
            calls->ScheduleCall(&DestroyComponentCallback, component, delay, nullptr, 0.0f, nullptr,
                                kInvokeModes);
        return;
    }
    DestroyObjectDelayed(object, delay);
}

void DestroyComponentCallback(Object* object, void*)
{
    Component* component = CastToComponent(object);
    if (component == nullptr)
        return;
    std::string reason;
    if (CanRemoveComponent(*component, kDeactivateRemoving, reason))
    {
        DeleteObject(component);
        return;
    }
    if (!reason.empty())
        QUELT_LOG_AT("Can't remove component.\n" + reason, kLogModeLog, component->GetInstanceID());
}

MonoArray* FindAllObjectsOfType(MonoReflectionType* type, int mode)
{
    MonoClass* klass = type ? MonoTypeObjectToClass(type) : nullptr;
    if (klass == nullptr)
    {
        ErrorString("FindAllObjectsOfType: Invalid Type");
        return nullptr;
    }
    const int classID = GetClassIDOfMonoClass(klass);
    if (classID == -1)
    {
        ErrorString(std::string("FindAllObjectsOfType: The type has to be derived from Object. Type is ") +
                    mono_class_get_name(klass) + ".");
        return nullptr;
    }
    std::vector<int> ids;
    Object::FindInstanceIDsOfType(classID, &ids);
    std::sort(ids.begin(), ids.end());

    // With 8-byte pointers 1999 / 8 gives 249 entries, so 249 IDs still fit and 250 go to the
    // heap. The choice is made on the number of IDs, the upper bound of what can be kept, so the
    // writes below stay in range.
    std::array<MonoObject*, kStackBufferBytes / sizeof(MonoObject*)> stackBuffer;
    std::vector<MonoObject*> heapBuffer;
    MonoObject** found = stackBuffer.data();
    if (ids.size() > stackBuffer.size())
    {
        heapBuffer.resize(ids.size());
        found = heapBuffer.data();
    }
    std::size_t count = 0;
    for (int id : ids)
    {
        // An ID whose object cannot be resolved is skipped, as are objects the mode excludes.
        Object* object = PPtrBase::Resolve(id);
        if (object == nullptr || !IsTakenInMode(*object, mode))
            continue;
        // Script behaviours of different classes can share one native class ID, so the managed
        // class has to decide for them.
        if (object->IsScriptBehaviour())
        {
            MonoClass* scriptClass = ScriptClassOf(*object);
            if (scriptClass == nullptr || !MonoClassIsSubclassOf(scriptClass, klass, true))
                continue;
        }
        if (MonoObject* wrapper = ObjectToMonoObject(object))
            found[count++] = wrapper;
    }

    // Created last with the final count, so it has no unused slots. A valid type with no matching
    // objects gives an array of length 0, unlike the null for an invalid type.
    MonoArray* array = mono_array_new(mono_domain_get(), klass, count);
    for (std::size_t i = 0; array != nullptr && i < count; ++i)
        mono_array_setref(array, i, found[i]);
    return array;
}
