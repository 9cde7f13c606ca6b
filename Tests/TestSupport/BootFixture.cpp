/*
 * Builds a small set of live engine objects, writes them as a player data folder and removes them
 * again, so that tests can load the folder as a real start-up would. WriteBootFixture sets up a
 * temporary class registry and lets a FixtureBuilder create managers, assets and two levels, which
 * a SerializedFileWriter then stores. The two probe classes append a line to one shared event list
 * when they awaken or hear of a level load. Tests read that list to see what was loaded and in
 * which order.
 */
#include "Tests/TestSupport/BootFixture.h"

#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/ManagerTable.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/Misc/PreloadData.h"
#include "Runtime/Misc/ResourceManager.h"
#include "Runtime/Serialize/SerializeUtility.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Tests/TestSupport/ScopedClassRegistry.h"
#include "Tools/SerializedFileWriter/SerializedFileWriter.h"

#include <filesystem>

// ---------------------------------------------------------------------------
// Probe classes

ProbeAsset::ProbeAsset(BaseAllocator* allocator, ObjectCreationMode mode) : NamedObject(allocator, mode) {}

void ProbeAsset::Awaken(AwakenMode mode)
{
    ProbeEvents().push_back(Format("asset %s %d", GetName(), static_cast<int>(mode)));
}

// The writer and the loader both depend on this field list, so a new field has to be added here to
// reach the data folder. The base class goes first.
template <class TransferFunction> void ProbeAsset::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Value, "m_Value");
}

IMPLEMENT_CLASS(ProbeAsset)
IMPLEMENT_OBJECT_SERIALIZE(ProbeAsset)

LevelProbe::LevelProbe(BaseAllocator* allocator, ObjectCreationMode mode) : Component(allocator, mode) {}

// Connects the level-loaded message to the member function for this component class. The message
// carries an int, which arrives as the level index.
void LevelProbe::PostInitializeClass()
{
    GameObject::RegisterMessageHandler(ClassID_LevelProbe, kOnLevelWasLoaded,
                                       &CallMessageMethod<&LevelProbe::OnLevelWasLoaded>, kMessageArgInt);
}

void LevelProbe::Awaken(AwakenMode mode)
{
    ProbeEvents().push_back(Format("awake %s %d", m_Marker.c_str(), static_cast<int>(mode)));
}

void LevelProbe::OnLevelWasLoaded(int level)
{
    ProbeEvents().push_back(Format("level %s %d", m_Marker.c_str(), level));
}

template <class TransferFunction> void LevelProbe::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Marker, "m_Marker");
    transfer.Transfer(m_Asset, "m_Asset");
    transfer.Transfer(m_Link, "m_Link");
    transfer.Transfer(m_Fixed, "m_Fixed", kTransferNeverRemap);
}

IMPLEMENT_CLASS_HAS_POSTINIT(LevelProbe)
IMPLEMENT_OBJECT_SERIALIZE(LevelProbe)

std::vector<std::string>& ProbeEvents()
{
    // Made on first use and shared by all probes. Lines pile up across loads until somebody clears
    // the list through the returned reference.
    static std::vector<std::string> s_Events;
    return s_Events;
}

void RegisterBootFixtureClasses()
{
    RegisterClass_LevelProbe();
    RegisterClass_ProbeAsset();
}

// ---------------------------------------------------------------------------
// Writing the data folder

namespace
{
// Owns the objects it creates for as long as it lives. It must be destroyed while the class
// registry used for creating them is still in place, and the options must outlive it because only
// a reference is kept.
class FixtureBuilder
{
public:
    explicit FixtureBuilder(const BootFixtureOptions& options) : m_Options(options) {}
    ~FixtureBuilder()
    {
        // Game objects take their components and child game objects along;
        // everything is looked up again before it goes.
        for (int id : m_Created)
        {
            // Deleting a father also removes its children, whose IDs come later in the list.
            // Holding IDs instead of pointers lets such an entry be looked up and skipped; a
            // stored pointer would dangle.
            if (Object* object = Object::FindByInstanceID(id))
                if (object->GetClassID() == ClassID_GameObject)
                    DeleteObject(object);
        }
        // The second pass takes what is no game object: assets, managers and the preload data.
        for (int id : m_Created)
            DeleteObject(Object::FindByInstanceID(id));
    }

