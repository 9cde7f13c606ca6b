#pragma once
// Start-up registration of the compiled script images and of the native
// plugin entry points that scripts call by name.

#include <cstddef>

struct PluginEntryPoint
{
    const char* name;
    void* function;
};

// Called first by the process entry. Under the JIT the script images need
// no registration: their names are kept (GetScriptImageNames) and nothing
// else happens. The entry points go into the table FindPluginEntryPoint reads,
// and scripts reach them by name through [DllImport] of the plugin library
// (kPluginLibraryName), which opens that table.
void RegisterMonoAOTModules();

// The library the scripts' bindings name; the game's literal table names
// the same one (GameLiteral::PluginLibrary).
inline constexpr char kPluginLibraryName[] = "QueltPlugins";

// The eight image names, in registration order.
const char* const* GetScriptImageNames(size_t& count);
bool AreScriptImagesRegistered();

// Every entry point, dialog plugin first, then the game service, then
// multiplayer. Empty until RegisterMonoAOTModules ran.
const PluginEntryPoint* GetPluginEntryPoints(size_t& count);
// The native function registered under a name, or null.
void* FindPluginEntryPoint(const char* name);

// Each plugin's own table, in its order.
const PluginEntryPoint* GetDialogPluginEntryPoints(size_t& count);
const PluginEntryPoint* GetGameServiceEntryPoints(size_t& count);
const PluginEntryPoint* GetMultiplayerEntryPoints(size_t& count);
