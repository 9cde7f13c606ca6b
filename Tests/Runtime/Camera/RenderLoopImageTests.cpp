// Scenes drawn by a camera through the render loop into a software ES 1.1
// context without a window, under the level's exponential-squared fog, and
// compared with golden images: opaque meshes, transparent ones blended
// farthest first, and a lightmapped mesh beside an unlightmapped one; and a
// sphere lit by a point and a spot light without fog.

#include "CameraTestFixture.h"

#include "External/shaderlab/Library/ShaderState.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Camera/Scene.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/Filters/Mesh/MeshRenderer.h"
#include "Runtime/GfxDevice/GraphicsServices.h"
#include "Runtime/Graphics/LightmapSettings.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderKeywordMap.h"
#include "Tests/TestSupport/MeshShapes.h"
#include "Tools/PlayerDataBaker/GameMeshes.h"

#include <cstring>

namespace
{
const int kImageWidth = 96;
const int kImageHeight = 64;
const ColorRGBAf kFogColor(0.6f, 0.65f, 0.7f, 1.0f);

const char* const kTexturedShader =
    "Shader \"Test/Textured\" { Properties { _MainTex (\"Base\", 2D) = \"white\" {} } "
    "SubShader { Pass { SetTexture [_MainTex] { combine texture } } } }";
const char* const kBlendedShader =
    "Shader \"Test/Blended\" { Properties { _Color (\"Color\", Color) = (1,1,1,1) } "
    "SubShader { Tags { \"Queue\"=\"Transparent\" } "
    "Pass { Blend SrcAlpha OneMinusSrcAlpha ZWrite Off Color [_Color] } } }";
// Without a lightmap the texture alone; with one, the texture times the
// lightmap, read through the second UV set scaled and offset by the object's
// tiling.
const char* const kLightmappedShader =
    "Shader \"Test/Lightmapped\" { Properties { _MainTex (\"Base\", 2D) = \"white\" {} } SubShader { "
    "Pass { Tags { \"LightMode\"=\"Vertex\" } SetTexture [_MainTex] { combine texture } } "
    "Pass { Tags { \"LightMode\"=\"VertexLM\" } "
    "BindChannels { Bind \"vertex\", vertex Bind \"texcoord1\", texcoord0 Bind \"texcoord\", texcoord1 } "
    "SetTexture [quelt_Lightmap] { Matrix [quelt_LightmapMatrix] combine texture } "
    "SetTexture [_MainTex] { combine texture * previous } } } }";

class RenderLoopImageTest : public HeadlessCameraTest
{
protected:
    RenderLoopImageTest() : HeadlessCameraTest(kImageWidth, kImageHeight) {}

    void SetUp() override
    {
        HeadlessCameraTest::SetUp();
        if (HasFatalFailure())
            return;
        scene = Keep(CreateObjectFromCode<Scene>());
        SetManagerPtrInTable(kManagerScene, scene);
        savedFogMode = ShaderLab::GetGlobalFogMode();
        savedKeywords = GetGlobalShaderKeywords();
        settings = Keep(CreateObjectFromCode<RenderSettings>());
        SetManagerPtrInTable(kManagerRenderSettings, settings);
        settings->SetUseFog(true);
        settings->SetFogDensity(0.12f);
        settings->SetFogColor(kFogColor);
        settings->Awaken(kAwakenFromCode);

        // At the origin looking along +z, clearing to the fog colour.
        camera = MakeCamera(1);
        camera->SetBackgroundColor(kFogColor);
        camera->SetFov(50.0f);
    }

    void TearDown() override
    {
        SetManagerPtrInTable(kManagerLightmapSettings, nullptr);
        SetManagerPtrInTable(kManagerRenderSettings, nullptr);
        SetManagerPtrInTable(kManagerScene, nullptr);
        for (int id : objectIDs)
            DeleteObject(Object::FindByInstanceID(id));
        Renderer::UpdateAllDirtyRenderers();
        ShaderLab::SetGlobalFogMode(savedFogMode);
        SetGlobalShaderKeywords(savedKeywords);
        // The shaders' passes hold device objects: they go before the device.
        ServiceSlot<GraphicsServices>::Get().CleanupShaders();
        HeadlessCameraTest::TearDown();
    }

    template <class T> T* Keep(T* object)
    {
        objectIDs.push_back(object->GetInstanceID());
        return object;
    }

    Material* MakeMaterial(const char* shaderText)
    {
        Shader* shader = Keep(CreateObjectFromCode<Shader>());
        EXPECT_TRUE(shader->SetScriptAndApply(shaderText));
        return Keep(Material::CreateMaterial(*shader, 0));
    }

