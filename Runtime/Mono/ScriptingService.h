#pragma once
// What the engine core asks of the scripting host. The core holds no runtime
// types beyond opaque handles, and can run without a runtime: the default
// service answers inertly until InitializeRuntime has started one, and again
// after CleanupRuntime. Tests of the core install a recording fake:
//   ScopedService<ScriptingService> fake(&recording);

#include "Runtime/Mono/MonoTypes.h"
#include "Runtime/Utilities/ServiceSlot.h"

#include <string>
#include <vector>

class ScriptingService
{
public:
    virtual ~ScriptingService() = default;

    // Engine start: starts the runtime with the assembly folders (the first
    // is the data folder's "Managed" folder) and the configuration folder.
    // False when it could not start.
    virtual bool InitializeRuntime(const std::vector<std::string>& assemblyFolders,
                                   const std::string& configFolder)
    {
        return false;
    }

    // Player shutdown, after the quit notifications. Nothing when no runtime runs.
    virtual void CleanupRuntime() {}

    virtual bool IsRuntimeRunning() const { return false; }

    // The managed class that represents a native class ID; null when none.
    virtual MonoClass* ClassIDToScriptingClass(int classID) const { return nullptr; }

    // Calls a managed method statically (instance null) or on instance, with
    // no argument or one; null on failure, which is reported with
    // contextInstanceID.
    virtual MonoObject* CallMethod(MonoMethod* method, MonoObject* instance, MonoObject* argument,
                                   int contextInstanceID)
    {
        return nullptr;
    }

    // The native class IDs a script class declares it requires beside it, in
    // the order the managed attribute query gives them; classes that are not
    // engine classes are skipped. Empty when none.
    virtual std::vector<int> GetRequiredComponentClassIDs(MonoClass* scriptClass) { return {}; }

    // A full collection of the managed heap (after a level load).
    virtual void CollectGarbage() {}

    // Once per frame on the main thread: the releases that managed
    // finalisers queued on their own thread are carried out.
    virtual void ReleaseFinalizedObjects() {}

    // Reports a managed exception (mode 0x20104) with its stack trace.
    virtual void LogException(MonoObject* exception, int contextInstanceID, const char* prefix) {}

    // Threads other than the main thread that create engine objects attach
    // to the domain the main thread is in (null: none) for their lifetime.
    virtual MonoDomain* GetCurrentDomain() const { return nullptr; }
    virtual void AttachCurrentThread(MonoDomain* domain) {}
    virtual void DetachCurrentThread() {}
};

// While no other service is installed, ServiceSlot<ScriptingService> answers
// with the runtime-backed one, which is inert while no runtime runs.
template <> struct ServiceDefault<ScriptingService>
{
    static ScriptingService& Get();
};
