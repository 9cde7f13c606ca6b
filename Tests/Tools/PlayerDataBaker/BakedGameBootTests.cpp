// The baked fixture boots headless like the player's data folder, and every
// level holds what the game's scripts look for: the named objects with their
// tags, layers and components, and the resources they load.

#include "External/shaderlab/Library/IntShader.h"
#include "Runtime/Animation/Animation.h"
#include "Runtime/Audio/AudioClip.h"
#include "Runtime/BaseClasses/TagManager.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Dynamics/Collider.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/Filters/Mesh/MeshRenderer.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Misc/BuiltinResourceManager.h"
#include "Runtime/Misc/ResourceManager.h"
#include "Runtime/Misc/ScriptMapper.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Serialize/FileUtilities.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Tests/TestSupport/PlayerBootTest.h"
#include "Tests/Tools/PlayerDataBaker/BakeTestSupport.h"
#include "Tools/PlayerDataBaker/LevelPlan.h"
#include "Tools/TiltBot/SceneQueries.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
class BakedGameBoot : public PlayerBootTest
{
protected:
    void SetUp() override
    {
        PlayerBootTest::SetUp();
        ASSERT_TRUE(BakeWithOwnClasses(FixtureSources(), DataFolder(), m_Report));
        ASSERT_TRUE(Boot()) << m_Console.Text();
    }

    // Every planned object is there once per plan entry, with its tag,
    // layer, parent and the components the engine can make.
    void ExpectScene(const ScenePlan& plan) const
    {
        SCOPED_TRACE(plan.sceneName);
        std::map<std::string, int> planned;
        for (const PlannedObject& object : plan.objects)
            ++planned[object.name];
        for (const PlannedObject& object : plan.objects)
        {
            const std::vector<GameObject*> found = GameObjectsNamed(object.name);
            ASSERT_EQ(static_cast<int>(found.size()), planned[object.name]) << object.name;
            GameObject* go = found.front();
            EXPECT_EQ(TagToString(go->GetTag()), object.tag.empty() ? "Untagged" : object.tag) << object.name;
            EXPECT_EQ(LayerToString(static_cast<int>(go->GetLayer())),
                      object.layer.empty() ? "Default" : object.layer)
                << object.name;
            Transform* transform = go->QueryComponent<Transform>();
            ASSERT_NE(transform, nullptr) << object.name;
            if (object.parent >= 0)
            {
                ASSERT_NE(transform->GetParent(), nullptr) << object.name;
                EXPECT_EQ(transform->GetParent()->GetGameObject().GetName(),
                          plan.objects[static_cast<size_t>(object.parent)].name);
            }
            // Every planned component the bake did not report left out.
            for (const std::string& component : object.components)
            {
                if (std::find(m_Report.leftOut.begin(), m_Report.leftOut.end(), "component " + component) !=
                    m_Report.leftOut.end())
                    continue;
                // A script: a behaviour whose script names the class.
                const std::string scriptPrefix = "MonoBehaviour:";
                if (component.rfind(scriptPrefix, 0) == 0)
                {
                    const std::string className = component.substr(scriptPrefix.size());
                    EXPECT_NE(ScriptBehaviourOn(go, className), nullptr) << object.name << " " << component;
                    continue;
                }
                const int classID = Object::StringToClassID(component);
                Component* found = go->QueryComponentByClassID(classID);
                ASSERT_NE(found, nullptr) << object.name << " " << component;
                if (Collider* collider = dynamic_object_cast<Collider>(found))
                {
                    EXPECT_EQ(collider->GetIsTrigger(), object.trigger) << object.name;
                }
                if (MeshFilter* filter = dynamic_object_cast<MeshFilter>(found))
                {
                    EXPECT_NE(filter->GetMesh().Get(), nullptr) << object.name;
                }
                if (MeshRenderer* renderer = dynamic_object_cast<MeshRenderer>(found))
                {
                    ASSERT_GE(renderer->GetMaterialCount(), 1) << object.name;
                    EXPECT_NE(renderer->GetMaterial(0).Get(), nullptr) << object.name;
                    // A checkpoint's marker shows only once it is reached.
                    EXPECT_EQ(renderer->GetEnabled(), object.rendererEnabled) << object.name;
                }
                // The flag plays its clip by name, as the scripts ask it to.
                if (Animation* animation = dynamic_object_cast<Animation>(found))
                {
                    EXPECT_FALSE(animation->IsPlaying()) << object.name;
                    EXPECT_TRUE(animation->Play(object.animationClip, Animation::kStopSameLayer))
                        << object.name;
                    EXPECT_TRUE(animation->IsPlaying()) << object.name;
                    animation->Stop();
                }
            }
        }
    }

