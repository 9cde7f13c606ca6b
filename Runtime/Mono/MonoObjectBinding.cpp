/*
 * Ties native objects to their managed wrappers in both directions. Going to managed code, an
 * attached wrapper is reused, or a new one is allocated from the class-ID table and connected.
 * Going back, the pointer stored in the wrapper is tried first and the instance ID second.
 * Connecting and disconnecting change both sides while holding the instance-ID map's mutex.
 * Tracked records, at the end, are tied to their managed object by a GC handle instead.
 */
#include "Runtime/Mono/MonoObjectBinding.h"

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/BaseClasses/PersistentObjectProvider.h"
#include "Runtime/Export/ScriptingRecords.h"
#include "Runtime/GameCode/Behaviour.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Mono/MonoExceptions.h"
#include "Runtime/Mono/MonoIncludes.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoRuntime.h"
#include "Runtime/Threads/ThreadUtility.h"

namespace
{
// Holds the instance-ID map's (recursive) mutex for a scope.
class InstanceIDMapLock
{
public:
    InstanceIDMapLock() { Object::LockInstanceIDMap(); }
    ~InstanceIDMapLock() { Object::UnlockInstanceIDMap(); }
    InstanceIDMapLock(const InstanceIDMapLock&) = delete;
    InstanceIDMapLock& operator=(const InstanceIDMapLock&) = delete;
};

// Overlays the native struct on the managed object, so ScriptingObjectWrapper has to match that
// object's memory layout, header included.
ScriptingObjectWrapper* Fields(MonoObject* wrapper)
{
    return reinterpret_cast<ScriptingObjectWrapper*>(wrapper);
}

MonoVTable* VTableOfClassID(int classID)
{
    // The table is null while no manager exists. With a size of 10, the IDs 0 to 9 are accepted,
    // and an entry itself can still be null.
    if (gClassIDToVTable == nullptr || classID < 0 || classID >= gClassIDTableSize)
        return nullptr;
    return gClassIDToVTable[classID];
}
} // namespace

MonoObject* ObjectToMonoObject(Object* object)
{
    if (object == nullptr)
        return nullptr;
    if (MonoObject* wrapper = object->GetManagedWrapper())
        return wrapper;
    const int classID = object->GetClassID();
    // The class ID does not tell which script class a MonoBehaviour has, so its wrapper has to be
    // attached beforehand; without one the result is null.
    if (classID == ClassID_MonoBehaviour)
        return nullptr;
    MonoVTable* vtable = VTableOfClassID(classID);
    if (vtable == nullptr)
        return nullptr;
    MonoObject* managed = nullptr;
    {
        // A blocking internal call reaches here outside the runtime's managed
        // state; the allocation may collect or wait on a contended runtime
        // lock, which it must do from inside that state.
        MonoGCUnsafeScope unsafeRegion;
        // Allocates without running a constructor. The fields that matter are filled in by
        // ConnectMonoObject.
        managed = mono_object_new_specific(vtable);
    }
    if (managed == nullptr)
        return nullptr;
    // If another thread has attached a wrapper in the meantime, that one is returned and the new
    // object is left to the collector.
    return ConnectMonoObject(managed, object);
}

MonoObject* ComponentToMonoObject(Component* component)
{
    return ObjectToMonoObject(component);
}

MonoObject* ConnectMonoObject(MonoObject* managedObject, Object* nativeObject)
{
    if (managedObject == nullptr || nativeObject == nullptr)
        return nullptr;
    InstanceIDMapLock lock;
    // Checked under the lock, so that threads racing to connect the same object end up with one
    // wrapper.
    if (MonoObject* existing = nativeObject->GetManagedWrapper())
        return existing;
    ScriptingObjectWrapper* fields = Fields(managedObject);
    // Both fields are set before the attach, so the wrapper is not reachable through the native
    // object while they are still empty.
    fields->instanceID = nativeObject->GetInstanceID();
    fields->pointer = nativeObject;
    nativeObject->AttachManagedWrapper(managedObject);
    // Without a GC handle nothing would clear the pointer when the object
    // goes: the wrapper then finds its object by instance ID only.
    if (nativeObject->GetManagedWrapper() != managedObject)
        fields->pointer = nullptr;
    return managedObject;
}

void DisconnectMonoObject(Object* nativeObject)
{
    MonoObject* wrapper = nativeObject ? nativeObject->GetManagedWrapper() : nullptr;
    if (wrapper == nullptr)
        return;
    InstanceIDMapLock lock;
    ScriptingObjectWrapper* fields = Fields(wrapper);
    // The ID is cleared along with the pointer, because MonoObjectToObjectOrNull would otherwise
    // go on to look the object up by ID.
    fields->instanceID = 0;
    fields->pointer = nullptr;
    nativeObject->AttachManagedWrapper(nullptr);
}

