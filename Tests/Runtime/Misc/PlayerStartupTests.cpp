// Start-up from a data folder: the global managers from "mainData", the first
// level with its shared assets, and what each failing step prints.

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/ManagerTable.h"
#include "Runtime/BaseClasses/NotificationManager.h"
#include "Runtime/BaseClasses/TagManager.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Misc/GameManagerLoading.h"
#include "Runtime/Misc/PlayerLoop.h"
#include "Runtime/Misc/ResourceManager.h"
#include "Tests/TestSupport/PlayerBootTest.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
using PlayerStartupTest = PlayerBootTest;

// Gives null both when no object has the name and when the object has no probe, so callers assert
// on the result before using it.
LevelProbe* ProbeOf(const char* name)
{
    GameObject* go = FindGameObjectByName(name);
    return go != nullptr ? go->QueryComponent<LevelProbe>() : nullptr;
}

// Runs the whole successful start and then inspects what it left behind: manager slots, scene
// objects, the references between them, and the level bookkeeping. WriteData has to come first
// because Boot reads the files it writes.
TEST_F(PlayerStartupTest, BootsTheFixtureAndFindsTheManagersAndTheFirstLevel)
{
    ASSERT_TRUE(WriteData());
    ASSERT_TRUE(Boot()) << m_Console.Text();
    EXPECT_TRUE(UnexpectedErrors().empty()) << UnexpectedErrors().front();

    // Every global manager of the file is in its slot, loaded from the file.
    const int fromFile[] = {kManagerPlayerSettings, kManagerInputManager,        kManagerTagManager,
                            kManagerMonoManager,    kManagerTimeManager,         kManagerDelayedCallManager,
                            kManagerBuildSettings,  kManagerNotificationManager, kManagerQualitySettings,
                            kManagerResourceManager};
    for (int slot : fromFile)
    {
        GameManager* manager = GetManagerPtrFromTable(slot);
        ASSERT_NE(manager, nullptr) << ManagerTable::GetSlotName(slot);
        // Being persistent tells a manager read from the file apart from one made with defaults,
        // which MissingManagerTest expects not to be persistent.
        EXPECT_TRUE(manager->IsPersistent()) << ManagerTable::GetSlotName(slot);
        EXPECT_EQ(manager->GetClassID(), GetManagerTable().classIDs[slot]);
    }
    // The level managers came with the level.
    for (int slot = kManagerBehaviourManager; slot <= kManagerPipelineManager; ++slot)
        EXPECT_NE(GetManagerPtrFromTable(slot), nullptr) << ManagerTable::GetSlotName(slot);

    // The first level's objects, with their hierarchy and references.
    GameObject* player = FindGameObjectByName("Player");
    GameObject* hand = FindGameObjectByName("Hand");
    // Sleeper is inactive, yet the lookup by name must still find it.
    GameObject* sleeper = FindGameObjectByName("Sleeper");
    ASSERT_NE(player, nullptr);
    ASSERT_NE(hand, nullptr);
    ASSERT_NE(sleeper, nullptr);
    ASSERT_NE(FindGameObjectByName("Lamp"), nullptr);
    EXPECT_EQ(FindGameObjectByName("Maze"), nullptr);
    EXPECT_TRUE(player->IsActive());
    EXPECT_FALSE(sleeper->IsActive());
    EXPECT_FALSE(player->IsPersistent()) << "scene objects are not bound to their file";
    EXPECT_EQ(hand->QueryComponent<Transform>()->GetParent(), player->QueryComponent<Transform>());
    LevelProbe* probe = player->QueryComponent<LevelProbe>();
    ASSERT_NE(probe, nullptr);
    // Two kinds of reference are resolved here: m_Link points to another object of the same level,
    // and m_Asset points to an object in the shared assets. The asset stays bound to its file,
    // unlike the scene objects.
    EXPECT_EQ(probe->m_Link.Get(), hand);
    Object* asset = probe->m_Asset.Get();
    ASSERT_NE(asset, nullptr);
    EXPECT_STREQ(asset->GetName(), "menu asset");
    EXPECT_TRUE(asset->IsPersistent());

    // The resources container names the shared asset.
    auto found = GetResourceManager().FindResourcesByName("Menu Asset");
    // The lookup returns a range, and equal ends mean nothing was found, so this must hold before
    // first is dereferenced. The asset's own name is "menu asset", so the search for "Menu Asset"
    // also shows that case does not matter.
    ASSERT_NE(found.first, found.second);
    EXPECT_EQ(found.first->second.Get(), asset);

    EXPECT_EQ(GetLoadedLevelIndex(), 0);
    EXPECT_EQ(GetLoadedLevelName(), "Menu");
    EXPECT_EQ(GetBuildLevelCount(), 3);
    EXPECT_FALSE(GetPersistentManager().HasOpenSerializedFile("mainData"))
        << "closed once its level is loaded";
}

