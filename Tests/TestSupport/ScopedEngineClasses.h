#pragma once
// Every engine class, with its message handlers, in a class registry of its
// own for the lifetime of the object, and the running scripting manager's
// class-ID tables built from it (and from the registry that comes back
// after). For scripting tests that make engine objects: other tests register
// stand-ins under the same class IDs. Make it after the runtime started
// (ScriptingTest::SetUp).

#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Tests/TestSupport/ConsoleCapture.h"
#include "Tests/TestSupport/ScopedClassRegistry.h"
#include "Tests/TestSupport/ScriptingTestRuntime.h"

#include <optional>

class ScopedEngineClasses
{
public:
    ScopedEngineClasses()
    {
        m_Registry.emplace();
        {
            ConsoleCapture quiet;
            RegisterAllClasses();
            Object::InitializeAllClasses();
            MessageHandler::InitializeMessageIdentifiers();
            GameObject::InitializeMessageHandlers();
        }
        RebuildTables();
    }
    ~ScopedEngineClasses()
    {
        m_Registry.reset();
        RebuildTables();
    }
    ScopedEngineClasses(const ScopedEngineClasses&) = delete;
    ScopedEngineClasses& operator=(const ScopedEngineClasses&) = delete;

private:
    static void RebuildTables()
    {
        MonoManager* manager = ScriptingTestRuntime::Manager();
        if (manager != nullptr)
            manager->BuildClassIDTables(manager->GetEngineImage());
    }

    std::optional<ScopedClassRegistry> m_Registry;
};
