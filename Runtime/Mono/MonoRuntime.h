#pragma once
// Start and shutdown of the managed runtime. There is one runtime per
// process: engine start-up starts it once, player shutdown stops it, and it
// cannot be started again in the same process.

#include "Runtime/Mono/MonoTypes.h"

#include <string>
#include <vector>

// The root domain's name.
inline constexpr const char* kMonoRootDomainName = "Quelt Root Domain";
// File name of the engine assembly (the managed engine API) in the first path.
inline constexpr const char* kEngineAssemblyFileName = "QueltEngine.dll";

// Sets the collector's defaults in the environment (one marking thread unless
// GC_MARKERS is set). InitializeMonoRuntime calls it; a process that starts
// threads first calls it before them, as the environment is not safe to change
// while another thread reads it.
void SetMonoCollectorDefaults();

// Starts the runtime. paths are the assembly folders, searched in order (the
// first is the engine's "Managed" folder); configDirectory is the runtime's
// configuration folder. Prints each path, creates the root domain and
// registers every internal call before any assembly is loaded. False when the
// root domain could not be created or the runtime was already started.
bool InitializeMonoRuntime(const std::vector<std::string>& paths, const std::string& configDirectory);

// Stops the runtime at player exit: marks it as shutting down and runs the
// pending finalisers. Nothing managed runs afterwards; the memory goes with
// the process. Safe to call when the runtime never started.
void CleanupMonoRuntime();

// Started and not yet shut down.
bool IsMonoRuntimeRunning();
bool IsMonoRuntimeShuttingDown();

MonoDomain* GetMonoRootDomain();

// The paths given to InitializeMonoRuntime (empty before).
const std::vector<std::string>& GetMonoRuntimePaths();
// The first path joined with "QueltEngine.dll".
const std::string& GetEngineAssemblyPath();
// The runtime version the root domain was created with.
const char* GetMonoRuntimeVersion();

// The runtime version to ask for: "v2.0.50727" when the runtime library under
// runtimeLibraryRoot (the folder that holds "mono/<version>/mscorlib.dll")
// has that version's core library, else "v4.0.30319".
const char* ChooseMonoRuntimeVersion(const std::string& runtimeLibraryRoot);

// True when folder (the script assemblies' folder) holds a runtime library of
// its own, "mono/<version>/mscorlib.dll", and no folder in "mono", at any
// depth, nor "mono" itself is a link to a folder: the runtime takes its
// library from there only so, as it opens no folder there through a link
// (the player leaves links out of that folder unchecked).
bool HoldsOwnRuntimeLibrary(const std::string& folder);

// True when the folder of assemblyPath (backslashes read as '/') is one of
// platformPaths. This is the platform-assembly test of the assembly loader.
bool IsPlatformAssemblyPath(const std::string& assemblyPath, const std::vector<std::string>& platformPaths);

// Once installed, every assembly the runtime loads is put to the platform-
// assembly test against the runtime paths, with a console line saying which.
void InstallPlatformAssemblyCallback();

// Loads the script assembly at the absolute path into the current domain from
// bytes read through the checked open (OpenRegularFile), and its symbols
// ("<path>.mdb") the same way: the runtime opens neither file itself, so a
// FIFO or a device in their place is refused at once instead of blocking it.
// Symbols that are there but cannot be read, or that differ from the data
// build's record (FileRecord.h), are left out with a warning that names them.
// Null when the assembly cannot be read or the runtime refuses it. Main
// thread, runtime running.
MonoAssembly* LoadScriptAssembly(const std::string& path);

// A full collection. Main thread, runtime running.
void ForceFullGarbageCollection();

// Makes the calling thread known to the runtime; the main thread already is.
// Call before running managed code on any other thread.
void AttachCurrentThreadToMonoRuntime();
