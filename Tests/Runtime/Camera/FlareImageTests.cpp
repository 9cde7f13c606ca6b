// Lens flares over a scene drawn into a software ES 1.1 context: two flares
// faded in by a camera with a flare layer, one of them behind a box collider
// of the physics kit, which hides it; compared with a golden image.

#include "CameraTestFixture.h"

#include "Runtime/Camera/Flare.h"
#include "Runtime/Camera/Renderer.h"
#include "Runtime/Camera/Scene.h"
#include "Runtime/Dynamics/BoxCollider.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/Filters/Mesh/MeshRenderer.h"
#include "Runtime/GfxDevice/GraphicsServices.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Mono/ScriptOperations.h"
#include "Runtime/Serialize/FileUtilities.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Tests/TestSupport/MeshShapes.h"

#include <algorithm>
#include <cmath>

namespace
{
// The golden image has to have the size given here, since the test compares it with a read-back of
// the whole screen.
constexpr int kFlareScreenWidth = 64, kFlareScreenHeight = 48;

// Time in seconds as the time manager sees it. SetUp puts it back to 0, because a global keeps the
// value that an earlier test left.
double gFlareImageNow = 0.0;
double FlareImageClock()
{
    return gFlareImageNow;
}

class FlareImageTest : public HeadlessCameraTest
{
protected:
    FlareImageTest() : HeadlessCameraTest(kFlareScreenWidth, kFlareScreenHeight) {}

    void SetUp() override
    {
        HeadlessCameraTest::SetUp();
        // A fatal assertion in the base SetUp leaves that function alone, so the failure has to be
        // checked here before anything else is built on it.
        if (HasFatalFailure())
            return;
        // The kit is started before the manager is created, and TearDown undoes the two in the
        // opposite order.
        ASSERT_TRUE(InitializePhysics());
        // The manager is not handed to Keep, so TearDown has to delete it by hand at the right
        // moment.
        physics = static_cast<PhysicsManager*>(
            Object::CreateByClassID(ClassID_PhysicsManager, 0, nullptr, kCreateObjectDefault));
        SetManagerPtrInTable(kManagerPhysicsManager, physics);
        physics->Awaken(kAwakenFromCode);
        SetManagerPtrInTable(kManagerScene, Keep(CreateObjectFromCode<Scene>()));
        time = Keep(CreateObjectFromCode<TimeManager>());
        SetManagerPtrInTable(kManagerTimeManager, time);
        // The clock is swapped before the reset and the updates, so that the manager starts from
        // the fake time.
        TimeManager::SetClock(&FlareImageClock);
        gFlareImageNow = 0.0;
        time->ResetTime();
        // Two updates at time 0 use up the special frames after a reset, which makes the first
        // step of Frames an ordinary one.
        time->Update();
        time->Update();

        std::string flareText;
        ASSERT_TRUE(ReadStringFromFile(&flareText, TestSourcePath("Game/Builtin/Internal-Flare.shader")));
        Shader* flareShader = MakeShader(flareText);
        // The flare manager outlives the test, so TearDown has to take this material out again
        // before the material is deleted.
        FlareManager::Get().SetMaterial(Keep(Material::CreateMaterial(*flareShader, 0)));

        // The flare layer component enrols the camera with the flare manager, which is why
        // AddCamera is not called here.
        GameObject* go = CreateGameObject("Camera", {ClassID_Transform, ClassID_Camera, ClassID_FlareLayer});
        gameObjects.push_back(go);
        camera = go->QueryComponent<Camera>();
        camera->SetClearFlags(Camera::kSolidColor);
        camera->SetBackgroundColor(ColorRGBAf(0.05f, 0.05f, 0.15f, 1.0f));
        camera->SetFov(60.0f);
        camera->Awaken(kAwakenFromCode);
    }