TEST_F(PlayerStartupTest, LoadedObjectsAwakenAssetsFirstThenComponentsByInstanceID)
{
    ASSERT_TRUE(WriteData());
    ASSERT_TRUE(Boot());
    // The probes and the asset append a line here as they awaken, so the order of the list is the
    // order of awakening.
    const std::vector<std::string>& events = ProbeEvents();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front(), "asset menu asset 3") << "the shared assets are integrated before the level";

    // The level's probes were awakened once each, with the integration mode,
    // in ascending instance-ID order.
    std::vector<std::pair<int, std::string>> probes;
    for (const char* name : {"Player", "Hand", "Sleeper", "Lamp"})
    {
        LevelProbe* probe = ProbeOf(name);
        ASSERT_NE(probe, nullptr);
        probes.emplace_back(probe->GetInstanceID(), "awake " + probe->m_Marker + " 3");
    }
    // Pairs compare by their first member, so this sorts by instance ID and not by the order of
    // the names above.
    std::sort(probes.begin(), probes.end());
    std::vector<std::string> expected = {"asset menu asset 3"};
    for (const auto& entry : probes)
        expected.push_back(entry.second);
    // Comparing the whole list also catches an extra or repeated awakening. With four probes it
    // holds five lines: the asset, then the probes. Sleeper is among them although it is inactive.
    EXPECT_EQ(events, expected);
}

// One start-up per case (each test runs in its own process).
struct FailingStartUp
{
    // Also becomes the last part of the test's name, so it must be unique in the table and made of
    // letters, digits or underscores.
    const char* name;
    BootFixtureOptions options;
    bool noGraphics; // PlayerInitEngineNoGraphics succeeds
    // Text that must appear somewhere in the console output, line ends included.
    const char* console;
};

// Leaves the slot's manager out of the data.
BootFixtureOptions Without(int slot)
{
    BootFixtureOptions options;
    options.omittedSlots = {slot};
    return options;
}

// Puts an object that is not the expected manager at the slot. The result depends on the slot: for
// the build settings the start fails, while the tag manager is replaced by one with defaults.
BootFixtureOptions WrongClassAt(int slot)
{
    BootFixtureOptions options;
    options.wrongClassSlot = slot;
    return options;
}

// Puts a different global manager at the slot. Unlike an omitted time manager, which is made with
// defaults, this makes the graphics half fail.
BootFixtureOptions ForeignManagerAt(int slot)
{
    BootFixtureOptions options;
    options.foreignManagerSlot = slot;
    return options;
}

BootFixtureOptions NoMainData()
{
    BootFixtureOptions options;
    options.writeMainData = false;
    return options;
}

// The number after # is the slot: 0 for player settings, 7 for time, 11 for build settings and 13
// for quality settings. The first four cases fail in the half without graphics; the last passes it
// and fails in the graphics half, whose message ends with two line breaks.
const FailingStartUp kFailingStartUps[] = {
    {"NoMainData", NoMainData(), false, "No mainData file was found, quitting player!\n"},
    {"BuildSettingsOfTheWrongClass", WrongClassAt(kManagerBuildSettings), false,
     "PlayerInitEngineNoGraphics settings: Could not preload global game manager #11\n"},
    {"NoPlayerSettings", Without(kManagerPlayerSettings), false,
     "PlayerInitEngineNoGraphics settings: Could not preload global game manager #0\n"},
    {"NoQualitySettings", Without(kManagerQualitySettings), false,
     "PlayerInitEngineNoGraphics settings: Could not preload global game manager #13\n"},
    {"AnotherGlobalManagerWhereTheTimeManagerBelongs", ForeignManagerAt(kManagerTimeManager), true,
     "PlayerInitEngineGraphics: Could not load global game manager #7\n\n"},
};

// GoogleTest finds this through the parameter's namespace and prints the case by name; without it,
// a failure would show the struct's raw bytes.
void PrintTo(const FailingStartUp& c, std::ostream* out)
{
    *out << c.name;
}

// Adds GetParam to the boot fixture, so each row of the table runs with a fixture of its own.
class FailingStartUpTest : public PlayerBootTest, public ::testing::WithParamInterface<FailingStartUp>
{
};

