// Level changes on the booted fixture: levels by index and by name, the
// objects kept across them, "OnLevelWasLoaded", additive loads and refusals.

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/ManagerTable.h"
#include "Runtime/Camera/RenderingServices.h"
#include "Runtime/Export/RandomBindings.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsServices.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Misc/LevelFileLoading.h"
#include "Runtime/Misc/PlatformServices.h"
#include "Runtime/Misc/PreloadLevelOperation.h"
#include "Runtime/Misc/PreloadManager.h"
#include "Runtime/Misc/SceneLoading.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Threads/Semaphore.h"
#include "Runtime/Utilities/Rand.h"
#include "Runtime/Utilities/ServiceSlot.h"
#include "Tests/Runtime/Serialize/SerializedFileLayout.h"
#include "Tests/TestSupport/PlayerBootTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace
{
// Exercises level changes in a booted player and reads the outcome from four places: objects found
// by name or instance ID, the managers table, the list of events the probes write, and the
// captured log. A test takes the pointers and IDs it needs, requests a load by name or index, then
// compares. Most loads go through LoadLevelFromBuild, which can return true for a request whose
// file later fails to load, so the loaded level's index is checked as well. Boot needs the data
// folder written first, and tests that damage files do so after the boot, while the first scene
// stays loaded. The last part puts recording services around the installed ones to see the order
// of the graphics steps.
class LevelChangeTest : public PlayerBootTest
{
protected:
    // The data is written before Boot, which starts the player from it. Events and log entries of
    // the boot are dropped at the end, so a test sees what its own requests cause. A failed
    // assertion here keeps the test body from running.
    void SetUp() override
    {
        PlayerBootTest::SetUp();
        ASSERT_TRUE(WriteData());
        ASSERT_TRUE(Boot()) << m_Console.Text();
        ProbeEvents().clear();
        m_Log.Clear();
    }

    static bool HasEvent(const std::string& event)
    {
        return std::find(ProbeEvents().begin(), ProbeEvents().end(), event) != ProbeEvents().end();
    }
    // An event that was not recorded gets the length of the list as its index, so it counts as
    // later than every recorded one. A comparison with EXPECT_LT therefore proves nothing about a
    // missing right-hand event unless something else shows that it is there.
    static size_t EventIndex(const std::string& event)
    {
        return static_cast<size_t>(std::find(ProbeEvents().begin(), ProbeEvents().end(), event) -
                                   ProbeEvents().begin());
    }
    // FindGameObjectByName gives one object and can't show a duplicate; this counts them, which
    // matters where a kept object meets the level's own copy of the same name. The comparison is
    // by text and exact in case.
    static int CountGameObjectsNamed(const std::string& name)
    {
        std::vector<Object*> objects;
        Object::FindObjectsOfType(ClassID_GameObject, &objects);
        return static_cast<int>(
            std::count_if(objects.begin(), objects.end(), [&](Object* o) { return name == o->GetName(); }));
    }
};

// The kept hierarchy rides through a change of level requested either way.
struct LevelRequest
{
    // Becomes the last part of the test's name, so it has to be unique and made of characters that
    // gtest accepts there, without spaces.
    const char* name;
    // Empty when the request goes by index; a request by name passes -1 as the index instead.
    std::string levelName;
    int index;
};

// gtest finds this by argument-dependent lookup and uses it in place of a dump of the parameter's
// bytes, so it must stay in the namespace of LevelRequest.
void PrintTo(const LevelRequest& request, std::ostream* out)
{
    *out << request.name;
}

// LevelChangeTest already derives from testing::Test, so only the parameter interface is added.
// TestWithParam would bring in a second Test base.
class KeptHierarchyTest : public LevelChangeTest, public ::testing::WithParamInterface<LevelRequest>
{
};

// IDs are taken before the load because a pointer to a destroyed object can't be followed
// afterwards, while its ID can still be looked up. For the kept objects the ID must lead back to
// the same pointer, which rules out a copy loaded anew under the same name.
TEST_P(KeptHierarchyTest, SurvivesIsReactivatedAndHearsTheLevelIndex)
{
    GameObject* player = FindGameObjectByName("Player");
    GameObject* hand = FindGameObjectByName("Hand");
    GameObject* sleeper = FindGameObjectByName("Sleeper");
    ASSERT_NE(player, nullptr);
    const int playerID = player->GetInstanceID();
    const int handID = hand->GetInstanceID();
    const int sleeperID = sleeper->GetInstanceID();
    const int lampID = FindGameObjectByName("Lamp")->GetInstanceID();
    const int handProbeID = hand->QueryComponent<LevelProbe>()->GetInstanceID();
    DontDestroyOnLoad(player);
    // The hand isn't marked itself: it is the player's child and has to survive through its
    // parent. The sleeper is inactive and needs a mark of its own.
    DontDestroyOnLoad(sleeper);

    ASSERT_TRUE(LoadLevelFromBuild(GetParam().levelName, GetParam().index, false));
    EXPECT_TRUE(UnexpectedErrors().empty()) << UnexpectedErrors().front();
    EXPECT_EQ(GetLoadedLevelIndex(), 1);
    // The name comes back in the spelling of the build, also when the request was \"maze\" or
    // \"MAZE\".
    EXPECT_EQ(GetLoadedLevelName(), "Maze");

    // The kept game objects, the child, and their components are the same objects.
    EXPECT_EQ(Object::FindByInstanceID(playerID), player);
    EXPECT_EQ(Object::FindByInstanceID(handID), hand);
    EXPECT_EQ(Object::FindByInstanceID(handProbeID), hand->QueryComponent<LevelProbe>());
    EXPECT_EQ(Object::FindByInstanceID(sleeperID), sleeper);
    EXPECT_EQ(hand->QueryComponent<Transform>()->GetParent(), player->QueryComponent<Transform>());
    EXPECT_EQ(Object::FindByInstanceID(lampID), nullptr) << "the old level's objects are gone";
    EXPECT_NE(FindGameObjectByName("Maze"), nullptr);
    EXPECT_NE(FindGameObjectByName("Tile"), nullptr);

    // Active again (re-awakened on activation before the message), the
    // inactive one stays so and hears nothing.
    EXPECT_TRUE(player->IsActive());
    EXPECT_TRUE(hand->IsActive());
    EXPECT_FALSE(sleeper->IsActive());
    EXPECT_TRUE(HasEvent("level player 1"));
    EXPECT_TRUE(HasEvent("level hand 1"));
    EXPECT_TRUE(HasEvent("level maze 1"));
    EXPECT_TRUE(HasEvent("level tile 1"));
    EXPECT_FALSE(HasEvent("level sleeper 1"));
    // The new level's objects wake before the kept player is awakened again, and its level message
    // comes last. Were \"awake player 8\" missing, its index would be the list's length: this
    // comparison would pass, but the next one would fail.
    EXPECT_LT(EventIndex("awake maze 3"), EventIndex("awake player 8"));
    EXPECT_LT(EventIndex("awake player 8"), EventIndex("level player 1"));

    // The temporary keep marks are gone again.
    EXPECT_EQ(player->GetObjectFlags() & kObjectFlagKeepAcrossLevels, 0);
    // Components carry object flags of their own, so the mark has to be cleared on the child's
    // probe too and not just on the game object at the top.
    EXPECT_EQ(hand->QueryComponent<LevelProbe>()->GetObjectFlags() & kObjectFlagKeepAcrossLevels, 0);
    // level0 is the file of the level just loaded; the load must not leave it open.
    EXPECT_FALSE(GetPersistentManager().HasOpenSerializedFile("level0"));
}

// The three requests name the same level, so one test body serves for them. The lambda supplies
// the readable test names; without it gtest would number them.
INSTANTIATE_TEST_SUITE_P(LevelChange, KeptHierarchyTest,
                         ::testing::Values(LevelRequest{"ByIndex", "", 1}, LevelRequest{"ByName", "maze", -1},
                                           LevelRequest{"ByNameInCapitals", "MAZE", -1}),
                         [](const ::testing::TestParamInfo<LevelRequest>& info) { return info.param.name; });

// The player kept from the first visit doesn't stop the level from loading its own, so two exist
// afterwards and both hear index 0. The lamp wasn't kept: its old copy went with the change to
// Maze and the one found is new.
TEST_F(LevelChangeTest, BackToTheFirstLevelByNameLoadsItAnew)
{
    GameObject* player = FindGameObjectByName("Player");
    DontDestroyOnLoad(player);
    ASSERT_TRUE(LoadLevelFromBuild("Maze", -1, false));
    ProbeEvents().clear();
    ASSERT_TRUE(LoadLevelFromBuild("Menu", -1, false));
    EXPECT_EQ(GetLoadedLevelIndex(), 0);
    EXPECT_EQ(FindGameObjectByName("Maze"), nullptr);
    EXPECT_EQ(CountGameObjectsNamed("Lamp"), 1);
    EXPECT_EQ(CountGameObjectsNamed("Player"), 2) << "the kept player and the level's own";
    EXPECT_TRUE(HasEvent("level lamp 0"));
    EXPECT_EQ(std::count(ProbeEvents().begin(), ProbeEvents().end(), "level player 0"), 2);
    EXPECT_TRUE(UnexpectedErrors().empty()) << UnexpectedErrors().front();
}

// The old behaviour manager is looked up by ID, since a new manager could be made at the address
// of the deleted one and a comparison of pointers would then mislead. The time manager must remain
// the very same object.
TEST_F(LevelChangeTest, LevelManagersAreReplacedAndGlobalOnesStay)
{
    GameManager* behaviours = GetManagerPtrFromTable(kManagerBehaviourManager);
    GameManager* time = GetManagerPtrFromTable(kManagerTimeManager);
    const int behavioursID = behaviours->GetInstanceID();
    ASSERT_TRUE(LoadLevelFromBuild("", 1, false));
    EXPECT_EQ(Object::FindByInstanceID(behavioursID), nullptr);
    EXPECT_NE(GetManagerPtrFromTable(kManagerBehaviourManager), nullptr);
    EXPECT_EQ(GetManagerPtrFromTable(kManagerTimeManager), time);
}

TEST_F(LevelChangeTest, OnlyStronglyBoundObjectsAreKept)
{
    GameObject* player = FindGameObjectByName("Player");
    LevelProbe* probe = player->QueryComponent<LevelProbe>();
    // Made at run time and only linked from the kept player: not kept.
    auto* madeAtRunTime = CreateObjectFromCode<ProbeAsset>();
    const int madeID = madeAtRunTime->GetInstanceID();
    // This link is what would save the object if references alone were enough to keep it.
    probe->m_Link = PPtr<Object>(madeAtRunTime);
    // Marked by hand: kept, and keeps its mark.
    GameObject* lamp = FindGameObjectByName("Lamp");
    const int lampID = lamp->GetInstanceID();
    // The flag belongs to a single object, so the components are marked one by one along with
    // their game object. The qualified call takes Object's own SetObjectFlags, even where a
    // derived class declares another.
    for (int i = 0; i < lamp->GetComponentCount(); ++i)
        lamp->GetComponentPtrAtIndex(i)->Object::SetObjectFlags(kObjectFlagKeepAcrossLevels);
    lamp->Object::SetObjectFlags(kObjectFlagKeepAcrossLevels);
    const int assetID = probe->m_Asset.GetInstanceID();
    DontDestroyOnLoad(player);

    ASSERT_TRUE(LoadLevelFromBuild("", 1, false));
    EXPECT_EQ(Object::FindByInstanceID(madeID), nullptr);
    ASSERT_EQ(Object::FindByInstanceID(lampID), lamp);
    // The load takes back the marks it sets itself, as on the kept player, but leaves a mark that
    // was there before. This one has to be found still set.
    EXPECT_NE(lamp->GetObjectFlags() & kObjectFlagKeepAcrossLevels, 0);
    EXPECT_NE(Object::FindByInstanceID(assetID), nullptr) << "assets from files are not scene objects";
}

// Joining a scene isn't a change of level: the index stays 0 and the first level's lamp remains.
// The level message is looked for with 0, the index that is still current.
TEST_F(LevelChangeTest, AdditiveLoadJoinsTheScene)
{
    GameManager* behaviours = GetManagerPtrFromTable(kManagerBehaviourManager);
    ASSERT_TRUE(LoadLevelFromBuild("Maze", -1, true));
    EXPECT_EQ(GetLoadedLevelIndex(), 0);
    EXPECT_NE(FindGameObjectByName("Lamp"), nullptr);
    GameObject* maze = FindGameObjectByName("Maze");
    ASSERT_NE(maze, nullptr);
    EXPECT_TRUE(maze->IsActive());
    // A reference inside the added level must lead to the object that was loaded along with it.
    EXPECT_EQ(maze->QueryComponent<LevelProbe>()->m_Link.Get(), FindGameObjectByName("Tile"));
    EXPECT_EQ(GetManagerPtrFromTable(kManagerBehaviourManager), behaviours)
        << "an added level brings no managers";
    EXPECT_FALSE(HasEvent("level maze 0"));
    EXPECT_TRUE(UnexpectedErrors().empty()) << UnexpectedErrors().front();
}

// A level outside the build, by name or by index, is refused with the build
// settings' line. Attic is in the build (by name, and as index 2) but its file
// was never written: it is refused with the line naming its file, not with the
// build settings' line, which would send the player to the wrong place.
TEST_F(LevelChangeTest, LevelsOutsideTheBuildAreRefused)
{
    const std::string settingsLine = "has not been added to the build settings.";
    // Index 0 is mainData, so the numbered files lag the build index by one: index 1 is level0,
    // and Attic at index 2 is level1.
    const std::string atticLine = "Level file '" + DataFolder() + "/level1' can not be read: it is missing";
    struct Case
    {
        std::string name;
        int index;
        std::string message;
    };
    const Case cases[] = {
        {"Nowhere", -1,
         "Level 'Nowhere' (-1) couldn't be loaded because it has not been added to the build "
         "settings."},
        {"", 3, "Level '' (3) couldn't be loaded because it has not been added to the build settings."},
        {"", -7, "Level '' (-7) couldn't be loaded because it has not been added to the build settings."},
        {"Attic", -1, atticLine},
        {"", 2, atticLine},
    };
    const int lampID = FindGameObjectByName("Lamp")->GetInstanceID();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name + " " + std::to_string(c.index));
        m_Log.Clear();
        EXPECT_FALSE(LoadLevelFromBuild(c.name, c.index, false));
        // Find matches part of a message: the settings line goes on with advice after the text
        // given here, which is checked further down.
        const CapturedLogEntry* entry = m_Log.Find(c.message);
        ASSERT_NE(entry, nullptr);
        // The expected text itself decides which checks apply. The first three cases contain the
        // settings line and must also carry the advice; the two Attic cases must not mention the
        // settings at all.
        const bool outside = c.message.find(settingsLine) != std::string::npos;
        if (outside)
        {
            EXPECT_NE(entry->message.find(
                          "\nTo add a level to the build settings use the menu File->Build Settings..."),
                      std::string::npos);
        }
        else
        {
            EXPECT_EQ(m_Log.Find(settingsLine), nullptr) << "the level is in the build";
        }
        EXPECT_EQ(m_Log.Entries().size(), 1u) << "one line";
        EXPECT_EQ(GetLoadedLevelIndex(), 0);
        EXPECT_NE(Object::FindByInstanceID(lampID), nullptr) << "nothing changed";
    }
}