    // Creates the assets before the levels, since the probes and the resource manager point at
    // them. Nothing reaches the disk until WriteDataFolder at the end, and its result is the
    // result of the whole call.
    bool Write(const std::string& folder)
    {
        ProbeAsset* menuAsset = MakeAsset("menu asset", 1);
        ProbeAsset* mazeAsset = MakeAsset("maze asset", 2);
        m_Writer.AddObject("sharedassets0.assets", menuAsset, 1);
        if (m_Options.preloadData)
        {
            ProbeAsset* preloaded = MakeAsset("preloaded asset", 3);
            m_Writer.AddObject("preloaded.assets", preloaded, 1);
            auto* preload = Make<PreloadData>(ClassID_PreloadData);
            // Names one asset from another file and one from its own file, so both kinds of
            // reference are covered.
            preload->m_Assets = {PPtr<Object>(preloaded), PPtr<Object>(mazeAsset)};
            m_Writer.AddObject("sharedassets1.assets", preload, 1);
            m_Writer.AddObject("sharedassets1.assets", mazeAsset, 2);
        }
        else
        {
            m_Writer.AddObject("sharedassets1.assets", mazeAsset, 1);
        }
        // Path IDs start at 10, clear of the IDs 1 and 2 used above. Extra asset 3, for instance,
        // gets path ID 13 and the value 3.
        for (int i = 0; i < m_Options.extraSharedAssets; ++i)
            m_Writer.AddObject("sharedassets1.assets", MakeAsset(Format("extra asset %d", i).c_str(), i),
                               10 + i);

        if (m_Options.writeMainData)
        {
            AddGlobalManagers(menuAsset);
            AddLevelManagers("mainData", 18);
            AddMenuLevel(menuAsset);
        }
        AddLevelManagers("level0", 1);
        AddMazeLevel(mazeAsset);
        if (m_Options.lateManagers)
        {
            AddManager("level0", Make<Object>(ClassID_BehaviourManager), 1000);
            AddManager("level0", Make<Object>(ClassID_TagManager), 1001);
        }
        return m_Writer.WriteDataFolder(folder);
    }

private:
    // The cast is unchecked, so classID must belong to T or a class derived from it. Defaults are
    // set before the caller gets the object, so values the caller assigns afterwards are kept. The
    // recorded ID is what lets the destructor find the object.
    template <class T> T* Make(int classID)
    {
        Object* object = Object::CreateByClassID(classID, 0, nullptr, kCreateObjectDefault);
        object->SetDefaultValues();
        m_Created.push_back(object->GetInstanceID());
        return static_cast<T*>(object);
    }

    ProbeAsset* MakeAsset(const char* name, int value)
    {
        auto* asset = Make<ProbeAsset>(ClassID_ProbeAsset);
        asset->SetName(name);
        asset->m_Value = value;
        return asset;
    }

    void AddManager(const std::string& file, Object* manager, int pathID)
    {
        m_Writer.AddObject(file, manager, pathID);
    }

    void AddGlobalManagers(ProbeAsset* menuAsset)
    {
        struct Global
        {
            int slot;
            int classID;
        };
        const Global globals[] = {
            {kManagerPlayerSettings, ClassID_PlayerSettings},
            {kManagerInputManager, ClassID_InputManager},
            {kManagerTagManager, ClassID_TagManager},
            {kManagerMonoManager, ClassID_MonoManager},
            {kManagerRenderManager, ClassID_RenderManager},
            {kManagerTimeManager, ClassID_TimeManager},
            {kManagerDelayedCallManager, ClassID_DelayedCallManager},
            {kManagerBuildSettings, ClassID_BuildSettings},
            {kManagerNotificationManager, ClassID_NotificationManager},
            {kManagerQualitySettings, ClassID_QualitySettings},
            {kManagerResourceManager, ClassID_ResourceManager},
        };
        for (const Global& global : globals)
        {
            // The path ID comes from the slot and not from a running count, so leaving one out
            // makes a gap and the other managers keep their IDs. This check comes first: an
            // omitted slot stays empty even if one of the two options below names it too.
            if (m_Options.omittedSlots.count(global.slot) != 0)
                continue;
            if (global.slot == m_Options.wrongClassSlot)
            {
                AddManager("mainData", MakeAsset("not a manager", 0), global.slot + 1);
                continue;
            }
            if (global.slot == m_Options.foreignManagerSlot)
            {
                AddManager("mainData", Make<Object>(ClassID_NotificationManager), global.slot + 1);
                continue;
            }
            Object* manager = Make<Object>(global.classID);
            // The position in this list is the level index: Menu is 0 and lives in "mainData",
            // Maze is 1 and lives in "level0".
            if (auto* build = dynamic_object_cast<BuildSettings>(manager))
                build->levels = {"Assets/Scenes/Menu.scene", "Assets/Scenes/Maze.scene",
                                 "Assets/Scenes/Attic.scene"};
            // Gives the menu asset a name in the resource manager, a reference from "mainData"
            // into "sharedassets0.assets".
            if (auto* resources = dynamic_object_cast<ResourceManager>(manager))
                resources->AddResource("menu asset", menuAsset);
            AddManager("mainData", manager, global.slot + 1);
        }
    }

