/*
 * Moves the state of a component through a StatePacker with one sequence of calls for both
 * directions. The current values are copied to locals, the packer sends or overwrites those
 * locals, and only a reader puts them back into the component. The stream carries no names or
 * counts, so the order of the Pack calls is the format and must be the same on both sides. A
 * script instead gets the packer lent to a managed stream object for a single call.
 */
#include "Runtime/Network/PackStateSpecialized.h"

#include "Runtime/Animation/Animation.h"
#include "Runtime/Animation/AnimationState.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Mono/CommonMonoClasses.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoExceptions.h"
#include "Runtime/Mono/MonoIncludes.h"
#include "Runtime/Mono/MonoUtility.h"
#include "Runtime/Network/StatePacker.h"

namespace
{
// These thresholds matter only to a writer that compares with a previous state; a reader takes
// whatever arrives.
constexpr float kPositionEpsilon = 0.00001f;
constexpr float kRotationEpsilon = 0.0001f;
constexpr float kScaleEpsilon = 0.00001f;
constexpr float kVelocityEpsilon = 0.00001f;
constexpr float kAnimationWeightEpsilon = 0.01f;
constexpr float kAnimationTimeEpsilon = 0.01f;
constexpr const char* kNativePointerField = "m_Ptr";

void SetBitStreamPacker(MonoObject* stream, StatePacker* packer)
{
    // The setter wants the address of the value to store, and the value is itself a pointer, hence
    // the address of packer. A class without the field is left alone.
    MonoClassField* field =
        mono_class_get_field_from_name(mono_object_get_class(stream), kNativePointerField);
    if (field != nullptr)
        mono_field_set_value(stream, field, &packer);
}
} // namespace

bool PackTransformState(Transform& transform, StatePacker& packer)
{
    Vector3f position = transform.GetLocalPosition();
    Quaternionf rotation = transform.GetLocalRotation();
    Vector3f scale = transform.GetLocalScale();
    packer.PackVector3(position, kPositionEpsilon);
    packer.PackQuaternion(rotation, kRotationEpsilon);
    packer.PackVector3(scale, kScaleEpsilon);
    if (packer.IsReading())
        transform.SetLocalTRS(position, rotation, scale);
    return packer.HasChanged();
}

bool UnpackTransformState(Transform& transform, StatePacker& packer)
{
    return PackTransformState(transform, packer);
}

bool PackRigidbodyState(Rigidbody& body, StatePacker& packer)
{
    Vector3f position = body.GetPosition();
    Quaternionf rotation = body.GetRotation();
    Vector3f velocity = body.GetVelocity();
    Vector3f angularVelocity = body.GetAngularVelocity();
    packer.PackVector3(position, kPositionEpsilon);
    packer.PackQuaternion(rotation, kRotationEpsilon);
    packer.PackVector3(velocity, kVelocityEpsilon);
    packer.PackVector3(angularVelocity, kVelocityEpsilon);
    if (packer.IsReading())
    {
        body.SetPosition(position);
        body.SetRotation(rotation);
        body.SetVelocity(velocity);
        body.SetAngularVelocity(angularVelocity);
    }
    return packer.HasChanged();
}

bool PackAnimationState(Animation& animation, StatePacker& packer)
{
    // Both build the states from the clip list when there are none.
    const int count = animation.GetStateCount();
    // The number of states is not sent. Both sides need the same states in the same order, or a
    // reader with three would take the third from bits that follow the writer's two.
    for (int i = 0; i < count; ++i)
    {
        AnimationState* state = animation.GetStateAtIndex(i);
        if (state == nullptr)
            break;
        bool enabled = state->GetEnabled();
        float weight = state->GetWeight();
        float time = static_cast<float>(state->GetTime());
        packer.PackBool(enabled);
        packer.PackFloat(weight, kAnimationWeightEpsilon);
        packer.PackFloat(time, kAnimationTimeEpsilon);
        if (packer.IsReading())
        {
            state->SetEnabled(enabled);
            state->SetWeight(weight);
            state->SetTime(time);
        }
    }
    return packer.HasChanged();
}

bool PackScriptState(MonoBehaviour& script, StatePacker& packer, const NetworkMessageInfo& info)
{
    MonoObject* instance = script.GetInstance();
    MonoMethod* method = script.GetMethod(kScriptOnSerializeNetworkView);
    MonoClass* streamClass = GetCommonMonoClasses().bitStream;
    // Every condition is tested before anything is packed, so a skipped script leaves both the
    // stream and the packer's position as they were.
    if (!script.IsActive() || instance == nullptr || method == nullptr || streamClass == nullptr)
        return false;

    MonoObject* stream = InstantiateMonoObject(streamClass);
    if (stream == nullptr)
        return false;
    SetBitStreamPacker(stream, &packer);
    // The invocation needs a non-const address; the copy supplies it and keeps the caller's info
    // out of reach.
    NetworkMessageInfo infoArgument = info;
    void* arguments[] = {stream, &infoArgument};
    MonoObject* exception = nullptr;
    mono_runtime_invoke(method, instance, arguments, &exception);
    // A script that kept the stream no longer reaches the packer.
    SetBitStreamPacker(stream, nullptr);
    // An exception does not undo the values packed before it, so the changed flag is still
    // returned.
    if (exception != nullptr)
        LogMonoException(exception, script.GetInstanceID());
    return packer.HasChanged();
}