MonoObject* InstanceIDToMonoObject(int instanceID)
{
    if (instanceID == 0)
        return nullptr;
    if (CurrentThreadIsMainThread())
        return ObjectToMonoObject(PPtrBase::Resolve(instanceID));

    // A thread must be attached to the runtime before it can create the wrapper below.
    AttachCurrentThreadToMonoRuntime();
    {
        // Held until the wrapper is made. ConnectMonoObject takes the same mutex again, which
        // works because it is recursive.
        InstanceIDMapLock lock;
        if (Object* object = Object::FindByInstanceID(instanceID))
            return ObjectToMonoObject(object);
    }
    PersistentObjectProvider* provider = GetPersistentObjectProvider();
    // Negative IDs are not passed to the provider: one that is missing from the map gives null.
    if (instanceID < 0 || provider == nullptr)
        return nullptr;
    return ObjectToMonoObject(provider->ReadObjectThreaded(instanceID));
}

Object* MonoObjectToObjectOrNull(MonoObject* wrapper)
{
    if (wrapper == nullptr)
        return nullptr;
    const ScriptingObjectWrapper* fields = Fields(wrapper);
    // The stored pointer saves a lookup. It is null for a wrapper that was connected without a GC
    // handle, which then depends on its ID.
    if (fields->pointer != nullptr)
        return fields->pointer;
    return PPtrBase::Resolve(fields->instanceID);
}

Object* MonoObjectToObject(MonoObject* wrapper)
{
    Object* object = MonoObjectToObjectOrNull(wrapper);
    if (object == nullptr)
        RaiseNullReferenceException();
    return object;
}

Object* MonoObjectToObjectOfClass(MonoObject* wrapper, int classID)
{
    Object* object = MonoObjectToObjectOrNull(wrapper);
    // An object of the wrong class raises the same exception as a missing one, so a non-null
    // result is of classID or derived from it.
    if (object == nullptr || !object->IsDerivedFrom(classID))
    {
        RaiseNullReferenceException();
        return nullptr;
    }
    return object;
}

GameObject* MonoObjectToGameObject(MonoObject* wrapper)
{
    return MonoObjectToObjectOfClass<GameObject>(wrapper);
}

Component* MonoObjectToComponent(MonoObject* wrapper)
{
    return MonoObjectToObjectOfClass<Component>(wrapper);
}

Transform* MonoObjectToTransform(MonoObject* wrapper)
{
    return MonoObjectToObjectOfClass<Transform>(wrapper);
}

bool CompareMonoObjects(MonoObject* a, MonoObject* b)
{
    const bool aIsNull = MonoObjectToObjectOrNull(a) == nullptr;
    const bool bIsNull = MonoObjectToObjectOrNull(b) == nullptr;
    // A wrapper whose object is gone equals null and any other such wrapper, but no live object.
    // Two live ones are equal when their IDs match, even if the wrappers differ.
    if (aIsNull || bIsNull)
        return aIsNull && bIsNull;
    return Fields(a)->instanceID == Fields(b)->instanceID;
}

Component* CastToComponent(Object* object)
{
    return dynamic_object_cast<Component>(object);
}

Behaviour* CastToBehaviour(Object* object)
{
    return dynamic_object_cast<Behaviour>(object);
}

GameObject* InstanceIDToGameObject(int instanceID)
{
    return dynamic_object_cast<GameObject>(PPtrBase::Resolve(instanceID));
}

Behaviour* InstanceIDToBehaviour(int instanceID)
{
    return dynamic_object_cast<Behaviour>(PPtrBase::Resolve(instanceID));
}

// ---------------------------------------------------------------------------
// Tracked records

TrackedMonoReference::~TrackedMonoReference()
{
    // Once the runtime has stopped, its handles can no longer be used, so nothing is released
    // then.
    if (m_ScriptingHandle == 0 || !IsMonoRuntimeRunning())
        return;
    // Managed code may keep the object longer than the record lives; clearing the pointer keeps it
    // from leading to freed memory.
    if (MonoObject* handleObject = mono_gchandle_get_target(m_ScriptingHandle))
        reinterpret_cast<ScriptingNativeHandle*>(handleObject)->pointer = nullptr;
    mono_gchandle_free(m_ScriptingHandle);
}

MonoObject* GetOrCreateTrackedMonoObject(TrackedMonoReference* record, MonoClass* managedClass)
{
    if (record == nullptr)
        return nullptr;
    // Handing out the same object for each request keeps its identity in managed code. This comes
    // before the class check, so an existing object is returned even when managedClass is null.
    if (record->m_ScriptingHandle != 0)
    {
        if (MonoObject* existing = mono_gchandle_get_target(record->m_ScriptingHandle))
            return existing;
        mono_gchandle_free(record->m_ScriptingHandle);
        record->m_ScriptingHandle = 0;
    }
    if (managedClass == nullptr)
        return nullptr;
    MonoObject* handleObject = mono_object_new(mono_domain_get(), managedClass);
    if (handleObject == nullptr)
        return nullptr;
    // The 1 asks for a pinned handle, which keeps the object alive and at its address until the
    // handle is freed.
    record->m_ScriptingHandle = mono_gchandle_new(handleObject, 1);
    reinterpret_cast<ScriptingNativeHandle*>(handleObject)->pointer = record;
    return handleObject;
}
