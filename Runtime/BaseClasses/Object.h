#pragma once
// The base of every engine object: class ID, instance ID, state bits and the
// managed wrapper; plus the process-wide class registry (names, bases,
// factories, the is-derived-from table) and the instance-ID map.
//
// Creating a new object class:
//   // MyThing.h
//   class MyThing : public NamedObject
//   {
//       REGISTER_DERIVED_CLASS(MyThing, NamedObject)
//   public:
//       MyThing(BaseAllocator* allocator, ObjectCreationMode mode);
//   };
//   // MyThing.cpp
//   IMPLEMENT_CLASS(MyThing)            // defines RegisterClass_MyThing()
// and add `RegisterClass_MyThing();` to RegisterAllClasses (ClassRegistration.cpp),
// with its class ID in ClassIDs.h.

#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/Serialize/SerializeMacros.h"
#include "Runtime/Utilities/BaseAllocator.h"

#include <cstdint>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

class BaseAllocator;
class TypeTreeTransfer;
class BinaryWriteTransfer;
class BinaryReadTransfer;
class PPtrRemapTransfer;
typedef struct _MonoObject MonoObject;

// How an object is registered in the instance-ID map when it is created.
enum ObjectCreationMode
{
    kCreateObjectDefault = 0,           // registered under the map mutex
    kCreateObjectFromNonMainThread = 1, // not registered; the caller registers it later
    kCreateObjectDefaultNoLock = 2,     // registered; the caller holds the map mutex
};

// Bit set passed to Object::Awaken.
enum AwakenMode
{
    kAwakenFromCode = 0,
    kAwakenLoadedFromFile = 1,
    kAwakenLoadedThreaded = 2, // PrepareOnLoadingThread already ran
    kAwakenFromScriptOrClone = 4,
    kAwakenActivation = 8,
    kAwakenIntegrateThreaded = kAwakenLoadedFromFile | kAwakenLoadedThreaded,
};

// Object flags (4 bits).
enum
{
    // The object survives the unloading of a level change and is a root of
    // the unused-asset collection.
    kObjectFlagKeepAcrossLevels = 4,
    // What built-in resources carry (bits 1, 4 and 8); a component dropped
    // from a game object while loading gets the same.
    kObjectFlagsBuiltinResource = 13,
    kObjectFlagsMask = 15,
};

// Collector mark bits (unused-asset collection only).
enum
{
    kCollectorMarkSeen = 1,
    kCollectorMarkReachable = 2,
    kCollectorMarkScriptCollected = 4,
};

class Object
{
public:
    using FactoryFunction = Object* (*)(BaseAllocator* allocator, ObjectCreationMode mode);
    using ClassCallback = void (*)();

    struct RTTI
    {
        const RTTI* base = nullptr;
        FactoryFunction factory = nullptr;
        int classID = -1;
        std::string className;
        int size = 0;
        bool isAbstract = false;
    };

    Object(BaseAllocator* allocator, ObjectCreationMode mode);
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    // Erases the instance ID from the map (the caller of DeleteObject holds
    // the mutex) and detaches the managed wrapper. Never call `delete` on an
    // object: use DeleteObject.
    virtual ~Object();

    // Virtual operations every class may override.
    virtual void Awaken(AwakenMode mode) {}
    virtual void PrepareOnLoadingThread() {}
    virtual void CheckConsistency() {}
    virtual void SetDefaultValues() {}
    virtual void Reset() {}
    virtual const char* GetName() const { return ""; }
    virtual void SetName(const char* name) {}
    virtual void ClearObjectFlagsAndLinks() { m_ObjectFlags = 0; }
    virtual bool SkipReferenceTracking() const { return false; }
    virtual int GetClassID() const { return ClassID_Object; }
    virtual void SetObjectFlags(int value)
    {
        m_ObjectFlags = static_cast<unsigned>(value) & kObjectFlagsMask;
    }
    virtual bool IsScriptBehaviour() const { return false; }
    virtual void TransferToTypeTree(TypeTreeTransfer& transfer) {}
    virtual void TransferWrite(BinaryWriteTransfer& transfer) {}
    virtual void TransferReadSwapped(BinaryReadTransfer& transfer) {}
    virtual void TransferRead(BinaryReadTransfer& transfer) {}
    virtual void TransferRemapPPtrs(PPtrRemapTransfer& transfer) {}
    // The fields of Object itself: none. Derived transfer routines start with
    // Super::Transfer(transfer) (see Runtime/Serialize/SerializeUtility.h).
    template <class TransferFunction> void Transfer(TransferFunction& transfer) {}

