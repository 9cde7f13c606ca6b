#pragma once
// The engine's singletons: global managers (read from "mainData", living for
// the whole run) and level managers (replaced at every level change). Each
// sits in one slot of the managers table (ManagerTable.h).
//
// GameManager declares the hooks through which the player loop and scene
// unloading drive physics (slot 10) and networking (slots 15 and 16) without
// knowing their types. All hooks do nothing here.

#include "Runtime/BaseClasses/Object.h"

class Ray;

class GameManager : public Object
{
    REGISTER_DERIVED_ABSTRACT_CLASS(GameManager, Object)
    DECLARE_OBJECT_SERIALIZE(GameManager)
public:
    GameManager(BaseAllocator* allocator, ObjectCreationMode mode);
    // Empties every table slot that refers to this manager.
    ~GameManager() override;

    // Physics hooks (slot 10).
    virtual void SyncCharacterControllerTransforms() {}
    virtual void RestoreBodyTransforms() {}
    virtual void AverageFrameTime() {}
    virtual void FixedUpdate() {}
    virtual void InterpolateBodies() {}
    virtual void RecreatePhysicsScene() {}
    // Whether the ray hits anything within distance on the layers of the mask.
    virtual bool RaycastAny(const Ray& ray, float distance, int layerMask) { return false; }
    virtual void UpdatePausedPhysics() {}
    // Network hooks (slots 15 and 16).
    virtual void DisconnectOnQuit() {}
    virtual void NetworkUpdate() {}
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