    // A 4 x 4 texture of two colours in a checker pattern (nearest
    // filtering), or a smooth one from a to b across (bilinear).
    Texture2D* MakeTexture(const std::uint8_t a[4], const std::uint8_t b[4], bool checker)
    {
        Texture2D* texture = Keep(CreateObjectFromCode<Texture2D>());
        EXPECT_TRUE(texture->InitTexture(4, 4, kTexFormatRGBA32));
        for (int i = 0; i < 16; ++i)
        {
            const bool second = checker ? ((i % 4) + (i / 4)) % 2 == 1 : i % 4 >= 2;
            std::memcpy(texture->GetRawImageData() + 4 * i, second ? b : a, 4);
        }
        texture->SetFilterMode(checker ? kTexFilterNearest : kTexFilterBilinear);
        texture->GetSettings().m_WrapMode = kTexWrapClamp;
        texture->ApplySettings();
        texture->Apply();
        return texture;
    }

    Material* TexturedMaterial(const char* shaderText, Texture2D* texture)
    {
        Material* material = MakeMaterial(shaderText);
        material->SetTexture(FastPropertyName("_MainTex"), texture);
        return material;
    }

    Material* BlendedMaterial(const ColorRGBAf& color)
    {
        Material* material = MakeMaterial(kBlendedShader);
        material->SetColor(FastPropertyName("_Color"), color);
        return material;
    }

    MeshRenderer* AddMesh(Mesh* mesh, Material* material, const Vector3f& position, const Vector3f& scale)
    {
        GameObject* go =
            Keep(CreateGameObject("Shape", {ClassID_Transform, ClassID_MeshFilter, ClassID_MeshRenderer}));
        go->QueryComponent<MeshFilter>()->SetMesh(PPtr<Mesh>(mesh));
        Transform& transform = *go->QueryComponent<Transform>();
        transform.SetPosition(position);
        transform.SetLocalScale(scale);
        MeshRenderer* renderer = go->QueryComponent<MeshRenderer>();
        renderer->SetMaterialCount(1);
        renderer->SetMaterial(material, 0);
        return renderer;
    }

    Mesh* Cube() { return Keep(MakeCubeMesh()); }
    Mesh* Quad() { return Keep(MakeQuadMesh()); }

    // A checker wall far behind everything else.
    void AddBackdrop()
    {
        const std::uint8_t blue[4] = {40, 60, 200, 255}, yellow[4] = {230, 210, 40, 255};
        AddMesh(Quad(), TexturedMaterial(kTexturedShader, MakeTexture(blue, yellow, true)),
                Vector3f(0, 0, 14), Vector3f(16, 11, 1));
    }

    RGBAImage DrawFrame()
    {
        Renderer::UpdateAllDirtyRenderers();
        manager->RenderCameras();
        return ReadScreen();
    }

    Scene* scene = nullptr;
    RenderSettings* settings = nullptr;
    Camera* camera = nullptr;
    std::vector<int> objectIDs;
    int savedFogMode = 0;
    std::uint32_t savedKeywords = 0;
};
} // namespace

TEST_F(RenderLoopImageTest, OpaqueMeshesFadeIntoTheFogWithDistance)
{
    AddBackdrop();
    const std::uint8_t red[4] = {220, 40, 40, 255}, white[4] = {240, 240, 240, 255};
    Material* checker = TexturedMaterial(kTexturedShader, MakeTexture(red, white, true));
    // A near cube, a far one, and one that cuts through the backdrop.
    MeshRenderer* near = AddMesh(Cube(), checker, Vector3f(-1.2f, -0.3f, 4.0f), Vector3f(1, 1.5f, 1));
    near->QueryComponent<Transform>()->SetRotation(
        Quaternionf(0.2391176f, 0.3696438f, 0.0990458f, 0.8923991f));
    AddMesh(Cube(), checker, Vector3f(2.0f, 0.5f, 9.0f), Vector3f(2, 2, 2));
    AddMesh(Cube(), checker, Vector3f(-3.5f, 2.0f, 14.0f), Vector3f(3, 3, 3));

    const RGBAImage image = DrawFrame();
    EXPECT_EQ(MatchGolden("Runtime/Camera/Data/FoggedOpaque.png", image, 2), "");

    // Without fog the far cube keeps its own colours.
    settings->SetUseFog(false);
    settings->Awaken(kAwakenFromCode);
    EXPECT_GT(CompareImages(DrawFrame(), image, 2).pixelsOverTolerance, 0);
}

