// Render textures, the skybox and grab passes drawn into a real software
// ES 1.1 context without a window, read back and compared with golden
// images (2 per channel): a camera drawing into a render texture that a
// screen quad then shows, a six-pass skybox seen across three faces, and a
// grab pass whose second pass shows the screen inverted.

#include "CameraTestFixture.h"

#include "Runtime/Camera/Skybox.h"
#include "Runtime/GfxDevice/opengles/HeadlessContextGLES.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Tests/TestSupport/PngImage.h"

void RegisterClass_Skybox();

namespace
{
const int kSize = 64;

class RenderTargetPixelTest : public CameraTest
{
protected:
    void SetUp() override
    {
        CameraTest::SetUp();
        RegisterClass_Skybox();
        Object::InitializeAllClasses();
        ASSERT_TRUE(UseHeadlessDevice(context, kSize, kSize))
            << "a headless ES 1.1 context is needed for these tests";
    }

    void TearDown() override
    {
        RenderTexture::SetActive(nullptr);
        GetRenderBufferManager().Cleanup();
        CameraTest::TearDown();
    }

    Material* MakeMaterial(const std::string& subShader)
    {
        Shader* shader = Keep(CreateObjectFromCode<Shader>());
        EXPECT_TRUE(shader->SetScriptAndApply("Shader \"Test/Pixels\" { " + subShader + " }"));
        return Keep(Material::CreateMaterial(*shader, 0));
    }

    // An axis-aligned quad from (x0, y0) to (x1, y1) at depth z, with the
    // texture coordinates (u0, v0) to (u1, v1) at its corners, of one colour.
    void Quad(float x0, float y0, float x1, float y1, float z, float u0, float v0, float u1, float v1,
              const ColorRGBAf& color = ColorRGBAf(1, 1, 1, 1))
    {
        device->ImmediateBegin(kImmediateQuads);
        device->ImmediateColor(color.r, color.g, color.b, color.a);
        device->ImmediateTexCoordEveryUnit(u0, v0);
        device->ImmediateVertex(x0, y0, z);
        device->ImmediateTexCoordEveryUnit(u1, v0);
        device->ImmediateVertex(x1, y0, z);
        device->ImmediateTexCoordEveryUnit(u1, v1);
        device->ImmediateVertex(x1, y1, z);
        device->ImmediateTexCoordEveryUnit(u0, v1);
        device->ImmediateVertex(x0, y1, z);
        device->ImmediateEnd();
    }

    RGBAImage ReadScreen()
    {
        std::vector<uint8_t> pixels(kSize * kSize * 4);
        EXPECT_TRUE(device->ReadPixels(0, 0, kSize, kSize, pixels.data()));
        return ImageFromBottomUp(kSize, kSize, pixels.data());
    }

