#pragma once
// The start of the fuzz programs that run scripts: the runtime with the test
// scripts and every engine class, once per process. Their corpus tests have
// fixtures of their own.

#include "Runtime/Mono/MonoManager.h"
#include "Tests/TestSupport/ScriptingTestRuntime.h"
#include "Tests/TestSupport/TestPaths.h"
#include "Tools/Fuzz/FuzzerEntry.h"
#include "Tools/Fuzz/ObjectFuzzBytes.h"

#include <cstdlib>

inline bool StartScriptFuzzRuntimeOnce()
{
    static const bool ready = []
    {
        if (!ScriptingTestRuntime::Start(TestBuildPath("TestData/Scripting"), {"QueltTestScripts.dll"}))
            return false;
        RegisterAllClassesOnce();
        MonoManager* manager = ScriptingTestRuntime::Manager();
        manager->BuildClassIDTables(manager->GetEngineImage());
        return true;
    }();
    return ready;
}

// For a fuzz program's entry: runs setUp once and aborts when it failed. The
// runtime's start puts the console back when it ends; it is silenced again.
inline void RequireScriptFuzzSetUp(bool (*setUp)())
{
    static const bool ready = [setUp]
    {
        const bool started = setUp();
        SetConsoleSink(&DropFuzzerConsole, nullptr);
        return started;
    }();
    if (!ready)
        std::abort();
}
