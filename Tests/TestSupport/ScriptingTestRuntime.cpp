#include "Tests/TestSupport/ScriptingTestRuntime.h"

#include "Runtime/Mono/MonoIncludes.h"
#include "Runtime/Mono/MonoRuntime.h"
#include "Runtime/Threads/ThreadUtility.h"
#include "Runtime/Utilities/PathNameUtility.h"
#include "Tests/TestSupport/ConsoleCapture.h"

#include <memory>

namespace
{
struct State
{
    bool attempted = false;
    bool started = false;
    std::unique_ptr<MonoManager> manager;
    std::string console;
};

State& GetState()
{
    static State state;
    return state;
}
} // namespace

namespace ScriptingTestRuntime
{
bool Start(const std::string& dataFolder, const std::vector<std::string>& scriptAssemblies)
{
    State& state = GetState();
    if (state.attempted)
        return state.started;
    state.attempted = true;

    ConsoleCapture capture;
    SetMainThreadToCurrent();
    SetCurrentDirectory(dataFolder);
    std::string managed = AppendPathName(dataFolder, kManagedFolderName);
    if (InitializeMonoRuntime({managed}, managed))
    {
        state.manager = std::make_unique<MonoManager>();
        std::vector<std::string> names = {kEngineAssemblyFileName, "QueltEditor.dll"};
        names.insert(names.end(), scriptAssemblies.begin(), scriptAssemblies.end());
        state.manager->SetAssemblyNames(names);
        state.started = state.manager->LoadAssemblies() == kReloadAssembliesSucceeded;
    }
    state.console = capture.Text();
    return state.started;
}

MonoManager* Manager()
{
    return GetState().manager.get();
}

const std::string& StartupConsoleText()
{
    return GetState().console;
}

MonoClass* ScriptClass(const char* nameSpace, const char* className, int scriptAssembly)
{
    MonoManager* manager = Manager();
    MonoImage* image = manager ? manager->GetAssemblyImage(2 + scriptAssembly) : nullptr;
    return image ? mono_class_from_name(image, nameSpace, className) : nullptr;
}
} // namespace ScriptingTestRuntime
