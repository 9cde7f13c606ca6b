// The vertex-lit render loop: which passes an object draws, in which order
// the objects draw, where registered renderables come in, and when state is
// applied again.

#include "CameraTestFixture.h"

#include "External/shaderlab/Library/Pass.h"
#include "External/shaderlab/Library/PropertySheet.h"
#include "External/shaderlab/Library/ShaderState.h"
#include "Runtime/Camera/RenderLoop.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Camera/Renderable.h"
#include "Runtime/Camera/Renderer.h"
#include "Runtime/Camera/Scene.h"
#include "Runtime/Graphics/LightmapSettings.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderKeywordMap.h"

#include <algorithm>

namespace
{
// Shared log for the renderer and the renderable below, which append to it while a frame draws.
// SetUp points it at the fixture's own vector and TearDown clears it before deleting anything, so
// a draw can't write into a fixture that is gone. While it is null, draws log nothing.
std::vector<std::string>* gDrawLog = nullptr;
}

// MakeRenderer hands this ID to CreateGameObject to get the component, which relies on SetUp
// having registered the class.
constexpr int ClassID_DrawLogRenderer = 196;

// A renderer with unit bounds that logs its name for every draw.
class DrawLogRenderer : public Renderer
{
    REGISTER_DERIVED_CLASS(DrawLogRenderer, Renderer)
public:
    DrawLogRenderer(BaseAllocator* allocator, ObjectCreationMode mode)
        : Renderer(kRendererMesh, allocator, mode)
    {
    }
    // One entry per call, so an object drawn with two passes appears twice in the log. It makes no
    // device call itself; the colour and fog calls some tests record therefore come from the frame
    // and its passes.
    void Render(int, const VertexChannelBindings&) override
    {
        if (gDrawLog != nullptr)
            gDrawLog->push_back(GetName());
    }
    void GetLocalAABB(AABB& bounds) const override
    {
        // Centre and half size: 0.5 each way gives a box with sides of 1.
        bounds = AABB(Vector3f(0.0f, 0.0f, 0.0f), Vector3f(0.5f, 0.5f, 0.5f));
    }
};

IMPLEMENT_CLASS(DrawLogRenderer)

namespace
{
// Logs a fixed word, so its place among the renderers' names shows when the loop called it.
class LoggingRenderable : public Renderable
{
public:
    void RenderRenderable() override
    {
        if (gDrawLog != nullptr)
            gDrawLog->push_back("renderable");
    }
};

// Adds a scene, one camera and the draw log to CameraTest. Tests build objects with the Make
// functions, which register them for deletion through Keep, then run DrawFrame and compare the
// names it returns.
class RenderLoopTest : public CameraTest
{
protected:
    void SetUp() override
    {
        CameraTest::SetUp();
        // Registration comes before InitializeAllClasses so that the call covers this class too.
        RegisterClass_DrawLogRenderer();
        Object::InitializeAllClasses();
        scene = CreateObjectFromCode<Scene>();
        // The scene is in the manager table before the camera or any renderer is made.
        SetManagerPtrInTable(kManagerScene, scene);
        gDrawLog = &drawn;
        camera = MakeCamera(1);
    }

    void TearDown() override
    {
        gDrawLog = nullptr;
        // Looked up by ID because some tests delete their game objects early; a stored pointer
        // would dangle by now.
        for (int id : objectIDs)
            DeleteObject(Object::FindByInstanceID(id));
        // Runs while the scene is still installed. The scene itself goes last, after the renderers
        // and the base fixture's teardown.
        Renderer::UpdateAllDirtyRenderers();
        CameraTest::TearDown();
        SetManagerPtrInTable(kManagerScene, nullptr);
        DeleteObject(scene);
    }

    // Returns its argument, so a creation call can be wrapped in place. Objects are deleted in the
    // order they were kept.
    template <class T> T* Keep(T* object)
    {
        objectIDs.push_back(object->GetInstanceID());
        return object;
    }

