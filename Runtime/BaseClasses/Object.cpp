// Object base, class registry and the instance-ID map.
//
// The registry is filled once at start-up (RegisterAllClasses, then
// InitializeAllClasses) and read-only afterwards. Type tests are a single bit
// of a ms_MaxClassID x ms_MaxClassID table built from the base chains, so no
// test walks a chain at run time. Every table here is created on first use,
// so static initialisers in other files may touch them in any order.

#include "Runtime/BaseClasses/Object.h"

#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/PersistentObjectProvider.h"
#include "Runtime/BaseClasses/ScriptingHandleServices.h"
#include "Runtime/Threads/Mutex.h"
#include "Runtime/Utilities/LogAssert.h"

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace
{
struct ClassCallbacks
{
    Object::ClassCallback registerClass = nullptr;
    Object::ClassCallback postInitialize = nullptr;
    Object::ClassCallback cleanup = nullptr;
};

struct CStringLess
{
    bool operator()(const char* a, const char* b) const { return std::strcmp(a, b) < 0; }
};

} // namespace

struct Object::ClassRegistryState
{
    std::map<int, Object::RTTI> rtti;
    // The records by class ID, for the lookup made for every object created.
    std::vector<const Object::RTTI*> byClassID;
    // Keys point into the records' names (map nodes never move).
    std::map<const char*, int, CStringLess> names;
    int maxClassID = 0;
    std::vector<bool> classMask;
    std::vector<bool> derivedFrom;
    // Filled by the registration stubs; freed by CleanupAllClasses.
    std::vector<ClassCallbacks>* callbacks = nullptr;

    ~ClassRegistryState() { delete callbacks; }
};

namespace
{
using ClassRegistry = Object::ClassRegistryState;

ClassRegistry*& RegistryPtr()
{
    static ClassRegistry* s_Registry = new ClassRegistry();
    return s_Registry;
}

ClassRegistry& Registry()
{
    return *RegistryPtr();
}

std::vector<ClassCallbacks>*& CallbackTable()
{
    return Registry().callbacks;
}

const std::string& EmptyString()
{
    static const std::string* s_Empty = new std::string();
    return *s_Empty;
}

// The instance-ID map starts small: a load makes room for its objects in one
// step (their registration), and a walk over the map (FindObjectsOfType,
// which start-up does) touches every page of the table, a large one that was
// never written taking one page fault a page.
constexpr std::size_t kInitialInstanceIDBuckets = 1024;

InstanceIDMap& IDMap()
{
    static InstanceIDMap* s_Map = new InstanceIDMap(kInitialInstanceIDBuckets);
    return *s_Map;
}

// The map's recursive mutex, counting how deep the calling thread holds it so
// that code reached under the map (destructors unpersisting objects) can tell.
thread_local int gIDMapDepth = 0;

class InstanceIDMapMutex
{
public:
    void lock()
    {
        m_Mutex.lock();
        ++gIDMapDepth;
    }
    void unlock()
    {
        --gIDMapDepth;
        m_Mutex.unlock();
    }

private:
    Mutex m_Mutex;
};

InstanceIDMapMutex& IDMapMutex()
{
    static InstanceIDMapMutex* s_Mutex = new InstanceIDMapMutex();
    return *s_Mutex;
}

// Run-time IDs are negative and even: -12, -14, ...
int gLowestInstanceID = -10;

// The installed handle service, or nullptr: without one objects hold no
// managed wrapper.
ScriptingHandleServices* Handles()
{
    return ServiceSlot<ScriptingHandleServices>::GetInstalled();
}
} // namespace

// ---------------------------------------------------------------------------
// Object

Object::Object(BaseAllocator* allocator, ObjectCreationMode mode)
    : m_Allocator(allocator), m_IsDirty(0), m_IsPersistent(0), m_ObjectFlags(0), m_HiddenFromScriptSearch(0)
{
}

Object::~Object()
{
    EraseFromInstanceIDMap();
    if (m_ScriptingHandle != 0)
        AttachManagedWrapper(nullptr);
    m_InstanceID = 0;
}

void Object::EraseFromInstanceIDMap()
{
    if (m_InstanceID == 0)
        return;
    // Only our own entry: a second object registered under the same ID never
    // replaced the first, and destroying it must not remove the first.
    InstanceIDMap& map = IDMap();
    if (map.Find(m_InstanceID) == this)
        map.Erase(m_InstanceID);
}

void Object::RegisterClass()
{
    RegisterClassRTTI(ClassID_Object, -1, "Object", static_cast<int>(sizeof(Object)), nullptr, true);
}

