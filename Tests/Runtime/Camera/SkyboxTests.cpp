// The skybox: which material a camera takes, the clear it asks for, six
// faces drawn pass by pass (or one quad) with an infinitely far projection,
// and the camera's matrices put back afterwards.

#include "CameraTestFixture.h"

#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Camera/Skybox.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"

#include <cstring>

void RegisterClass_Skybox();

namespace
{
class SkyboxTest : public CameraTest
{
protected:
    void SetUp() override
    {
        CameraTest::SetUp();
        RegisterClass_Skybox();
        Object::InitializeAllClasses();
        camera = MakeCamera(1);
        camera->SetClearFlags(Camera::kSkybox);
        camera->SetNear(0.5f);
        camera->SetFar(1000.0f);
    }

    // A material whose passes each set a colour red = (pass + 1) / 10, so
    // the GL calls tell the passes apart.
    Material* MakeSkyboxMaterial(int passes)
    {
        std::string body = "Shader \"Test/Sky\" { SubShader { ";
        for (int i = 0; i < passes; ++i)
            body += "Pass { ZWrite Off Color (" + std::to_string((i + 1) / 10.0) + ",0,0,1) } ";
        body += "} }";
        Shader* shader = Keep(CreateObjectFromCode<Shader>());
        EXPECT_TRUE(shader->SetScriptAndApply(body));
        return Keep(Material::CreateMaterial(*shader, 0));
    }

    Skybox* AddSkybox(Material* material)
    {
        Skybox* skybox = static_cast<Skybox*>(AddComponent(camera->GetGameObject(), ClassID_Skybox));
        skybox->SetMaterial(material);
        return skybox;
    }

    // The passes drawn, by their colours, and the draws between them.
    static std::vector<std::string> PassesAndDraws(const Calls& calls)
    {
        std::vector<std::string> out;
        for (const std::string& call : calls)
        {
            if (call.rfind("glColor4f(", 0) == 0)
                out.push_back(call.substr(10, 3));
            else if (call.rfind("glDrawElements", 0) == 0)
                out.push_back("draw");
        }
        return out;
    }

    static std::vector<float> Matrix(const float* m) { return std::vector<float>(m, m + 16); }