    // The body is everything inside the Shader block, so callers supply whole SubShaders. The
    // shader is kept before it is parsed, so it is cleaned up even when parsing fails; such a
    // failure is reported but doesn't stop the test.
    Shader* MakeShader(const std::string& body)
    {
        Shader* shader = Keep(CreateObjectFromCode<Shader>());
        EXPECT_TRUE(shader->SetScriptAndApply("Shader \"Test/Loop\" { " + body + " }"));
        return shader;
    }

    // A shader with one pass and the queue tag; a material drawing with it.
    Material* MakeMaterial(const std::string& queue)
    {
        // Each call makes a new shader, so two materials with the same queue still have separate
        // shaders.
        Shader* shader = MakeShader("SubShader { Tags { \"Queue\"=\"" + queue + "\" } Pass { } }");
        return Keep(Material::CreateMaterial(*shader, 0));
    }

    // In front of the camera (which looks along +z from the origin).
    DrawLogRenderer* MakeRenderer(const std::string& name, float z, std::vector<Material*> materials)
    {
        GameObject* go = CreateGameObject(name, {ClassID_Transform, ClassID_DrawLogRenderer});
        Keep(go);
        go->QueryComponent<Transform>()->SetPosition(Vector3f(0.0f, 0.0f, z));
        auto* renderer = go->QueryComponent<DrawLogRenderer>();
        // The slots must exist before they are filled. A null entry still counts as a slot:
        // {nullptr} gives one slot with no material.
        renderer->SetMaterialCount(static_cast<int>(materials.size()));
        for (size_t i = 0; i < materials.size(); ++i)
            renderer->SetMaterial(PPtr<Material>(materials[i]), static_cast<int>(i));
        return renderer;
    }

    // Pending renderer changes (position, materials, lightmap index) are flushed first so that the
    // cameras see them. The log is cleared just before drawing, and the result is a copy, so it
    // holds this frame only and later frames don't alter it.
    std::vector<std::string> DrawFrame()
    {
        Renderer::UpdateAllDirtyRenderers();
        drawn.clear();
        manager->RenderCameras();
        return drawn;
    }

    Scene* scene = nullptr;
    Camera* camera = nullptr;
    std::vector<std::string> drawn;
    std::vector<int> objectIDs;
};
} // namespace

TEST(RenderLoopPassChoice, VertexLitPassesByLightModeLightmapAndOptions)
{
    struct Case
    {
        int mode;
        std::uint32_t required;
        std::uint32_t options;
        bool lightmapped;
        bool rgbm;
        bool usable;
    };
    // Always ignores the lightmap; Vertex needs an object without one; VertexLM needs a lightmap
    // that is not RGBM, and VertexLMRGBM one that is. The forward and shadow modes are refused. An
    // enabled option that the pass doesn't require changes nothing, as the last row shows.
    const Case cases[] = {
        {ShaderLab::kLightModeAlways, 0, 0, false, false, true},
        {ShaderLab::kLightModeAlways, 0, 0, true, false, true},
        {ShaderLab::kLightModeVertex, 0, 0, false, false, true},
        {ShaderLab::kLightModeVertex, 0, 0, true, false, false},
        {ShaderLab::kLightModeVertexLM, 0, 0, false, false, false},
        {ShaderLab::kLightModeVertexLM, 0, 0, true, false, true},
        {ShaderLab::kLightModeVertexLM, 0, 0, true, true, false},
        {ShaderLab::kLightModeVertexLMRGBM, 0, 0, true, false, false},
        {ShaderLab::kLightModeVertexLMRGBM, 0, 0, true, true, true},
        {ShaderLab::kLightModeForwardBase, 0, 0, false, false, false},
        {ShaderLab::kLightModeShadowCaster, 0, 0, false, false, false},
        // Soft vegetation required: only with the option on.
        {ShaderLab::kLightModeAlways, kRenderOptionSoftVegetation, 0, false, false, false},
        {ShaderLab::kLightModeAlways, kRenderOptionSoftVegetation, kRenderOptionSoftVegetation, false, false,
         true},
        {ShaderLab::kLightModeVertex, 0, kRenderOptionSoftVegetation, false, false, true},
    };
    for (const Case& c : cases)
    {
        // The light mode sits in the upper 16 bits and the required options in the lower 16: mode
        // 3 requiring option bit 4 packs to 0x00030004. A required bit above 15 would spill into
        // the mode.
        const std::uint32_t word = (static_cast<std::uint32_t>(c.mode) << 16) | c.required;
        EXPECT_EQ(IsVertexLitPassUsable(c.options, word, c.lightmapped, c.rgbm), c.usable)
            << "mode " << c.mode << " required " << c.required << " options " << c.options << " lightmapped "
            << c.lightmapped << " rgbm " << c.rgbm;
    }
}