// The start sequence decides a start failure: the first scene's one request
// leads on to the game, and refused because its level's file cannot be read
// the game never starts. A later request refused while the first scene is
// still loaded is reported and refused, and the game goes on.
class StartFailureRecorder : public PlatformServices
{
public:
    // Collects the reason and returns, so the test goes on after a start failure and can count how
    // many were reported.
    void StartFailed(const std::string& reason) override { reasons.push_back(reason); }
    std::vector<std::string> reasons;
};

// The expectation of a start request is used up by the first request, whatever becomes of it. With
// \"Maze\" twice, the first fails the start and the second adds nothing, which gives 1. With
// \"Nowhere\" and then \"Maze\", the first uses up the expectation without failing the start, and
// the second is an ordinary refusal, which gives 0.
TEST_F(LevelChangeTest, OnlyTheStartRequestRefusedForAnUnreadableFileFailsTheStart)
{
    const std::string path = DataFolder() + "/level0";
    std::filesystem::remove(path);
    struct Case
    {
        const char* name;
        std::vector<std::string> requests; // in order, after the first scene loaded
        size_t failures;
    };
    const Case cases[] = {
        {"the start request, for a level whose file is gone", {"Maze"}, 1},
        {"the same level asked for again", {"Maze", "Maze"}, 1},
        {"the start request outside the build, then the level whose file is gone", {"Nowhere", "Maze"}, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        StartFailureRecorder platform;
        ScopedService<PlatformServices> installed(&platform);
        // Has to be set again for each case, because the requests of the case before have used it
        // up.
        GetLevelState().ExpectStartRequest();
        for (const std::string& request : c.requests)
            EXPECT_EQ(LoadLevelAsyncFromBuild(request, -1, false, true), nullptr);
        EXPECT_EQ(GetLoadedLevelIndex(), 0) << "the first scene stays loaded";
        ASSERT_EQ(platform.reasons.size(), c.failures);
        if (c.failures > 0)
        {
            EXPECT_EQ(platform.reasons[0],
                      "level file " + path + " could not be loaded: it is missing or not a regular file");
        }
    }
    // Clears an expectation that may still be pending, so the second half starts from a known
    // state and sets its own.
    GetLevelState().TakeStartRequest();

    // A file that is there but cannot be read is found so by the loading
    // thread: the start request's operation fails the start; a later request
    // is refused at once, and fails nothing.
    std::ofstream(path, std::ios::binary) << "seventeen bytes!!";
    StartFailureRecorder platform;
    ScopedService<PlatformServices> installed(&platform);
    GetLevelState().ExpectStartRequest();
    PreloadLevelOperation* operation = LoadLevelAsyncFromBuild("Maze", -1, false, true);
    ASSERT_NE(operation, nullptr) << "queued: the request reads nothing of the file";
    // The damage shows itself on the loading thread, so the operation has to be complete before
    // the reasons are counted. It also has to come before the second request, which is refused at
    // once because the failure is known by then.
    GetPreloadManager().WaitForAllAsyncOperationsToComplete();
    operation->Release();
    EXPECT_EQ(LoadLevelAsyncFromBuild("Maze", -1, false, true), nullptr);
    EXPECT_EQ(GetLoadedLevelIndex(), 0) << "the first scene stays loaded";
    ASSERT_EQ(platform.reasons.size(), 1u);
    // rfind with position 0 can match at the very start alone, so a result of 0 means the reason
    // begins with this text. What follows it is left open.
    EXPECT_EQ(platform.reasons[0].rfind("level file " + path + " could not be loaded: the header gives", 0),
              0u)
        << platform.reasons[0];
}

// A build level whose file is missing is refused at once with one line naming
// the file and why (not the line of a level outside the build: it is in the
// build); nothing is queued and the scene stays. One whose file cannot be
// read, or refers to a file that cannot be read (its shared assets), is found
// so by the loading thread on the first request (the request takes no lock
// the loading thread holds, and reads nothing of the file): the same line, and
// the scene stays. Later requests for it are refused at once, each with that
// one line.
struct LevelFileDamage
{
    const char* name;
    // Gets the path of the level's file but may damage another file beside it, as the case of the
    // shared assets does.
    std::function<void(const std::string& path)> damage;
    // Part of the text that must follow \"can not be read: \" in the logged line.
    const char* reason;
    bool missing = false; // no regular file: refused from the first request
};

void PrintTo(const LevelFileDamage& damage, std::ostream* out)
{
    *out << damage.name;
}

// Binary mode keeps the bytes from being translated, so cutting the result at a size cuts the file
// at exactly that size. A file that can't be opened gives an empty string.
std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

class DamagedLevelFileTest : public LevelChangeTest, public ::testing::WithParamInterface<LevelFileDamage>
{
};

// The same request is made three times. For \"half\" the first returns true, because it is queued,
// and the next two return false; for \"missing\" all three return false. The line naming the file,
// the loaded index and the lamp are checked after each.
TEST_P(DamagedLevelFileTest, IsRefusedWithTheFileNamedAndTheSceneStays)
{
    const std::string path = DataFolder() + "/level0";
    GetParam().damage(path);
    const int lampID = FindGameObjectByName("Lamp")->GetInstanceID();
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        SCOPED_TRACE(attempt);
        m_Log.Clear();
        const bool first = attempt == 0 && !GetParam().missing;
        // True means that the request was accepted, not that the level was loaded: with a damaged
        // file the index checked below is still 0.
        EXPECT_EQ(LoadLevelFromBuild("Maze", -1, false), first) << "queued only while nothing is known";
        EXPECT_FALSE(IsLoadingLevel());
        const std::vector<CapturedLogEntry>& entries = m_Log.Entries();
        auto fileLine =
            std::find_if(entries.begin(), entries.end(),
                         [&](const CapturedLogEntry& e)
                         { return e.message.rfind("Level file '" + path + "' can not be read: ", 0) == 0; });
        ASSERT_NE(fileLine, entries.end());
        EXPECT_NE(fileLine->message.find(GetParam().reason), std::string::npos) << fileLine->message;
        // The count of one is asked of refused requests. A first attempt that went through the
        // loading thread may name the file in further lines.
        if (!first)
        {
            EXPECT_EQ(std::count_if(entries.begin(), entries.end(),
                                    [&](const CapturedLogEntry& e)
                                    { return e.message.find(path) != std::string::npos; }),
                      1)
                << "a refused request names the file once";
        }
        EXPECT_EQ(m_Log.Find("not been added to the build settings"), nullptr) << "the level is in the build";
        EXPECT_EQ(GetLoadedLevelIndex(), 0);
        EXPECT_NE(Object::FindByInstanceID(lampID), nullptr) << "the scene stays";
    }
}

