/*
 * Delivers an animation event to scripts: firing walks the components of the sender's game object,
 * looks up the named method on each script that has an instance, picks an argument to suit its
 * signature and invokes it through Mono. The argument is either a pointer into the event itself or
 * a managed object, so the event has to stay in place until the method returns. When the method
 * takes the event itself, a managed wrapper and the firing state are linked to it before the call
 * and unlinked after it.
 */
#include "Runtime/Animation/AnimationEvent.h"

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Export/ScriptingRecords.h"
#include "Runtime/Mono/CommonMonoClasses.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoIncludes.h"
#include "Runtime/Mono/MonoMethodCall.h"
#include "Runtime/Mono/MonoObjectBinding.h"
#include "Runtime/Mono/MonoUtility.h"
#include "Runtime/Serialize/SerializeUtility.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// The one argument the method gets, or false when its signature is not one
// an event can call.
bool ChooseArgument(AnimationEvent& event, MonoMethod* method, void*& argument, MonoObject*& eventObject)
{
    // Both outputs are cleared first, so a method without parameters succeeds with a null
    // argument, and eventObject is set only for a method that takes the event itself.
    argument = nullptr;
    eventObject = nullptr;
    MonoMethodSignature* signature = mono_method_signature(method);
    if (signature == nullptr)
        return false;
    const std::uint32_t count = mono_signature_get_param_count(signature);
    if (count == 0)
        return true;
    if (count != 1)
        return false;
    void* iterator = nullptr;
    MonoType* type = mono_signature_get_params(signature, &iterator);
    if (type == nullptr)
        return false;
    switch (mono_type_get_type(type))
    {
    case MONO_TYPE_R4:
        // Mono takes value types by address, so the float and int cases hand out pointers into the
        // event, while strings and objects are passed as the managed reference.
        argument = &event.floatParameter;
        return true;
    case MONO_TYPE_I4:
        argument = &event.intParameter;
        return true;
    case MONO_TYPE_STRING:
        argument = CreateMonoStringFromStd(event.data);
        return true;
    case MONO_TYPE_VALUETYPE:
    {
        // Enums arrive as value types and share intParameter; other structs are refused.
        MonoClass* klass = mono_class_from_mono_type(type);
        if (klass == nullptr || !mono_class_is_enum(klass))
            return false;
        argument = &event.intParameter;
        return true;
    }
    case MONO_TYPE_CLASS:
    {
        MonoClass* klass = mono_class_from_mono_type(type);
        const CommonMonoClasses& common = GetCommonMonoClasses();
        if (klass == nullptr)
            return false;
        if (common.animationEvent != nullptr && klass == common.animationEvent)
        {
            eventObject = mono_object_new(mono_domain_get(), klass);
            if (eventObject == nullptr)
                return false;
            // The wrapper holds a bare pointer to the event, which Fire clears after the call.
            reinterpret_cast<ScriptingAnimationEvent*>(eventObject)->event = &event;
            argument = eventObject;
            return true;
        }
        if (common.object != nullptr &&
            (klass == common.object || MonoClassIsSubclassOf(klass, common.object, false)))
        {
            argument = InstanceIDToMonoObject(event.objectReferenceParameter.GetInstanceID());
            return true;
        }
        return false;
    }
    default:
        return false;
    }
}
} // namespace

bool AnimationEvent::Fire(AnimationState& state, Component& sender)
{
    GameObject* gameObject = sender.GetGameObjectPtr();
    if (gameObject == nullptr || !gameObject->IsActive())
        return false;
    // The count is read at every step: a called method may add or remove
    // components.
    for (int i = 0; i < gameObject->GetComponentCount(); ++i)
    {
        if (gameObject->GetComponentClassIDAtIndex(i) != ClassID_MonoBehaviour)
            continue;
        auto* behaviour = dynamic_object_cast<MonoBehaviour>(gameObject->GetComponentPtrAtIndex(i));
        // Without a managed instance there is nothing to invoke the method on.
        if (behaviour == nullptr || behaviour->GetInstance() == nullptr)
            continue;
        MonoMethod* method = behaviour->FindMethod(functionName.c_str());
        if (method == nullptr)
            continue;
        void* argument = nullptr;
        MonoObject* eventObject = nullptr;
        if (!ChooseArgument(*this, method, argument, eventObject))
        {
            LogMessageString(
                Format("Failed to call AnimationEvent %s of class %s.\nThe function must have either 0 or 1 "
                       "parameters and the parameter can only be: string, float, int, enum, Object and "
                       "AnimationEvent.",
                       functionName.c_str(), behaviour->GetScriptClassName().c_str()),
                0, "Runtime/Animation/AnimationEvent", 117, kLogModeError, behaviour->GetInstanceID());
            // Only this script is passed over; later ones still get the event.
            continue;
        }
        if (eventObject != nullptr)
            m_StateSender = &state;
        void* arguments[] = {argument};
        // The argument stays null for a method without parameters, so the parameter count decides,
        // not the pointer.
        const bool oneParameter = GetMonoMethodParameterCount(method) == 1;
        MonoObject* result = InvokeMonoMethodLogged(
            method, behaviour->GetInstance(), oneParameter ? arguments : nullptr, behaviour->GetInstanceID());
        if (result != nullptr)
            behaviour->CreateCoroutine(result, method);
        if (eventObject != nullptr)
        {
            // A script may keep the managed object after the call, so its pointer is cut before
            // the event can be moved or destroyed.
            m_StateSender = nullptr;
            reinterpret_cast<ScriptingAnimationEvent*>(eventObject)->event = nullptr;
        }
    }
    // True even when no script had the method or its signature was refused.
    return true;
}

template <class TransferFunction> void AnimationEvent::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(time, "time");
    transfer.Transfer(functionName, "functionName");
    transfer.Transfer(data, "data");
    transfer.Transfer(objectReferenceParameter, "objectReferenceParameter");
    transfer.Transfer(floatParameter, "floatParameter");
    transfer.Transfer(intParameter, "intParameter");
    transfer.Transfer(messageOptions, "messageOptions");
}

INSTANTIATE_TEMPLATE_TRANSFER(AnimationEvent)
