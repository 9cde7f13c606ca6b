#pragma once
// References between objects. In memory a PPtr is an instance ID (0 = null);
// following it resolves the ID through the instance-ID map and, for IDs that
// live in files, loads the object on first use.

#include "Runtime/BaseClasses/Object.h"

#include <cstdint>
#include <type_traits>

class PPtrBase
{
public:
    // nullptr for 0; else the loaded object; else (positive IDs) the object
    // loaded from its file; else nullptr. Main thread only.
    static Object* Resolve(int instanceID);
};

// On the main thread Resolve; elsewhere the locked map lookup, else the
// persistent manager's threaded read.
Object* FindObjectFromAnyThread(int instanceID);

template <class T> class PPtr : public PPtrBase
{
public:
    PPtr() = default;
    PPtr(const T* object) : m_InstanceID(object != nullptr ? object->GetInstanceID() : 0) {}
    static PPtr FromInstanceID(int instanceID)
    {
        PPtr p;
        p.m_InstanceID = instanceID;
        return p;
    }

    int GetInstanceID() const { return m_InstanceID; }
    void SetInstanceID(int instanceID) { m_InstanceID = instanceID; }
    bool IsNull() const { return m_InstanceID == 0; }

    // The object, or nullptr when the ID resolves to nothing or to an object
    // of another class.
    T* Get() const
    {
        Object* object = Resolve(m_InstanceID);
        if constexpr (std::is_same_v<T, Object>)
            return object;
        else
            return dynamic_object_cast<T>(object);
    }
    operator T*() const { return Get(); }
    T* operator->() const { return Get(); }
    T& operator*() const { return *Get(); }

    friend bool operator==(const PPtr& a, const PPtr& b) { return a.m_InstanceID == b.m_InstanceID; }
    friend bool operator<(const PPtr& a, const PPtr& b) { return a.m_InstanceID < b.m_InstanceID; }

private:
    int m_InstanceID = 0;
};

// One word: an object pointer (low bit 0) or an unresolved instance ID with
// its low bit set (instance IDs are even). The first access resolves the ID
// and keeps the pointer; an ID that resolves to nothing stays unresolved.
template <class T> class CachedPPtr
{
public:
    CachedPPtr() = default;
    CachedPPtr(T* object) : m_Word(reinterpret_cast<std::uintptr_t>(object)) {}

    static CachedPPtr FromInstanceID(int instanceID)
    {
        CachedPPtr p;
        p.SetInstanceID(instanceID);
        return p;
    }
    void SetInstanceID(int instanceID)
    {
        m_Word =
            instanceID == 0 ? 0 : (static_cast<std::uintptr_t>(static_cast<std::intptr_t>(instanceID)) | 1u);
    }
    int GetInstanceID() const
    {
        if (IsUnresolved())
            return static_cast<int>(static_cast<std::intptr_t>(m_Word & ~std::uintptr_t(1)));
        return m_Word == 0 ? 0 : reinterpret_cast<T*>(m_Word)->GetInstanceID();
    }
    bool IsUnresolved() const { return (m_Word & 1u) != 0; }
    bool IsNull() const { return m_Word == 0; }

    T* Get()
    {
        if (IsUnresolved())
        {
            Object* object = PPtrBase::Resolve(GetInstanceID());
            T* typed;
            if constexpr (std::is_same_v<T, Object>)
                typed = object;
            else
                typed = dynamic_object_cast<T>(object);
            if (typed == nullptr)
                return nullptr;
            m_Word = reinterpret_cast<std::uintptr_t>(typed);
        }
        return reinterpret_cast<T*>(m_Word);
    }
    T* operator->() { return Get(); }
    operator T*() { return Get(); }

private:
    std::uintptr_t m_Word = 0;
};
