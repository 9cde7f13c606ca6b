#include "Runtime/Mono/MonoRuntime.h"

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/ScriptingHandleServices.h"
#include "Runtime/BaseClasses/TextAsset.h"
#include "Runtime/Export/GUIStyleBindings.h"
#include "Runtime/Export/InternalCallTable.h"
#include "Runtime/Misc/UnusedAssetCollector.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoIncludes.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Mono/MonoUtility.h"
#include "Runtime/Serialize/FileRecord.h"
#include "Runtime/Serialize/FileUtilities.h"
#include "Runtime/Threads/Mutex.h"
#include "Runtime/Utilities/CrashReport.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/PathNameUtility.h"
#include "Runtime/Utilities/Word.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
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
    // Those of the paths the runtime is not given (RuntimeTakesPath).
    std::vector<std::string> servedFolders;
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

// The runtime turns the name of every file it opens or is handed into UTF-16
// and crashes on one that is no UTF-8 text, prints some names in lines of its
// own, and splits its search path at ':'. An assembly the engine loads from a
// folder whose path it cannot take so is named to it in "/proc/self/fd/N", a
// descriptor open on the folder for the rest of the process: its location,
// and the folder its references are looked for in, which the kernel resolves
// to the same folder. The runtime resolves the links of a path it opens
// itself, so it is never given such a folder to look in: the engine hands it
// what it looks for there (LoadFromServedFolders). Lines name the folder by
// its own path.
struct FolderAlias
{
    std::string folder;
    std::string alias;
};

Mutex& FolderAliasMutex()
{
    static Mutex& mutex = *new Mutex();
    return mutex;
}

std::vector<FolderAlias>& FolderAliases()
{
    static auto* aliases = new std::vector<FolderAlias>();
    return *aliases;
}

// UTF-8 text that a line shows as it is, without ':'.
bool RuntimeTakesPath(const std::string& path)
{
    return path.find(':') == std::string::npos && PrintablePath(path) == path;
}

// The folder as the runtime is given it; empty where it cannot be named so
// (it cannot be opened, or /proc does not show it).
std::string RuntimeFolderName(const std::string& folder)
{
    if (RuntimeTakesPath(folder))
        return folder;
    Mutex::AutoLock lock(FolderAliasMutex());
    for (const FolderAlias& known : FolderAliases())
        if (known.folder == folder)
            return known.alias;
    const int fd = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return std::string();
    const std::string alias = Format("/proc/self/fd/%d", fd);
    struct stat opened, named;
    if (fstat(fd, &opened) != 0 || stat(alias.c_str(), &named) != 0 || opened.st_dev != named.st_dev ||
        opened.st_ino != named.st_ino)
    {
        close(fd);
        return std::string();
    }
    FolderAliases().push_back({folder, alias});
    return alias;
}

// The file as the runtime is given it: in its folder's name for the runtime,
// under its own name, which must be UTF-8 text; empty where it cannot be.
std::string RuntimeFileName(const std::string& path)
{
    if (RuntimeTakesPath(path))
        return path;
    const size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (!IsValidUTF8(name.data(), name.size()))
        return std::string();
    const std::string folder = RuntimeFolderName(slash == std::string::npos ? std::string(".")
                                                 : slash == 0               ? std::string("/")
                                                                            : path.substr(0, slash));
    return folder.empty() ? std::string() : AppendPathName(folder, name);
}

// A path the runtime names, as the engine names it.
std::string EnginePathOf(const std::string& runtimePath)
{
    Mutex::AutoLock lock(FolderAliasMutex());
    for (const FolderAlias& known : FolderAliases())
        if (runtimePath.starts_with(known.alias) &&
            (runtimePath.size() == known.alias.size() || runtimePath[known.alias.size()] == '/'))
            return known.folder + runtimePath.substr(known.alias.size());
    return runtimePath;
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
    // Also from the thread that needs an assembly (LoadFromServedFolders).
    static Mutex& s_Mutex = *new Mutex();
    Mutex::AutoLock lock(s_Mutex);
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
    const std::string path = EnginePathOf(fileName);
    ConsolePrintf("%s: %s (this message is harmless)\n",
                  IsPlatformAssemblyPath(path, State().paths) ? "Platform assembly" : "Non platform assembly",
                  PrintablePath(path).c_str());
}

