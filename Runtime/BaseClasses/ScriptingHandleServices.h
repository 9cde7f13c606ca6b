#pragma once
// The GC-handle operations an object needs for its managed wrapper. The
// scripting host installs its implementation when its runtime starts:
//   ServiceSlot<ScriptingHandleServices>::Install(&gHandles);
// While none is installed objects cannot hold a managed wrapper (the base
// class hands out no handles).

#include "Runtime/Utilities/ServiceSlot.h"

#include <cstdint>

typedef struct _MonoObject MonoObject;

class ScriptingHandleServices
{
public:
    virtual ~ScriptingHandleServices() = default;

    // A pinned strong handle on the wrapper (never 0 on success).
    virtual std::uint32_t NewPinnedHandle(MonoObject* wrapper) { return 0; }
    // A weak handle that tracks resurrection.
    virtual std::uint32_t NewWeakHandle(MonoObject* target) { return 0; }
    // The handle's target, or nullptr once the collector took it.
    virtual MonoObject* GetTarget(std::uint32_t handle) { return nullptr; }
    virtual void FreeHandle(std::uint32_t handle) {}
    // Clears the wrapper's cached pointer to its engine object.
    virtual void ClearCachedObjectPtr(MonoObject* wrapper) {}
};
