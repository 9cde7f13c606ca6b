#include "Runtime/Mono/MonoRuntime.h"

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/ScriptingHandleServices.h"
#include "Runtime/Export/GUIStyleBindings.h"
#include "Runtime/Export/InternalCallTable.h"
#include "Runtime/Misc/UnusedAssetCollector.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoIncludes.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Mono/MonoUtility.h"
#include "Runtime/Serialize/FileRecord.h"
#include "Runtime/Serialize/FileUtilities.h"
#include "Runtime/Utilities/CrashReport.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/PathNameUtility.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <mono/metadata/row-indexes.h>
#include <sys/stat.h>

// Shutdown. The runtime's own teardown (mono_jit_cleanup) waits up to 2 s
// with the Boehm collector: every runtime thread that exits (the finaliser
// thread among them) is counted as "pending joinable" on its way out, and the
// Boehm build's thread-detach hook files the thread as joinable without
// taking it off the pending count, so the wait always runs into its timeout.
// Since the runtime cannot be started twice in one process anyway, shutdown
// keeps what matters before exit (no new managed work, the finalisers of
// live objects run so native handles are released) and leaves the runtime's
// memory to the process exit.

namespace
{
// The level change's asset collection runs the managed heap's collection
// through this. Script behaviours that lose their managed instance are given
// a new one by the script behaviour itself once it exists natively; until
// then that operation stays inert.
class MonoUnusedAssetCollectorServices final : public UnusedAssetCollectorServices
{
public:
    void CollectManagedHeap() override { ForceFullGarbageCollection(); }
};

struct RuntimeState
{
    std::vector<std::string> paths;
    std::string engineAssemblyPath;
    const char* version = "";
    MonoDomain* domain = nullptr;
    // The starting thread's switch into the unsafe state, undone at clean-up.
    void* startingThreadCookie = nullptr;
    bool started = false;
};

RuntimeState& State()
{
    static RuntimeState state;
    return state;
}

std::atomic<bool> gRunning{false};
std::atomic<bool> gShuttingDown{false};
std::atomic<bool> gPlatformCallbackInstalled{false};

struct RuntimeVersion
{
    const char* name;
    const char* libraryFolder; // under <root>/mono/
};

// In order of preference.
const RuntimeVersion kRuntimeVersions[] = {
    {"v2.0.50727", "2.0"},
    {"v4.0.30319", "4.5"},
};

bool HasCoreLibrary(const std::string& root, const RuntimeVersion& version)
{
    return IsFileCreated(root + "/mono/" + version.libraryFolder + "/mscorlib.dll");
}

bool HoldsRuntimeLibrary(const std::string& folder)
{
    for (const RuntimeVersion& v : kRuntimeVersions)
        if (HasCoreLibrary(folder, v))
            return true;
    return false;
}

// A link to a folder (a link to nothing or to a file is none), or a path
// that cannot be looked at (a missing one can).
bool MayBeFolderLink(const std::string& path)
{
    struct stat status;
    if (lstat(path.c_str(), &status) != 0)
        return errno != ENOENT;
    return S_ISLNK(status.st_mode) && stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// The folder is a link to a folder, or one is in it at any depth; true too
// where the folder cannot be walked whole (a folder in it cannot be listed,
// or its entries cannot be looked at).
bool HoldsFolderLink(const std::string& folder)
{
    if (MayBeFolderLink(folder))
        return true;
    // Links are not followed: a folder's tree without them is finite.
    std::error_code error;
    std::filesystem::recursive_directory_iterator entry(folder, error);
    for (; !error && entry != std::filesystem::recursive_directory_iterator(); entry.increment(error))
        if (MayBeFolderLink(entry->path().string()))
            return true;
    return error && error != std::errc::no_such_file_or_directory;
}

// The GC handles engine objects keep on their wrappers (the collector does
// not scan native memory).
class MonoScriptingHandles final : public ScriptingHandleServices
{
public:
    std::uint32_t NewPinnedHandle(MonoObject* wrapper) override { return mono_gchandle_new(wrapper, 1); }
    std::uint32_t NewWeakHandle(MonoObject* target) override { return mono_gchandle_new_weakref(target, 1); }
    MonoObject* GetTarget(std::uint32_t handle) override { return mono_gchandle_get_target(handle); }
    void FreeHandle(std::uint32_t handle) override { mono_gchandle_free(handle); }
    void ClearCachedObjectPtr(MonoObject* wrapper) override { ClearMonoWrapperNativePointer(wrapper); }
};

void InstallScriptingHandleServices()
{
    static MonoScriptingHandles s_Handles;
    ServiceSlot<ScriptingHandleServices>::Install(&s_Handles);
}

// GameObject::QueryComponentByClassIDOrScript's test: the behaviour runs the
// script, or a script whose class derives from the script's class.
bool BehaviourRunsScript(Component& scriptBehaviour, Object& script)
{
    auto* behaviour = dynamic_object_cast<MonoBehaviour>(&scriptBehaviour);
    auto* wanted = dynamic_object_cast<MonoScript>(&script);
    if (behaviour == nullptr || wanted == nullptr)
        return false;
    return behaviour->GetScript() == wanted ||
           MonoClassIsSubclassOf(behaviour->GetClass(), wanted->GetClass(), false);
}

// The module name the runtime looks symbols up by (the assembly's file name
// when it was built); empty when the image has none.
std::string ModuleNameOfImage(MonoImage* image)
{
    const MonoTableInfo* modules = mono_image_get_table_info(image, MONO_TABLE_MODULE);
    if (modules == nullptr || mono_table_info_get_rows(modules) < 1)
        return std::string();
    std::uint32_t columns[MONO_MODULE_SIZE];
    mono_metadata_decode_row(modules, 0, columns, MONO_MODULE_SIZE);
    const char* name = mono_metadata_string_heap(image, columns[MONO_MODULE_NAME]);
    return name != nullptr ? name : "";
}

// Symbols handed to the runtime for a module. The runtime keeps the name and
// bytes of every registration (the newest for a module wins) and reads them
// when an assembly of that module loads, so they are never freed.
struct RegisteredSymbols
{
    std::string module;
    std::string bytes;
};

void RegisterSymbolsForModule(const std::string& module, std::string bytes)
{
    static auto* s_Registered = new std::vector<RegisteredSymbols*>();
    for (auto it = s_Registered->rbegin(); it != s_Registered->rend(); ++it)
    {
        if ((*it)->module != module)
            continue;
        if ((*it)->bytes == bytes)
            return;
        break;
    }
    auto* symbols = new RegisteredSymbols{module, std::move(bytes)};
    s_Registered->push_back(symbols);
    // An empty registration makes the runtime load no symbols for the module
    // rather than look for a file of its own.
    mono_register_symfile_for_assembly(symbols->module.c_str(),
                                       reinterpret_cast<const mono_byte*>(symbols->bytes.data()),
                                       static_cast<int>(symbols->bytes.size()));
}

void AssemblyLoaded(MonoAssembly* assembly, void*)
{
    if (!gPlatformCallbackInstalled.load())
        return;
    MonoImage* image = mono_assembly_get_image(assembly);
    const char* fileName = image ? mono_image_get_filename(image) : nullptr;
    if (fileName == nullptr)
        return;
    if (IsPlatformAssemblyPath(fileName, State().paths))
        ConsolePrintf("Platform assembly: %s (this message is harmless)\n", fileName);
    else
        ConsolePrintf("Non platform assembly: %s (this message is harmless)\n", fileName);
}
} // namespace

bool HoldsOwnRuntimeLibrary(const std::string& folder)
{
    return HoldsRuntimeLibrary(folder) && !HoldsFolderLink(folder + "/mono");
}

const char* ChooseMonoRuntimeVersion(const std::string& runtimeLibraryRoot)
{
    for (const RuntimeVersion& v : kRuntimeVersions)
        if (HasCoreLibrary(runtimeLibraryRoot, v))
            return v.name;
    return kRuntimeVersions[std::size(kRuntimeVersions) - 1].name;
}

void SetMonoCollectorDefaults()
{
    // The collector would start a marking thread for every processor of the
    // machine, whatever the process may run on, for a heap of a few megabytes.
    // Each is made during the runtime's start, and a thread made while another
    // thread of the process loads a library (the GL driver, at the player's
    // start) waits for the whole of that load. The collecting thread marks
    // alone unless GC_MARKERS was set before.
    setenv("GC_MARKERS", "1", 0);
}

bool InitializeMonoRuntime(const std::vector<std::string>& paths, const std::string& configDirectory)
{
    RuntimeState& state = State();
    if (state.started)
    {
        ErrorString("The scripting runtime can only be started once");
        return false;
    }

    for (size_t i = 0; i < paths.size(); ++i)
        ConsolePrintf("Mono path[%d] = '%s'\n", static_cast<int>(i), paths[i].c_str());

    // The runtime's folders come from the first path and the configuration
    // folder when they hold a runtime library and a configuration of their
    // own; otherwise the installed runtime's folders stay in effect, since
    // the class libraries are not shipped in "Managed" on this platform.
    std::string firstPath = paths.empty() ? std::string() : paths[0];
    // Neither is taken through a folder link there (HoldsOwnRuntimeLibrary).
    bool ownLibrary = !firstPath.empty() && HoldsOwnRuntimeLibrary(firstPath);
    std::string configFile = AppendPathName(configDirectory, "mono/config");
    bool ownConfig = !configDirectory.empty() && IsFileCreated(configFile) &&
                     !HoldsFolderLink(AppendPathName(configDirectory, "mono"));
    mono_set_dirs(ownLibrary ? firstPath.c_str() : nullptr, ownConfig ? configDirectory.c_str() : nullptr);

    std::string searchPath;
    for (size_t i = 0; i < paths.size(); ++i)
    {
        if (i != 0)
            searchPath += ':';
        searchPath += paths[i];
    }
    mono_set_assemblies_path(searchPath.empty() ? nullptr : searchPath.c_str());

    state.paths = paths;
    state.engineAssemblyPath = AppendPathName(firstPath, kEngineAssemblyFileName);

    mono_config_parse(ownConfig ? configFile.c_str() : nullptr);
    // Source files and lines in stack traces; must precede any assembly load.
    mono_debug_init(MONO_DEBUG_FORMAT_MONO);
    mono_set_defaults(0, static_cast<uint32_t>(mono_parse_default_optimizations(nullptr)));

    const char* rootDir = mono_assembly_getrootdir();
    std::string libraryRoot = rootDir ? rootDir : "";
    state.started = true;
    // Without a core library the runtime would abort the process; report it instead.
    if (!HoldsRuntimeLibrary(libraryRoot))
    {
        ErrorString(Format("The scripting runtime's core library was not found under '%s/mono'",
                           libraryRoot.c_str()));
        return false;
    }
    state.version = ChooseMonoRuntimeVersion(libraryRoot);
    if (std::string(state.version) != kRuntimeVersions[0].name)
        ConsolePrintf("Mono runtime version %s is not installed, using %s\n", kRuntimeVersions[0].name,
                      state.version);

    // Every method runs under the JIT: the runtime opens no ahead-of-time
    // image. The Boehm build aborts the process on loading any image it
    // could use (one compiled by a Boehm runtime) and rejects all others
    // (the installed class library's image is for the other collector) after
    // mapping them, under the dynamic loader's lock.
    mono_jit_set_aot_mode(MONO_AOT_MODE_NONE);
    SetMonoCollectorDefaults();
    // The runtime hands a crash in native code to the handler that was in
    // place when it started (the engine's crash report, or a sanitizer's),
    // which names the engine's functions; the runtime's own report names
    // none of the executable's. A signal sent from outside goes to the
    // report directly: the runtime's handlers allocate an exception first.
    // (The player puts the report in front as the runtime installs each
    // handler, CrashReportSigaction; elsewhere it goes there once the
    // runtime has started.)
    InstallCrashReport();
    mono_set_signal_chaining(1);
    state.domain = mono_jit_init_version(kMonoRootDomainName, state.version);
    PlaceCrashReportInFront();
    if (state.domain == nullptr)
        return false;
    void* stackData = nullptr;
    state.startingThreadCookie = mono_threads_enter_gc_unsafe_region_unbalanced(&stackData);

    RegisterAllInternalCalls();
    mono_install_assembly_load_hook(&AssemblyLoaded, nullptr);
    InstallScriptingHandleServices();
    GameObject::SetScriptClassMatcher(&BehaviourRunsScript);
    static MonoUnusedAssetCollectorServices s_CollectorServices;
    ServiceSlot<UnusedAssetCollectorServices>::Install(&s_CollectorServices);
    gRunning.store(true);
    return true;
}

void CleanupMonoRuntime()
{
    RuntimeState& state = State();
    if (!gRunning.load())
        return;
    gShuttingDown.store(true);
    gRunning.store(false);
    ServiceSlot<UnusedAssetCollectorServices>::Install(nullptr);

    {
        MonoGCUnsafeScope unsafeRegion;
        mono_runtime_set_shutting_down();
        // Runs the finalisers of every object still alive, with a bound on the
        // wait so that a finaliser that blocks cannot hang the exit.
        mono_domain_finalize(state.domain, 2000);
    }
    // The style records the finalisers did not free (styles in statics).
    ReleaseGUIStyleRecords();
    void* stackData = nullptr;
    mono_threads_exit_gc_unsafe_region_unbalanced(state.startingThreadCookie, &stackData);
    state.startingThreadCookie = nullptr;
}

bool IsMonoRuntimeRunning()
{
    return gRunning.load();
}

bool IsMonoRuntimeShuttingDown()
{
    return gShuttingDown.load();
}

MonoDomain* GetMonoRootDomain()
{
    return State().domain;
}

const std::vector<std::string>& GetMonoRuntimePaths()
{
    return State().paths;
}

const std::string& GetEngineAssemblyPath()
{
    return State().engineAssemblyPath;
}

const char* GetMonoRuntimeVersion()
{
    return State().version;
}

bool IsPlatformAssemblyPath(const std::string& assemblyPath, const std::vector<std::string>& platformPaths)
{
    std::string folder = assemblyPath;
    ConvertSeparatorsToForwardSlash(folder);
    size_t slash = folder.rfind('/');
    folder = slash == std::string::npos ? std::string() : folder.substr(0, slash);
    for (const std::string& path : platformPaths)
        if (folder == path)
            return true;
    return false;
}

void InstallPlatformAssemblyCallback()
{
    gPlatformCallbackInstalled.store(true);
}

MonoAssembly* LoadScriptAssembly(const std::string& path)
{
    std::string bytes;
    if (!gRunning.load() || !ReadRegularFile(path, kMaxWholeFileBytes, &bytes))
        return nullptr;
    // The image keeps its own copy of the bytes, under the file's path (the
    // assembly's location and the folder its references are looked for in).
    MonoImageOpenStatus status = MONO_IMAGE_OK;
    MonoImage* image = mono_image_open_from_data_with_name(
        bytes.data(), static_cast<std::uint32_t>(bytes.size()), true, &status, false, path.c_str());
    if (image == nullptr)
        return nullptr;

    // Symbols are optional: any that cannot be read or differ from the data
    // build's record are left out with a line (a missing file without one).
    const std::string symbolsPath = path + kScriptSymbolsSuffix;
    std::string symbols;
    FileOpenError symbolsError;
    if (!ReadRegularFile(symbolsPath, kMaxWholeFileBytes, &symbols, &symbolsError))
    {
        if (symbolsError.failure != FileOpenFailure::kMissing)
            WarningString(Format("Script symbols %s are left out: %s", symbolsPath.c_str(),
                                 symbolsError.Describe().c_str()));
    }
    else if (const std::string damage = GetDataFolderRecord().FindDamage(symbolsPath); !damage.empty())
    {
        WarningString(Format("Script symbols %s are left out: %s", symbolsPath.c_str(), damage.c_str()));
        symbols.clear();
    }
    const std::string module = ModuleNameOfImage(image);
    if (!module.empty())
        RegisterSymbolsForModule(module, std::move(symbols));

    MonoAssembly* assembly = mono_assembly_load_from_full(image, path.c_str(), &status, false);
    // The assembly holds the image from here on.
    mono_image_close(image);
    return assembly;
}

void ForceFullGarbageCollection()
{
    if (!gRunning.load())
        return;
    MonoGCUnsafeScope unsafeRegion;
    mono_gc_collect(mono_gc_max_generation());
}

void AttachCurrentThreadToMonoRuntime()
{
    if (gRunning.load())
        mono_thread_attach(State().domain);
}
