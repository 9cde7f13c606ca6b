// Mesh renderers drawn with materials into a software ES 1.1 context
// without a window, under a camera set up by hand (the scene render loop is
// not involved): compared with a golden image.

#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/ManagerTable.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/Filters/Mesh/MeshRenderer.h"
#include "Runtime/GfxDevice/GraphicsServices.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/opengles/HeadlessContextGLES.h"
#include "Runtime/Graphics/BuiltinTextures.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Tests/TestSupport/ConsoleCapture.h"
#include "Tests/TestSupport/HeadlessScreen.h"
#include "Tests/TestSupport/MeshShapes.h"
#include "Tests/TestSupport/PngImage.h"
#include "Tests/TestSupport/ScopedClassRegistry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
// Side in pixels of the framebuffer, the window rectangle and the read-back. These sizes have to
// agree, and the golden image is compared at this size too.
const int kDrawingSize = 64;

// Each test gets a fresh device and render manager, while the GL context is shared. A test builds
// its objects through Keep, lets a camera clear the target, calls Draw for the shapes and compares
// what ReadScreen returns. TearDown takes things apart in a fixed order: objects, manager,
// shaders, device.
class MeshRendererDrawingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(UseHeadlessContext(Context(), kDrawingSize, kDrawingSize))
            << "a headless ES 1.1 context is needed for these tests";
        RegisterAllClasses();
        Object::InitializeAllClasses();
        MessageHandler::InitializeMessageIdentifiers();
        ManagerTable::InitializeClassIDs();
        Object::PostInitializeAllClasses();
        GameObject::InitializeMessageHandlers();
        // The caps are one global for the process, so the old values are kept and the device
        // starts from defaults, not from what an earlier test left there.
        savedCaps = gGraphicsCaps;
        gGraphicsCaps = GfxCapabilities();
        {
            // The capture lasts only for this block, so messages printed after the device is
            // created are not caught by it.
            ConsoleCapture quiet;
            SetGfxDevice(CreateGfxDeviceGLES());
        }
        device = GetGfxDeviceGLES();
        ASSERT_NE(device, nullptr);
        // There is no window, so the context's own framebuffer is given to the device as the
        // screen.
        device->SetScreenFramebuffer(Context().GetFramebuffer());
        device->SetGLErrorChecks(true);
        BuiltinTextures::InitializeDefaultTextures();
        // The manager is in the table before a test makes its camera, and its window rectangle
        // covers the whole framebuffer.
        manager = CreateObjectFromCode<RenderManager>();
        SetManagerPtrInTable(kManagerRenderManager, manager);
        manager->SetWindowRect(Rectf(0, 0, kDrawingSize, kDrawingSize));
    }

    void TearDown() override
    {
        // Objects are looked up by ID only now, so one that has already gone is not reached
        // through a stale pointer.
        for (int id : objectIDs)
            DeleteObject(Object::FindByInstanceID(id));
        // Runs after the objects are deleted and while the manager is still in its table, so that
        // no pending renderer update is carried over into the next test.
        Renderer::UpdateAllDirtyRenderers();
        SetManagerPtrInTable(kManagerRenderManager, nullptr);
        DeleteObject(manager);
        // The shaders' passes hold device objects: they go before the device.
        ServiceSlot<GraphicsServices>::Get().CleanupShaders();
        ServiceSlot<GraphicsServices>::Install(nullptr);
        SetGfxDevice(nullptr);
        // Restored after the device has gone, so that nothing set during the test outlasts it.
        gGraphicsCaps = savedCaps;
    }

    template <class T> T* Keep(T* object)
    {
        // Records the ID for TearDown and hands the pointer back, so a call can be wrapped around
        // the expression that creates the object.
        objectIDs.push_back(object->GetInstanceID());
        return object;
    }

    // A 4 x 4 texture of two colours in a checker pattern, drawn unfiltered.
    Texture2D* MakeChecker(const std::uint8_t a[4], const std::uint8_t b[4])
    {
        Texture2D* texture = Keep(CreateObjectFromCode<Texture2D>());
        EXPECT_TRUE(texture->InitTexture(4, 4, kTexFormatRGBA32));
        // Column plus row decides the colour: texel 0 is a, texel 1 is b, texel 4 (column 0, row
        // 1) is b again and texel 5 is a.
        for (int i = 0; i < 16; ++i)
            std::memcpy(texture->GetRawImageData() + 4 * i, ((i % 4) + (i / 4)) % 2 == 0 ? a : b, 4);
        texture->SetFilterMode(kTexFilterNearest);
        // The texels were written straight into the image data, so they have to be applied before
        // a draw can show them.
        texture->Apply();
        return texture;
    }

    // A game object with a filter naming mesh and a renderer drawing it with
    // material.
    MeshRenderer* MakeRenderer(Mesh* mesh, Material* material)
    {
        GameObject* go =
            Keep(CreateGameObject("Shape", {ClassID_Transform, ClassID_MeshFilter, ClassID_MeshRenderer}));
        go->QueryComponent<MeshFilter>()->SetMesh(PPtr<Mesh>(mesh));
        MeshRenderer* renderer = go->QueryComponent<MeshRenderer>();
        // The slot has to exist before a material can be put into it.
        renderer->SetMaterialCount(1);
        renderer->SetMaterial(material, 0);
        return renderer;
    }

    // Each renderer's material passes, with the renderer's world matrix.
    void Draw(const std::vector<MeshRenderer*>& renderers)
    {
        for (MeshRenderer* renderer : renderers)
        {
            Material* material = renderer->GetMaterial(0);
            // A failed ASSERT leaves Draw only. The calling test goes on and compares whatever has
            // been drawn so far.
            ASSERT_NE(material, nullptr);
            for (int pass = 0; pass < material->GetPassCount(); ++pass)
            {
                // SetPass comes before the draw because it also returns the channel bindings that
                // Render needs to choose the vertex data.
                const VertexChannelBindings* channels = material->SetPass(pass);
                ASSERT_NE(channels, nullptr);
                Matrix4x4f world;
                renderer->GetWorldMatrix(world);
                // The device holds one world matrix, so it is set before each draw; otherwise a
                // shape would appear at the place of the one before it.
                device->SetWorldMatrix(world);
                renderer->Render(renderer->GetSubsetIndex(0), *channels);
            }
        }
    }

    RGBAImage ReadScreen()
    {
        // Four bytes a pixel: 64 x 64 x 4 = 16384.
        std::vector<std::uint8_t> pixels(kDrawingSize * kDrawingSize * 4);
        EXPECT_TRUE(device->ReadPixels(0, 0, kDrawingSize, kDrawingSize, pixels.data()));
        // GL hands back the bottom row first, so the rows are turned over to match the image file.
        return ImageFromBottomUp(kDrawingSize, kDrawingSize, pixels.data());
    }

    static HeadlessContextGLES& Context()
    {
        // Made on first use and never deleted: one context serves every test of the fixture, and
        // no destructor runs at exit.
        static auto* s_Context = new HeadlessContextGLES();
        return *s_Context;
    }

    // Being the first member, it is built before the others and destroyed after them.
    ScopedClassRegistry registry;
    GfxCapabilities savedCaps;
    GfxDeviceGLES* device = nullptr;
    RenderManager* manager = nullptr;
    std::vector<int> objectIDs;
};
} // namespace

