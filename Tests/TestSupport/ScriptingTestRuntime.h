#pragma once
// Boots the scripting runtime for a test program: the data folder (the one
// holding "Managed") becomes the current directory, the runtime starts with
// that "Managed" folder, and a MonoManager loads the engine assembly (index
// 0) and the given script assemblies (from index 2 on). The runtime can only
// start once per process; the test runner runs each test in its own process.
// Start-up console output is captured, not printed.

#include "Runtime/Mono/MonoManager.h"

#include <string>
#include <vector>

namespace ScriptingTestRuntime
{
// True when the runtime runs and the engine assembly loaded. A second call
// in the same process returns the first call's answer.
bool Start(const std::string& dataFolder, const std::vector<std::string>& scriptAssemblies = {});

// The manager Start created, or null.
MonoManager* Manager();

// The console text written during Start.
const std::string& StartupConsoleText();

// A class of a loaded script assembly (index 2 onwards, in the order given
// to Start), or null.
MonoClass* ScriptClass(const char* nameSpace, const char* className, int scriptAssembly = 0);
} // namespace ScriptingTestRuntime