// The graphics half is tried only if the first half succeeded, and must then fail. Either way the
// case ends in a failed start, and the console must hold its line.
TEST_P(FailingStartUpTest, PrintsItsLineAndFails)
{
    const FailingStartUp& c = GetParam();
    ASSERT_TRUE(WriteData(c.options));
    const bool noGraphics = InitNoGraphics();
    EXPECT_EQ(noGraphics, c.noGraphics) << m_Console.Text();
    if (noGraphics)
    {
        EXPECT_FALSE(PlayerInitEngineGraphics());
    }
    EXPECT_TRUE(m_Console.Contains(c.console)) << m_Console.Text();
}

// The lambda names each test after its case, for example PrintsItsLineAndFails/NoMainData, in
// place of a bare index.
INSTANTIATE_TEST_SUITE_P(PlayerStartup, FailingStartUpTest, ::testing::ValuesIn(kFailingStartUps),
                         [](const ::testing::TestParamInfo<FailingStartUp>& info)
                         { return info.param.name; });

// Shows the preload order through its side effects. Player settings and input manager come before
// the build settings and are already in their slots; quality settings come after and are never
// reached.
TEST_F(PlayerStartupTest, PreloadStopsAtTheFirstMissingManager)
{
    ASSERT_TRUE(WriteData(WrongClassAt(kManagerBuildSettings)));
    EXPECT_FALSE(InitNoGraphics());
    EXPECT_NE(GetManagerPtrFromTable(kManagerPlayerSettings), nullptr);
    EXPECT_NE(GetManagerPtrFromTable(kManagerInputManager), nullptr);
    EXPECT_EQ(GetManagerPtrFromTable(kManagerBuildSettings), nullptr) << "never entered under a wrong class";
    EXPECT_EQ(GetManagerPtrFromTable(kManagerQualitySettings), nullptr) << "not tried after the failure";
}

// A global manager that "mainData" does not hold as its class is made with
// defaults, and the start-up goes on to the first level.
struct MissingManager
{
    const char* name;
    BootFixtureOptions options;
    // Repeats the slot given to the options helper, because the test needs it to look up the
    // manager. The two must agree in each row.
    int slot;
};

// Covers both ways a manager can be missing: three rows omit it, and the last has an object of
// another class in its place.
const MissingManager kMissingManagers[] = {
    {"NoMonoManager", Without(kManagerMonoManager), kManagerMonoManager},
    {"NoTimeManager", Without(kManagerTimeManager), kManagerTimeManager},
    {"NoResourceManager", Without(kManagerResourceManager), kManagerResourceManager},
    {"AnAssetWhereTheTagManagerBelongs", WrongClassAt(kManagerTagManager), kManagerTagManager},
};

void PrintTo(const MissingManager& c, std::ostream* out)
{
    *out << c.name;
}

class MissingManagerTest : public PlayerBootTest, public ::testing::WithParamInterface<MissingManager>
{
};

// A missing manager outside the preloaded ones does not stop the start. The slot must hold an
// object of the table's class, named after that class, and the first level must still load.
TEST_P(MissingManagerTest, IsMadeWithDefaults)
{
    const MissingManager& c = GetParam();
    ASSERT_TRUE(WriteData(c.options));
    ASSERT_TRUE(Boot()) << m_Console.Text();
    EXPECT_TRUE(UnexpectedErrors().empty()) << UnexpectedErrors().front();
    GameManager* manager = GetManagerPtrFromTable(c.slot);
    ASSERT_NE(manager, nullptr);
    const int classID = GetManagerTable().classIDs[c.slot];
    EXPECT_EQ(manager->GetClassID(), classID);
    EXPECT_FALSE(manager->IsPersistent()) << "made in code, not loaded";
    // The conversion to std::string makes this compare the text and not two pointers.
    EXPECT_EQ(std::string(manager->GetName()), Object::ClassIDToString(classID));
    EXPECT_NE(FindGameObjectByName("Player"), nullptr);
}

INSTANTIATE_TEST_SUITE_P(PlayerStartup, MissingManagerTest, ::testing::ValuesIn(kMissingManagers),
                         [](const ::testing::TestParamInfo<MissingManager>& info)
                         { return info.param.name; });

TEST_F(PlayerStartupTest, DoubledGlobalManagerFailsTheGraphicsHalf)
{
    ASSERT_TRUE(WriteData());
    ASSERT_TRUE(InitNoGraphics());
    // Adds a second tag manager between the two halves, so the graphics half finds one too many
    // when it loads the global managers.
    CreateObjectFromCode<TagManager>();
    // Drops the output of the first half, so the message found below comes from the graphics half.
    m_Console.Clear();
    EXPECT_FALSE(PlayerInitEngineGraphics());
    EXPECT_TRUE(
        m_Console.Contains("PlayerInitEngineGraphics: PlayerLoadGlobalManagers:  Too many instances of "
                           "TagManager\n\n"))
        << m_Console.Text();
    // With two candidates neither is chosen, and the slot stays empty.
    EXPECT_EQ(GetManagerPtrFromTable(kManagerTagManager), nullptr);
}

