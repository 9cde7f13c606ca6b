// The render manager: camera order, joining and leaving the lists, changes
// made while cameras draw, the window rectangle, and the services through
// which the player loop and the screen code reach it.

#include "CameraTestFixture.h"

#include "Runtime/Camera/Renderable.h"
#include "Runtime/Camera/RenderingServices.h"
#include "Runtime/Misc/ScreenManager.h"

#include <algorithm>

namespace
{
std::vector<int> IDs(std::initializer_list<Camera*> cameras)
{
    std::vector<int> ids;
    for (Camera* camera : cameras)
        ids.push_back(camera->GetInstanceID());
    return ids;
}
} // namespace

TEST_F(CameraTest, CamerasDrawInAscendingDepthAndEqualDepthsInTheOrderAdded)
{
    Camera* a = MakeCamera(1, 0.0f);
    Camera* b = MakeCamera(2, -1.0f);
    Camera* c = MakeCamera(3, 5.0f);
    Camera* d = MakeCamera(4, 0.0f);
    EXPECT_EQ(manager->GetOnscreenCameras(), IDs({b, a, d, c}));
    EXPECT_EQ(TagsDrawnBy([&] { manager->RenderCameras(); }), (std::vector<int>{2, 1, 4, 3}));
    EXPECT_EQ(manager->GetCurrentCameraPtr(), c) << "the last camera drawn stays current";

    // A new depth takes effect when the camera is awakened again; it goes
    // after the cameras that already have that depth.
    b->SetDepth(0.0f);
    b->Awaken(kAwakenFromCode);
    EXPECT_EQ(TagsDrawnBy([&] { manager->RenderCameras(); }), (std::vector<int>{1, 4, 2, 3}));
    EXPECT_TRUE(manager->GetOffscreenCameras().empty());
}

TEST_F(CameraTest, OnlyEnabledCamerasOnActiveGameObjectsAreListed)
{
    Camera* a = MakeCamera(1);
    Camera* b = MakeCamera(2, 1.0f);
    Camera* c = MakeCamera(3, 2.0f);

    b->SetEnabled(false);
    EXPECT_EQ(manager->GetOnscreenCameras(), IDs({a, c}));
    c->GetGameObject().Deactivate(kDeactivateOrdinary);
    EXPECT_EQ(manager->GetOnscreenCameras(), IDs({a}));
    EXPECT_EQ(TagsDrawnBy([&] { manager->RenderCameras(); }), std::vector<int>{1});

    // Back in at their depths.
    c->GetGameObject().Activate();
    b->SetEnabled(true);
    EXPECT_EQ(manager->GetOnscreenCameras(), IDs({a, b, c}));

    // Destroyed: out of the lists.
    DeleteObject(&b->GetGameObject());
    gameObjects.erase(gameObjects.begin() + 1);
    EXPECT_EQ(manager->GetOnscreenCameras(), IDs({a, c}));
    EXPECT_EQ(TagsDrawnBy([&] { manager->RenderCameras(); }), (std::vector<int>{1, 3}));
}

TEST_F(CameraTest, LosingTheCurrentCameraMakesTheFirstScreenCameraCurrent)
{
    Camera* a = MakeCamera(1);
    Camera* b = MakeCamera(2, 1.0f);
    manager->RenderCameras();
    ASSERT_EQ(manager->GetCurrentCameraPtr(), b);
    b->SetEnabled(false);
    EXPECT_EQ(manager->GetCurrentCameraPtr(), a);
    DeleteObject(&a->GetGameObject());
    gameObjects.erase(gameObjects.begin());
    EXPECT_EQ(manager->GetCurrentCameraPtr(), nullptr);
    // With nothing listed nothing is drawn and the current camera stays none.
    EXPECT_TRUE(Record([&] { manager->RenderCameras(); }).empty());
    EXPECT_EQ(manager->GetCurrentCameraPtr(), nullptr);
}

TEST_F(CameraTest, ChangesDuringACameraPassWaitUntilTheListIsDone)
{
    Camera* a = MakeCamera(1);
    Camera* b = MakeCamera(2, 1.0f);
    Camera* late = MakeCamera(3, -1.0f);
    late->SetEnabled(false);

    // Enabled during a's "OnPreRender": not drawn in this pass, drawn from
    // the next one on at its depth.
    ProbeOf(a).onPreRender = [&] { late->SetEnabled(true); };
    EXPECT_EQ(TagsDrawnBy([&] { manager->RenderCameras(); }), (std::vector<int>{1, 2}));
    ProbeOf(a).onPreRender = nullptr;
    EXPECT_EQ(TagsDrawnBy([&] { manager->RenderCameras(); }), (std::vector<int>{3, 1, 2}));

    // Disabled in its own "OnPreCull": culled, not drawn; out of the list
    // once the pass is over.
    ProbeOf(b).onPreCull = [&] { b->SetEnabled(false); };
    EXPECT_EQ(TagsDrawnBy([&] { manager->RenderCameras(); }), (std::vector<int>{3, 1}));
    EXPECT_EQ(manager->GetOnscreenCameras(), IDs({late, a}));

    // Disabled by an earlier camera: stays listed for the pass but skipped.
    ProbeOf(late).onPreRender = [&] { a->SetEnabled(false); };
    EXPECT_EQ(TagsDrawnBy([&] { manager->RenderCameras(); }), std::vector<int>{3});
    EXPECT_EQ(manager->GetOnscreenCameras(), IDs({late}));

    // Destroyed by an earlier camera: passed over, and gone afterwards.
    ProbeOf(late).onPreRender = nullptr;
    a->SetEnabled(true);
    GameObject* doomed = &a->GetGameObject();
    ProbeOf(late).onPreRender = [&]
    {
        DeleteObject(doomed);
        gameObjects.erase(std::find(gameObjects.begin(), gameObjects.end(), doomed));
    };
    EXPECT_EQ(TagsDrawnBy([&] { manager->RenderCameras(); }), std::vector<int>{3});
    EXPECT_EQ(manager->GetOnscreenCameras(), IDs({late}));
}