TEST_F(RenderLoopImageTest, TransparentMeshesBlendFarthestFirstWhateverTheirOrder)
{
    AddBackdrop();
    const Vector3f one(2.2f, 2.2f, 1);
    struct Pane
    {
        ColorRGBAf color;
        Vector3f position;
    };
    // Overlapping panes, nearest first; without sorting the overlaps would
    // mix in the wrong order.
    const Pane panes[] = {
        {ColorRGBAf(1, 0, 0, 0.6f), Vector3f(-0.6f, -0.4f, 4.0f)},
        {ColorRGBAf(0, 1, 0, 0.6f), Vector3f(0.2f, 0.2f, 5.0f)},
        {ColorRGBAf(0, 0, 1, 0.6f), Vector3f(1.0f, -0.2f, 6.0f)},
    };
    std::vector<int> made;
    for (const Pane& pane : panes)
        made.push_back(AddMesh(Quad(), BlendedMaterial(pane.color), pane.position, one)
                           ->GetGameObject()
                           .GetInstanceID());
    const RGBAImage image = DrawFrame();
    EXPECT_EQ(MatchGolden("Runtime/Camera/Data/FoggedTransparent.png", image, 2), "");

    // The same panes made farthest first draw the same picture.
    for (int id : made)
        DeleteObject(Object::FindByInstanceID(id));
    for (int i = 2; i >= 0; --i)
        AddMesh(Quad(), BlendedMaterial(panes[i].color), panes[i].position, one);
    EXPECT_EQ(CompareImages(DrawFrame(), image, 0).pixelsOverTolerance, 0);
}

TEST_F(RenderLoopImageTest, ALightmappedMeshIsLitByItsPartOfTheLightmap)
{
    AddBackdrop();
    // A lightmap dark on the left, bright on the right.
    const std::uint8_t dark[4] = {30, 30, 60, 255}, bright[4] = {255, 230, 180, 255};
    LightmapSettings* lightmaps = Keep(CreateObjectFromCode<LightmapSettings>());
    LightmapData data;
    data.m_Lightmap = MakeTexture(dark, bright, false);
    lightmaps->SetLightmaps({data});
    SetManagerPtrInTable(kManagerLightmapSettings, lightmaps);

    const std::uint8_t grey[4] = {200, 200, 200, 255}, white[4] = {250, 250, 250, 255};
    Material* material = TexturedMaterial(kLightmappedShader, MakeTexture(grey, white, true));
    Mesh* quad = Quad();
    quad->GetUV1() = quad->GetUV();
    quad->SetChannelsDirty(true, false);
    // The lit quad takes the lightmap's middle half across; its twin has no
    // lightmap.
    MeshRenderer* lit = AddMesh(quad, material, Vector3f(-1.3f, 0, 5.0f), Vector3f(2.4f, 2.4f, 1));
    lit->SetLightmapIndex(0);
    lit->SetLightmapTilingOffset(Vector4f(0.5f, 1.0f, 0.25f, 0.0f));
    AddMesh(quad, material, Vector3f(1.3f, 0, 5.0f), Vector3f(2.4f, 2.4f, 1))->SetLightmapIndex(255);

    const RGBAImage image = DrawFrame();
    EXPECT_EQ(MatchGolden("Runtime/Camera/Data/FoggedLightmapped.png", image, 2), "");
}

TEST_F(RenderLoopImageTest, ASphereLitByAPointAndASpotLight)
{
    settings->SetUseFog(false);
    settings->SetAmbientLight(ColorRGBAf(0.3f, 0.3f, 0.3f, 1));
    settings->Awaken(kAwakenFromCode);
    camera->SetBackgroundColor(ColorRGBAf(0.05f, 0.05f, 0.05f, 1));
    Mesh* sphere = Keep(CreateObjectFromCode<Mesh>());
    FillSphereMesh(*sphere, 24, 32);
    AddMesh(sphere,
            MakeMaterial("Shader \"Test/Lit\" { SubShader { Pass { Tags { \"LightMode\"=\"Vertex\" } "
                         "Material { Diffuse (0.9,0.9,0.9,1) Ambient (1,1,1,1) } Lighting On } } }"),
            Vector3f(0, 0, 5), Vector3f(3, 3, 3));

    // A warm point light above on the left, and a blue spot on the right
    // turned 45 degrees towards the sphere (a light shines along its +z).
    auto addLight =
        [&](int type, const Vector3f& position, const Quaternionf& rotation, const ColorRGBAf& color)
    {
        GameObject* go = Keep(CreateGameObject("Light", {ClassID_Transform}));
        Transform& transform = *go->QueryComponent<Transform>();
        transform.SetPosition(position);
        transform.SetRotation(rotation);
        Light* light = static_cast<Light*>(AddComponent(*go, ClassID_Light));
        light->SetType(type);
        light->SetColor(color);
        light->SetRange(8.0f);
        light->SetSpotAngle(40.0f);
        light->Awaken(kAwakenFromCode);
    };
    addLight(kLightPoint, Vector3f(-1.6f, 1.4f, 3.2f), Quaternionf(0, 0, 0, 1),
             ColorRGBAf(1.0f, 0.7f, 0.4f, 1));
    addLight(kLightSpot, Vector3f(2.4f, -0.3f, 2.6f), Quaternionf(0, -0.3826834f, 0, 0.9238795f),
             ColorRGBAf(0.3f, 0.5f, 1.0f, 1));

    const RGBAImage image = DrawFrame();
    EXPECT_EQ(MatchGolden("Runtime/Camera/Data/SphereLitByPointAndSpot.png", image, 2), "");
}