TEST_F(PlayerStartupTest, CleanupEngineDestroysEverything)
{
    ASSERT_TRUE(WriteData());
    ASSERT_TRUE(Boot());
    EXPECT_GT(Object::GetLoadedObjectCount(), 0u);
    // Destroys the objects and empties the manager slots, but leaves the persistent manager and
    // the loading services for the lines below to take down.
    CleanupEngine();
    EXPECT_EQ(Object::GetLoadedObjectCount(), 0u);
    for (int slot = 0; slot < kManagerCount; ++slot)
        EXPECT_EQ(GetManagerTable().managers[slot], nullptr) << slot;
    // Goes through the loading services, so it has to come before their slot is emptied.
    GetPlayerLoadingServices().DestroyPersistentManager();
    ServiceSlot<LoadingServices>::Install(nullptr);
    // The test has shut the engine down itself, so the fixture must no longer count it as started.
    m_Started = false;
}
TEST_F(PlayerStartupTest, QuittingThePlayerCleansUpThroughTheLoadingServices)
{
    ASSERT_TRUE(WriteData());
    ASSERT_TRUE(Boot());
    // Goes further than CleanupEngine: the persistent manager is gone as well, which leaves just
    // the services slot to empty by hand.
    ASSERT_TRUE(PlayerCleanup(true, true));
    EXPECT_EQ(Object::GetLoadedObjectCount(), 0u);
    EXPECT_EQ(GetPersistentManagerPtr(), nullptr);
    ServiceSlot<LoadingServices>::Install(nullptr);
    m_Started = false;
}

// Notification callback that treats the registered user data as an int counter. The counter must
// outlive the registration.
void CountNotification(Object*, void* count)
{
    ++*static_cast<int*>(count);
}

// The engine starts, quits and starts again in one process: each run loads
// the data afresh, and messages and notifications reach their receivers.
TEST_F(PlayerStartupTest, TheEngineStartsAgainAfterQuitting)
{
    // The data is written once, and both starts read the same files.
    ASSERT_TRUE(WriteData());
    for (const char* run : {"first start", "second start"})
    {
        SCOPED_TRACE(run);
        ASSERT_TRUE(Boot()) << m_Console.Text();
        EXPECT_TRUE(UnexpectedErrors().empty()) << UnexpectedErrors().front();
        ASSERT_NE(FindGameObjectByName("Player"), nullptr);
        for (int slot : {kManagerTagManager, kManagerNotificationManager, kManagerBehaviourManager})
            EXPECT_NE(GetManagerPtrFromTable(slot), nullptr) << ManagerTable::GetSlotName(slot);
        EXPECT_NE(ProbeOf("Player")->m_Asset.Get(), nullptr);

        // A notification: the lamp's probe tells its listener it is destroyed.
        int destroyed = 0;
        LevelProbe* lamp = ProbeOf("Lamp");
        ASSERT_NE(lamp, nullptr);
        GetNotificationManager().AddNotification(kOnDestroyedComponent, &CountNotification, &destroyed, lamp);
        // Deleting the game object also destroys its probe, which is the object the listener was
        // registered on, so the counter goes from 0 to 1.
        DeleteObject(FindGameObjectByName("Lamp"));
        EXPECT_EQ(destroyed, 1);
        // Removed by the same data pointer it was added with. The counter is local to this pass of
        // the loop, so no registration may keep its address.
        GetNotificationManager().RemoveNotification(kOnDestroyedComponent, &destroyed);

        // A message: the level change tells the new level's probes.
        ProbeEvents().clear();
        // The level is picked by name, and the index checked below shows that "Maze" is level 1.
        // The events were cleared first, so a match must come from this change of level.
        ASSERT_TRUE(LoadLevelFromBuild("Maze", -1, false));
        EXPECT_NE(std::find(ProbeEvents().begin(), ProbeEvents().end(), "level maze 1"), ProbeEvents().end())
            << ::testing::PrintToString(ProbeEvents());
        EXPECT_EQ(GetLoadedLevelIndex(), 1);

        m_Log.Clear();
        ASSERT_TRUE(PlayerCleanup(true, true));
        EXPECT_EQ(Object::GetLoadedObjectCount(), 0u);
        // Emptying the slot and resetting the flag lets the next pass call Boot from the same
        // state as the first.
        ServiceSlot<LoadingServices>::Install(nullptr);
        m_Started = false;
    }
}
} // namespace