    DataBuildReport m_Report;

    static ScenePlan FixtureLevel(int number)
    {
        std::string text;
        EXPECT_TRUE(ReadStringFromFile(&text, TestSourcePath("Tests/Tools/PlayerDataBaker/Fixture/Levels/" +
                                                             std::to_string(number) + ".level")));
        LevelGrid grid;
        EXPECT_TRUE(ParseLevelGrid(text, grid, nullptr));
        return PlanLevelScene(grid, number, std::to_string(number));
    }
};

TEST_F(BakedGameBoot, EveryLevelHoldsWhatTheScriptsFind)
{
    EXPECT_EQ(UnexpectedErrors(), std::vector<std::string>());
    EXPECT_EQ(GetBuildLevelCount(), 4);
    ExpectScene(PlanStartupScene());

    // The user tags and the ground layer come from mainData.
    EXPECT_EQ(StringToTag("Ball"), kFirstUserTag);
    EXPECT_GE(StringToTag("Pickup"), kFirstUserTag);
    EXPECT_GE(StringToTag("Wall"), kFirstUserTag);
    EXPECT_EQ(StringToLayer("Ground"), kFirstUserLayer);

    ASSERT_TRUE(LoadLevelFromBuild("Menu", -1, false));
    ExpectScene(PlanMenuScene());
    size_t checkpoints = 0;
    for (int number : {7, 4})
    {
        ASSERT_TRUE(LoadLevelFromBuild(std::to_string(number), -1, false));
        EXPECT_EQ(GetLoadedLevelName(), std::to_string(number));
        const ScenePlan plan = FixtureLevel(number);
        ExpectScene(plan);
        for (const PlannedObject& object : plan.objects)
            checkpoints += object.Has("MonoBehaviour:Checkpoint") ? 1 : 0;
    }
    // Without the scripting runtime a checkpoint's stored field (its
    // marker) stays unread, one error each; nothing else goes wrong.
    EXPECT_EQ(checkpoints, 2u);
    EXPECT_EQ(UnexpectedErrors(),
              std::vector<std::string>(checkpoints, "position - byteStart != info.byteSize"));
}