// No name generator is given, so gtest numbers these tests. The names hold spaces, which gtest
// doesn't accept in a test name; they appear through PrintTo instead.
INSTANTIATE_TEST_SUITE_P(
    LevelChange, DamagedLevelFileTest,
    ::testing::Values(
        LevelFileDamage{"missing", [](const std::string& path) { std::filesystem::remove(path); },
                        "it is missing or not a regular file", true},
        LevelFileDamage{"a folder in its place",
                        [](const std::string& path)
                        {
                            // The file has to go first, since a directory can't be created where a
                            // file of that name exists.
                            std::filesystem::remove(path);
                            std::filesystem::create_directory(path);
                        },
                        "it is missing or not a regular file", true},
        LevelFileDamage{"empty", [](const std::string& path) { WriteBytes(path, ""); }, "0 bytes long"},
        LevelFileDamage{"one byte",
                        [](const std::string& path) { WriteBytes(path, ReadBytes(path).substr(0, 1)); },
                        "1 bytes long"},
        LevelFileDamage{"17 bytes",
                        [](const std::string& path) { WriteBytes(path, ReadBytes(path).substr(0, 17)); },
                        "the header gives"},
        LevelFileDamage{"half",
                        [](const std::string& path)
                        {
                            const std::string bytes = ReadBytes(path);
                            WriteBytes(path, bytes.substr(0, bytes.size() / 2));
                        },
                        "the header gives"},
        LevelFileDamage{"one byte short",
                        [](const std::string& path)
                        {
                            const std::string bytes = ReadBytes(path);
                            WriteBytes(path, bytes.substr(0, bytes.size() - 1));
                        },
                        "the header gives"},
        LevelFileDamage{"format version flipped",
                        [](const std::string& path)
                        {
                            std::string bytes = ReadBytes(path);
                            // Changes a single bit and keeps the length, so the file isn't refused
                            // for its size as the cut ones are.
                            bytes[11] = static_cast<char>(bytes[11] ^ 0x40);
                            WriteBytes(path, bytes);
                        },
                        "unsupported format version"},
        LevelFileDamage{"its shared assets cut short",
                        [](const std::string& path)
                        {
                            // The level's own file stays whole. The line must still begin with the
                            // level's file and then name the shared file as the cause. Its number
                            // is the build index, 1, while the level's file is level0.
                            WriteBytes(
                                (std::filesystem::path(path).parent_path() / "sharedassets1.assets").string(),
                                "seventeen bytes!!");
                        },
                        "it refers to 'sharedassets1.assets', which can not be read: the header gives"}));

