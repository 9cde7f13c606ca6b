#pragma once
// Boots the scripting runtime for a benchmark program whose <Name>Benchmark.cs
// was compiled into the build folder's BenchmarkData/<Name>Benchmark (see
// Runtime/ManagedAPI/Module.cmake), beside a copy of the engine assembly.

#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/ManagerTable.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoIncludes.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoRuntime.h"
#include "Runtime/Serialize/FileRecord.h"
#include "Runtime/Threads/ThreadUtility.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/PathNameUtility.h"
#include "Tests/TestSupport/TestPaths.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

// Starts the runtime quietly, runs beforeLoad (for internal calls of the
// benchmark's own) and loads the engine assembly and <program>.dll; returns
// that assembly's class nameSpace.className, or null after saying why. Once
// per process.
inline MonoClass* StartBenchmarkScripts(const char* program, const char* nameSpace, const char* className,
                                        void (*beforeLoad)() = nullptr)
{
    SetMainThreadToCurrent();
    SetConsoleSink([](const char*, void*) {}, nullptr);
    std::string data = TestBuildPath(std::string("BenchmarkData/") + program);
    SetCurrentDirectory(data);
    std::string managed = AppendPathName(data, kManagedFolderName);
    MonoManager* manager = nullptr;
    if (InitializeMonoRuntime({managed}, managed))
    {
        if (beforeLoad != nullptr)
            beforeLoad();
        MonoManager::RegisterClass();
        Object::InitializeAllClasses();
        manager = static_cast<MonoManager*>(
            Object::CreateByClassID(ClassID_MonoManager, 0, nullptr, kCreateObjectDefault));
        SetManagerPtrInTable(kManagerMonoManager, manager);
        manager->SetAssemblyNames(
            {kEngineAssemblyFileName, "QueltEditor.dll", std::string(program) + ".dll"});
        manager->Awaken(kAwakenLoadedFromFile);
    }
    SetConsoleSink(nullptr, nullptr);
    MonoImage* image = manager ? manager->GetAssemblyImage(2) : nullptr;
    MonoClass* klass = image ? mono_class_from_name(image, nameSpace, className) : nullptr;
    if (klass == nullptr)
        std::fprintf(stderr, "The benchmark scripts did not load from %s\n", managed.c_str());
    return klass;
}

// Times a managed static method (int times) that runs a loop of
// operationsPerPass operations, one call per iteration after a few warm calls,
// and reports the time per operation under counterName.
inline void RunManagedLoop(benchmark::State& state, MonoMethod* method, int operationsPerPass,
                           const char* counterName)
{
    if (method == nullptr)
    {
        state.SkipWithError("no scripts");
        return;
    }
    int times = operationsPerPass;
    void* args[] = {&times};
    for (int warm = 0; warm < 10; ++warm)
        mono_runtime_invoke(method, nullptr, args, nullptr);
    for (auto _ : state)
        benchmark::DoNotOptimize(mono_runtime_invoke(method, nullptr, args, nullptr));
    state.counters[counterName] =
        benchmark::Counter(static_cast<double>(state.iterations()) * operationsPerPass,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// After StartBenchmarkScripts: every engine class (and those registerMore
// registers), the message handlers and the class-ID tables, so that script
// behaviours can be made.
inline void InitializeBenchmarkEngineClasses(void (*registerMore)() = nullptr)
{
    RegisterAllClasses();
    if (registerMore != nullptr)
        registerMore();
    Object::InitializeAllClasses();
    MessageHandler::InitializeMessageIdentifiers();
    MonoBehaviour::PostInitializeClass();
    GameObject::InitializeMessageHandlers();
    GetMonoManager().BuildClassIDTables(GetMonoManager().GetEngineImage());
}

// count behaviours of the script, each on a new active game object named
// after the script's class and awakened as made from script.
inline std::vector<GameObject*> MakeScriptBehaviours(MonoScript* script, const char* name, int count)
{
    std::vector<GameObject*> gameObjects;
    for (int i = 0; i < count; ++i)
    {
        GameObject* gameObject = CreateGameObject(name, {ClassID_Transform});
        auto* behaviour = static_cast<MonoBehaviour*>(
            Object::CreateByClassID(ClassID_MonoBehaviour, 0, nullptr, kCreateObjectDefault));
        gameObject->AddComponentInternal(*behaviour);
        behaviour->SetupScript(script);
        behaviour->Awaken(kAwakenFromScriptOrClone);
        gameObjects.push_back(gameObject);
    }
    return gameObjects;
}

// count behaviours of the benchmark program's class nameSpace.className, as
// MakeScriptBehaviours makes them; the game objects and the script go with
// this.
class BenchmarkBehaviours
{
public:
    BenchmarkBehaviours(const char* program, const char* nameSpace, const char* className, int count)
    {
        m_Script = CreateObjectFromCode<MonoScript>();
        m_Script->Init(className, nameSpace, std::string(program) + ".dll");
        m_Script->Rebuild();
        m_GameObjects = MakeScriptBehaviours(m_Script, className, count);
    }
    ~BenchmarkBehaviours()
    {
        for (GameObject* gameObject : m_GameObjects)
            DeleteObject(gameObject);
        DeleteObject(m_Script);
    }
    BenchmarkBehaviours(const BenchmarkBehaviours&) = delete;
    BenchmarkBehaviours& operator=(const BenchmarkBehaviours&) = delete;

    MonoBehaviour& First() { return *m_GameObjects[0]->QueryComponent<MonoBehaviour>(); }

private:
    MonoScript* m_Script = nullptr;
    std::vector<GameObject*> m_GameObjects;
};

// A counter of the microseconds one iteration took.
inline benchmark::Counter MicrosecondsPerIteration(const benchmark::State& state)
{
    return benchmark::Counter(static_cast<double>(state.iterations()) * 1e-6,
                              benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
