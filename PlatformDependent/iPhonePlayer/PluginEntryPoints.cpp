#include "PlatformDependent/iPhonePlayer/PluginEntryPoints.h"

#include <mono/utils/mono-dl-fallback.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace
{
const char* const kScriptImages[] = {
    "Assembly_CSharp_firstpass", // the plugins' managed bindings
    "Assembly_CSharp",           // the plugins' sample scripts
    "Assembly_QueltScript",      // the game's scripts
    "Boo_Lang",
    "System_Core",
    "QueltEngine", // the engine's managed API
    "QueltScript_Lang",
    "mscorlib",
};

std::vector<PluginEntryPoint>& Table()
{
    static std::vector<PluginEntryPoint>* table = new std::vector<PluginEntryPoint>();
    return *table;
}

std::atomic<bool> gRegistered{false};

// Scripts bind the entry points with [DllImport] of the plugin library's
// name. No such file exists: the runtime, failing to open one, asks here,
// and every name it tries for the library (the bare name, "lib<name>.so",
// with or without a folder) opens the table. Other libraries are not ours.
bool IsPluginLibraryName(const char* path)
{
    if (path == nullptr)
        return false;
    std::string name = path;
    const size_t slash = name.find_last_of('/');
    if (slash != std::string::npos)
        name.erase(0, slash + 1);
    const std::string library = kPluginLibraryName;
    return name == library || name == "lib" + library || name == library + ".so" ||
           name == "lib" + library + ".so";
}

void* OpenPluginLibrary(const char* name, int, char**, void*)
{
    return IsPluginLibraryName(name) ? &Table() : nullptr;
}

void* FindPluginSymbol(void*, const char* name, char** error, void*)
{
    return FindPluginEntryPoint(name);
}

void* ClosePluginLibrary(void*, void*)
{
    return nullptr;
}
} // namespace

void RegisterMonoAOTModules()
{
    static std::once_flag once;
    std::call_once(once,
                   []
                   {
                       // Code runs under the JIT: the images and the runtime's ahead-of-time
                       // start-up flags need nothing here.
                       std::vector<PluginEntryPoint>& table = Table();
                       const PluginEntryPoint* (*plugins[])(size_t&) = {
                           GetDialogPluginEntryPoints, GetGameServiceEntryPoints, GetMultiplayerEntryPoints};
                       for (auto get : plugins)
                       {
                           size_t count = 0;
                           const PluginEntryPoint* entries = get(count);
                           table.insert(table.end(), entries, entries + count);
                       }
                       gRegistered.store(true);
                       mono_dl_fallback_register(&OpenPluginLibrary, &FindPluginSymbol, &ClosePluginLibrary,
                                                 nullptr);
                   });
}

const char* const* GetScriptImageNames(size_t& count)
{
    count = sizeof(kScriptImages) / sizeof(kScriptImages[0]);
    return kScriptImages;
}

bool AreScriptImagesRegistered()
{
    return gRegistered.load();
}

const PluginEntryPoint* GetPluginEntryPoints(size_t& count)
{
    count = gRegistered.load() ? Table().size() : 0;
    return Table().data();
}

void* FindPluginEntryPoint(const char* name)
{
    if (name == nullptr || !gRegistered.load())
        return nullptr;
    for (const PluginEntryPoint& e : Table())
        if (strcmp(e.name, name) == 0)
            return e.function;
    return nullptr;
}
