/*
 * Boots Mono with a MonoManager at most once per process and keeps the outcome for later lookups.
 * Start does the work and records it in one function-local State; the other functions only read
 * that State, so before Start there is no manager, no script class and an empty console text.
 */
#include "Tests/TestSupport/ScriptingTestRuntime.h"

#include "Runtime/BaseClasses/ManagerTable.h"
#include "Runtime/Mono/MonoIncludes.h"
#include "Runtime/Mono/MonoRuntime.h"
#include "Runtime/Serialize/FileRecord.h"
#include "Runtime/Threads/ThreadUtility.h"
#include "Runtime/Utilities/PathNameUtility.h"
#include "Tests/TestSupport/ConsoleCapture.h"

namespace
{
struct State
{
    bool attempted = false;
    bool started = false;
    MonoManager* manager = nullptr;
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
    // Tests attempted, not started, so a failed start is not retried and the arguments of a later
    // call are ignored.
    if (state.attempted)
        return state.started;
    state.attempted = true;

    ConsoleCapture capture;
    SetMainThreadToCurrent();
    SetCurrentDirectory(dataFolder);
    std::string managed = AppendPathName(dataFolder, kManagedFolderName);
    if (InitializeMonoRuntime({managed}, managed))
    {
        // The manager as loading would make it: registered, in its table
        // slot, given its assembly names, then awakened.
        MonoManager::RegisterClass();
        Object::InitializeAllClasses();
        state.manager = static_cast<MonoManager*>(
            Object::CreateByClassID(ClassID_MonoManager, 0, nullptr, kCreateObjectDefault));
        if (state.manager != nullptr)
        {
            SetManagerPtrInTable(kManagerMonoManager, state.manager);
            // Position in this list becomes the assembly index: engine 0, editor 1, then
            // scriptAssemblies[i] at 2 + i.
            std::vector<std::string> names = {kEngineAssemblyFileName, "QueltEditor.dll"};
            names.insert(names.end(), scriptAssemblies.begin(), scriptAssemblies.end());
            state.manager->SetAssemblyNames(names);
            state.manager->Awaken(kAwakenLoadedFromFile);
            state.started = state.manager->GetEngineImage() != nullptr;
            // With two script assemblies, images 2 and 3 are checked, and one missing image keeps
            // started false. The manager stays set even then.
            for (size_t i = 0; i < scriptAssemblies.size(); ++i)
                state.started =
                    state.started && state.manager->GetAssemblyImage(2 + static_cast<int>(i)) != nullptr;
        }
    }
    // Taken on failure too, so a test can show what a failed start printed.
    state.console = capture.Text();
    return state.started;
}

MonoManager* Manager()
{
    return GetState().manager;
}

const std::string& StartupConsoleText()
{
    return GetState().console;
}

MonoClass* ScriptClass(const char* nameSpace, const char* className, int scriptAssembly)
{
    MonoManager* manager = Manager();
    // Script assembly 0 is image 2, 1 is image 3.
    MonoImage* image = manager ? manager->GetAssemblyImage(2 + scriptAssembly) : nullptr;
    return image ? mono_class_from_name(image, nameSpace, className) : nullptr;
}
} // namespace ScriptingTestRuntime