TEST_F(RenderLoopTest, SortOrdersQueueDistanceFirstPassSlotAndMaterial)
{
    Material* low = MakeMaterial("Geometry");
    Material* high = MakeMaterial("Geometry");
    // Instance ID is the key that decides between materials, so the names are assigned by ID and
    // not by order of creation.
    if (low->GetInstanceID() > high->GetInstanceID())
        std::swap(low, high);
    const auto entry = [](Material* m, int queue, float distance, int slot = 0, int key = 0)
    {
        RenderLoopEntry e;
        e.material = m;
        e.queue = static_cast<std::int16_t>(queue);
        e.sortDistance = distance;
        e.materialSlot = slot;
        e.staticBatchKey = key;
        return e;
    };
    struct Case
    {
        const char* what;
        bool opaque;
        std::vector<RenderLoopEntry> entries;
        std::vector<RenderLoopSortItem> items; // in prepared order
        std::vector<int> expected;             // entry indices in drawing order
    };
    // A flag in the item's second field, beside the pass index: "first | 0" is pass 0 as an
    // object's first pass, a plain 1 is pass 1 as a later one.
    const std::uint32_t first = kItemFirstPass;
    // Distances are negative, so ascending order puts the farthest first: -100 before -25. In the
    // slot and batch key cases the winner has the higher material ID, which shows that both keys
    // are compared before the material. The last case lists its items in reverse, so only a
    // comparison of entry indices gives 0, 1.
    const Case cases[] = {
        {"lower queue first",
         true,
         {entry(low, 2501, 0), entry(low, 2500, 0)},
         {{0, first}, {1, first}},
         {1, 0}},
        {"transparent: farthest first",
         false,
         {entry(low, 3000, -25.0f), entry(low, 3000, -100.0f)},
         {{0, first}, {1, first}},
         {1, 0}},
        {"opaque ignores distance",
         true,
         {entry(high, 2000, -100.0f), entry(low, 2000, -25.0f)},
         {{0, first}, {1, first}},
         {1, 0}},
        {"lower material instance ID first",
         true,
         {entry(high, 2000, 0), entry(low, 2000, 0)},
         {{0, first}, {1, first}},
         {1, 0}},
        {"first passes before later passes",
         true,
         {entry(low, 2000, 0), entry(high, 2000, 0)},
         {{0, first | 0}, {0, 1}, {1, first | 0}},
         {0, 1, 0}},
        {"lower material slot first",
         true,
         {entry(low, 2000, 0, 1), entry(high, 2000, 0, 0)},
         {{0, first}, {1, first}},
         {1, 0}},
        {"lower static batch key first",
         true,
         {entry(low, 2000, 0, 0, 7), entry(high, 2000, 0, 0, 3)},
         {{0, first}, {1, first}},
         {1, 0}},
        {"same material: entry order",
         true,
         {entry(low, 2000, 0), entry(low, 2000, 0)},
         {{1, first}, {0, first}},
         {0, 1}},
    };
    for (const Case& c : cases)
    {
        // Sorted in place, hence the copy of the const case. Items refer to entries by index, and
        // the entries themselves stay where they are.
        std::vector<RenderLoopSortItem> items = c.items;
        RenderLoop::SortItems(items, c.entries, c.opaque);
        std::vector<int> order;
        for (const RenderLoopSortItem& item : items)
            order.push_back(item.entry);
        EXPECT_EQ(order, c.expected) << c.what;
    }
}

