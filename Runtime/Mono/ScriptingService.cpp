/*
 * Puts the Mono runtime behind the ScriptingService interface, so the engine core can ask for
 * scripting without touching Mono itself. Starting, stopping and collecting are passed straight to
 * the runtime helpers. The methods that need a live domain test IsMonoRuntimeRunning and give
 * null, an empty list or no effect when it is down. The one instance holds no state of its own, so
 * its answers change as soon as the runtime starts or stops.
 */
#include "Runtime/Mono/ScriptingService.h"

#include "Runtime/Mono/ManagedReleaseQueue.h"
#include "Runtime/Mono/MonoExceptions.h"
#include "Runtime/Mono/MonoIncludes.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoMethodCall.h"
#include "Runtime/Mono/MonoRuntime.h"
#include "Runtime/Mono/MonoUtility.h"

namespace
{
// Backed by the runtime while it runs; the inert answers of the base class
// otherwise.
class MonoScriptingService final : public ScriptingService
{
public:
    bool InitializeRuntime(const std::vector<std::string>& assemblyFolders,
                           const std::string& configFolder) override
    {
        return InitializeMonoRuntime(assemblyFolders, configFolder);
    }

    void CleanupRuntime() override { CleanupMonoRuntime(); }

    bool IsRuntimeRunning() const override { return IsMonoRuntimeRunning(); }

    void CollectGarbage() override { ForceFullGarbageCollection(); }

    void ReleaseFinalizedObjects() override { RunQueuedManagedReleases(); }

    MonoClass* ClassIDToScriptingClass(int classID) const override
    {
        MonoManager* manager = GetMonoManagerPtr();
        return IsMonoRuntimeRunning() && manager ? manager->ClassIDToMonoClass(classID) : nullptr;
    }

    MonoObject* CallMethod(MonoMethod* method, MonoObject* instance, MonoObject* argument,
                           int contextInstanceID) override
    {
        if (!IsMonoRuntimeRunning())
            return nullptr;
        // A null method goes on with a null class, which leaves the handling of that failure to
        // CallMonoMethod.
        MonoClass* klass = method ? mono_method_get_class(method) : nullptr;
        return CallMonoMethod(klass, instance, method, argument, contextInstanceID);
    }

    std::vector<int> GetRequiredComponentClassIDs(MonoClass* scriptClass) override
    {
        std::vector<int> classIDs;
        MonoMethod* query = GetCommonMonoClasses().getRequiredComponents;
        if (!IsMonoRuntimeRunning() || query == nullptr || scriptClass == nullptr)
            return classIDs;
        // Mono takes the arguments as an array of pointers; a reference argument such as this type
        // object is passed as the object pointer itself.
        void* args[] = {MonoClassToTypeObject(scriptClass)};
        MonoArray* types = reinterpret_cast<MonoArray*>(CallStaticMonoMethodNoOut(query, args));
        // A query that returned no array counts as length 0, so the result is then empty.
        int count = GetMonoArrayLengthOrZero(types);
        for (int i = 0; i < count; ++i)
        {
            MonoReflectionType* type = mono_array_get(types, MonoReflectionType*, i);
            // A null entry and a class without an ID both become -1 and are dropped; duplicates
            // stay. IDs 8, -1, 3 give the list 8, 3.
            int classID = type ? GetClassIDOfMonoClass(MonoTypeObjectToClass(type)) : -1;
            if (classID != -1)
                classIDs.push_back(classID);
        }
        return classIDs;
    }

    void LogException(MonoObject* exception, int contextInstanceID, const char* prefix) override
    {
        if (IsMonoRuntimeRunning())
            LogMonoException(exception, contextInstanceID, prefix);
    }

    MonoDomain* GetCurrentDomain() const override
    {
        return IsMonoRuntimeRunning() ? mono_domain_get() : nullptr;
    }

    // Mono has to know a native thread before that thread works with managed objects. A null
    // domain, as GetCurrentDomain gives without a runtime, makes this do nothing.
    void AttachCurrentThread(MonoDomain* domain) override
    {
        if (IsMonoRuntimeRunning() && domain != nullptr)
            mono_thread_attach(domain);
    }

    void DetachCurrentThread() override
    {
        if (!IsMonoRuntimeRunning())
            return;
        // Acts on the calling thread, so it has to be called on the thread that was attached.
        if (MonoThread* thread = mono_thread_current())
            mono_thread_detach(thread);
    }
};

} // namespace

ScriptingService& ServiceDefault<ScriptingService>::Get()
{
    // Built on the first call; the language guarantees a single construction even when several
    // threads arrive together.
    static MonoScriptingService s_MonoService;
    return s_MonoService;
}