// The loading thread holds the persistent manager's mutex for a whole read:
// a level request (by name or index, found or refused) takes no lock it
// holds, so it returns while another thread holds it (that thread lets go
// when the requests are done, or after 5 s).
TEST_F(LevelChangeTest, ALevelRequestDoesNotWaitForTheLoadingThreadsHold)
{
    std::atomic<bool> requested{false};
    std::atomic<bool> released{false};
    // Makes the test wait until the other thread really has the lock; without it the requests
    // could run before the lock is taken and would prove nothing.
    Semaphore holding;
    std::thread holder(
        [&]
        {
            GetPersistentManager().Lock();
            holding.Post();
            // 500 waits of 10 ms make the 5 s limit. A request that does block gets through in the
            // end, and the test fails instead of hanging.
            for (int i = 0; i < 500 && !requested.load(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            // Set before the unlock, so a request that had to wait for the mutex finds the flag
            // true when it returns. In the opposite order it could return before the flag was set
            // and go unnoticed.
            released.store(true);
            GetPersistentManager().Unlock();
        });
    holding.Wait();
    struct Case
    {
        const char* name;
        int index;
        bool found;
    };
    for (const Case& c : {Case{"Maze", -1, true}, Case{"", 1, true}, Case{"Attic", -1, false}})
    {
        std::string level;
        std::string shared;
        int index = -2;
        // The checks up to the join are EXPECT and not ASSERT: an early return would destroy a
        // thread that is still joinable, which ends the whole program.
        EXPECT_EQ(GetLevelAndAssetsPath(c.name, c.index, level, shared, index), c.found) << c.name << c.index;
        EXPECT_FALSE(released.load()) << c.name << c.index << ": the request waited for the other thread";
    }
    EXPECT_FALSE(HasBuildPlayerFile("Maze"));
    EXPECT_FALSE(released.load()) << "HasBuildPlayerFile waited for the other thread";
    requested.store(true);
    holder.join();
}

TEST_F(LevelChangeTest, LevelFilesAndSharedAssetsByNameOrIndex)
{
    struct Case
    {
        std::string name;
        int index;
        const char* level;
        const char* shared;
        int resolved;
    };
    const Case cases[] = {
        {"", 0, "mainData", "sharedassets0.assets", 0},
        {"menu", -1, "mainData", "sharedassets0.assets", 0},
        {"Maze", -1, "level0", "sharedassets1.assets", 1},
        {"", 1, "level0", "sharedassets1.assets", 1},
    };
    for (const Case& c : cases)
    {
        std::string level;
        std::string shared;
        // Neither a build index nor the -1 that stands for no index, so a value left unwritten
        // would show.
        int index = -2;
        ASSERT_TRUE(GetLevelAndAssetsPath(c.name, c.index, level, shared, index)) << c.name << c.index;
        EXPECT_EQ(level, c.level);
        EXPECT_EQ(shared, c.shared);
        EXPECT_EQ(index, c.resolved);
    }

    // A streamed level registered from memory is found by name, in any case;
    // a path only known (referred to, or unloaded) is not a level to load.
    GetPersistentManager().GetInstanceIDFromPathAndFileID("BuildPlayer-Bonus", 1);
    EXPECT_FALSE(HasBuildPlayerFile("Bonus"));
    const std::string bytes = ReadBytes(DataFolder() + "/level0");
    // The bytes of a real level file serve as the stream. The blocks are declared at the level of
    // the test, so they outlive the UnloadStream below.
    layout::MemoryBlocks blocks(layout::Bytes(bytes.begin(), bytes.end()));
    ASSERT_TRUE(GetPersistentManager().LoadMemoryBlockStream("BuildPlayer-Bonus", blocks.Blocks(),
                                                             blocks.Length(), 0));
    EXPECT_TRUE(HasBuildPlayerFile("Bonus"));
    EXPECT_TRUE(HasBuildPlayerFile("bonus"));
    std::string level;
    std::string shared;
    // Starts at a value that would pass for a build index. The call must overwrite it with -1, as
    // a streamed level has no place in the build list.
    int index = 5;
    ASSERT_TRUE(GetLevelAndAssetsPath("Bonus", -1, level, shared, index));
    EXPECT_EQ(level, "BuildPlayer-Bonus");
    EXPECT_EQ(shared, "BuildPlayer-Bonus.sharedAssets");
    EXPECT_EQ(index, -1);
    GetPersistentManager().UnloadStream("BuildPlayer-Bonus");
    EXPECT_FALSE(HasBuildPlayerFile("Bonus"));
}

// The managers form the front of the list and managerCount says how long that part is. Replacing
// or loading first gives 5 + 9 = 14 path IDs; an additive load leaves the managers out and gives 0
// + 9 = 9.
TEST_F(LevelChangeTest, LevelFileSelectionPutsManagersFirst)
{
    struct Case
    {
        LevelLoadMode mode;
        int managers;
    };
    for (const Case& c : {Case{kLevelLoadReplace, 5}, Case{kLevelLoadFirst, 5}, Case{kLevelLoadAdditive, 0}})
    {
        LevelFileSelection selection;
        ASSERT_TRUE(SelectLevelFileObjects("level0", c.mode, selection));
        EXPECT_EQ(selection.managerCount, c.managers) << c.mode;
        // Three game objects with a transform and a probe each.
        EXPECT_EQ(selection.pathIDs.size(), static_cast<size_t>(c.managers) + 9u) << c.mode;
    }
    LevelFileSelection mainData;
    ASSERT_TRUE(SelectLevelFileObjects("mainData", kLevelLoadFirst, mainData));
    // The comparison is strict, so a path ID equal to the count still belongs to the global
    // managers and must not appear.
    for (int pathID : mainData.pathIDs)
        EXPECT_GT(pathID, kGlobalManagerCount) << "global managers are never read with a level";
    LevelFileSelection missing;
    // A file that doesn't exist gives false and leaves the selection empty.
    EXPECT_FALSE(SelectLevelFileObjects("level7", kLevelLoadReplace, missing));
    EXPECT_TRUE(missing.pathIDs.empty());
}

// Uses the base fixture because the late managers have to be in the data before the boot, and
// LevelChangeTest would already have booted with the default data.
TEST_F(PlayerBootTest, LevelFileSelectionEndsTheManagersAtTheFirstOtherObject)
{
    BootFixtureOptions options;
    options.lateManagers = true;
    ASSERT_TRUE(WriteData(options));
    ASSERT_TRUE(Boot()) << m_Console.Text();

    LevelFileSelection selection;
    ASSERT_TRUE(SelectLevelFileObjects("level0", kLevelLoadReplace, selection));
    // The count covers the unbroken run of managers at the front. The late level manager comes
    // after other objects, so it isn't counted here but adds one to the path IDs: 5 + 9 + 1 = 15.
    EXPECT_EQ(selection.managerCount, 5);
    // The late level manager is read as one of the level's objects, the late
    // global manager never.
    ASSERT_EQ(selection.pathIDs.size(), 5u + 9u + 1u);
    EXPECT_EQ(selection.pathIDs.back(), 1000);
    EXPECT_EQ(std::count(selection.pathIDs.begin(), selection.pathIDs.end(), 1001), 0);
}
} // namespace

// Particle effects repeat in every level: their generators start over after a
// level load; the scripts' generator goes on.
TEST_F(LevelChangeTest, LevelLoadReseedsTheParticleGeneratorsOnly)
{
    // The generators outlive the test, so their states are saved here and put back at the end;
    // other tests would otherwise get different numbers.
    Rand savedScripting = GetScriptingRand();
    Rand savedParticles[kParticleRandUseCount];
    for (int use = 0; use < kParticleRandUseCount; ++use)
    {
        savedParticles[use] = GetParticleRand(static_cast<ParticleRandUse>(use));
        // Moves the generator on by one draw. If it still stood at its starting state, a load that
        // reseeded nothing could pass.
        GetParticleRand(static_cast<ParticleRandUse>(use)).Get();
    }
    // Gives the scripts' generator a state of its own, one draw past its seed, so a reseed by the
    // load would show in the comparison with the copy.
    GetScriptingRand().SetSeed(77);
    GetScriptingRand().Get();
    const Rand scriptingBefore = GetScriptingRand();

    ASSERT_TRUE(LoadLevelFromBuild("", 1, false));

    for (int use = 0; use < kParticleRandUseCount; ++use)
    {
        // The seed is the use's number plus 2: use 0 starts from 2, use 1 from 3. Adding a use in
        // the middle shifts the seeds of those after it.
        Rand fresh(static_cast<std::uint32_t>(use) + 2u);
        Rand& particles = GetParticleRand(static_cast<ParticleRandUse>(use));
        EXPECT_TRUE(particles.x == fresh.x && particles.w == fresh.w) << use;
        particles = savedParticles[use];
    }
    EXPECT_TRUE(GetScriptingRand().x == scriptingBefore.x && GetScriptingRand().w == scriptingBefore.w);
    GetScriptingRand() = savedScripting;
}

namespace
{
// Records the graphics steps of a level load in one list and hands every
// call on to the services that were installed.
struct GraphicsStepLog
{
    // The services and the device write to this one list, which is what makes their order relative
    // to each other visible.
    std::vector<std::string> steps;
};

// A wrapper that must pass on each call, since the load still depends on the real services. It
// holds references, so the inner services and the log have to outlive it.
class RecordingGraphicsServices final : public GraphicsServices
{
public:
    RecordingGraphicsServices(GraphicsServices& inner, GraphicsStepLog& log) : m_Inner(inner), m_Log(log) {}
    void InitializeShaderLab(void* parameter) override { m_Inner.InitializeShaderLab(parameter); }
    Object* GetDefaultShader() override { return m_Inner.GetDefaultShader(); }
    void ParseShader(Object* shader, const char* text, size_t length) override
    {
        m_Inner.ParseShader(shader, text, length);
    }
    void PostLoadShader(Object* shader) override { m_Inner.PostLoadShader(shader); }
    void CleanupShaders() override { m_Inner.CleanupShaders(); }
    void ResetLastAppliedPass() override { m_Inner.ResetLastAppliedPass(); }
    void ClearMaterialProperties(Object* material) override { m_Inner.ClearMaterialProperties(material); }
    // The step is noted before the call goes on, so steps caused by the inner call would come
    // after it in the list.
    void ReleaseAllRenderTextures() override
    {
        m_Log.steps.push_back("render textures released");
        m_Inner.ReleaseAllRenderTextures();
    }
    void PrepareTextureOnLoadingThread(Object* texture) override
    {
        m_Inner.PrepareTextureOnLoadingThread(texture);
    }
    void UploadQueuedTextures() override { m_Inner.UploadQueuedTextures(); }
    void SetTextureUploadSignal(Semaphore* signal) override { m_Inner.SetTextureUploadSignal(signal); }
    Object* CreateTexture2DObject(int awakeMode) override { return m_Inner.CreateTexture2DObject(awakeMode); }
    bool LoadMemoryImageIntoTexture(Object* texture, const uint8_t* bytes, size_t size, bool flag) override
    {
        return m_Inner.LoadMemoryImageIntoTexture(texture, bytes, size, flag);
    }
    void SetAnisotropicFiltering(int mode) override { m_Inner.SetAnisotropicFiltering(mode); }
    void SetMasterTextureLimit(int limit) override { m_Inner.SetMasterTextureLimit(limit); }

private:
    GraphicsServices& m_Inner;
    GraphicsStepLog& m_Log;
};

// The same wrapper for the rendering services. Two updates are noted; the rest pass through
// unrecorded, and results such as that of MergeAdditiveLightmaps are handed back unchanged.
class RecordingRenderingServices final : public RenderingServices
{
public:
    RecordingRenderingServices(RenderingServices& inner, GraphicsStepLog& log) : m_Inner(inner), m_Log(log) {}
    void CreateRenderBufferManager() override { m_Inner.CreateRenderBufferManager(); }
    void InitializeIdentityTransform() override { m_Inner.InitializeIdentityTransform(); }
    void ReleaseCullRecords(std::uint16_t frame) override { m_Inner.ReleaseCullRecords(frame); }
    void DeleteOwnedObjects() override { m_Inner.DeleteOwnedObjects(); }
    void FlushAllCullResults() override { m_Inner.FlushAllCullResults(); }
    void GarbageCollectRenderBuffers() override { m_Inner.GarbageCollectRenderBuffers(); }
    void CleanupRenderBuffers() override { m_Inner.CleanupRenderBuffers(); }
    void UpdateAllParticleSystems() override
    {
        m_Log.steps.push_back("particles updated");
        m_Inner.UpdateAllParticleSystems();
    }
    void UpdateAllDirtyRenderers() override
    {
        m_Log.steps.push_back("dirty renderers updated");
        m_Inner.UpdateAllDirtyRenderers();
    }
    int MergeAdditiveLightmaps(const std::vector<int>& loadedIDs) override
    {
        return m_Inner.MergeAdditiveLightmaps(loadedIDs);
    }
    void UpdateAllSkinnedMeshes() override { m_Inner.UpdateAllSkinnedMeshes(); }
    void RenderOffscreenCameras() override { m_Inner.RenderOffscreenCameras(); }
    void RenderCameras() override { m_Inner.RenderCameras(); }
    void SetWindowRect(const Rectf& window, const Rectf& screen) override
    {
        m_Inner.SetWindowRect(window, screen);
    }
    void UpdateCaptureScreenshot() override { m_Inner.UpdateCaptureScreenshot(); }
    void JoinScreenshotThread() override { m_Inner.JoinScreenshotThread(); }

private:
    RenderingServices& m_Inner;
    GraphicsStepLog& m_Log;
};

// Stands alone instead of wrapping a device, because none is installed here. Calls other than
// InvalidateState get what GfxDevice itself does.
class StateRecordingDevice final : public GfxDevice
{
public:
    explicit StateRecordingDevice(GraphicsStepLog& log) : m_Log(log) {}
    void InvalidateState() override { m_Log.steps.push_back("device state invalidated"); }

private:
    GraphicsStepLog& m_Log;
};
} // namespace

// Loading another level releases the render textures, forgets the device's
// cached state, and updates the particles and the renderers the level's
// objects queued, after the level's objects woke and before its first frame.
TEST_F(LevelChangeTest, LoadingALevelRunsItsGraphicsSteps)
{
    // The test ends by setting the device to null, which restores the earlier state only if there
    // was none to begin with.
    ASSERT_EQ(GetGfxDevicePtr(), nullptr) << "the boot fixture runs without a device";
    GraphicsStepLog log;
    // The installed services are fetched before the recorders take their place. Fetched
    // afterwards, a recorder would be its own inner service and call itself without end.
    RecordingGraphicsServices graphics(ServiceSlot<GraphicsServices>::Get(), log);
    RecordingRenderingServices rendering(ServiceSlot<RenderingServices>::Get(), log);
    {
        ScopedService<GraphicsServices> installedGraphics(&graphics);
        ScopedService<RenderingServices> installedRendering(&rendering);
        SetGfxDevice(new StateRecordingDevice(log));
        const bool loaded = LoadLevelFromBuild("", 1, false);
        // Comes before the assertion, because a failed ASSERT returns at once and would leave a
        // device installed that refers to the local log.
        SetGfxDevice(nullptr);
        ASSERT_TRUE(loaded);
    }
    const std::vector<std::string> expected = {"render textures released", "device state invalidated",
                                               "particles updated", "dirty renderers updated"};
    // Compares the whole list, so a step that is missing, repeated or out of order fails the test.
    EXPECT_EQ(log.steps, expected);
}