const char* Object::GetClassName() const
{
    return ClassIDToString(GetClassID()).c_str();
}

// ---------------------------------------------------------------------------
// Managed wrapper

void Object::AttachManagedWrapper(MonoObject* wrapper)
{
    ScriptingHandleServices* handles = Handles();
    if (wrapper != nullptr)
    {
        if (handles == nullptr)
        {
            ErrorString("Cannot attach a managed wrapper: no scripting runtime");
            return;
        }
        // Replacing a wrapper frees the old handle first.
        if (m_ScriptingHandle != 0)
            AttachManagedWrapper(nullptr);
        m_ScriptingHandle = handles->NewPinnedHandle(wrapper);
        m_ManagedWrapper = m_ScriptingHandle != 0 ? wrapper : nullptr;
        return;
    }
    if (m_ScriptingHandle == 0)
        return;
    if (handles != nullptr)
    {
        if (m_ManagedWrapper != nullptr)
            handles->ClearCachedObjectPtr(m_ManagedWrapper);
        handles->FreeHandle(m_ScriptingHandle);
    }
    m_ScriptingHandle = 0;
    m_ManagedWrapper = nullptr;
}

void Object::SwitchToWeakScriptingHandle()
{
    ScriptingHandleServices* handles = Handles();
    if (m_ScriptingHandle == 0 || handles == nullptr)
        return;
    MonoObject* target = handles->GetTarget(m_ScriptingHandle);
    if (target == nullptr)
        target = m_ManagedWrapper;
    const std::uint32_t weak = target != nullptr ? handles->NewWeakHandle(target) : 0;
    AttachManagedWrapper(nullptr);
    m_ScriptingHandle = weak;
}

bool Object::SwitchToStrongScriptingHandle()
{
    ScriptingHandleServices* handles = Handles();
    if (m_ScriptingHandle == 0 || handles == nullptr)
        return false;
    MonoObject* target = handles->GetTarget(m_ScriptingHandle);
    handles->FreeHandle(m_ScriptingHandle);
    m_ScriptingHandle = 0;
    m_ManagedWrapper = nullptr;
    if (target == nullptr)
        return false;
    AttachManagedWrapper(target);
    return true;
}

// ---------------------------------------------------------------------------
// Class registry

Object::ClassRegistryState* Object::ExchangeClassRegistry(ClassRegistryState* registry)
{
    ClassRegistry*& current = RegistryPtr();
    ClassRegistry* previous = current;
    current = registry != nullptr ? registry : new ClassRegistry();
    return previous;
}

void Object::DestroyClassRegistry(ClassRegistryState* registry)
{
    if (registry != RegistryPtr())
        delete registry;
}

void Object::SetMaxClassID(int maxClassID)
{
    Registry().maxClassID = maxClassID;
}

int Object::GetMaxClassID()
{
    return Registry().maxClassID;
}

void Object::RegisterClassCallbacks(int classID, ClassCallback registerClass, ClassCallback postInitialize,
                                    ClassCallback cleanup)
{
    if (classID < 0)
    {
        ErrorString(Format("ClassID: %d is not a valid class ID", classID));
        return;
    }
    std::vector<ClassCallbacks>*& table = CallbackTable();
    if (table == nullptr)
        table = new std::vector<ClassCallbacks>();
    if (table->size() < static_cast<std::size_t>(classID) + 1)
        table->resize(static_cast<std::size_t>(classID) + 1);
    ClassCallbacks& entry = (*table)[static_cast<std::size_t>(classID)];
    if (entry.registerClass != nullptr || entry.postInitialize != nullptr || entry.cleanup != nullptr)
        ErrorString(Format("ClassID: %d is already registered. ClassID's have to be unique", classID));
    entry.registerClass = registerClass;
    entry.postInitialize = postInitialize;
    entry.cleanup = cleanup;
}

void Object::InitializeAllClasses()
{
    if (std::vector<ClassCallbacks>* table = CallbackTable())
    {
        for (std::size_t i = 0; i < table->size(); ++i)
            if ((*table)[i].registerClass != nullptr)
                (*table)[i].registerClass();
    }

    ClassRegistry& reg = Registry();
    const int highest = reg.rtti.empty() ? -1 : reg.rtti.rbegin()->first;
    if (reg.maxClassID == 0)
        reg.maxClassID = highest + 1;
    else if (reg.maxClassID < highest + 1)
        ErrorString("ms_MaxClassID < (--gRTTI.end ())->first + 1");

    const int max = reg.maxClassID;
    reg.classMask.assign(static_cast<std::size_t>(max), false);
    reg.derivedFrom.assign(static_cast<std::size_t>(max) * static_cast<std::size_t>(max), false);
    for (int k = 0; k < max; ++k)
    {
        auto it = reg.rtti.find(k);
        if (it == reg.rtti.end())
            continue;
        reg.classMask[static_cast<std::size_t>(k)] = true;
        for (const RTTI* r = &it->second; r != nullptr; r = r->base)
        {
            if (r->classID >= 0 && r->classID < max)
                reg.derivedFrom[static_cast<std::size_t>(k) * max + static_cast<std::size_t>(r->classID)] =
                    true;
        }
    }
}

