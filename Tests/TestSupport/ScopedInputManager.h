#pragma once
// An input manager made the way the engine makes one (class registry,
// defaults), deleted at the end of the scope. Optionally entered in the
// managers table.

#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/ManagerTable.h"
#include "Runtime/Input/InputManager.h"

class ScopedInputManager
{
public:
    explicit ScopedInputManager(bool enterInTable = false) : m_InTable(enterInTable)
    {
        // Once per class registry (a test may work in a registry of its own).
        if (!Object::IsClassRegistered(ClassID_InputManager))
        {
            RegisterAllClasses();
            Object::InitializeAllClasses();
            ManagerTable::InitializeClassIDs();
        }
        m_Manager = CreateObjectFromCode<InputManager>();
        if (m_InTable)
            SetManagerPtrInTable(kManagerInputManager, m_Manager);
    }
    ~ScopedInputManager()
    {
        DeleteObject(m_Manager); // also empties its table slot
    }
    ScopedInputManager(const ScopedInputManager&) = delete;
    ScopedInputManager& operator=(const ScopedInputManager&) = delete;

    InputManager& operator*() { return *m_Manager; }
    InputManager* operator->() { return m_Manager; }
    InputManager* get() { return m_Manager; }

private:
    InputManager* m_Manager = nullptr;
    bool m_InTable;
};
