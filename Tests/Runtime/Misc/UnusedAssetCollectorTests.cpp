/*
 * Checks CollectUnusedAssets on small graphs of objects. Three test classes, an asset, a component
 * and a level manager, each carry a list of references that their Transfer passes on, which lets
 * the collector follow them. A test builds a graph, runs the collection, then looks objects up by
 * instance ID and compares the loaded-object count and the console report. The fixture registers
 * the test classes before any object is made.
 */
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/ManagerTable.h"
#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Misc/ScriptMapper.h"
#include "Runtime/Misc/UnusedAssetCollector.h"
#include "Runtime/Serialize/SerializeUtility.h"
#include "Tests/TestSupport/ConsoleCapture.h"
#include "Tests/TestSupport/LoadedObjectsScope.h"
#include "Tests/TestSupport/ScopedClassRegistry.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

// An asset, a component and a level manager that each refer to other objects.
constexpr int ClassID_CollectorAsset = 195;
// These numbers must differ from the IDs of the engine's classes, which are registered in the same
// registry. This one is also passed to CreateGameObject to add the component.
constexpr int ClassID_CollectorUser = 196;
constexpr int ClassID_CollectorManager = 197;

class CollectorAsset : public NamedObject
{
    REGISTER_DERIVED_CLASS(CollectorAsset, NamedObject)
    DECLARE_OBJECT_SERIALIZE(CollectorAsset)
public:
    CollectorAsset(BaseAllocator* allocator, ObjectCreationMode mode) : NamedObject(allocator, mode) {}
    std::vector<PPtr<Object>> m_Refs;
};

class CollectorUser : public Component
{
    REGISTER_DERIVED_CLASS(CollectorUser, Component)
    DECLARE_OBJECT_SERIALIZE(CollectorUser)
public:
    CollectorUser(BaseAllocator* allocator, ObjectCreationMode mode) : Component(allocator, mode) {}
    std::vector<PPtr<Object>> m_Refs;
};

// Put into a slot of the manager table, to show that what a manager refers to stays loaded.
class CollectorManager : public LevelGameManager
{
    REGISTER_DERIVED_CLASS(CollectorManager, LevelGameManager)
    DECLARE_OBJECT_SERIALIZE(CollectorManager)
public:
    CollectorManager(BaseAllocator* allocator, ObjectCreationMode mode) : LevelGameManager(allocator, mode) {}
    std::vector<PPtr<Object>> m_Refs;
};

// Passing m_Refs on here is what makes the references visible to code that walks an object's data.
// A reference left out of Transfer would not be followed, and its target could be destroyed.
template <class TransferFunction> void CollectorAsset::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Refs, "m_Refs");
}
template <class TransferFunction> void CollectorUser::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Refs, "m_Refs");
}
template <class TransferFunction> void CollectorManager::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Refs, "m_Refs");
}

IMPLEMENT_CLASS(CollectorAsset)
IMPLEMENT_OBJECT_SERIALIZE(CollectorAsset)
IMPLEMENT_CLASS(CollectorUser)
IMPLEMENT_OBJECT_SERIALIZE(CollectorUser)
IMPLEMENT_CLASS(CollectorManager)
IMPLEMENT_OBJECT_SERIALIZE(CollectorManager)

namespace
{
// Makes the reference from the instance ID, so it needs a live object and stays a plain number
// once that object is gone.
PPtr<Object> Ref(Object* object)
{
    return PPtr<Object>::FromInstanceID(object->GetInstanceID());
}

class UnusedAssetCollectorTest : public ::testing::Test
{
protected:
    // The engine's classes and the test's own, in a registry of the test's own.
    ScopedClassRegistry m_ClassRegistry;
    // What a test made and the collection left goes at its end.
    LoadedObjectsScope m_Objects;

    void SetUp() override
    {
        RegisterAllClasses();
        RegisterClass_CollectorAsset();
        RegisterClass_CollectorUser();
        RegisterClass_CollectorManager();
        // Runs after the test classes are registered, so they are initialized together with the
        // engine's.
        Object::InitializeAllClasses();
        ManagerTable::InitializeClassIDs();
    }