    Camera* camera = nullptr;
};

TEST_F(SkyboxTest, SixPassesDrawSixFacesInPassOrderAndPutTheMatricesBack)
{
    AddSkybox(MakeSkyboxMaterial(6));
    camera->GetGameObject().QueryComponent<Transform>()->SetPosition(Vector3f(1, 2, 3));
    device->SetViewMatrix(camera->GetWorldToCameraMatrix());
    device->SetProjectionMatrix(camera->GetProjectionMatrix());
    const std::vector<float> view = Matrix(device->GetViewMatrix());
    const std::vector<float> world = Matrix(device->GetWorldMatrix());
    const std::vector<float> projection = Matrix(device->GetProjectionMatrix());

    const Calls calls = Record([&] { Skybox::RenderSkybox(camera->GetSkyboxMaterial(), *camera); });
    EXPECT_EQ(PassesAndDraws(calls), (std::vector<std::string>{"0.1", "draw", "0.2", "draw", "0.3", "draw",
                                                               "0.4", "draw", "0.5", "draw", "0.6", "draw"}));
    EXPECT_EQ(Matrix(device->GetViewMatrix()), view);
    EXPECT_EQ(Matrix(device->GetWorldMatrix()), world);
    EXPECT_EQ(Matrix(device->GetProjectionMatrix()), projection);

    // What was loaded for the faces: the box centred on the camera, ten
    // times the far plane, under a projection reaching to infinity.
    std::vector<std::string> loads;
    for (const std::string& call : calls)
        if (call.rfind("glLoadMatrixf", 0) == 0)
            loads.push_back(call);
    ASSERT_GE(loads.size(), 2u);
    const std::string& projectionLoad = loads[1];
    EXPECT_NE(projectionLoad.find(",-0.999999,-1,"), std::string::npos) << projectionLoad;
    // The box is centred on the camera at (1, 2, 3): no translation is left
    // in the model-view matrix (the view turns z around).
    EXPECT_EQ(loads[0], "glLoadMatrixf(10000,0,0,0,0,10000,0,0,0,0,-10000,0,0,0,0,1)");
}

TEST_F(SkyboxTest, OtherShadersDrawOneQuadAlongTheView)
{
    AddSkybox(MakeSkyboxMaterial(2));
    const Calls calls = Record([&] { Skybox::RenderSkybox(camera->GetSkyboxMaterial(), *camera); });
    EXPECT_EQ(PassesAndDraws(calls), (std::vector<std::string>{"0.1", "draw"}));
    // An identity view with the scale of ten far planes.
    EXPECT_NE(
        std::find(calls.begin(), calls.end(), "glLoadMatrixf(10000,0,0,0,0,10000,0,0,0,0,10000,0,0,0,0,1)"),
        calls.end());
}

TEST_F(SkyboxTest, ASkyboxClearKeepsTheColourWhenASkyboxWillDraw)
{
    const auto clearsOf = [&](const Calls& calls)
    {
        std::vector<std::string> out;
        for (const std::string& call : calls)
            if (call.rfind("glClear(", 0) == 0)
                out.push_back(call);
        return out;
    };
    // No material anywhere: colour, depth and stencil.
    Calls calls = Record([&] { manager->RenderCameras(); });
    ASSERT_EQ(clearsOf(calls).size(), 1u);
    EXPECT_NE(clearsOf(calls)[0].find("GL_COLOR_BUFFER_BIT"), std::string::npos);
    EXPECT_TRUE(PassesAndDraws(calls).empty());

    Skybox* skybox = AddSkybox(MakeSkyboxMaterial(6));
    calls = Record([&] { manager->RenderCameras(); });
    ASSERT_EQ(clearsOf(calls).size(), 1u);
    EXPECT_EQ(clearsOf(calls)[0].find("GL_COLOR_BUFFER_BIT"), std::string::npos) << clearsOf(calls)[0];
    const std::vector<std::string> drawn = PassesAndDraws(calls);
    EXPECT_EQ(std::count(drawn.begin(), drawn.end(), "draw"), 6);

    // A disabled skybox, or a camera that clears to a colour, draws none.
    skybox->SetEnabled(false);
    EXPECT_EQ(camera->GetSkyboxMaterial(), nullptr);
    skybox->SetEnabled(true);
    camera->SetClearFlags(Camera::kSolidColor);
    calls = Record([&] { manager->RenderCameras(); });
    EXPECT_TRUE(PassesAndDraws(calls).empty());
}
TEST_F(SkyboxTest, TheCamerasOwnSkyboxComesBeforeTheLevelsOne)
{
    RenderSettings* settings = Keep(CreateObjectFromCode<RenderSettings>());
    SetManagerPtrInTable(kManagerRenderSettings, settings);
    Material* level = MakeSkyboxMaterial(6);
    settings->SetSkyboxMaterial(level);
    EXPECT_EQ(camera->GetSkyboxMaterial(), level);
    Material* own = MakeSkyboxMaterial(1);
    Skybox* skybox = AddSkybox(own);
    EXPECT_EQ(camera->GetSkyboxMaterial(), own);
    // A disabled component, or one without a material, leaves the level's.
    skybox->SetEnabled(false);
    EXPECT_EQ(camera->GetSkyboxMaterial(), level);
    skybox->SetEnabled(true);
    skybox->SetMaterial(nullptr);
    EXPECT_EQ(camera->GetSkyboxMaterial(), level);
    SetManagerPtrInTable(kManagerRenderSettings, nullptr);
}

TEST_F(SkyboxTest, LegacyClearFlagsBecomeASkyboxClearOnlyWithAnEnabledSkyboxAndALevelSkybox)
{
    RenderSettings* settings = Keep(CreateObjectFromCode<RenderSettings>());
    SetManagerPtrInTable(kManagerRenderSettings, settings);
    Skybox* skybox = AddSkybox(nullptr);
    Material* level = MakeSkyboxMaterial(6);
    struct Case
    {
        int stored;
        bool skyboxEnabled, levelSkybox, orthographic;
        int expected;
    };
    const Case cases[] = {
        {0x4000, true, true, false, Camera::kSkybox},
        {0x100, true, true, false, Camera::kSkybox},
        {0, true, true, false, Camera::kSkybox},
        {0x4000, false, true, false, Camera::kSolidColor},
        {0x4000, true, false, false, Camera::kSolidColor},
        {0x4000, true, true, true, Camera::kSolidColor},
        {0x100, true, false, false, Camera::kDepthOnly},
        {0, false, true, false, Camera::kDontClear},
        {Camera::kSolidColor, true, true, false, Camera::kSolidColor},
    };
    for (const Case& c : cases)
    {
        skybox->SetEnabled(c.skyboxEnabled);
        settings->SetSkyboxMaterial(c.levelSkybox ? level : nullptr);
        camera->SetOrthographic(c.orthographic);
        camera->SetClearFlags(c.stored);
        camera->Awaken(kAwakenLoadedFromFile);
        EXPECT_EQ(camera->GetClearFlags(), c.expected)
            << "stored " << c.stored << " skybox " << c.skyboxEnabled << " level " << c.levelSkybox
            << " orthographic " << c.orthographic;
    }
    SetManagerPtrInTable(kManagerRenderSettings, nullptr);
}
} // namespace