TEST_F(BakedGameBoot, ResourcesAndBuiltinsLoadAsTheirClasses)
{
    // Every resource the scripts load, SD and HD, as an object of the class
    // they cast it to.
    for (const GameResource& resource : GameResources())
        for (const std::string& path : ResourcePaths(resource))
        {
            const ResourceManager::Range range = GetResourceManager().FindResourcesByName(path);
            ASSERT_NE(range.first, range.second) << path;
            Object* object = range.first->second.Get();
            ASSERT_NE(object, nullptr) << path;
            EXPECT_TRUE(object->IsDerivedFrom(Object::StringToClassID(resource.className)))
                << path << " is a " << object->GetClassName();
        }
    // Every image as a texture of its picture's size, the HD one twice the SD one.
    for (const GameResource& resource : GameResources())
    {
        if (std::string(resource.className) != "Texture2D")
            continue;
        std::vector<Texture2D*> sizes;
        for (const std::string& path : ResourcePaths(resource))
        {
            const ResourceManager::Range range = GetResourceManager().FindResourcesByName(path);
            ASSERT_NE(range.first, range.second) << path;
            Texture2D* texture = dynamic_object_cast<Texture2D>(range.first->second.Get());
            ASSERT_NE(texture, nullptr) << path;
            EXPECT_GT(texture->GetDataWidth(), 0) << path;
            sizes.push_back(texture);
        }
        if (sizes.size() == 2)
        {
            EXPECT_EQ(sizes[1]->GetDataWidth(), 2 * sizes[0]->GetDataWidth()) << resource.path;
            EXPECT_EQ(sizes[1]->GetDataHeight(), 2 * sizes[0]->GetDataHeight()) << resource.path;
        }
    }
    // Every sound the scripts load, as a clip.
    for (const GameResource& resource : GameResources())
    {
        if (std::string(resource.className) != "AudioClip")
            continue;
        const ResourceManager::Range range = GetResourceManager().FindResourcesByName(resource.path);
        ASSERT_NE(range.first, range.second) << resource.path;
        AudioClip* clip = dynamic_object_cast<AudioClip>(range.first->second.Get());
        ASSERT_NE(clip, nullptr) << resource.path;
        EXPECT_FALSE(clip->GetAudioData().empty()) << resource.path;
    }
    // The HD picture is twice the size of the SD one.
    Texture2D* sd = dynamic_object_cast<Texture2D>(
        GetResourceManager().FindResourcesByName("Menu/Title").first->second.Get());
    Texture2D* hd = dynamic_object_cast<Texture2D>(
        GetResourceManager().FindResourcesByName("hd/Menu/Title").first->second.Get());
    ASSERT_NE(sd, nullptr);
    ASSERT_NE(hd, nullptr);
    EXPECT_EQ(hd->GetDataWidth(), 2 * sd->GetDataWidth());

    for (const char* mesh : {"Sphere.fbx", "Cube.fbx", "Plane.fbx"})
        EXPECT_NE(GetBuiltinResourceManager().GetResource(ClassID_Mesh, mesh), nullptr) << mesh;
    EXPECT_NE(GetBuiltinResourceManager().GetResource(ClassID_Shader, "Normal-Diffuse.shader"), nullptr);
    EXPECT_NE(GetBuiltinResourceManager().GetResource(ClassID_Material, "Default-Diffuse.mat"), nullptr);
    for (const char* image : {"Soft.psd", "GameSkin/button.png", "GameSkin/slidert humb hover.png"})
        EXPECT_NE(GetBuiltinResourceManager().GetResource(ClassID_Texture2D, image), nullptr) << image;
    EXPECT_EQ(UnexpectedErrors(), std::vector<std::string>());
}

// The script mapper of "mainData" knows the built-in shaders by the names
// their texts declare, so a shader's fallback to one of them resolves: in the
// bake, which parses them, and in the player, where a level's material loads
// the diffuse shader and its fallback with it.
TEST_F(BakedGameBoot, ABuiltinShadersFallbackResolvesThroughTheScriptMapper)
{
    ASSERT_TRUE(LoadLevelFromBuild("4", -1, false));
    auto* diffuse = dynamic_object_cast<Shader>(
        GetBuiltinResourceManager().GetResource(ClassID_Shader, "Normal-Diffuse.shader"));
    auto* vertexLit = dynamic_object_cast<Shader>(
        GetBuiltinResourceManager().GetResource(ClassID_Shader, "Normal-VertexLit.shader"));
    ASSERT_NE(diffuse, nullptr);
    ASSERT_NE(vertexLit, nullptr);
    ScriptMapper* mapper = GetScriptMapperPtr();
    ASSERT_NE(mapper, nullptr);
    EXPECT_EQ(mapper->FindShader("Diffuse"), diffuse);
    EXPECT_EQ(mapper->FindShader("VertexLit"), vertexLit);
    EXPECT_EQ(mapper->FindShader(" VertexLit"), vertexLit) << "a former name";
    EXPECT_NE(mapper->FindShader("Particles/Alpha Blend"), nullptr);

    ASSERT_TRUE(diffuse->IsSupported());
    const std::vector<int>& loaded = diffuse->GetShaderLabShader()->GetLoadedShaders();
    EXPECT_NE(std::find(loaded.begin(), loaded.end(), vertexLit->GetInstanceID()), loaded.end());
    EXPECT_GT(diffuse->GetShaderLabShader()->GetSubShaderCount(),
              vertexLit->GetShaderLabShader()->GetSubShaderCount())
        << "its own subshaders and then the fallback's";
    EXPECT_EQ(m_Console.Text().find("not found"), std::string::npos) << m_Console.Text();
    EXPECT_EQ(UnexpectedErrors(), std::vector<std::string>());
}
} // namespace