TEST_F(MeshRendererDrawingTest, TexturedCubeAndQuadMatchGolden)
{
    Shader* shader = Keep(CreateObjectFromCode<Shader>());
    // The single pass outputs the texture colour alone, so the checker colours reach the screen
    // without lighting or tint.
    ASSERT_TRUE(shader->SetScriptAndApply(
        "Shader \"Test/Textured\" { Properties { _MainTex (\"Base\", 2D) = \"white\" {} } "
        "SubShader { Pass { SetTexture [_MainTex] { combine texture } } } }"));
    const std::uint8_t red[4] = {220, 40, 40, 255}, white[4] = {240, 240, 240, 255};
    const std::uint8_t blue[4] = {40, 60, 200, 255}, yellow[4] = {230, 210, 40, 255};
    Material* cubeMaterial = Keep(Material::CreateMaterial(*shader, 0));
    cubeMaterial->SetTexture(FastPropertyName("_MainTex"), MakeChecker(red, white));
    Material* quadMaterial = Keep(Material::CreateMaterial(*shader, 0));
    quadMaterial->SetTexture(FastPropertyName("_MainTex"), MakeChecker(blue, yellow));

    // A cube stretched along y and turned towards the camera, in front of a
    // quad that fills most of the view behind it.
    MeshRenderer* cube = MakeRenderer(Keep(MakeCubeMesh()), cubeMaterial);
    Transform& cubeTransform = *cube->QueryComponent<Transform>();
    cubeTransform.SetPosition(Vector3f(0.3f, 0, 0));
    // A unit quaternion, so it adds no scale of its own: the squares are about 0.057 + 0.137 +
    // 0.010 + 0.796 = 1.
    cubeTransform.SetRotation(Quaternionf(0.2391176f, 0.3696438f, 0.0990458f, 0.8923991f));
    // The uneven scale is what makes the renderer draw from a scaled copy, which is checked after
    // the first Draw.
    cubeTransform.SetLocalScale(Vector3f(1, 1.5f, 1));
    MeshRenderer* quad = MakeRenderer(Keep(MakeQuadMesh()), quadMaterial);
    Transform& quadTransform = *quad->QueryComponent<Transform>();
    quadTransform.SetPosition(Vector3f(-0.5f, 0.2f, 2.0f));
    quadTransform.SetLocalScale(Vector3f(3, 2, 1));

    // The camera: 4 units in front, looking along +z, clearing to grey.
    GameObject* eye = Keep(CreateGameObject("Eye", {ClassID_Transform, ClassID_Camera}));
    Camera* camera = eye->QueryComponent<Camera>();
    eye->QueryComponent<Transform>()->SetPosition(Vector3f(0, 0, -4));
    camera->SetClearFlags(Camera::kSolidColor);
    camera->SetBackgroundColor(ColorRGBAf(0.3f, 0.3f, 0.3f, 1));
    camera->SetFov(45.0f);
    camera->Render(Camera::kRenderFlagSetRenderTarget);

    Draw({quad, cube});
    EXPECT_NE(cube->GetScaledMesh(), nullptr) << "the cube draws from its scaled copy";
    const RGBAImage image = ReadScreen();
    // An empty string means a match; otherwise the text shows up in the failure message.
    EXPECT_EQ(MatchGolden("Runtime/Filters/Mesh/Data/TexturedCubeAndQuad.png", image, 2), "");

    // The depth test, not the order, puts the cube in front.
    camera->Render(Camera::kRenderFlagSetRenderTarget);
    // The clear just before matters: with the depth values of the first picture still in place,
    // this order would prove nothing.
    Draw({cube, quad});
    // No tolerance here, since both pictures come from the same rasteriser in the same run.
    EXPECT_EQ(CompareImages(ReadScreen(), image, 0).pixelsOverTolerance, 0);
}