    static int GetClassIDStatic() { return ClassID_Object; }
    static const char* GetClassStringStatic() { return "Object"; }
    static bool IsAbstractStatic() { return true; }
    static void RegisterClass();

    // State.
    int GetInstanceID() const { return m_InstanceID; }
    // Used by the persistent manager to give a file object its positive ID
    // before RegisterInstanceID.
    void SetInstanceID(int instanceID) { m_InstanceID = instanceID; }
    bool IsPersistent() const { return m_IsPersistent; }
    void SetIsPersistent(bool persistent) { m_IsPersistent = persistent; }
    bool IsDirty() const { return m_IsDirty; }
    void SetDirty() { m_IsDirty = true; }
    void ClearDirty() { m_IsDirty = false; }
    int GetObjectFlags() const { return static_cast<int>(m_ObjectFlags); }
    bool IsKeptAcrossLevels() const { return (m_ObjectFlags & kObjectFlagKeepAcrossLevels) != 0; }
    // Scripts' object search (Object.FindObjectsOfType) passes over it.
    bool IsHiddenFromScriptSearch() const { return m_HiddenFromScriptSearch != 0; }
    void SetHiddenFromScriptSearch(bool hidden) { m_HiddenFromScriptSearch = hidden ? 1 : 0; }
    int GetCollectorMarks() const { return m_CollectorMarks; }
    void SetCollectorMarks(int marks) { m_CollectorMarks = static_cast<std::uint8_t>(marks); }
    BaseAllocator* GetAllocator() const { return m_Allocator; }

    const char* GetClassName() const;
    bool IsDerivedFrom(int classID) const { return IsDerivedFromClassID(GetClassID(), classID); }
    template <class T> bool IsDerivedFrom() const { return IsDerivedFrom(T::GetClassIDStatic()); }

    // Managed wrapper and its GC handle (filled by the scripting host).
    MonoObject* GetManagedWrapper() const { return m_ManagedWrapper; }
    std::uint32_t GetScriptingHandle() const { return m_ScriptingHandle; }
    void AttachManagedWrapper(MonoObject* wrapper);
    void SwitchToWeakScriptingHandle();
    bool SwitchToStrongScriptingHandle();

    // Class registry.
    // The whole registry (records, names, the type table and the class
    // callbacks) as one unit. ExchangeClassRegistry puts `registry` in force
    // (a new empty one for nullptr) and hands back the one that was; give it
    // back later, or free it with DestroyClassRegistry (which refuses the one
    // in force). Lets a caller work on a class tree of its own for a while.
    struct ClassRegistryState;
    static ClassRegistryState* ExchangeClassRegistry(ClassRegistryState* registry);
    static void DestroyClassRegistry(ClassRegistryState* registry);
    static void SetMaxClassID(int maxClassID);
    static int GetMaxClassID();
    static void RegisterClassCallbacks(int classID, ClassCallback registerClass, ClassCallback postInitialize,
                                       ClassCallback cleanup);
    static void InitializeAllClasses();
    static void PostInitializeAllClasses();
    static void CleanupAllClasses();
    static void RegisterClassRTTI(int classID, int baseClassID, const char* name, int size,
                                  FactoryFunction factory, bool isAbstract);
    static const RTTI* FindClassRecord(int classID);
    static int GetSuperClassID(int classID);
    static const std::string& ClassIDToString(int classID);
    static int StringToClassID(const char* name);
    static int StringToClassID(const std::string& name) { return StringToClassID(name.c_str()); }
    static void FindAllDerivedClasses(int classID, std::vector<int>& out, bool onlyNonAbstract);
    static bool IsDerivedFromClassID(int derivedClassID, int baseClassID);
    static bool IsClassRegistered(int classID);