// An assembly the runtime looks for (a reference of a loaded one) in a
// folder whose path it is not given: loaded from there as a script assembly
// is, ahead of the runtime's own search, which would open it by its path.
MonoAssembly* LoadFromServedFolders(MonoAssemblyName* wanted, char**, void*)
{
    const char* name = mono_assembly_name_get_name(wanted);
    if (name == nullptr || *name == '\0' || std::strchr(name, '/') != nullptr || std::strcmp(name, "..") == 0)
        return nullptr;
    for (const std::string& folder : State().servedFolders)
    {
        const std::string path = AppendPathName(folder, std::string(name) + ".dll");
        if (IsFileCreated(path))
            return LoadScriptAssembly(path);
    }
    return nullptr;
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
        ConsolePrintf("Mono path[%d] = '%s'\n", static_cast<int>(i), PrintablePath(paths[i]).c_str());

    // The runtime's folders come from the first path and the configuration
    // folder when they hold a runtime library and a configuration of their
    // own; otherwise the installed runtime's folders stay in effect, since
    // the class libraries are not shipped in "Managed" on this platform.
    std::string firstPath = paths.empty() ? std::string() : paths[0];
    // Neither is taken through a folder link there (HoldsOwnRuntimeLibrary),
    // nor under a path the runtime cannot take: it opens files of its own
    // there.
    bool ownLibrary = !firstPath.empty() && HoldsOwnRuntimeLibrary(firstPath);
    bool ownConfig = !configDirectory.empty() &&
                     IsFileCreated(AppendPathName(configDirectory, "mono/config")) &&
                     !HoldsFolderLink(AppendPathName(configDirectory, "mono"));
    std::string leftOut;
    if (ownLibrary && !RuntimeTakesPath(firstPath))
    {
        ownLibrary = false;
        leftOut = "library in " + PrintablePath(firstPath) + "/mono";
    }
    if (ownConfig && !RuntimeTakesPath(configDirectory))
    {
        ownConfig = false;
        leftOut += (leftOut.empty() ? "" : " and ") + std::string("configuration in ") +
                   PrintablePath(configDirectory) + "/mono";
    }
    if (!leftOut.empty())
        WarningString(
            Format("The scripting runtime does not take its %s (it opens files of its own only under "
                   "a path of UTF-8 text that prints as it is, without ':'): the installed runtime's "
                   "are used",
                   leftOut.c_str()));
    mono_set_dirs(ownLibrary ? firstPath.c_str() : nullptr, ownConfig ? configDirectory.c_str() : nullptr);

    // The runtime looks for assemblies in the folders whose paths it takes;
    // the others' it is handed by the engine (LoadFromServedFolders).
    std::string searchPath;
    state.servedFolders.clear();
    for (const std::string& folder : paths)
    {
        if (RuntimeTakesPath(folder))
            searchPath += (searchPath.empty() ? "" : ":") + folder;
        else
            state.servedFolders.push_back(folder);
    }
    // (It takes no empty list.)
    if (!searchPath.empty())
        mono_set_assemblies_path(searchPath.c_str());

    state.paths = paths;
    state.engineAssemblyPath = AppendPathName(firstPath, kEngineAssemblyFileName);

    const std::string configFile = AppendPathName(configDirectory, "mono/config");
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
                           PrintablePath(libraryRoot).c_str()));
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
    mono_install_assembly_preload_hook(&LoadFromServedFolders, nullptr);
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
    const std::string runtimeName = RuntimeFileName(path);
    if (runtimeName.empty())
    {
        ErrorString(
            Format("Script assembly %s cannot be loaded: the scripting runtime takes no name of it (its "
                   "path is not UTF-8 text that prints as it is, and its folder cannot be named through "
                   "/proc/self/fd)",
                   PrintablePath(path).c_str()));
        return nullptr;
    }
    // The image keeps its own copy of the bytes, under the file's path (the
    // assembly's location and the folder its references are looked for in).
    MonoImageOpenStatus status = MONO_IMAGE_OK;
    MonoImage* image = mono_image_open_from_data_with_name(
        bytes.data(), static_cast<std::uint32_t>(bytes.size()), true, &status, false, runtimeName.c_str());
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
            WarningString(Format("Script symbols %s are left out: %s", PrintablePath(symbolsPath).c_str(),
                                 symbolsError.Describe().c_str()));
    }
    else if (const std::string damage = GetDataFolderRecord().FindDamage(symbolsPath); !damage.empty())
    {
        WarningString(
            Format("Script symbols %s are left out: %s", PrintablePath(symbolsPath).c_str(), damage.c_str()));
        symbols.clear();
    }
    const std::string module = ModuleNameOfImage(image);
    if (!module.empty())
        RegisterSymbolsForModule(module, std::move(symbols));

    MonoAssembly* assembly = mono_assembly_load_from_full(image, runtimeName.c_str(), &status, false);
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
