#pragma once
// The engine's singletons: global managers (read from "mainData", living for
// the whole run) and level managers (replaced at every level change). Each
// sits in one slot of the managers table (ManagerTable.h).
//
// The player loop reaches the managers of physics (slot 10) and networking
// (slots 15 and 16) through their services (PhysicsServices,
// NetworkServices), not through this class.

#include "Runtime/BaseClasses/Object.h"

class GameManager : public Object
{
    REGISTER_DERIVED_ABSTRACT_CLASS(GameManager, Object)
    DECLARE_OBJECT_SERIALIZE(GameManager)
public:
    GameManager(BaseAllocator* allocator, ObjectCreationMode mode);
    // Empties every table slot that refers to this manager.
    ~GameManager() override;
};

// Registered as the base of the global managers (it has no entry of its own
// in the start-up class list).
class GlobalGameManager : public GameManager
{
    REGISTER_DERIVED_ABSTRACT_CLASS(GlobalGameManager, GameManager)
    DECLARE_OBJECT_SERIALIZE(GlobalGameManager)
public:
    GlobalGameManager(BaseAllocator* allocator, ObjectCreationMode mode);
    const char* GetName() const override { return GetClassName(); }
};

class LevelGameManager : public GameManager
{
    REGISTER_DERIVED_ABSTRACT_CLASS(LevelGameManager, GameManager)
    DECLARE_OBJECT_SERIALIZE(LevelGameManager)
public:
    LevelGameManager(BaseAllocator* allocator, ObjectCreationMode mode);
    const char* GetName() const override { return GetClassName(); }
};