TEST_F(RenderLoopTest, OpaqueUpTo2500ThenTransparentFarthestFirst)
{
    // The two queues lie on either side of the boundary: 2500 is still opaque, 2501 is already
    // transparent.
    Material* opaque = MakeMaterial("Geometry+500");
    Material* transparent = MakeMaterial("Geometry+501");
    ASSERT_EQ(opaque->GetRenderQueue(), 2500);
    ASSERT_EQ(transparent->GetRenderQueue(), 2501);
    // The near one is made first, so creation order alone would give the wrong result.
    MakeRenderer("near glass", 5.0f, {transparent});
    MakeRenderer("far glass", 10.0f, {transparent});
    MakeRenderer("wall", 20.0f, {opaque});
    // An empty slot draws with the default material.
    MakeRenderer("plain", 15.0f, {nullptr});
    const std::vector<std::string> order = DrawFrame();
    ASSERT_EQ(order.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(order.end() - 2, order.end()),
              (std::vector<std::string>{"far glass", "near glass"}));
    // Opaque objects aren't sorted by distance, so the test fixes no order between these two, only
    // that both precede the glass.
    EXPECT_NE(std::find(order.begin(), order.begin() + 2, "wall"), order.begin() + 2);
    EXPECT_NE(std::find(order.begin(), order.begin() + 2, "plain"), order.begin() + 2);
    // The visible list and both entry lists are what the camera saw.
    EXPECT_EQ(camera->GetVisibleList().size(), 4u);
}

TEST_F(RenderLoopTest, RenderablesDrawWhenTheLoopReachesTheirQueue)
{
    LoggingRenderable halo;
    // The manager holds a pointer to this local object, so it has to be removed before the test
    // returns.
    manager->AddRenderable(&halo, 3000);
    struct Case
    {
        const char* what;
        std::vector<std::string> queues; // one renderer each, named by its queue
        std::vector<std::string> expected;
    };
    // Transparent is queue 3000, the same as the renderable, and the renderable goes first: 2999,
    // renderable, 3000. If no object reaches 3000, it still draws once the objects are done, even
    // in an empty scene.
    const Case cases[] = {
        {"between lower and higher queues",
         {"Transparent-1", "Transparent", "Geometry"},
         {"Geometry", "Transparent-1", "renderable", "Transparent"}},
        {"at the end of the transparent pass",
         {"Geometry", "Transparent-10"},
         {"Geometry", "Transparent-10", "renderable"}},
        {"with nothing to draw", {}, {"renderable"}},
    };
    for (const Case& c : cases)
    {
        std::vector<int> made;
        float z = 5.0f;
        for (const std::string& queue : c.queues)
        {
            DrawLogRenderer* r = MakeRenderer(queue, z, {MakeMaterial(queue)});
            made.push_back(r->GetGameObject().GetInstanceID());
            z += 1.0f;
        }
        EXPECT_EQ(DrawFrame(), c.expected) << c.what;
        EXPECT_FALSE(IsInsideRenderLoop());
        // Clears the scene for the next case. The IDs stay in the fixture's list and are looked up
        // again in TearDown.
        for (int id : made)
            DeleteObject(Object::FindByInstanceID(id));
    }
    manager->RemoveRenderable(&halo);
}

