#pragma once
// A small asset with references, for the serialized-file and persistent
// manager tests, and the registration of every class those tests read.

#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Serialize/SerializeMacros.h"

#include <vector>

constexpr int ClassID_ReferenceHolder = 194;

// m_Name, m_Value, m_Refs: a name, an int and a list of references. Counts
// its awakenings (not serialized).
class ReferenceHolder : public NamedObject
{
    REGISTER_DERIVED_CLASS(ReferenceHolder, NamedObject)
    DECLARE_OBJECT_SERIALIZE(ReferenceHolder)
public:
    ReferenceHolder(BaseAllocator* allocator, ObjectCreationMode mode) : NamedObject(allocator, mode) {}
    ~ReferenceHolder() override
    {
        if (s_DestroyHook != nullptr)
            s_DestroyHook(*this);
    }
    void Awaken(AwakenMode mode) override
    {
        ++m_AwakeCount;
        m_LastAwakenMode = mode;
        if (s_AwakeHook != nullptr)
            s_AwakeHook(*this);
    }
    void PrepareOnLoadingThread() override
    {
        if (s_PrepareHook != nullptr)
            s_PrepareHook(*this);
    }

    // Test hooks, run from the destructor, the awakening and the
    // loading-thread preparation (null: nothing).
    static inline void (*s_DestroyHook)(ReferenceHolder&) = nullptr;
    static inline void (*s_AwakeHook)(ReferenceHolder&) = nullptr;
    static inline void (*s_PrepareHook)(ReferenceHolder&) = nullptr;

    int m_Value = 0;
    std::vector<PPtr<Object>> m_Refs;

    int m_AwakeCount = 0;
    int m_LastAwakenMode = -1;
};

// Registers the engine's classes, the transfer test classes and
// ReferenceHolder, once per process.
void RegisterSerializedFileTestClasses();
