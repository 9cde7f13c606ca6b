/*
 * Builds the engine state that renderer and culling tests run in and takes it down again. SetUp
 * registers classes and message handlers, then puts a scene into the manager table for renderers
 * to enter at the dirty pass. The helpers make renderers, cull them with a fixed view and hand
 * back the log that the probes fill through a static pointer. TearDown cuts that log off first,
 * then deletes the objects before their scene.
 */
#include "RendererTestFixture.h"

std::vector<std::string>* VisibilityProbe::s_Log = nullptr;

IMPLEMENT_CLASS(TestRenderer)
IMPLEMENT_CLASS(VisibilityProbe)

void RendererTest::SetUp()
{
    RegisterAllClasses();
    // The test classes are registered before InitializeAllClasses so that they are initialized
    // together with the engine's.
    RegisterClass_TestRenderer();
    RegisterClass_VisibilityProbe();
    Object::InitializeAllClasses();
    MessageHandler::InitializeMessageIdentifiers();
    ManagerTable::InitializeClassIDs();
    Object::PostInitializeAllClasses();
    GameObject::RegisterMessageHandler(ClassID_VisibilityProbe, kOnBecameVisible,
                                       &CallMessageMethod<&VisibilityProbe::Visible>, kMessageArgNone);
    GameObject::RegisterMessageHandler(ClassID_VisibilityProbe, kOnBecameInvisible,
                                       &CallMessageMethod<&VisibilityProbe::Invisible>, kMessageArgNone);
    GameObject::RegisterMessageHandler(ClassID_VisibilityProbe, kOnWillRenderObject,
                                       &CallMessageMethod<&VisibilityProbe::WillRender>, kMessageArgNone);
    GameObject::InitializeMessageHandlers();

    scene = CreateObjectFromCode<Scene>();
    SetManagerPtrInTable(kManagerScene, scene);
    VisibilityProbe::s_Log = &log;
}

void RendererTest::TearDown()
{
    VisibilityProbe::s_Log = nullptr;
    for (int id : gameObjectIDs)
        DeleteObject(Object::FindByInstanceID(id));
    // Nothing of this test stays queued.
    Renderer::UpdateAllDirtyRenderers();
    SetManagerPtrInTable(kManagerScene, nullptr);
    DeleteObject(scene);
    // The fixture's culler and list are still alive here, so deleting the objects and the scene
    // must be enough to free the records.
    EXPECT_EQ(Culler::GetLiveCullRecordCount(), 0);
}

TestRenderer* RendererTest::MakeRenderer(const std::string& name, const Vector3f& position, int layer)
{
    GameObject* go =
        CreateGameObject(name, {ClassID_Transform, ClassID_TestRenderer, ClassID_VisibilityProbe});
    Keep(go);
    go->SetLayer(static_cast<std::uint32_t>(layer));
    go->QueryComponent<Transform>()->SetPosition(position);
    return go->QueryComponent<TestRenderer>();
}

TestRenderer* RendererTest::MakeSeenRenderer(const std::string& name, const Vector3f& position)
{
    TestRenderer* r = MakeRenderer(name, position);
    Renderer::UpdateAllDirtyRenderers();
    Cull(culler, visible, 1);
    EXPECT_TRUE(r->IsVisibleInScene());
    // The log must be empty on entry and no other renderer may newly come into view, since exactly
    // one entry is expected.
    EXPECT_EQ(TakeLog(), Log({"+" + name}));
    return r;
}

Matrix4x4f RendererTest::WorldToClip()
{
    Matrix4x4f m;
    // The box does not move with the position given to Cull. It looks down -z, so an object at z =
    // -5 is 5 away from the near plane.
    m.SetOrtho(-10.0f, 10.0f, -10.0f, 10.0f, 0.0f, 1000.0f);
    return m;
}

void RendererTest::Cull(Culler& culler, std::vector<CullRecord*>& visible, std::uint16_t frame,
                        std::uint32_t mask, const float* layerOffsets, const Vector3f& position,
                        bool occlusion)
{
    const float none[32] = {};
    // A camera empties its list before it culls.
    visible.clear();
    culler.Cull(position, WorldToClip(), mask, layerOffsets != nullptr ? layerOffsets : none, nullptr,
                visible, occlusion, frame);
}

std::vector<std::string> RendererTest::Names(const std::vector<CullRecord*>& visible)
{
    std::vector<std::string> names;
    // A listed record can have lost its node, so the node is tested before the renderer is reached
    // through it.
    for (const CullRecord* record : visible)
        names.push_back(record->node != nullptr ? static_cast<Renderer*>(record->node->renderer)->GetName()
                                                : std::string("(released)"));
    return names;
}

Log RendererTest::TakeLog()
{
    Log taken;
    taken.swap(log);
    return taken;
}

void RendererTest::SetLayer(Renderer* r, int layer)
{
    GameObject& go = r->GetGameObject();
    go.SetLayer(static_cast<std::uint32_t>(layer));
    go.SendMessageToComponents(kOnLayersChanged, MessageData::Empty());
}
