#pragma once
// The GC-handle operations an object needs for its managed wrapper. The
// scripting host installs them at start; until then objects cannot hold a
// managed wrapper.

#include <cstdint>

typedef struct _MonoObject MonoObject;

struct ScriptingHandleHooks
{
    // A pinned strong handle on the wrapper (never 0 on success).
    std::uint32_t (*newPinnedHandle)(MonoObject* wrapper) = nullptr;
    // A weak handle that tracks resurrection.
    std::uint32_t (*newWeakHandle)(MonoObject* target) = nullptr;
    // The handle's target, or nullptr once the collector took it.
    MonoObject* (*getTarget)(std::uint32_t handle) = nullptr;
    void (*freeHandle)(std::uint32_t handle) = nullptr;
    // Clears the wrapper's cached pointer to its engine object.
    void (*clearCachedObjectPtr)(MonoObject* wrapper) = nullptr;
};

// nullptr removes the hooks. The hooks are copied.
void SetScriptingHandleHooks(const ScriptingHandleHooks* hooks);
// The installed hooks, or nullptr.
const ScriptingHandleHooks* GetScriptingHandleHooks();