    HeadlessContextGLES context;
};

// Untextured: immediate-mode quads draw in their vertex colour.
const char kFlatColor[] = "SubShader { Pass { ZTest Always ZWrite Off Cull Off } }";
const ColorRGBAf kRed(1, 0, 0, 1);

TEST_F(RenderTargetPixelTest, ACameraDrawsIntoARenderTextureThatAQuadShows)
{
    RenderTexture* target = Keep(CreateObjectFromCode<RenderTexture>());
    target->SetWidth(32);
    target->SetHeight(32);
    Material* red = MakeMaterial(kFlatColor);

    // Into the texture: blue, with a red square in its lower left quarter.
    Camera* offscreen = MakeCamera(1, -1.0f);
    offscreen->SetBackgroundColor(ColorRGBAf(0, 0, 1, 1));
    offscreen->SetTargetTexture(target);
    offscreen->Awaken(kAwakenFromCode);
    ProbeOf(offscreen).onPostRender = [&]
    {
        SetPixelOrthoProjection(Rectf(0, 0, 32, 32));
        red->SetPass(0);
        Quad(0, 0, 16, 16, 0, 0, 0, 1, 1, kRed);
    };

    // On the screen: grey, with the texture on a quad in the middle.
    Material* shows = MakeMaterial("SubShader { Pass { ZTest Always ZWrite Off Cull Off "
                                   "SetTexture [_MainTex] { combine texture } } }");
    shows->SetTexture(FastPropertyName("_MainTex"), target);
    Camera* screen = MakeCamera(2, 0.0f);
    screen->SetBackgroundColor(ColorRGBAf(0.5f, 0.5f, 0.5f, 1));
    ProbeOf(screen).onPostRender = [&]
    {
        SetPixelOrthoProjection(Rectf(0, 0, kSize, kSize));
        shows->SetPass(0);
        Quad(8, 16, 56, 48, 0, 0, 0, 1, 1);
    };

    manager->RenderOffscreenCameras();
    EXPECT_EQ(RenderTexture::GetActive(), target);
    manager->RenderCameras();
    EXPECT_EQ(RenderTexture::GetActive(), nullptr);
    const std::string failure = MatchGolden("Runtime/Camera/Data/RenderTextureOnQuad.png", ReadScreen(), 2);
    EXPECT_TRUE(failure.empty()) << failure;
}

TEST_F(RenderTargetPixelTest, ASixPassSkyboxShowsTheFacesAroundTheCamera)
{
    // One colour a face: +z red, -z cyan, +x green, -x magenta, +y blue,
    // -y yellow.
    const char* colors[6] = {"1,0,0", "0,1,1", "0,1,0", "1,0,1", "0,0,1", "1,1,0"};
    std::string subShader = "SubShader { ";
    for (const char* color : colors)
        subShader += std::string("Pass { ZWrite Off Cull Off Color (") + color + ",1) } ";
    subShader += "}";
    Material* sky = MakeMaterial(subShader);

    Camera* camera = MakeCamera(1);
    camera->SetClearFlags(Camera::kSkybox);
    camera->SetFov(90.0f);
    auto* skybox = static_cast<Skybox*>(AddComponent(camera->GetGameObject(), ClassID_Skybox));
    skybox->SetMaterial(sky);
    // Looking between +x, +y and +z: three faces meet in the middle.
    Transform* transform = camera->GetGameObject().QueryComponent<Transform>();
    transform->SetPosition(Vector3f(5, -3, 2));
    transform->SetRotation(EulerToQuaternion(Vector3f(-0.6155f, 0.7854f, 0.0f)));

    manager->RenderCameras();
    const std::string failure = MatchGolden("Runtime/Camera/Data/SixPassSkybox.png", ReadScreen(), 2);
    EXPECT_TRUE(failure.empty()) << failure;
}

TEST_F(RenderTargetPixelTest, AGrabPassSamplesTheScreenBehindItsObject)
{
    Material* red = MakeMaterial(kFlatColor);
    Material* inverts = MakeMaterial("SubShader { GrabPass { } Pass { ZTest Always ZWrite Off Cull Off "
                                     "SetTexture [_GrabTexture] { combine one - texture } } }");
    Camera* camera = MakeCamera(1);
    camera->SetBackgroundColor(ColorRGBAf(0, 0, 1, 1));
    camera->SetOrthographic(true);
    camera->SetOrthographicSize(1.0f);
    ProbeOf(camera).onPostRender = [&]
    {
        // Red on the left half, drawn in pixels.
        const Matrix4x4f projection = camera->GetProjectionMatrix();
        const Matrix4x4f view = camera->GetWorldToCameraMatrix();
        SetPixelOrthoProjection(Rectf(0, 0, kSize, kSize));
        red->SetPass(0);
        Quad(0, 0, kSize / 2.0f, kSize, 0, 0, 0, 1, 1, kRed);
        // Back to the camera's matrices for the object: a square in front of
        // the camera whose texture coordinates are its own x and y, which
        // the grab texture's eye-linear matrix turns into screen positions.
        device->SetProjectionMatrix(projection);
        device->SetViewMatrix(view);
        Matrix4x4f world;
        world.SetTranslate(Vector3f(0, 0, 5));
        device->SetWorldMatrix(world);
        inverts->SetPass(0);
        inverts->SetPass(1);
        Quad(-0.5f, -0.5f, 0.5f, 0.5f, 0, -0.5f, -0.5f, 0.5f, 0.5f);
    };

    manager->RenderCameras();
    const RGBAImage image = ReadScreen();
    // Inside the square the left half turns cyan, the right half yellow.
    const uint8_t* left = image.At(24, 32);
    const uint8_t* right = image.At(40, 32);
    EXPECT_EQ(std::vector<int>(left, left + 3), (std::vector<int>{0, 255, 255}));
    EXPECT_EQ(std::vector<int>(right, right + 3), (std::vector<int>{255, 255, 0}));
    const std::string failure = MatchGolden("Runtime/Camera/Data/GrabPass.png", image, 2);
    EXPECT_TRUE(failure.empty()) << failure;
}
} // namespace
