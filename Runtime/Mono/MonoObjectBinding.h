#pragma once
// Engine objects and their managed wrappers. An engine object has at most one
// wrapper, made on demand: a managed object of the class that stands for its
// native class, holding the instance ID and the native pointer. The object
// keeps the wrapper alive through a pinned strong GC handle (the collector
// does not scan native memory), and clears the wrapper's pointer when it is
// destroyed, after which the wrapper counts as null.
//
//   MonoObject* wrapper = ObjectToMonoObject(transform);   // in a getter
//   Transform* t = MonoObjectToTransform(self);            // in a body; raises
//                                                           // NullReferenceException
//                                                           // when the object is gone
//
// Everything here runs on the main thread, except InstanceIDToMonoObject and
// ConnectMonoObject, which any thread attached to the runtime may call.

#include "Runtime/Mono/MonoTypes.h"

#include <cstdint>

class Object;
class Behaviour;
class Transform;
namespace Quelt
{
class GameObject;
class Component;
} // namespace Quelt

// The wrapper of the object, made and bound on first use; null for null, for
// a script behaviour (class 114: its instance comes from the script
// machinery only) and for a class without a managed class.
MonoObject* ObjectToMonoObject(Object* object);
MonoObject* ComponentToMonoObject(Quelt::Component* component);

// Binds a freshly allocated managed object to the native object under the
// instance-ID map's lock and returns the wrapper bound afterwards: the first
// binding wins, so when the object has a wrapper already that one comes back
// and managedObject is left to the collector.
MonoObject* ConnectMonoObject(MonoObject* managedObject, Object* nativeObject);

// Unbinds the object's wrapper: its instance ID and native pointer are
// cleared and the object lets it go. Nothing without a wrapper.
void DisconnectMonoObject(Object* nativeObject);

// The wrapper of the object with that ID, loading the object from its file
// when it is not in memory; null for 0 and for an ID that names nothing. On a
// thread other than the main thread the thread is attached to the runtime
// first, and the wrapper is built while the instance-ID map is locked.
MonoObject* InstanceIDToMonoObject(int instanceID);

// The equality of two managed engine objects: a side counts as null when it
// is null or its native object cannot be found; two null sides are equal,
// one null side is not; else the instance IDs decide.
bool CompareMonoObjects(MonoObject* a, MonoObject* b);

// Wrapper to native object. The cached pointer when set; else the instance
// ID resolved like a reference (loading the object from its file when
// needed). The OrNull form answers null for a null wrapper or a gone object;
// the others raise NullReferenceException (they do not return then), also
// when the object is not of the class the call expects.
Object* MonoObjectToObjectOrNull(MonoObject* wrapper);
Object* MonoObjectToObject(MonoObject* wrapper);
Object* MonoObjectToObjectOfClass(MonoObject* wrapper, int classID);
template <class T> T* MonoObjectToObjectOfClass(MonoObject* wrapper)
{
    return static_cast<T*>(MonoObjectToObjectOfClass(wrapper, T::GetClassIDStatic()));
}
Quelt::GameObject* MonoObjectToGameObject(MonoObject* wrapper);
Quelt::Component* MonoObjectToComponent(MonoObject* wrapper);
Transform* MonoObjectToTransform(MonoObject* wrapper);

// Small casts for the script operations: the object when its class derives
// from Component (class 2) / Behaviour (class 8), else null; the object with
// that ID (resolved, loading it when needed) when it is a game object / a
// behaviour, else null.
Quelt::Component* CastToComponent(Object* object);
Behaviour* CastToBehaviour(Object* object);
Quelt::GameObject* InstanceIDToGameObject(int instanceID);
Behaviour* InstanceIDToBehaviour(int instanceID);

// A native record that is not an engine object but has a managed handle
// (NativeHandleBase: its one field is the record's address). The record keeps
// its handle object alive with a pinned strong GC handle; destroying the
// record frees the handle and zeroes the handle object's pointer, so the
// managed side sees a handle that equals null.
class TrackedMonoReference
{
public:
    TrackedMonoReference() = default;
    ~TrackedMonoReference();
    TrackedMonoReference(const TrackedMonoReference&) = delete;
    TrackedMonoReference& operator=(const TrackedMonoReference&) = delete;

    std::uint32_t GetScriptingHandle() const { return m_ScriptingHandle; }

private:
    friend MonoObject* GetOrCreateTrackedMonoObject(TrackedMonoReference* record, MonoClass* managedClass);
    std::uint32_t m_ScriptingHandle = 0;
};

// The handle object of the record, made (of managedClass, no constructor run)
// on first use; null for a null record or class.
MonoObject* GetOrCreateTrackedMonoObject(TrackedMonoReference* record, MonoClass* managedClass);
