// The GUI element registry and the GUI layer's draw: registration follows the
// enabled-and-active state at the next draw, the draw order is by local z
// with equal depths in instance-ID order (up to 16 elements), and each
// camera draws the elements of its culling-mask layers in its own render.

#include "Tests/Runtime/Camera/RenderLayers/GUILayerTest.h"

#include <algorithm>
#include <string>
#include <vector>

constexpr int ClassID_RecordingGUIElement = 190;

// Logs "<camera's game object>:<its own game object>" when drawn.
class RecordingGUIElement : public GUIElement
{
    REGISTER_DERIVED_CLASS(RecordingGUIElement, GUIElement)
public:
    RecordingGUIElement(BaseAllocator* allocator, ObjectCreationMode mode) : GUIElement(allocator, mode) {}
    void RenderGUIElement() override
    {
        const Camera* camera = GetRenderManager().GetCurrentCameraPtr();
        if (log != nullptr)
            log->push_back(std::string(camera != nullptr ? camera->GetName() : "-") + ":" + GetName());
    }
    Rectf GetScreenRect(const Camera*) override { return Rectf(); }

    std::vector<std::string>* log = nullptr;
};

IMPLEMENT_CLASS(RecordingGUIElement)

namespace
{
using Log = std::vector<std::string>;

class GUIElementOrder : public GUILayerTest
{
protected:
    void RegisterTestClasses() override { RegisterClass_RecordingGUIElement(); }

    RecordingGUIElement* MakeElement(const std::string& name, float z = 0.0f, int layer = 0)
    {
        GameObject* go = CreateGameObject(name, {ClassID_Transform, ClassID_RecordingGUIElement});
        go->SetLayer(static_cast<std::uint32_t>(layer));
        go->QueryComponent<Transform>()->SetLocalPosition(Vector3f(0.0f, 0.0f, z));
        RecordingGUIElement* element = go->QueryComponent<RecordingGUIElement>();
        element->log = &log;
        return element;
    }

    static bool Registered(const Object* element)
    {
        return GetGUIElementRegistry().GetElements().count(element->GetInstanceID()) != 0;
    }

    Log Draw(Camera* camera)
    {
        log.clear();
        camera->Render(0);
        return log;
    }

    Log log;
};
} // namespace

TEST_F(GUIElementOrder, RegistrationFollowsTheStateAtTheNextDraw)
{
    Camera* camera = MakeCamera();
    camera->GetGameObject().SetName("cam");
    RecordingGUIElement* a = MakeElement("a");
    // Posted, not yet in the set.
    EXPECT_FALSE(Registered(a));
    EXPECT_EQ(Draw(camera), (Log{"cam:a"}));
    EXPECT_TRUE(Registered(a));

    // Disabled and enabled again between two draws: remove, then add.
    a->SetEnabled(false);
    a->SetEnabled(true);
    EXPECT_EQ(Draw(camera), (Log{"cam:a"}));
    EXPECT_TRUE(Registered(a));

    a->SetEnabled(false);
    EXPECT_TRUE(Registered(a)); // until the next draw
    EXPECT_EQ(Draw(camera), Log{});
    EXPECT_FALSE(Registered(a));

    a->SetEnabled(true);
    a->GetGameObject().Deactivate(kDeactivateOrdinary);
    EXPECT_EQ(Draw(camera), Log{});
    EXPECT_FALSE(Registered(a));
    a->GetGameObject().Activate();
    EXPECT_EQ(Draw(camera), (Log{"cam:a"}));

    // Deleted: gone from the set at the next draw, never drawn again.
    const int id = a->GetInstanceID();
    DeleteObject(&a->GetGameObject());
    EXPECT_EQ(Draw(camera), Log{});
    EXPECT_EQ(GetGUIElementRegistry().GetElements().count(id), 0u);
    EXPECT_EQ(GetGUIElementRegistry().GetPendingCount(), 0u);

    // A disabled GUI layer draws nothing, and leaves the records pending.
    MakeElement("b");
    camera->QueryComponent<GUILayer>()->SetEnabled(false);
    EXPECT_EQ(Draw(camera), Log{});
    EXPECT_EQ(GetGUIElementRegistry().GetPendingCount(), 1u);
}

TEST_F(GUIElementOrder, DepthOrdersTheDrawAndEqualDepthsKeepInstanceIDOrder)
{
    Camera* camera = MakeCamera();
    camera->GetGameObject().SetName("cam");
    struct Case
    {
        const char* what;
        std::vector<float> depths; // by creation
    };
    const Case cases[] = {
        {"sixteen at one depth", std::vector<float>(16, 0.0f)},
        {"two depths interleaved", {1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0}},
        {"negative first", {0, 0, -2, 0, 5, -2, 0}},
    };
    for (const Case& c : cases)
    {
        std::vector<RecordingGUIElement*> elements;
        for (std::size_t i = 0; i < c.depths.size(); ++i)
            elements.push_back(MakeElement("e" + std::to_string(i), c.depths[i]));
        // Expected: ascending instance IDs, then by depth keeping that order.
        std::vector<RecordingGUIElement*> expected = elements;
        std::sort(expected.begin(), expected.end(),
                  [](const Object* x, const Object* y) { return x->GetInstanceID() < y->GetInstanceID(); });
        std::stable_sort(expected.begin(), expected.end(), &GUILayer::CompareDepth);
        Log order;
        for (const RecordingGUIElement* e : expected)
            order.push_back(std::string("cam:") + e->GetName());
        EXPECT_EQ(Draw(camera), order) << c.what;
        for (RecordingGUIElement* e : elements)
            DeleteObject(&e->GetGameObject());
        GUILayer::ApplyPendingChanges();
    }
}

TEST_F(GUIElementOrder, EachCameraDrawsTheLayersOfItsCullingMask)
{
    Camera* first = MakeCamera(1u << 0, 0.0f);
    first->GetGameObject().SetName("first");
    Camera* second = MakeCamera((1u << 0) | (1u << 3), 1.0f);
    second->GetGameObject().SetName("second");
    MakeElement("base", 0.0f, 0);
    MakeElement("three", 0.0f, 3);
    // Layers past 31 are in no mask.
    RecordingGUIElement* far = MakeElement("far", 0.0f, 40);

    log.clear();
    RenderCameras();
    // At one depth in ascending instance-ID order: run-time objects made
    // later have smaller IDs.
    EXPECT_EQ(log, (Log{"first:base", "second:three", "second:base"}));
    // Registered though no camera draws it.
    EXPECT_TRUE(Registered(far));
}
