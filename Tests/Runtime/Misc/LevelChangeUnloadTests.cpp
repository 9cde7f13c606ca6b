// A level change unloads the assets nothing uses any more: through the
// player's level load on the boot fixture (see BootFixture.h), where the
// menu's Player refers to "menu asset" and the maze's Maze to "maze asset".

#include "Runtime/BaseClasses/ManagerTable.h"
#include "Runtime/Misc/PlayerLoop.h"
#include "Runtime/Mono/MonoManager.h"
#include "Tests/TestSupport/PlayerBootTest.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace
{
struct UnloadCase
{
    const char* name;
    bool keepPlayer;        // DontDestroyOnLoad on the menu's Player, which uses the asset
    bool managerRefersToIt; // the scripting manager lists the asset among its scripts
    bool menuAssetSurvives;
};

void PrintTo(const UnloadCase& c, std::ostream* out)
{
    *out << c.name;
}

class LevelChangeUnloadTest : public PlayerBootTest, public ::testing::WithParamInterface<UnloadCase>
{
protected:
    void SetUp() override
    {
        PlayerBootTest::SetUp();
        ASSERT_TRUE(WriteData());
        ASSERT_TRUE(Boot()) << m_Console.Text();
        m_Console.Clear();
    }

    // Asks for the level and runs frames until no load is pending.
    static bool LoadLevelAndWait(const std::string& name, int index)
    {
        if (!LoadLevelFromBuild(name, index, false))
            return false;
        for (int frame = 0; frame < 1000 && IsLoadingLevel(); ++frame)
            PlayerLoop();
        return !IsLoadingLevel();
    }

    static int AssetID(const std::string& name)
    {
        std::vector<Object*> objects;
        Object::FindObjectsOfType(ClassID_ProbeAsset, &objects);
        for (Object* object : objects)
            if (name == object->GetName())
                return object->GetInstanceID();
        return 0;
    }
};
} // namespace

TEST_P(LevelChangeUnloadTest, AssetsOnlyTheOldLevelUsedAreUnloaded)
{
    const UnloadCase& c = GetParam();
    const int menuAssetID = AssetID("menu asset");
    ASSERT_NE(menuAssetID, 0) << "the menu's Player loaded it";
    if (c.keepPlayer)
        DontDestroyOnLoad(FindGameObjectByName("Player"));
    if (c.managerRefersToIt)
    {
        MonoManager* scripting = GetMonoManagerPtr();
        ASSERT_NE(scripting, nullptr);
        std::set<MonoScriptReference> scripts = scripting->GetScripts();
        scripts.insert(MonoScriptReference{menuAssetID});
        scripting->SetScripts(scripts);
    }
    const int orphanID = CreateObjectFromCode<ProbeAsset>()->GetInstanceID();
    const int lampID = FindGameObjectByName("Lamp")->GetInstanceID();

    ASSERT_TRUE(LoadLevelAndWait("Maze", -1));
    ASSERT_EQ(GetLoadedLevelIndex(), 1);
    const int loadedNow = static_cast<int>(Object::GetLoadedObjectCount());

    EXPECT_EQ(Object::FindByInstanceID(menuAssetID) != nullptr, c.menuAssetSurvives);
    EXPECT_NE(AssetID("maze asset"), 0) << "the new level uses it";
    EXPECT_EQ(Object::FindByInstanceID(orphanID), nullptr) << "made at run time, kept by nothing";
    EXPECT_EQ(Object::FindByInstanceID(lampID), nullptr) << "the old level's game objects go";
    EXPECT_NE(GetMonoManagerPtr(), nullptr);

    // One console line with what this collection unloaded and what is left.
    const std::string console = m_Console.Text();
    const size_t start = console.find("\nUnloading ");
    ASSERT_NE(start, std::string::npos) << console;
    const size_t end = console.find('\n', start + 1);
    ASSERT_NE(end, std::string::npos) << console;
    const std::string line = console.substr(start + 1, end - start - 1);
    int unloaded = -1;
    int loaded = -1;
    ASSERT_EQ(std::sscanf(line.c_str(),
                          "Unloading %d unused Assets to reduce memory usage. Loaded Objects now: %d",
                          &unloaded, &loaded),
              2)
        << line;
    EXPECT_EQ(line, "Unloading " + std::to_string(unloaded) +
                        " unused Assets to reduce memory usage. Loaded Objects now: " +
                        std::to_string(loaded) + ".");
    if (!c.menuAssetSurvives)
    {
        EXPECT_GE(unloaded, 1) << "the menu asset counts";
    }
    EXPECT_EQ(loaded, loadedNow);
    EXPECT_EQ(console.find("unused Assets", end), std::string::npos) << "once per level change";

    // An unloaded file asset lives on in its file and comes back when asked for.
    Object* again = PPtrBase::Resolve(menuAssetID);
    ASSERT_NE(again, nullptr);
    EXPECT_STREQ(again->GetName(), "menu asset");
    EXPECT_TRUE(UnexpectedErrors().empty()) << UnexpectedErrors().front();
}

INSTANTIATE_TEST_SUITE_P(LevelChange, LevelChangeUnloadTest,
                         ::testing::Values(UnloadCase{"UsedOnlyByTheOldLevel", false, false, false},
                                           UnloadCase{"UsedByAKeptObject", true, false, true},
                                           UnloadCase{"ReferencedByAManager", false, true, true}),
                         [](const ::testing::TestParamInfo<UnloadCase>& info) { return info.param.name; });