    CollectorAsset* Asset(const char* name)
    {
        auto* asset = CreateObjectFromCode<CollectorAsset>();
        asset->SetName(name);
        // The ID is kept under the name because the object may be gone when the test asks for it.
        // Names must be unique within a test, or the later object replaces the earlier one here.
        ids[name] = asset->GetInstanceID();
        return asset;
    }
    // A game object with one user component referring to the given objects.
    GameObject* User(const char* name, std::vector<Object*> refs, bool fromFile = false, bool kept = false)
    {
        // The transform is listed first, so it is the component at index 0 whose ID is stored
        // below.
        GameObject* gameObject = CreateGameObject(name, {ClassID_Transform, ClassID_CollectorUser});
        auto* user = gameObject->QueryComponent<CollectorUser>();
        for (Object* ref : refs)
            user->m_Refs.push_back(Ref(ref));
        // A game object marked as coming from a file is destroyed when nothing refers to it, while
        // one made in the scene stays. The kept flag makes an object from a file stay too.
        gameObject->SetIsPersistent(fromFile);
        if (kept)
            gameObject->SetObjectFlags(kObjectFlagKeepAcrossLevels);
        ids[name] = gameObject->GetInstanceID();
        ids[std::string(name) + " user"] = user->GetInstanceID();
        ids[std::string(name) + " transform"] = gameObject->GetComponentPtrAtIndex(0)->GetInstanceID();
        return gameObject;
    }
    // Asks by ID and never touches the object, whose pointer may be dead. A name that was not
    // recorded makes at() throw, so a misspelled case cannot pass as destroyed.
    bool Alive(const std::string& name) { return Object::FindByInstanceID(ids.at(name)) != nullptr; }