void Object::PostInitializeAllClasses()
{
    if (std::vector<ClassCallbacks>* table = CallbackTable())
    {
        for (std::size_t i = 0; i < table->size(); ++i)
            if ((*table)[i].postInitialize != nullptr)
                (*table)[i].postInitialize();
    }
}

void Object::CleanupAllClasses()
{
    std::vector<ClassCallbacks>*& table = CallbackTable();
    if (table == nullptr)
        return;
    for (std::size_t i = 0; i < table->size(); ++i)
        if ((*table)[i].cleanup != nullptr)
            (*table)[i].cleanup();
    delete table;
    table = nullptr;
}

void Object::RegisterClassRTTI(int classID, int baseClassID, const char* name, int size,
                               FactoryFunction factory, bool isAbstract)
{
    ClassRegistry& reg = Registry();
    if (classID < 0 || name == nullptr)
    {
        ErrorString(Format("Cannot register class %d: invalid class ID or name", classID));
        return;
    }
    if (reg.rtti.count(classID) != 0)
        return;
    RTTI& record = reg.rtti[classID];
    // Class IDs are small; a far larger one stays in the map alone.
    constexpr int kIndexedClassIDs = 65536;
    if (classID < kIndexedClassIDs)
    {
        if (static_cast<std::size_t>(classID) >= reg.byClassID.size())
            reg.byClassID.resize(static_cast<std::size_t>(classID) + 1, nullptr);
        reg.byClassID[static_cast<std::size_t>(classID)] = &record;
    }
    auto base = reg.rtti.find(baseClassID);
    record.base = base != reg.rtti.end() && baseClassID != classID ? &base->second : nullptr;
    record.factory = factory;
    record.classID = classID;
    record.className = name;
    record.size = size;
    record.isAbstract = isAbstract;
    auto inserted = reg.names.emplace(record.className.c_str(), classID);
    if (!inserted.second)
        ErrorString(Format("Class name %s is registered twice (class IDs %d and %d)", name,
                           inserted.first->second, classID));
}

const Object::RTTI* Object::FindClassRecord(int classID)
{
    const ClassRegistry& reg = Registry();
    if (classID >= 0 && static_cast<std::size_t>(classID) < reg.byClassID.size())
        return reg.byClassID[static_cast<std::size_t>(classID)];
    // IDs past the indexed ones: the map has them or nothing does.
    auto it = reg.rtti.find(classID);
    return it != reg.rtti.end() ? &it->second : nullptr;
}

bool Object::IsClassRegistered(int classID)
{
    return FindClassRecord(classID) != nullptr;
}

int Object::GetSuperClassID(int classID)
{
    const RTTI* record = FindClassRecord(classID);
    return record != nullptr && record->base != nullptr ? record->base->classID : 0;
}

const std::string& Object::ClassIDToString(int classID)
{
    const RTTI* record = FindClassRecord(classID);
    return record != nullptr ? record->className : EmptyString();
}

int Object::StringToClassID(const char* name)
{
    if (name == nullptr)
        return -1;
    const ClassRegistry& reg = Registry();
    auto it = reg.names.find(name);
    return it != reg.names.end() ? it->second : -1;
}

bool Object::IsDerivedFromClassID(int derivedClassID, int baseClassID)
{
    const ClassRegistry& reg = Registry();
    const int max = reg.maxClassID;
    // IDs outside the table answer false instead of reading past it.
    if (derivedClassID < 0 || baseClassID < 0 || derivedClassID >= max || baseClassID >= max ||
        reg.derivedFrom.empty())
        return false;
    return reg
        .derivedFrom[static_cast<std::size_t>(derivedClassID) * max + static_cast<std::size_t>(baseClassID)];
}

void Object::FindAllDerivedClasses(int classID, std::vector<int>& out, bool onlyNonAbstract)
{
    for (const auto& entry : Registry().rtti)
    {
        const RTTI& record = entry.second;
        if (onlyNonAbstract && record.isAbstract)
            continue;
        if (IsDerivedFromClassID(record.classID, classID))
            out.push_back(record.classID);
    }
}