    void TearDown() override
    {
        // Flares leave the registry first, while the Flare asset and its texture still exist.
        for (int id : flareIDs)
            FlareManager::Get().DeleteFlare(id);
        FlareManager::Get().SetMaterial(nullptr);
        manager->SetCurrentCamera(nullptr);
        // Game objects go before the kept meshes and materials that their components refer to.
        for (GameObject* go : gameObjects)
            DeleteObject(go);
        gameObjects.clear();
        // Kept objects are found by instance ID. Both lists are emptied once their objects are
        // deleted, so that no dead pointer or ID stays behind.
        for (int id : keptIDs)
            DeleteObject(Object::FindByInstanceID(id));
        keptIDs.clear();
        Renderer::UpdateAllDirtyRenderers();
        TimeManager::SetClock(nullptr);
        SetManagerPtrInTable(kManagerTimeManager, nullptr);
        SetManagerPtrInTable(kManagerScene, nullptr);
        // By now the game objects with their colliders are gone. The manager follows, and the kit
        // it needs is shut down last.
        DeleteObject(physics);
        SetManagerPtrInTable(kManagerPhysicsManager, nullptr);
        CleanupPhysics();
        // The shaders' passes hold device objects: they go before the device.
        ServiceSlot<GraphicsServices>::Get().CleanupShaders();
        HeadlessCameraTest::TearDown();
    }

    // A script that does not compile marks the test as failed but still gives back a shader, so
    // callers need no null check.
    Shader* MakeShader(const std::string& text)
    {
        Shader* shader = Keep(CreateObjectFromCode<Shader>());
        EXPECT_TRUE(shader->SetScriptAndApply(text));
        return shader;
    }

    // An unlit mesh of one colour.
    GameObject* AddMesh(Mesh* mesh, const char* color, const Vector3f& position, const Vector3f& scale)
    {
        // The colour is pasted into the shader text, so it must be written as ShaderLab expects
        // it, for example "(0.2,0.3,0.2,1)". Every call makes a shader and a material of its own.
        Material* material = Keep(Material::CreateMaterial(
            *MakeShader(std::string("Shader \"Test/Flat\" { SubShader { Pass { Color ") + color + " } } }"),
            0));
        GameObject* go =
            CreateGameObject("Shape", {ClassID_Transform, ClassID_MeshFilter, ClassID_MeshRenderer});
        gameObjects.push_back(go);
        // Keep takes over the mesh, so callers pass a new one and do not delete it.
        go->QueryComponent<MeshFilter>()->SetMesh(PPtr<Mesh>(Keep(mesh)));
        go->QueryComponent<Transform>()->SetPosition(position);
        go->QueryComponent<Transform>()->SetLocalScale(scale);
        MeshRenderer* renderer = go->QueryComponent<MeshRenderer>();
        // The slot has to exist before a material can be put into index 0.
        renderer->SetMaterialCount(1);
        renderer->SetMaterial(material, 0);
        return go;
    }

    // A soft white disc, brightest in the middle.
    Texture2D* MakeGlowTexture()
    {
        const int size = 32;
        Texture2D* texture = Keep(CreateObjectFromCode<Texture2D>());
        EXPECT_TRUE(texture->InitTexture(size, size, kTexFormatRGBA32));
        std::uint8_t* pixels = texture->GetRawImageData();
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
            {
                // Texel centres are mapped to the range -1 to 1: x = 0 gives -0.96875 and x = 31
                // gives 0.96875, so the disc is symmetric.
                const float dx = (x + 0.5f) / size * 2.0f - 1.0f, dy = (y + 0.5f) / size * 2.0f - 1.0f;
                // Without the clamp the corners would light up: at distance 1.37 the value is
                // -0.37, whose square would give about 35 instead of 0.
                const float glow = std::max(0.0f, 1.0f - std::sqrt(dx * dx + dy * dy));
                // The four middle texels lie 0.044 from the centre and get 233, so no texel quite
                // reaches 255.
                const auto v = static_cast<std::uint8_t>(std::lround(255.0f * glow * glow));
                std::uint8_t* p = pixels + 4 * (y * size + x);
                p[0] = p[1] = p[2] = v;
                p[3] = 255;
            }
        texture->SetFilterMode(kTexFilterBilinear);
        texture->ApplySettings();
        texture->Apply();
        return texture;
    }