    std::map<std::string, int> ids;
};

TEST_F(UnusedAssetCollectorTest, DestroysExactlyWhatNothingReaches)
{
    CollectorAsset* sceneTexture = Asset("scene texture");
    CollectorAsset* sceneMaterial = Asset("scene material");
    sceneMaterial->m_Refs.push_back(Ref(sceneTexture));
    CollectorAsset* oldLevelAsset = Asset("old level asset");
    CollectorAsset* managerAsset = Asset("manager asset");
    CollectorAsset* keptAsset = Asset("kept asset");
    CollectorAsset* keptObjectAsset = Asset("asset of kept object");
    CollectorAsset* nameMapAsset = Asset("asset only the name map holds");
    Asset("unreferenced asset");
    CollectorAsset* shared = Asset("shared asset");
    CollectorAsset* cycleA = Asset("cycle a");
    CollectorAsset* cycleB = Asset("cycle b");
    // Each of the two refers to the other, so both always have a user. They can only go if the
    // collector asks what is reachable and not merely what is referred to.
    cycleA->m_Refs.push_back(Ref(cycleB));
    cycleB->m_Refs.push_back(Ref(cycleA));
    keptAsset->SetObjectFlags(kObjectFlagKeepAcrossLevels);

    User("scene object", {sceneMaterial, shared});
    User("old level object", {oldLevelAsset, shared, cycleA}, /*fromFile*/ true);
    User("kept object", {keptObjectAsset}, /*fromFile*/ true, /*kept*/ true);

    auto* manager = CreateObjectFromCode<CollectorManager>();
    manager->m_Refs.push_back(Ref(managerAsset));
    // The manager is reached through its slot in the table; no other object here refers to it.
    SetManagerPtrInTable(kManagerLightmapSettings, manager);
    auto* mapper = CreateObjectFromCode<ScriptMapper>();
    mapper->AddShader(nameMapAsset->GetInstanceID(), "Diffuse");
    SetManagerPtrInTable(kManagerScriptMapper, mapper);

    // Counted after the whole graph is built, so the difference below is made by the collection
    // alone.
    const int before = static_cast<int>(Object::GetLoadedObjectCount());
    ConsoleCapture console;
    CollectUnusedAssets(true);

    struct Case
    {
        const char* name;
        bool survives;
    };
    const Case cases[] = {
        {"scene object", true},
        {"scene object user", true},
        {"scene material", true},         // used by a kept scene object
        {"scene texture", true},          // reached through the material
        {"shared asset", true},           // used by both levels
        {"old level object", false},      // a file game object nothing refers to
        {"old level object user", false}, // goes with its game object
        {"old level object transform", false},
        {"kept object transform", true},
        {"old level asset", false}, // only the old level used it
        {"cycle a", false},         // a cycle reached only from the old level
        {"cycle b", false},
        {"manager asset", true}, // a manager's reference
        {"kept asset", true},    // kept across levels itself
        {"kept object", true},
        {"asset of kept object", true},
        {"asset only the name map holds", false}, // the name map keeps nothing alive
        {"unreferenced asset", false},
    };
    // Eight cases expect destruction. The table must name every object that goes, since the count
    // has to fall by exactly this number; an unlisted object that vanished would make the check
    // fail. Survivors may be left out, as the transform of the scene object is.
    int destroyed = 0;
    for (const Case& c : cases)
    {
        EXPECT_EQ(Alive(c.name), c.survives) << c.name;
        destroyed += c.survives ? 0 : 1;
    }
    EXPECT_EQ(Object::FindByInstanceID(manager->GetInstanceID()), manager);
    EXPECT_EQ(Object::FindByInstanceID(mapper->GetInstanceID()), mapper);
    EXPECT_EQ(mapper->FindShader("Diffuse"), nullptr);

    const int now = static_cast<int>(Object::GetLoadedObjectCount());
    EXPECT_EQ(before - now, destroyed);
    EXPECT_EQ(console.Text(), "\nUnloading " + std::to_string(destroyed) +
                                  " unused Assets to reduce memory usage. Loaded Objects now: " +
                                  std::to_string(now) + ".\n");
}

TEST_F(UnusedAssetCollectorTest, NothingToUnloadReportsZero)
{
    CollectorAsset* asset = Asset("used");
    User("scene object", {asset});
    const int before = static_cast<int>(Object::GetLoadedObjectCount());
    ConsoleCapture console;
    CollectUnusedAssets(true);
    EXPECT_EQ(static_cast<int>(Object::GetLoadedObjectCount()), before);
    // Nothing goes, so the report gives 0 and the total is the count taken before.
    EXPECT_EQ(console.Text(), "\nUnloading 0 unused Assets to reduce memory usage. Loaded Objects now: " +
                                  std::to_string(before) + ".\n");
}

TEST_F(UnusedAssetCollectorTest, DeepReferenceChainsAreWalkedWithoutRecursion)
{
    // Deep enough to overflow the stack if the walk recursed.
    const int depth = 200000;
    std::vector<CollectorAsset*> chain;
    chain.reserve(depth);
    for (int i = 0; i < depth; ++i)
    {
        chain.push_back(CreateObjectFromCode<CollectorAsset>());
        // Each asset refers to the next one only, which makes 199,999 links for 200,000 assets.
        if (i > 0)
            chain[static_cast<size_t>(i - 1)]->m_Refs.push_back(Ref(chain.back()));
    }
    // Only the first asset is kept by itself. The last one survives only if the walk follows the
    // chain to its end.
    chain.front()->SetObjectFlags(kObjectFlagKeepAcrossLevels);
    CollectorAsset* last = chain.back();
    // Read before the collection: if the last asset were destroyed, its pointer could still be
    // compared but not used.
    const int lastID = last->GetInstanceID();
    ConsoleCapture console;
    CollectUnusedAssets(true);
    EXPECT_EQ(Object::FindByInstanceID(lastID), last);
}

TEST_F(UnusedAssetCollectorTest, RunsTheInstalledManagedCollectionOnce)
{
    struct CountingCollections : UnusedAssetCollectorServices
    {
        void CollectManagedHeap() override { ++collections; }
        int collections = 0;
    } counting;
    // The slot holds a pointer to a local object, so it has to be emptied before the test returns.
    ServiceSlot<UnusedAssetCollectorServices>::Install(&counting);
    ConsoleCapture console;
    CollectUnusedAssets(true);
    EXPECT_EQ(counting.collections, 1);
    ServiceSlot<UnusedAssetCollectorServices>::Install(nullptr);
    // With no service installed the collection must still run, and the counter stays at 1.
    CollectUnusedAssets(true);
    EXPECT_EQ(counting.collections, 1);
}
} // namespace