    void AddLevelManagers(const std::string& file, int firstPathID)
    {
        // The order here fixes the path IDs. Starting from 18 the five managers take 18 to 22 in
        // "mainData", so the global managers' slot + 1 has to stay out of that range; in "level0"
        // they take 1 to 5.
        const int classes[] = {ClassID_BehaviourManager, ClassID_FixedBehaviourManager,
                               ClassID_LateBehaviourManager, ClassID_UpdateManager, ClassID_PipelineManager};
        int pathID = firstPathID;
        for (int classID : classes)
            AddManager(file, Make<Object>(classID), pathID++);
    }

    // A game object with a transform and a probe, below father when given.
    GameObject* MakeProbeObject(const std::string& name, const std::string& marker, GameObject* father)
    {
        GameObject* go = CreateGameObject(name, {ClassID_Transform, ClassID_LevelProbe});
        // Only the game object is recorded, because its transform and probe are deleted along with
        // it.
        m_Created.push_back(go->GetInstanceID());
        go->QueryComponent<LevelProbe>()->m_Marker = marker;
        if (father != nullptr)
            go->QueryComponent<Transform>()->SetParentInternal(father->QueryComponent<Transform>());
        return go;
    }

    // Stores each game object followed by its components, three entries for one made by
    // MakeProbeObject. No path ID is given here, unlike for managers and assets. Children are not
    // followed, so the caller has to list every game object of the hierarchy itself.
    void AddGameObjects(const std::string& file, const std::vector<GameObject*>& gameObjects)
    {
        for (GameObject* go : gameObjects)
        {
            m_Writer.AddObject(file, go);
            for (int i = 0; i < go->GetComponentCount(); ++i)
                m_Writer.AddObject(file, go->GetComponentPtrAtIndex(i));
        }
    }

    void AddMenuLevel(ProbeAsset* menuAsset)
    {
        GameObject* player = MakeProbeObject("Player", "player", nullptr);
        GameObject* hand = MakeProbeObject("Hand", "hand", player);
        GameObject* sleeper = MakeProbeObject("Sleeper", "sleeper", nullptr);
        GameObject* lamp = MakeProbeObject("Lamp", "lamp", nullptr);
        player->QueryComponent<LevelProbe>()->m_Asset = PPtr<Object>(menuAsset);
        player->QueryComponent<LevelProbe>()->m_Link = PPtr<Object>(hand);
        // Switched off before writing, so that the file holds it as inactive.
        sleeper->Deactivate(kDeactivateOrdinary);
        std::vector<GameObject*> all = {player, hand, sleeper, lamp};
        // The extra objects hang below Lamp and all carry the marker "extra"; two of them are
        // named "Lamp 0" and "Lamp 1".
        for (int i = 0; i < m_Options.extraMenuObjects; ++i)
            all.push_back(MakeProbeObject(Format("Lamp %d", i), "extra", lamp));
        AddGameObjects("mainData", all);
    }

    void AddMazeLevel(ProbeAsset* mazeAsset)
    {
        GameObject* maze = MakeProbeObject("Maze", "maze", nullptr);
        GameObject* wall = MakeProbeObject("Wall", "wall", maze);
        GameObject* tile = MakeProbeObject("Tile", "tile", wall);
        maze->QueryComponent<LevelProbe>()->m_Asset = PPtr<Object>(mazeAsset);
        // Links the root to its grandchild, which is stored last, so the reference points forward
        // in the file.
        maze->QueryComponent<LevelProbe>()->m_Link = PPtr<Object>(tile);
        AddGameObjects("level0", {maze, wall, tile});
    }

    const BootFixtureOptions& m_Options;
    SerializedFileWriter m_Writer;
    std::vector<int> m_Created;
};
} // namespace

bool WriteBootFixture(const std::string& dataFolder, const BootFixtureOptions& options)
{
    // The writing works in a class registry of its own, so the caller's
    // start-up later registers its classes as usual.
    ScopedClassRegistry registry;
    // Both sets of classes have to be registered before InitializeAllClasses, and all of this
    // before the builder creates its first object.
    RegisterAllClasses();
    RegisterBootFixtureClasses();
    Object::InitializeAllClasses();

    std::error_code ignored;
    // The error is dropped here, since a folder that could not be made shows up when the files are
    // written into it.
    std::filesystem::create_directories(dataFolder, ignored);
    bool written = false;
    {
        // The inner scope destroys the builder, and with it the objects, before the event list is
        // cleared and the registry is put back.
        FixtureBuilder builder(options);
        written = builder.Write(dataFolder);
    }
    // Drops whatever was logged while building, so a test sees only the events of its own loading.
    // Lines logged before this call are lost as well.
    ProbeEvents().clear();
    return written;
}

// Compares the exact name, including case. With duplicate names the order of FindObjectsOfType
// decides which one is returned.
GameObject* FindGameObjectByName(const std::string& name)
{
    std::vector<Object*> objects;
    Object::FindObjectsOfType(ClassID_GameObject, &objects);
    for (Object* object : objects)
    {
        if (name == object->GetName())
            return static_cast<GameObject*>(object);
    }
    return nullptr;
}
