// Replacement rendering: the items chosen for a visible list by the value of
// a tag in each object's own shader (or every object without a tag), their
// order, and a camera drawing its scene through a replacement shader into a
// software ES 1.1 context.

#include "CameraTestFixture.h"

#include "Runtime/Camera/RenderReplacement.h"
#include "Runtime/Camera/Renderer.h"
#include "Runtime/Camera/Scene.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/Filters/Mesh/MeshRenderer.h"
#include "Runtime/GfxDevice/GraphicsServices.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Tests/TestSupport/MeshShapes.h"

#include <string>

namespace
{
constexpr int kReplacementScreenWidth = 48, kReplacementScreenHeight = 16;

std::string ColoredShader(const char* name, const char* tags, const char* color)
{
    return std::string("Shader \"Test/") + name + "\" { SubShader { " + tags + " Pass { Color " + color +
           " } } }";
}

// Transparent objects draw blue with subshader 0, opaque ones green with 1.
const char* const kReplacement =
    "Shader \"Test/Replacement\" { "
    "SubShader { Tags { \"RenderType\"=\"Transparent\" } Pass { Color (0,0,1,1) } } "
    "SubShader { Tags { \"RenderType\"=\"Opaque\" } Pass { Color (0,1,0,1) } } }";

class RenderReplacementTest : public HeadlessCameraTest
{
protected:
    RenderReplacementTest() : HeadlessCameraTest(kReplacementScreenWidth, kReplacementScreenHeight) {}

    void SetUp() override
    {
        HeadlessCameraTest::SetUp();
        if (HasFatalFailure())
            return;
        SetManagerPtrInTable(kManagerScene, Keep(CreateObjectFromCode<Scene>()));
        // Looks along +z over a box 6 wide and 2 high.
        camera = MakeCamera(0);
        camera->SetOrthographic(true);
        camera->SetOrthographicSize(1.0f);
        replacement = MakeShader(kReplacement);
    }

    void TearDown() override
    {
        manager->SetCurrentCamera(nullptr);
        for (int id : keptIDs)
            DeleteObject(Object::FindByInstanceID(id));
        keptIDs.clear();
        Renderer::UpdateAllDirtyRenderers();
        SetManagerPtrInTable(kManagerScene, nullptr);
        // The shaders' passes hold device objects: they go before the device.
        ServiceSlot<GraphicsServices>::Get().CleanupShaders();
        HeadlessCameraTest::TearDown();
    }

    Shader* MakeShader(const std::string& text)
    {
        Shader* shader = Keep(CreateObjectFromCode<Shader>());
        EXPECT_TRUE(shader->SetScriptAndApply(text)) << text;
        return shader;
    }

    // A red quad of side 1.6 whose shader carries the tags.
    MeshRenderer* AddQuad(const char* tags, const Vector3f& position)
    {
        Material* material =
            Keep(Material::CreateMaterial(*MakeShader(ColoredShader("Own", tags, "(1,0,0,1)")), 0));
        GameObject* go =
            Keep(CreateGameObject("Quad", {ClassID_Transform, ClassID_MeshFilter, ClassID_MeshRenderer}));
        go->QueryComponent<MeshFilter>()->SetMesh(PPtr<Mesh>(Keep(MakeQuadMesh())));
        go->QueryComponent<Transform>()->SetPosition(position);
        go->QueryComponent<Transform>()->SetLocalScale(Vector3f(1.6f, 1.6f, 1.0f));
        MeshRenderer* renderer = go->QueryComponent<MeshRenderer>();
        renderer->SetMaterialCount(1);
        renderer->SetMaterial(material, 0);
        return renderer;
    }

    // The items for the camera's visible list, as (renderer, subshader).
    std::vector<std::pair<BaseRenderer*, int>> Chosen(const std::string& tag)
    {
        Renderer::UpdateAllDirtyRenderers();
        camera->Cull();
        manager->SetCurrentCamera(camera);
        std::vector<std::pair<BaseRenderer*, int>> items;
        for (const ReplacementItem& item :
             GatherReplacementItems(camera->GetVisibleList(), *replacement, tag))
        {
            EXPECT_EQ(item.shader, replacement);
            items.emplace_back(item.record->node->renderer, item.subShader);
        }
        return items;
    }