// ---------------------------------------------------------------------------
// Instance IDs

void Object::AllocateAndRegisterInstanceID(Object* object)
{
    std::lock_guard<InstanceIDMapMutex> lock(IDMapMutex());
    AllocateAndRegisterInstanceIDUnlocked(object);
}

void Object::AllocateAndRegisterInstanceIDUnlocked(Object* object)
{
    if (object == nullptr)
        return;
    gLowestInstanceID -= 2;
    object->m_InstanceID = gLowestInstanceID;
    IDMap().Insert(object->m_InstanceID, object);
    object->SetDirty();
}

bool Object::RegisterInstanceID(Object* object)
{
    std::lock_guard<InstanceIDMapMutex> lock(IDMapMutex());
    return RegisterInstanceIDUnlocked(object);
}

bool Object::RegisterInstanceIDUnlocked(Object* object)
{
    if (object == nullptr || object->m_InstanceID == 0)
        return false;
    return IDMap().Insert(object->m_InstanceID, object);
}

void Object::RegisterInstanceIDsUnlocked(Object* const* objects, std::size_t count, bool* registered)
{
    // Objects without an ID are left out, as RegisterInstanceID does: the
    // map refuses its empty key.
    std::vector<int> ids(count);
    for (std::size_t k = 0; k < count; ++k)
        ids[k] = objects[k] != nullptr && objects[k]->m_InstanceID != 0 ? objects[k]->m_InstanceID
                                                                        : InstanceIDMap::kEmptyKey;
    IDMap().InsertBatch(ids.data(), objects, count, registered);
}

void Object::RegisterInstanceIDsUnlocked(const int* instanceIDs, Object* const* objects, std::size_t count,
                                         bool* registered)
{
    IDMap().InsertBatch(instanceIDs, objects, count, registered);
}

Object* Object::FindByInstanceID(int instanceID)
{
    if (instanceID == 0)
        return nullptr;
    return IDMap().Find(instanceID);
}

Object* Object::FindByInstanceIDLocked(int instanceID)
{
    if (instanceID == 0)
        return nullptr;
    std::lock_guard<InstanceIDMapMutex> lock(IDMapMutex());
    return IDMap().Find(instanceID);
}

void Object::LockInstanceIDMap()
{
    IDMapMutex().lock();
}

void Object::UnlockInstanceIDMap()
{
    IDMapMutex().unlock();
}

bool Object::IsInstanceIDMapLockedByThisThread()
{
    return gIDMapDepth > 0;
}

void Object::LimitLowestInstanceID()
{
    std::lock_guard<InstanceIDMapMutex> lock(IDMapMutex());
    if (gLowestInstanceID > -10000)
        gLowestInstanceID = -10000;
}

int Object::GetLastRunTimeInstanceID()
{
    std::lock_guard<InstanceIDMapMutex> lock(IDMapMutex());
    return gLowestInstanceID;
}

void Object::SetLastRunTimeInstanceID(int instanceID)
{
    std::lock_guard<InstanceIDMapMutex> lock(IDMapMutex());
    gLowestInstanceID = instanceID;
}

void Object::ClearLoadedInstanceIDs(int* ids, std::size_t count)
{
    if (ids == nullptr)
        return;
    // Called from the loading thread: the lock keeps the main thread's
    // registrations out. The main thread reads the map without the lock, so
    // this only reads: the room for the load's objects is made by their
    // registration on the main thread.
    std::lock_guard<InstanceIDMapMutex> lock(IDMapMutex());
    // Only the IDs asked about: a 0 stands for nothing, or for an ID the
    // caller knows to be new.
    std::vector<int> asked;
    std::vector<std::size_t> positions;
    for (std::size_t i = 0; i < count; ++i)
        if (ids[i] != 0)
        {
            asked.push_back(ids[i]);
            positions.push_back(i);
        }
    std::unique_ptr<bool[]> present(new bool[asked.size() + 1]);
    IDMap().ContainsBatch(asked.data(), asked.size(), present.get());
    for (std::size_t j = 0; j < asked.size(); ++j)
        if (present[j])
            ids[positions[j]] = 0;
}

std::size_t Object::FindObjectsOfType(int classID, std::vector<Object*>* out)
{
    std::size_t count = 0;
    IDMap().ForEach(
        [&](int, Object* object)
        {
            if (object != nullptr && object->IsDerivedFrom(classID))
            {
                ++count;
                if (out != nullptr)
                    out->push_back(object);
            }
        });
    return count;
}