    // A glow at the flare, a ring half way to the centre and a small spot
    // past it.
    Flare* MakeFlare()
    {
        Flare* flare = Keep(CreateObjectFromCode<Flare>());
        flare->SetDefaultValues();
        flare->SetTexture(MakeGlowTexture());
        flare->SetTextureLayout(2); // one image: the whole texture
        flare->SetUseFog(false);
        std::vector<FlareElement>& elements = flare->GetElements();
        elements.assign(3, FlareElement());
        // Places are measured along the line from the flare (0) to the screen centre (1), so 1.3
        // lies on the far side of the centre.
        const float place[3] = {0.0f, 0.5f, 1.3f}, size[3] = {14.0f, 6.0f, 3.0f};
        const ColorRGBAf color[3] = {ColorRGBAf(1.0f, 0.9f, 0.6f, 1.0f), ColorRGBAf(0.3f, 0.6f, 1.0f, 1.0f),
                                     ColorRGBAf(1.0f, 0.4f, 0.3f, 1.0f)};
        for (int i = 0; i < 3; ++i)
        {
            elements[i].m_Position = place[i];
            elements[i].m_Size = size[i];
            elements[i].m_Color = color[i];
        }
        return flare;
    }

    // The order of the calls matters: the first flare added has index 0 in the visibility list
    // that the test compares.
    int AddFlare(Flare* flare, const Vector3f& position)
    {
        const int id = FlareManager::Get().AddFlare();
        flareIDs.push_back(id);
        // On layer 0, looking through colliders of every layer.
        FlareManager::Get().UpdateFlare(id, flare, position, false, 1.0f, ColorRGBAf(1, 1, 1, 1), 1u, 0u);
        return id;
    }

    // Frames of 1/30 s drawn by the render manager.
    RGBAImage Frames(int count)
    {
        for (int i = 0; i < count; ++i)
        {
            // The clock moves before Update, so that the frame about to be drawn sees a step of
            // 1/30 s. Dirty renderers are brought up to date before the cameras draw them.
            gFlareImageNow += 1.0 / 30.0;
            time->Update();
            Renderer::UpdateAllDirtyRenderers();
            manager->RenderCameras();
        }
        return ReadScreen();
    }

    // Owned by the fixture, unlike time and camera, which are deleted through the base class's
    // lists.
    PhysicsManager* physics = nullptr;
    TimeManager* time = nullptr;
    Camera* camera = nullptr;
    std::vector<int> flareIDs;
};
} // namespace

TEST_F(FlareImageTest, ABoxColliderHidesTheFlareBehindIt)
{
    AddMesh(MakeQuadMesh(), "(0.2,0.3,0.2,1)", Vector3f(0, -1.5f, 10), Vector3f(30, 6, 1));
    // The box stands on the line from the camera to the left flare.
    GameObject* box =
        AddMesh(MakeCubeMesh(), "(0.5,0.45,0.4,1)", Vector3f(-1.5f, 0.15f, 5), Vector3f(1.2f, 1.2f, 1.2f));
    // The collider is what hides the flare. The ground quad gets none and so cannot block a ray.
    AddComponent<BoxCollider>(*box);
    Flare* flare = MakeFlare();
    // Seen from the origin, the line to this flare passes x = -1.5, y = 0.17 at depth 5, almost
    // through the middle of the box. The line to the other flare passes x = 1.39 there, well clear
    // of it.
    AddFlare(flare, Vector3f(-2.7f, 0.3f, 9));
    AddFlare(flare, Vector3f(2.5f, 0.8f, 9));

    // 20 frames are 2/3 s, twice the 1/3 s that a full fade-in takes.
    const RGBAImage image = Frames(20);
    // The result is null for a camera that is not enrolled, so it is checked before it is
    // dereferenced.
    const std::vector<float>* visibility = FlareManager::Get().GetVisibility(*camera);
    ASSERT_NE(visibility, nullptr);
    EXPECT_EQ(*visibility, (std::vector<float>{0.0f, 1.0f}));
    EXPECT_EQ(MatchGolden("Runtime/Camera/Data/FlaresBehindCollider.png", image, 2), "");

    // Without the collider both fade in.
    DestroyComponentCallback(box->QueryComponent<BoxCollider>(), nullptr);
    // The box is still drawn, yet its flare now climbs from 0 to 1: visibility follows the
    // collider and not the drawn mesh.
    Frames(20);
    EXPECT_EQ(*FlareManager::Get().GetVisibility(*camera), (std::vector<float>{1.0f, 1.0f}));
}
