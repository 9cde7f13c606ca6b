// Script behaviours with "OnRenderImage" as the image filters of the camera
// on their game object (the scripts are in Scripts/ImageFilterScripts.cs):
// the order they run in as they join and leave, what they are handed, and a
// filter that inverts the image, drawn into a software ES 1.1 context.

#include "Tests/Runtime/Mono/ScriptBehaviourFixture.h"

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/ImageFilters.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/Renderer.h"
#include "Runtime/Camera/Scene.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/Filters/Mesh/MeshRenderer.h"
#include "Runtime/GfxDevice/GraphicsServices.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Mono/ScriptOperations.h"
#include "Runtime/Serialize/FileUtilities.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Tests/TestSupport/HeadlessScreen.h"
#include "Tests/TestSupport/MeshShapes.h"

#include <cstdlib>
#include <cstring>

namespace
{
// Width and height of the context, the window and the image read back. It is also the 32 in the
// logged texture sizes.
constexpr int kSize = 32;

// "QueltTests.ImageFilterHooks::Blit".
void ImageFilterHooks_Blit(MonoObject* source, MonoObject* destination, MonoObject* material, int pass)
{
    auto* from = dynamic_object_cast<Texture>(MonoObjectToObjectOrNull(source));
    // A null destination stays null here and stands for the screen.
    auto* to = dynamic_object_cast<RenderTexture>(MonoObjectToObjectOrNull(destination));
    // The pass counts only when there is a material. Without one the image is copied as it is.
    if (auto* through = dynamic_object_cast<Material>(MonoObjectToObjectOrNull(material)))
        ImageFilters::Blit(from, to, *through, pass);
    else
        ImageFilters::BlitCopy(from, to);
}

class ImageFilterScriptTest : public ScriptBehaviourTest
{
protected:
    void SetUp() override
    {
        ScriptBehaviourTest::SetUp();
        // The name must match namespace, class and method of the script's extern declaration to
        // the letter, and has to be registered before a filter first calls it.
        mono_add_internal_call("QueltTests.ImageFilterHooks::Blit",
                               reinterpret_cast<void*>(&ImageFilterHooks_Blit));
        // The test puts its own managers into these two slots. The old ones are kept so that
        // TearDown can put them back for the tests that follow.
        savedRenderManager = GetManagerPtrFromTable(kManagerRenderManager);
        savedScene = GetManagerPtrFromTable(kManagerScene);
        HeadlessContextGLES* context = SharedHeadlessContext(kSize);
        ASSERT_NE(context, nullptr) << "a headless ES 1.1 context is needed for these tests";
        device = InstallHeadlessDevice(*context);
        ASSERT_NE(device, nullptr);
        manager = CreateObjectFromCode<RenderManager>();
        SetManagerPtrInTable(kManagerRenderManager, manager);
        manager->SetWindowRect(Rectf(0.0f, 0.0f, kSize, kSize));
        SetManagerPtrInTable(kManagerScene, CreateObjectFromCode<Scene>());
        std::string blitText;
        ASSERT_TRUE(ReadStringFromFile(&blitText, TestSourcePath("Game/Builtin/Internal-BlitCopy.shader")));
        // ImageFilters keeps this material beyond the call and BlitCopy draws with it. It is one
        // of the test's objects, so TearDown takes it back before they are destroyed.
        ImageFilters::SetBlitCopyMaterial(MakeMaterial(blitText.c_str()));

        cameraObject = CreateGameObject("Camera", {ClassID_Transform, ClassID_Camera});
        camera = cameraObject->QueryComponent<Camera>();
        camera->SetClearFlags(Camera::kSolidColor);
        camera->SetBackgroundColor(ColorRGBAf(0.1f, 0.2f, 0.5f, 1.0f));
        camera->SetFov(60.0f);
        camera->Awaken(kAwakenFromCode);
    }

    void TearDown() override
    {
        // These four calls drop what the renderer still holds on to: the copy material, the active
        // target, the pooled buffers and the current camera. They come before the base TearDown,
        // which destroys the objects behind them.
        ImageFilters::SetBlitCopyMaterial(nullptr);
        RenderTexture::SetActive(nullptr);
        GetRenderBufferManager().Cleanup();
        manager->SetCurrentCamera(nullptr);
        // The test's objects (the managers among them) go with the fixture's.
        ScriptBehaviourTest::TearDown();
        Renderer::UpdateAllDirtyRenderers();
        // The shaders' passes hold device objects: they go before the device.
        ServiceSlot<GraphicsServices>::Get().CleanupShaders();
        // The device goes after everything that was made with it. From here on no test object may
        // draw.
        SetGfxDevice(nullptr);
        SetManagerPtrInTable(kManagerScene, savedScene);
        SetManagerPtrInTable(kManagerRenderManager, savedRenderManager);
    }