TEST_F(RenderLoopTest, PassesFollowTheLightModeAndTwoPassMaterialsReapplyState)
{
    // ALWAYS and VERTEX draw for an object without lightmap; VERTEXLM does
    // not; a pass that needs soft vegetation only with it on.
    Shader* shader = MakeShader("SubShader { "
                                "Pass { Tags { \"LightMode\"=\"Always\" } Color (1,0,0,1) } "
                                "Pass { Tags { \"LightMode\"=\"Vertex\" } Color (0,1,0,1) } "
                                "Pass { Tags { \"LightMode\"=\"VertexLM\" } Color (0,0,1,1) } "
                                "Pass { Tags { \"RequireOptions\"=\"SoftVegetation\" } Color (1,1,0,1) } }");
    Material* material = Keep(Material::CreateMaterial(*shader, 0));
    MakeRenderer("a", 5.0f, {material});
    MakeRenderer("b", 6.0f, {material});

    // First passes of both objects, then their second passes; each pass is
    // applied again for each object, since no two passes of a two-pass
    // material may share a batch.
    EXPECT_EQ(DrawFrame(), (std::vector<std::string>{"a", "b", "a", "b"}));

    QualitySettings* quality = CreateObjectFromCode<QualitySettings>();
    SetManagerPtrInTable(kManagerQualitySettings, quality);
    // Turned on in the current quality level, this lets the fourth pass through: 3 passes for 2
    // objects make 6 draws.
    quality->GetLevel(quality->GetCurrentIndex()).softVegetation = true;
    EXPECT_EQ(DrawFrame().size(), 6u) << "the soft vegetation pass joins";
    // Out of the table before it is deleted, so the table never holds a dangling pointer.
    SetManagerPtrInTable(kManagerQualitySettings, nullptr);
    DeleteObject(quality);
}

TEST_F(RenderLoopTest, ALightmappedObjectDrawsItsLightmapPassesAndBindsItsTiling)
{
    // Each pass has its own colour, so the recorded glColor4f call tells which pass was drawn.
    Shader* shader = MakeShader("SubShader { "
                                "Pass { Tags { \"LightMode\"=\"Vertex\" } Color (0,1,0,1) } "
                                "Pass { Tags { \"LightMode\"=\"VertexLM\" } Color (0,0,1,1) } "
                                "Pass { Tags { \"LightMode\"=\"VertexLMRGBM\" } Color (1,0,1,1) } }");
    Material* material = Keep(Material::CreateMaterial(*shader, 0));
    LightmapSettings* lightmaps = Keep(CreateObjectFromCode<LightmapSettings>());
    // Two lightmaps make 0 and 1 the valid indices; an index equal to the count, 2, is treated as
    // no lightmap.
    lightmaps->SetLightmaps(std::vector<LightmapData>(2));
    SetManagerPtrInTable(kManagerLightmapSettings, lightmaps);
    DrawLogRenderer* renderer = MakeRenderer("lit", 5.0f, {material});
    const std::uint32_t savedKeywords = GetGlobalShaderKeywords();

    struct Case
    {
        int index;
        const char* colour; // the one pass drawn
    };
    const Case cases[] = {
        {1, "glColor4f(0, 0, 1, 1)"}, // VERTEXLM (never the RGBM pass here)
        {2, "glColor4f(0, 1, 0, 1)"}, // the count: no lightmap, VERTEX
        {-1, "glColor4f(0, 1, 0, 1)"},
    };
    for (const Case& c : cases)
    {
        renderer->SetLightmapIndex(c.index);
        renderer->SetLightmapTilingOffset(Vector4f(0.5f, 0.5f, 0.25f, 0.0f));
        // Forgets the cached device state. The last two cases expect the same colour, and the
        // second of them could otherwise skip the call as redundant.
        device->InvalidateState();
        std::vector<std::string> order;
        const Calls calls = Record([&] { order = DrawFrame(); });
        EXPECT_EQ(order.size(), 1u) << c.index;
        EXPECT_EQ(CallsStartingWith(calls, "glColor4f"), Calls{c.colour}) << c.index;
        // Create gives the keyword's bit number in the global mask. The keyword must also go off
        // again for the cases after the lightmapped one.
        const bool on = (GetGlobalShaderKeywords() >> ShaderKeywordMap::Create("LIGHTMAP_ON")) & 1u;
        EXPECT_EQ(on, c.index == 1) << c.index;
    }
    // Every case sets the same tiling, so the expected value is the same whichever frame bound it
    // last.
    const ShaderLab::PropertySheet::Vector st =
        ShaderLab::GetGlobalProperties().GetVector(FastPropertyName::InternName("quelt_LightmapST"));
    EXPECT_EQ(st, (ShaderLab::PropertySheet::Vector{0.5f, 0.5f, 0.25f, 0.0f}));
    // Keywords are global and would carry over into other tests.
    SetGlobalShaderKeywords(savedKeywords);
    SetManagerPtrInTable(kManagerLightmapSettings, nullptr);
}