std::size_t Object::FindInstanceIDsOfType(int classID, std::vector<int>* out)
{
    std::size_t count = 0;
    IDMap().ForEach(
        [&](int id, Object* object)
        {
            if (object != nullptr && object->IsDerivedFrom(classID))
            {
                ++count;
                if (out != nullptr)
                    out->push_back(id);
            }
        });
    return count;
}

bool Object::IsInstanceIDAvailable(int instanceID)
{
    if (instanceID == 0)
        return false;
    if (FindByInstanceID(instanceID) != nullptr)
        return true;
    PersistentObjectProvider* provider = GetPersistentObjectProvider();
    return instanceID > 0 && provider != nullptr && provider->IsObjectAvailable(instanceID);
}

std::size_t Object::GetLoadedObjectCount()
{
    return IDMap().Size();
}

std::uint64_t Object::GetInstanceIDMapRemovalCount()
{
    return IDMap().RemovalCount();
}

// ---------------------------------------------------------------------------
// Creation and destruction

Object* Object::CreateByClassID(int classID, int instanceID, BaseAllocator* allocator,
                                ObjectCreationMode mode)
{
    const RTTI* record = FindClassRecord(classID);
    if (record == nullptr || record->factory == nullptr)
        return nullptr;
    if (allocator == nullptr)
        allocator = &GetQueltDefaultAllocator();
    Object* object = record->factory(allocator, mode);
    if (object == nullptr)
    {
        ErrorString(Format("Could not allocate an object of class %s", record->className.c_str()));
        return nullptr;
    }
    if (instanceID != 0)
    {
        object->m_InstanceID = instanceID;
        if (mode == kCreateObjectDefault)
        {
            std::lock_guard<InstanceIDMapMutex> lock(IDMapMutex());
            IDMap().Insert(instanceID, object);
            object->SetDirty();
        }
        else if (mode == kCreateObjectDefaultNoLock)
        {
            IDMap().Insert(instanceID, object);
            object->SetDirty();
        }
    }
    else if (mode == kCreateObjectDefaultNoLock)
    {
        AllocateAndRegisterInstanceIDUnlocked(object);
    }
    else
    {
        AllocateAndRegisterInstanceID(object);
    }
    return object;
}

Object* CreateObjectFromCode(int classID)
{
    Object* object = Object::CreateByClassID(classID, 0, nullptr, kCreateObjectDefault);
    if (object == nullptr)
        return nullptr;
    object->SetDefaultValues();
    object->Awaken(kAwakenFromCode);
    object->SetName(object->GetClassName());
    return object;
}

void DeleteObjectInternal(Object* object)
{
    if (object == nullptr)
        return;
    BaseAllocator* allocator = object->GetAllocator();
    object->~Object();
    if (allocator != nullptr)
        allocator->Deallocate(object);
}

void DiscardObject(Object* object)
{
    if (object == nullptr)
        return;
    {
        std::lock_guard<InstanceIDMapMutex> lock(IDMapMutex());
        InstanceIDMap& map = IDMap();
        const int instanceID = object->GetInstanceID();
        if (instanceID != 0 && map.Find(instanceID) == object)
            map.Erase(instanceID);
    }
    object->SetInstanceID(0);
    object->ClearObjectFlagsAndLinks();
    object->SetIsPersistent(true);
    DeleteObjectInternal(object);
}

void DeleteObject(Object* object)
{
    if (object == nullptr)
        return;
    PersistentObjectProvider* provider = object->IsPersistent() ? GetPersistentObjectProvider() : nullptr;
    // Lock order: the provider's lock, then the map. Destroying a persistent
    // object may unpersist more of them (its components, its children) while
    // the map is held, so the provider's lock is taken first and kept. A
    // caller that holds the map already gets the provider's no-wait path.
    const bool lockProvider = provider != nullptr && !Object::IsInstanceIDMapLockedByThisThread();
    if (lockProvider)
        provider->Lock();
    if (provider != nullptr)
        provider->MakeObjectUnpersistent(object->GetInstanceID(), kUnpersistDeleteObject);
    {
        std::lock_guard<InstanceIDMapMutex> lock(IDMapMutex());
        DeleteObjectInternal(object);
    }
    if (lockProvider)
        provider->Unlock();
}

void DeleteObjectUnlocked(Object* object)
{
    if (object == nullptr)
        return;
    if (object->IsPersistent())
    {
        if (PersistentObjectProvider* provider = GetPersistentObjectProvider())
            provider->MakeObjectUnpersistent(object->GetInstanceID(), kUnpersistDeleteObject);
    }
    DeleteObjectInternal(object);
}
