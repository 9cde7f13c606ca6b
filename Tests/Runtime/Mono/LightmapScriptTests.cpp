// An additive load with lightmaps tells the new level's terrains how far
// their lightmap indices move (the script is in Scripts/BehaviourScripts.cs).

#include "Tests/Runtime/Mono/ScriptBehaviourFixture.h"

#include "Runtime/BaseClasses/ManagerTable.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/RenderingServices.h"
#include "Runtime/Graphics/LightmapSettings.h"
#include "Runtime/Misc/BuiltinResourceManager.h"
#include "Runtime/Misc/SceneLoading.h"
#include "Runtime/Serialize/PathNamePersistentManager.h"

#include <memory>

namespace
{
class LightmapScriptTest : public ScriptBehaviourTest
{
protected:
    void SetUp() override
    {
        ScriptBehaviourTest::SetUp();
        savedBuiltins = GetBuiltinResourceManager();
        persistent = std::make_unique<PathNamePersistentManager>(2);
        GetBuiltinResourceManager().InitializeResources();
    }
    void TearDown() override
    {
        objects.reset();
        GetBuiltinResourceManager() = savedBuiltins;
        persistent.reset();
        ScriptBehaviourTest::TearDown();
    }

    // A script of the test class standing where the built-in "Terrain"
    // script is stored.
    MonoScript* MakeBuiltinTerrainScript(const char* className)
    {
        const int id = persistent->GetInstanceIDFromPathAndFileID(BuiltinResourceManager::kResourceFilePath,
                                                                  kTerrainScriptPathID);
        auto* script = static_cast<MonoScript*>(
            Object::CreateByClassID(ClassID_MonoScript, id, nullptr, kCreateObjectDefault));
        script->Init(className, "QueltTests", "QueltTestScripts.dll", false);
        script->SetName("Terrain");
        script->Rebuild();
        return script;
    }

    static LightmapSettings* MakeSettings(int count)
    {
        LightmapSettings* settings = CreateObjectFromCode<LightmapSettings>();
        settings->SetLightmaps(std::vector<LightmapData>(static_cast<size_t>(count)));
        return settings;
    }

    static constexpr int kTerrainScriptPathID = 12000;
    BuiltinResourceManager savedBuiltins;
    std::unique_ptr<PathNamePersistentManager> persistent;
};

TEST_F(LightmapScriptTest, OnlyTerrainsAreToldTheShiftOfAnAdditiveLoad)
{
    MonoScript* terrainScript = MakeBuiltinTerrainScript("LightmapShiftTaker");
    ASSERT_EQ(GetBuiltinResourceManager().GetResource(ClassID_MonoScript, "Terrain"), terrainScript);
    MonoBehaviour* terrain = MakeBehaviour(terrainScript, kAwakenLoadedFromFile);
    // The same class under a script of its own is not a terrain.
    MonoBehaviour* other = MakeBehaviour(MakeScript("LightmapShiftTaker"), kAwakenLoadedFromFile);
    Take();

    struct Case
    {
        int present;
        int loaded;
        const char* logged;
    };
    const Case cases[] = {
        {3, 2, "LightmapShiftTaker.ShiftLightmapIndex(3)"},
        {0, 2, ""}, // nothing to shift past
        {3, 0, ""}, // the new level brings no lightmaps
    };
    // The level loading merges through the render manager's services and
    // tells the terrains the shift the merge returns.
    ScopedService<RenderingServices> restoreRendering(ServiceSlot<RenderingServices>::GetInstalled());
    InstallRenderManagerServices();
    GameManager* savedSettings = GetManagerPtrFromTable(kManagerLightmapSettings);
    for (const Case& c : cases)
    {
        LightmapSettings* current = MakeSettings(c.present);
        SetManagerPtrInTable(kManagerLightmapSettings, current);
        LightmapSettings* loaded = MakeSettings(c.loaded);
        CompleteAdditiveLevelLoad(
            "added level", {loaded->GetInstanceID(), terrain->GetInstanceID(), other->GetInstanceID()});
        EXPECT_EQ(Take(), c.logged) << "present " << c.present << " loaded " << c.loaded;
        EXPECT_EQ(static_cast<int>(current->GetLightmaps().size()), c.present + c.loaded);
        SetManagerPtrInTable(kManagerLightmapSettings, savedSettings);
        DeleteObject(current);
    }
}
} // namespace
