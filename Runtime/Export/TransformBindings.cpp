/*
 * Gives scripts a transform's position, rotation and children. Each body takes the same path:
 * MonoObjectToTransform resolves self, a null result ends the call, and otherwise Transform
 * methods do the work. No state is kept here, so changes go straight to the engine object.
 */
#include "Runtime/Export/TransformBindings.h"

#include "Runtime/Graphics/Transform.h"
#include "Runtime/Mono/MonoExceptions.h"
#include "Runtime/Mono/MonoObjectBinding.h"

// Each body resolves self first: a null or destroyed transform raises the
// null-reference exception. The raise returns only outside an internal call,
// where the bodies then do nothing.

void Transform_INTERNAL_get_position(MonoObject* self, Vector3f* value)
{
    // Without a transform *value is left untouched, so the caller's variable keeps what it held.
    if (Transform* transform = MonoObjectToTransform(self))
        *value = transform->GetPosition();
}

void Transform_INTERNAL_set_position(MonoObject* self, const Vector3f* value)
{
    if (Transform* transform = MonoObjectToTransform(self))
        transform->SetPosition(*value);
}

void Transform_INTERNAL_get_rotation(MonoObject* self, Quaternionf* value)
{
    if (Transform* transform = MonoObjectToTransform(self))
        *value = transform->GetRotation();
}

void Transform_INTERNAL_set_rotation(MonoObject* self, const Quaternionf* value)
{
    if (Transform* transform = MonoObjectToTransform(self))
        transform->SetRotation(*value);
}

void Transform_INTERNAL_get_localRotation(MonoObject* self, Quaternionf* value)
{
    if (Transform* transform = MonoObjectToTransform(self))
        *value = transform->GetLocalRotation();
}

void Transform_INTERNAL_set_localRotation(MonoObject* self, const Quaternionf* value)
{
    // The Safe setter is the one that normalises: a script's (0, 0, 0, 2) is stored as (0, 0, 0,
    // 1).
    if (Transform* transform = MonoObjectToTransform(self))
        transform->SetLocalRotationSafe(*value);
}

Vector3f Transform_INTERNAL_CALL_TransformDirection(MonoObject* self, const Vector3f* direction)
{
    Transform* transform = MonoObjectToTransform(self);
    return transform != nullptr ? transform->TransformDirection(*direction) : Vector3f();
}

int Transform_get_childCount(MonoObject* self)
{
    Transform* transform = MonoObjectToTransform(self);
    return transform != nullptr ? transform->GetChildrenCount() : 0;
}

void Transform_INTERNAL_CALL_RotateAround(MonoObject* self, const Vector3f* axis, float angle)
{
    if (Transform* transform = MonoObjectToTransform(self))
        transform->RotateAroundAxis(*axis, angle);
}

MonoObject* Transform_GetChild(MonoObject* self, int index)
{
    Transform* transform = MonoObjectToTransform(self);
    if (transform == nullptr)
        return nullptr;
    // The range is checked before GetChild is called. With 3 children, 0 to 2 pass while -1 and 3
    // raise; a transform without children refuses every index.
    if (index < 0 || index >= transform->GetChildrenCount())
    {
        RaiseQueltException("Transform child out of bounds");
        // Needed because the raise can return outside an internal call, and the refused index must
        // not go on to GetChild.
        return nullptr;
    }
    return ObjectToMonoObject(transform->GetChild(index));
}