TEST_F(CameraTest, TheScreenCodeAndThePlayerLoopReachTheRenderManager)
{
    ServiceSlot<RenderingServices>::Install(nullptr);
    InstallRenderManagerServices();
    Camera* camera = MakeCamera(1);

    // A new window size from the platform layer.
    SetRenderWindowRect(Rectf(0, 0, 200, 100));
    EXPECT_EQ(manager->GetWindowRect(), Rectf(0, 0, 200, 100));
    EXPECT_FLOAT_EQ(camera->GetAspect(), 2.0f);

    // The player loop's rendering step.
    const Calls calls = Record(
        [&]
        {
            ServiceSlot<RenderingServices>::Get().RenderOffscreenCameras();
            ServiceSlot<RenderingServices>::Get().RenderCameras();
        });
    EXPECT_NE(std::find(calls.begin(), calls.end(), "glViewport(0, 0, 200, 100)"), calls.end());

    // Without a render manager both do nothing.
    SetManagerPtrInTable(kManagerRenderManager, nullptr);
    EXPECT_TRUE(Record([&] { ServiceSlot<RenderingServices>::Get().RenderCameras(); }).empty());
    SetRenderWindowRect(Rectf(0, 0, 50, 50));
    SetManagerPtrInTable(kManagerRenderManager, manager);
    EXPECT_EQ(manager->GetWindowRect(), Rectf(0, 0, 200, 100));

    ServiceSlot<RenderingServices>::Install(nullptr);
}

TEST_F(CameraTest, ServicesInstalledEarlierAreKept)
{
    struct OtherServices : RenderingServices
    {
    } other;
    ServiceSlot<RenderingServices>::Install(&other);
    InstallRenderManagerServices();
    EXPECT_EQ(&ServiceSlot<RenderingServices>::Get(), &other);
    ServiceSlot<RenderingServices>::Install(nullptr);
}

TEST_F(CameraTest, RenderablesAreKeptInQueueOrderAndLeaveWhole)
{
    struct Named : Renderable
    {
        explicit Named(std::string n) : name(std::move(n)) {}
        void RenderRenderable() override {}
        std::string name;
    } a("a"), b("b"), c("c"), d("d");
    auto order = [&]
    {
        std::vector<std::string> names;
        for (const auto& [queue, renderable] : manager->GetRenderables())
            names.push_back(std::to_string(queue) + " " + static_cast<Named*>(renderable)->name);
        return names;
    };
    manager->AddRenderable(&a, 3000);
    manager->AddRenderable(&b, 2000);
    manager->AddRenderable(&c, 3000);
    manager->AddRenderable(&a, 4000);
    manager->AddRenderable(&d, 1000);
    manager->AddRenderable(nullptr, 1000);
    EXPECT_EQ(order(), (std::vector<std::string>{"1000 d", "2000 b", "3000 a", "3000 c", "4000 a"}));
    manager->RemoveRenderable(&a);
    EXPECT_EQ(order(), (std::vector<std::string>{"1000 d", "2000 b", "3000 c"}));
    for (Named* r : {&b, &c, &d})
        manager->RemoveRenderable(r);
    EXPECT_TRUE(manager->GetRenderables().empty());
}

TEST_F(CameraTest, RenderLayersSitInTheirCamerasListWhileEnabled)
{
    Camera* camera = MakeCamera(1);
    GameObject& go = camera->GetGameObject();
    auto* first = static_cast<TestRenderLayer*>(AddComponent(go, ClassID_TestRenderLayer));
    auto* second = static_cast<TestRenderLayer*>(AddComponent(go, ClassID_TestRenderLayer));
    ASSERT_NE(first, nullptr);
    using Layers = std::vector<CameraRenderable*>;
    EXPECT_EQ(camera->GetRenderLayers(), (Layers{first, second}));

    first->SetEnabled(false);
    EXPECT_EQ(camera->GetRenderLayers(), Layers{second});
    first->SetEnabled(true);
    EXPECT_EQ(camera->GetRenderLayers(), (Layers{second, first}));
    go.Deactivate(kDeactivateOrdinary);
    EXPECT_TRUE(camera->GetRenderLayers().empty());
    go.Activate();
    EXPECT_EQ(camera->GetRenderLayers().size(), 2u);

    // A destroyed layer leaves the list.
    go.RemoveComponent(*second, kDeactivateRemoving);
    DeleteObject(second);
    EXPECT_EQ(camera->GetRenderLayers(), Layers{first});
}