    MonoBehaviour* AddFilter(const char* scriptName)
    {
        auto* behaviour = static_cast<MonoBehaviour*>(
            Object::CreateByClassID(ClassID_MonoBehaviour, 0, nullptr, kCreateObjectDefault));
        // Attached before the script is set, so that the behaviour already sits on the camera's
        // object when the script shows whether it has OnRenderImage. The order of the AddFilter
        // calls becomes the component order, and with it the order the filters run in.
        cameraObject->AddComponentInternal(*behaviour);
        behaviour->SetupScript(MakeScript(scriptName));
        behaviour->Awaken(kAwakenFromScriptOrClone);
        return behaviour;
    }

    static Material* MakeMaterial(const char* shaderText)
    {
        Shader* shader = CreateObjectFromCode<Shader>();
        // A shader that fails to parse is recorded as a failure, but the helper goes on and still
        // returns a material.
        EXPECT_TRUE(shader->SetScriptAndApply(shaderText));
        return Material::CreateMaterial(*shader, 0);
    }

    // Returns a copy, so a list taken earlier does not change when a filter joins or leaves.
    std::vector<ImageFilter*> Filters() const { return camera->GetImageFilters().GetFilters(); }

    // A red and white checker quad filling the middle of the view.
    void AddCheckerQuad()
    {
        Texture2D* texture = CreateObjectFromCode<Texture2D>();
        ASSERT_TRUE(texture->InitTexture(4, 4, kTexFormatRGBA32));
        const std::uint8_t red[4] = {220, 40, 40, 255}, white[4] = {240, 240, 240, 255};
        // Column plus row decides the colour, odd for red. Texel 0 gives 0 + 0, white; texel 1
        // gives 1 + 0, red; texel 4 starts the next row with 0 + 1, red; texel 5 gives 1 + 1,
        // white.
        for (int i = 0; i < 16; ++i)
            std::memcpy(texture->GetRawImageData() + 4 * i, ((i % 4) + (i / 4)) % 2 ? red : white, 4);
        // Nearest sampling keeps the two colours apart. Blending would put mixed pixels along the
        // edges of the squares.
        texture->SetFilterMode(kTexFilterNearest);
        texture->ApplySettings();
        texture->Apply();
        Material* material = MakeMaterial("Shader \"Test/Textured\" { Properties { _MainTex (\"\", 2D) = "
                                          "\"white\" {} } SubShader { Pass { SetTexture [_MainTex] { combine "
                                          "texture } } } }");
        material->SetTexture(FastPropertyName("_MainTex"), texture);

        GameObject* quad =
            CreateGameObject("Quad", {ClassID_Transform, ClassID_MeshFilter, ClassID_MeshRenderer});
        quad->QueryComponent<MeshFilter>()->SetMesh(PPtr<Mesh>(MakeQuadMesh()));
        // With a field of view of 60 degrees the view is 2 * 4 * tan(30) = 4.6 units high at
        // distance 4, and as wide, since the window is square.
        quad->QueryComponent<Transform>()->SetPosition(Vector3f(0.0f, 0.0f, 4.0f));
        quad->QueryComponent<Transform>()->SetLocalScale(Vector3f(3.0f, 3.0f, 1.0f));
        MeshRenderer* renderer = quad->QueryComponent<MeshRenderer>();
        // The slot has to exist before a material can be put into it.
        renderer->SetMaterialCount(1);
        renderer->SetMaterial(material, 0);
    }

    RGBAImage DrawFrame()
    {
        // Renderers that were added or moved since the last frame are brought up to date first, so
        // that the cameras draw them where they are now.
        Renderer::UpdateAllDirtyRenderers();
        manager->RenderCameras();
        return ReadHeadlessScreen(*device, kSize);
    }

    GfxDeviceGLES* device = nullptr;
    // One of the test's objects: TearDown may use it only until the base class has destroyed them.
    RenderManager* manager = nullptr;
    GameObject* cameraObject = nullptr;
    Camera* camera = nullptr;
    GameManager* savedRenderManager = nullptr;
    GameManager* savedScene = nullptr;
};
} // namespace