    static std::string ColorAt(const RGBAImage& image, int x, int y)
    {
        const std::uint8_t* p = image.At(x, y);
        return std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]);
    }

    Camera* camera = nullptr;
    Shader* replacement = nullptr;
};
} // namespace

TEST_F(RenderReplacementTest, ATagPicksTheSubShaderOfTheSameValueAndSkipsTheRest)
{
    MeshRenderer* opaque = AddQuad("Tags { \"RenderType\"=\"Opaque\" }", Vector3f(-2, 0, 5));
    MeshRenderer* untagged = AddQuad("", Vector3f(0, 0, 5));
    MeshRenderer* transparent = AddQuad("Tags { \"RenderType\"=\"Transparent\" }", Vector3f(2, 0, 5));
    AddQuad("Tags { \"RenderType\"=\"Cutout\" }", Vector3f(0, 0.5f, 6)); // no subshader has that value

    using Items = std::vector<std::pair<BaseRenderer*, int>>;
    EXPECT_EQ(Chosen("RenderType"), (Items{{transparent, 0}, {opaque, 1}})) << "lower subshader first";
    const Items all = Chosen("");
    ASSERT_EQ(all.size(), 4u) << "an empty tag takes every object";
    for (const auto& item : all)
        EXPECT_EQ(item.second, 0);
    (void)untagged;
}

TEST_F(RenderReplacementTest, NearerObjectsDrawFirstWithinASubShader)
{
    const char* opaque = "Tags { \"RenderType\"=\"Opaque\" }";
    MeshRenderer* far = AddQuad(opaque, Vector3f(0, 0, 20));
    MeshRenderer* near = AddQuad(opaque, Vector3f(0.5f, 0, 2));
    using Items = std::vector<std::pair<BaseRenderer*, int>>;
    EXPECT_EQ(Chosen("RenderType"), (Items{{near, 1}, {far, 1}}));
}

TEST_F(RenderReplacementTest, ACameraDrawsItsSceneThroughTheReplacementShader)
{
    AddQuad("Tags { \"RenderType\"=\"Opaque\" }", Vector3f(-2, 0, 5));
    AddQuad("", Vector3f(0, 0, 5));
    AddQuad("Tags { \"RenderType\"=\"Transparent\" }", Vector3f(2, 0, 5));
    Renderer::UpdateAllDirtyRenderers();
    int preRenders = 0;
    ProbeOf(camera).onPreRender = [&] { ++preRenders; };

    struct Case
    {
        const char* tag;
        bool cameraOwn;
        const char* left;
        const char* middle;
        const char* right;
        int preRenders;
    } cases[] = {
        // Given by the caller: no script messages; the untagged quad is not
        // drawn and the background shows.
        {"RenderType", false, "0,255,0", "0,0,0", "0,0,255", 0},
        {"", false, "0,0,255", "0,0,255", "0,0,255", 0},
        // The camera's own replacement: drawn by the render manager, with the
        // messages.
        {"RenderType", true, "0,255,0", "0,0,0", "0,0,255", 1},
    };
    for (const Case& c : cases)
    {
        preRenders = 0;
        camera->Cull();
        if (c.cameraOwn)
        {
            camera->SetReplacementShader(replacement, c.tag);
            manager->RenderCameras();
            camera->SetReplacementShader(nullptr, "");
        }
        else
            camera->Render(Camera::kRenderFlagSetRenderTarget, replacement, c.tag);
        const RGBAImage image = ReadScreen();
        EXPECT_EQ(ColorAt(image, 8, 8), c.left) << c.tag;
        EXPECT_EQ(ColorAt(image, 24, 8), c.middle) << c.tag;
        EXPECT_EQ(ColorAt(image, 40, 8), c.right) << c.tag;
        EXPECT_EQ(preRenders, c.preRenders) << c.tag;
    }

    // Without a replacement the quads draw with their own red.
    manager->RenderCameras();
    EXPECT_EQ(ColorAt(ReadScreen(), 24, 8), "255,0,0");
}