TEST_F(RenderLoopTest, TheLevelsFogAndAmbientReachTheDeviceInAFrame)
{
    RenderSettings* settings = Keep(CreateObjectFromCode<RenderSettings>());
    SetManagerPtrInTable(kManagerRenderSettings, settings);
    settings->SetAmbientLight(ColorRGBAf(0.2f, 0.2f, 0.2f, 1.0f));
    settings->SetFogDensity(0.05f);
    settings->SetFogColor(ColorRGBAf(0.25f, 0.5f, 0.75f, 1.0f));
    const int savedFogMode = ShaderLab::GetGlobalFogMode();
    // Density and colour are set above; mode, start and end are values the test leaves untouched.
    const Calls exp2 = {"glFogx(GL_FOG_MODE, GL_EXP2)", "glFogf(GL_FOG_START, 0)", "glFogf(GL_FOG_END, 1000)",
                        "glFogf(GL_FOG_DENSITY, 0.05)", "glFogfv(GL_FOG_COLOR, 0.25,0.5,0.75,1)"};
    struct Case
    {
        const char* what;
        bool fog;
        const char* passFog; // the pass's own fog block, if any
        Calls fogCalls;      // every glFog* call of the frame
    };
    const Case cases[] = {
        {"fog on, the pass follows the level", true, "", exp2},
        // The device starts each frame with fog off: it stays off.
        {"fog on, the pass turns it off", true, "Fog { Mode Off }", {}},
        {"fog off", false, "", {}},
    };
    for (const Case& c : cases)
    {
        Shader* shader = MakeShader(std::string("SubShader { Pass { ") + c.passFog + " } }");
        const int id = MakeRenderer("fogged", 5.0f, {Keep(Material::CreateMaterial(*shader, 0))})
                           ->GetGameObject()
                           .GetInstanceID();
        settings->SetUseFog(c.fog);
        // Awakened after the setters so that the new fog switch takes effect before the frame.
        settings->Awaken(kAwakenFromCode);
        device->InvalidateState();
        const Calls calls = Record([&] { DrawFrame(); });
        EXPECT_EQ(CallsStartingWith(calls, "glFog"), c.fogCalls) << c.what;
        // Counted separately because "glEnable(GL_FOG)" doesn't match the "glFog" prefix. Fog is
        // enabled once when its parameters are sent, and otherwise not at all.
        EXPECT_EQ(CallsStartingWith(calls, "glEnable(GL_FOG)").size(), c.fogCalls == exp2 ? 1u : 0u)
            << c.what;
        // The device gets half of each component, alpha included: 0.2 becomes 0.1 and 1 becomes
        // 0.5. Fog makes no difference to it.
        EXPECT_EQ(CallsStartingWith(calls, "glLightModelfv(GL_LIGHT_MODEL_AMBIENT"),
                  Calls{"glLightModelfv(GL_LIGHT_MODEL_AMBIENT, 0.1,0.1,0.1,0.5)"})
            << c.what;
        // Leaves one object per frame; a leftover from an earlier case would add its own fog
        // calls.
        DeleteObject(Object::FindByInstanceID(id));
    }
    // The fog mode is global and outlives the settings object, so the saved value is put back.
    ShaderLab::SetGlobalFogMode(savedFogMode);
    SetManagerPtrInTable(kManagerRenderSettings, nullptr);
}