    // Instance IDs and the map.
    static void AllocateAndRegisterInstanceID(Object* object);
    static void AllocateAndRegisterInstanceIDUnlocked(Object* object);
    // False, and nothing changes, when the ID is taken already (the first
    // object keeps it) or the object has no ID.
    static bool RegisterInstanceID(Object* object);
    static bool RegisterInstanceIDUnlocked(Object* object);
    // Registers many objects at once (the caller holds the mutex): the map is
    // sized once for all of them. registered[k] as RegisterInstanceID of
    // objects[k].
    static void RegisterInstanceIDsUnlocked(Object* const* objects, std::size_t count, bool* registered);
    // The same with the objects' IDs given (none 0), for a caller that has
    // them at hand: the objects themselves are not read.
    static void RegisterInstanceIDsUnlocked(const int* instanceIDs, Object* const* objects, std::size_t count,
                                            bool* registered);
    static Object* FindByInstanceID(int instanceID);
    static Object* FindByInstanceIDLocked(int instanceID);
    static void LockInstanceIDMap();
    static void UnlockInstanceIDMap();
    // True while the calling thread holds the map mutex (through any path).
    static bool IsInstanceIDMapLockedByThisThread();
    static void LimitLowestInstanceID();
    // The last run-time instance ID handed out (-10 before the first; the
    // next is two below it). For callers that set the counter aside for a
    // while and put it back (tests).
    static int GetLastRunTimeInstanceID();
    static void SetLastRunTimeInstanceID(int instanceID);
    static void ClearLoadedInstanceIDs(int* ids, std::size_t count);
    static std::size_t FindObjectsOfType(int classID, std::vector<Object*>* out);
    static std::size_t FindInstanceIDsOfType(int classID, std::vector<int>* out);
    static bool IsInstanceIDAvailable(int instanceID);
    static std::size_t GetLoadedObjectCount();
    // Changes whenever an object leaves the instance-ID map: while it stays
    // the same, an object found earlier is still registered under its ID.
    static std::uint64_t GetInstanceIDMapRemovalCount();

    // Creation.
    static Object* CreateByClassID(int classID, int instanceID, BaseAllocator* allocator,
                                   ObjectCreationMode mode);

protected:
    // The map erase of the destructor, for derived destructors that must
    // leave the map early. Does nothing when there is no ID.
    void EraseFromInstanceIDMap();

private:
    BaseAllocator* m_Allocator;
    int m_InstanceID = 0;
    unsigned m_IsDirty : 1;
    unsigned m_IsPersistent : 1;
    unsigned m_ObjectFlags : 4;
    unsigned m_HiddenFromScriptSearch : 1;
    std::uint8_t m_CollectorMarks = 0;
    std::uint32_t m_ScriptingHandle = 0;
    MonoObject* m_ManagedWrapper = nullptr;
};

// Runs the complete destructor and returns the memory to the object's
// allocator. DeleteObject takes the map mutex (and first makes a persistent
// object unpersistent, holding the persistent provider's lock before the map
// mutex); DeleteObjectUnlocked is for callers that hold the map mutex.
void DeleteObject(Object* object);
void DeleteObjectUnlocked(Object* object);
void DeleteObjectInternal(Object* object);

// Typed test-and-cast over the is-derived-from table.
template <class T> T* dynamic_object_cast(Object* object)
{
    return object != nullptr && object->IsDerivedFrom(T::GetClassIDStatic()) ? static_cast<T*>(object)
                                                                             : nullptr;
}

// An object made in code rather than loaded: created by class ID with the
// default allocator and a run-time instance ID, given its defaults, awakened
// with mode 0 and named after its class. nullptr for an unregistered class.
Object* CreateObjectFromCode(int classID);
template <class T> T* CreateObjectFromCode()
{
    return static_cast<T*>(CreateObjectFromCode(T::GetClassIDStatic()));
}

// Register function of a class: registers its base chain first (when not yet
// registered), then the class itself.
template <class T> void RegisterObjectClass()
{
    using Base = typename T::Super;
    if (!Object::IsClassRegistered(Base::GetClassIDStatic()))
        Base::RegisterClass();
    Object::RegisterClassRTTI(T::GetClassIDStatic(), Base::GetClassIDStatic(), T::GetClassStringStatic(),
                              static_cast<int>(sizeof(T)), &T::Produce, T::IsAbstractStatic());
}

// Factory of a class: the memory comes from the allocator; nothing is registered.
template <class T> Object* ProduceObject(BaseAllocator* allocator, ObjectCreationMode mode)
{
    if constexpr (std::is_abstract_v<T>)
    {
        return nullptr;
    }
    else
    {
        void* memory = allocator->Allocate(sizeof(T));
        if (memory == nullptr)
            return nullptr;
        return new (memory) T(allocator, mode);
    }
}