TEST_F(ImageFilterScriptTest, FiltersRunInComponentOrderWhileTheyAreInTheLists)
{
    MonoBehaviour* first = AddFilter("FirstFilter");
    MonoBehaviour* second = AddFilter("SecondFilter");
    AddFilter("OnlyStart");
    EXPECT_EQ(Filters(), (std::vector<ImageFilter*>{first, second})) << "a script without OnRenderImage";
    // Throws away what was logged while the filters were set up, so that the next log holds the
    // frame alone.
    Take();

    // Two filters to the screen: the camera draws into the second buffer,
    // the first filter writes the first buffer, the second the screen. The
    // first filter's Start runs before its first call.
    DrawFrame();
    // The brackets hold the size of the source and that of the destination, or "screen" when there
    // is none. Only the last filter writes to the screen.
    EXPECT_EQ(Take(),
              "FirstFilter.Start FirstFilter.OnRenderImage(32, 32) SecondFilter.OnRenderImage(32, screen)");

    first->SetEnabled(false);
    DrawFrame();
    // Now the only filter, the second one draws straight to the screen. Its log has no Start,
    // which this script does not report in the first frame either.
    EXPECT_EQ(Take(), "SecondFilter.OnRenderImage(32, screen)");
    // Back in its place among the components, ahead of the later one.
    first->SetEnabled(true);
    EXPECT_EQ(Filters(), (std::vector<ImageFilter*>{first, second}));

    // A script set to one without the method leaves; destruction leaves.
    second->SetupScript(MakeScript("OnlyStart"));
    EXPECT_EQ(Filters(), std::vector<ImageFilter*>{first});
    second->SetupScript(MakeScript("SecondFilter"));
    EXPECT_EQ(Filters(), (std::vector<ImageFilter*>{first, second}));
    DestroyComponentCallback(second, nullptr);
    EXPECT_EQ(Filters(), std::vector<ImageFilter*>{first});
}

TEST_F(ImageFilterScriptTest, AFilterThatThrowsIsLoggedAndTheNextStillRuns)
{
    MonoBehaviour* throwing = AddFilter("ThrowingFilter");
    AddFilter("FirstFilter");
    Take();
    ConsoleCapture quiet;
    LogEntryCapture log;
    DrawFrame();
    // The throwing filter still takes its place in the chain: the one after it gets a source and,
    // being last, writes to the screen.
    EXPECT_EQ(Take(), "ThrowingFilter.OnRenderImage FirstFilter.Start FirstFilter.OnRenderImage(32, screen)");
    const CapturedLogEntry* entry = log.Find("filter failed");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->contextInstanceID, throwing->GetInstanceID());
}

TEST_F(ImageFilterScriptTest, AScriptFilterInvertsTheImage)
{
    AddCheckerQuad();
    // Drawn before the filter is added, as the reference for the comparison below.
    const RGBAImage plain = DrawFrame();

    MonoBehaviour* inverts = AddFilter("InvertsImage");
    // The colour becomes one minus the texture while alpha is taken over unchanged. Depth test,
    // culling and depth writes are off, so nothing but the source decides a pixel.
    Material* invert =
        MakeMaterial("Shader \"Test/Invert\" { Properties { _MainTex (\"\", 2D) = \"white\" {} } "
                     "SubShader { Pass { ZTest Always Cull Off ZWrite Off "
                     "SetTexture [_MainTex] { combine one - texture, texture } } } }");
    // The script's field must be filled before the frame is drawn: with a null material the hook
    // would make a plain copy.
    SetField(inverts, "material", ObjectToMonoObject(invert));
    const RGBAImage inverted = DrawFrame();
    // MatchGolden returns an empty text for a match. The last argument lets a channel be off by 2.
    EXPECT_EQ(MatchGolden("Runtime/Mono/Goldens/InvertedByScript.png", inverted, 2), "");

    // Every pixel is the plain frame's complement; alpha stays.
    ASSERT_EQ(inverted.pixels.size(), plain.pixels.size());
    // Keeps the largest difference over all channels. Every fourth value is alpha and is compared
    // as it is. A red pixel of 220, 40, 40, 255 should come back as 35, 215, 215, 255.
    int worst = 0;
    for (size_t i = 0; i < plain.pixels.size(); ++i)
        worst = std::max(
            worst, std::abs((i % 4 == 3 ? plain.pixels[i] : 255 - plain.pixels[i]) - inverted.pixels[i]));
    // Leaves room for rounding: the background's red of 0.1 is 25.5 in 8 bits and may land on
    // either side.
    EXPECT_LE(worst, 2);
}
