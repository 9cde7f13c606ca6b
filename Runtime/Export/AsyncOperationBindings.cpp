/*
 * Ties a reference-counted native operation to a managed wrapper through one pointer field.
 * Creation moves the caller's reference into the field, lookup reads it without taking another,
 * and destruction clears it and gives the reference back.
 */
#include "Runtime/Export/AsyncOperationBindings.h"

#include "Runtime/Misc/AsyncOperation.h"
#include "Runtime/Mono/CommonMonoClasses.h"
#include "Runtime/Mono/ManagedReleaseQueue.h"
#include "Runtime/Mono/MonoIncludes.h"
#include "Runtime/Mono/MonoUtility.h"

namespace
{
// Null for a null wrapper as well as for a class without the field, so one test covers both for
// the callers.
MonoClassField* OperationField(MonoObject* wrapper)
{
    if (wrapper == nullptr)
        return nullptr;
    return mono_class_get_field_from_name(mono_object_get_class(wrapper), "m_Ptr");
}
} // namespace

MonoObject* CreateManagedAsyncOperation(AsyncOperation* operation)
{
    if (operation == nullptr)
        return nullptr;
    MonoObject* wrapper = InstantiateMonoObject(GetCommonMonoClasses().asyncOperation);
    MonoClassField* field = OperationField(wrapper);
    if (field == nullptr)
    {
        // No wrapper will hold the reference, so it is dropped here; otherwise the operation would
        // leak.
        operation->Release();
        return nullptr;
    }
    // Mono copies the field's value from the given address, hence the address of the pointer.
    mono_field_set_value(wrapper, field, &operation);
    return wrapper;
}

AsyncOperation* GetAsyncOperationOfMonoObject(MonoObject* wrapper)
{
    AsyncOperation* operation = nullptr;
    if (MonoClassField* field = OperationField(wrapper))
        mono_field_get_value(wrapper, field, &operation);
    return operation;
}

void AsyncOperation_InternalDestroy(MonoObject* self)
{
    MonoClassField* field = OperationField(self);
    if (field == nullptr)
        return;
    AsyncOperation* operation = nullptr;
    mono_field_get_value(self, field, &operation);
    // The field is cleared before the release is handed over, so the wrapper no longer leads to an
    // operation that may be gone.
    AsyncOperation* none = nullptr;
    mono_field_set_value(self, field, &none);
    ReleaseOnMainThread([](void* queued) { static_cast<AsyncOperation*>(queued)->Release(); }, operation);
}
