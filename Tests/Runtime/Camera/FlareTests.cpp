// Lens flares: the texture layouts, the elements laid out on the line to the
// screen centre, and the registry's per-camera visibility fading in and out
// under a fake clock, hidden by colliders (a fake physics service) unless
// their layers are ignored.

#include "CameraTestFixture.h"

#include "Runtime/Camera/Flare.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Dynamics/PhysicsServices.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/GfxDevice/opengles/VBOGLES.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"

#include <cmath>

namespace
{
// Mirrors one interleaved vertex of the dynamic buffer under the bindings made in SetUp: position,
// colour, then one texture coordinate. Drawn casts the raw stream to this type, so the fields and
// their order have to change together with the bindings.
struct DrawnVertex
{
    Vector3f position;
    ColorRGBA32 color;
    Vector2f uv;
};

// Seconds of fake time. SetUp sets it to 0, and Frames moves it on by dt before each update.
double gFakeNow = 0.0;
double FakeClock()
{
    return gFakeNow;
}

// Hits on the layers of hiddenLayers.
class LayeredPhysics : public PhysicsServices
{
public:
    // Stands in for the real ray test: the ray and its length are ignored, and the layer mask
    // alone decides. With hiddenLayers at bit 8, a mask without bit 8 misses and a mask of all
    // layers hits.
    bool RaycastAny(const Ray&, float, int layerMask) override
    {
        // Counted before the answer is known, so rays that miss are included.
        ++rays;
        return (static_cast<std::uint32_t>(layerMask) & hiddenLayers) != 0;
    }
    // One bit for each layer that holds a collider. At 0 nothing hides a flare.
    std::uint32_t hiddenLayers = 0;
    int rays = 0;
};

// Sets up the flare manager with a material, a fake clock and one default flare. Tests then either
// call Render on the flare with a view-space position, or register flares and let Frames drive the
// manager for a camera. Both ways end in the device's dynamic vertex buffer, which Drawn reads
// back.
class FlareTest : public CameraTest
{
protected:
    void SetUp() override
    {
        CameraTest::SetUp();
        time = Keep(CreateObjectFromCode<TimeManager>());
        SetManagerPtrInTable(kManagerTimeManager, time);
        TimeManager::SetClock(&FakeClock);
        gFakeNow = 0.0;
        time->ResetTime();
        // Past the reset's first frames, and one ordinary frame that brings
        // the game time to the clock.
        time->Update();
        time->Update();
        gFakeNow += 0.1;
        time->Update();
        Shader* shader = Keep(CreateObjectFromCode<Shader>());
        EXPECT_TRUE(
            shader->SetScriptAndApply("Shader \"Test/Flare\" { Properties { _FlareTexture (\"\", 2D) = "
                                      "\"black\" {} } SubShader { Pass { Blend One One SetTexture "
                                      "[_FlareTexture] { combine texture * primary } } } }"));
        // The manager is shared by all tests, so the material set here is taken out again in
        // TearDown.
        FlareManager::Get().SetMaterial(Keep(Material::CreateMaterial(*shader, 0)));
        flare = MakeFlare();
        // Used by the tests that call Render on the flare directly. The three bindings give the
        // vertex layout that DrawnVertex describes.
        channels.Bind(kShaderChannelVertex, kVertexCompVertex);
        channels.Bind(kShaderChannelColor, kVertexCompColor);
        channels.Bind(kShaderChannelTexCoord0, kVertexCompTexCoord0);
    }

    void TearDown() override
    {
        // An id may already be gone, because the fading test deletes its first flare itself.
        // DeleteFlare therefore has to accept an id it no longer knows.
        for (int id : flareIDs)
            FlareManager::Get().DeleteFlare(id);
        // The registry lets go of the cameras before the base class tears down the rest.
        for (Camera* c : enrolled)
            FlareManager::Get().RemoveCamera(*c);
        FlareManager::Get().SetMaterial(nullptr);
        // The fog test is the one that registers render settings, but clearing the slot is
        // harmless for the others.
        SetManagerPtrInTable(kManagerRenderSettings, nullptr);
        TimeManager::SetClock(nullptr);
        SetManagerPtrInTable(kManagerTimeManager, nullptr);
        manager->SetCurrentCamera(nullptr);
        CameraTest::TearDown();
    }

    Flare* MakeFlare()
    {
        Flare* made = Keep(CreateObjectFromCode<Flare>());
        made->SetDefaultValues();
        return made;
    }

    // All flares made here share one asset, brightness 1 and white. The layer is passed as a bit
    // and not as an index: 1 means layer 0, and 1u << 8 means layer 8.
    int AddFlare(const Vector3f& position, bool directional = false, std::uint32_t layerBit = 1,
                 std::uint32_t ignoreLayers = 0)
    {
        const int id = FlareManager::Get().AddFlare();
        flareIDs.push_back(id);
        FlareManager::Get().UpdateFlare(id, flare, position, directional, 1.0f, ColorRGBAf(1, 1, 1, 1),
                                        layerBit, ignoreLayers);
        return id;
    }

    // Enrols the camera directly, without a flare layer component, and notes it so that TearDown
    // can remove it.
    Camera* Enrolled(Camera* camera)
    {
        FlareManager::Get().AddCamera(*camera);
        enrolled.push_back(camera);
        return camera;
    }

    // Frames of dt seconds, the camera drawing its flares in each.
    void Frames(Camera* camera, int count, double dt)
    {
        // RenderFlares takes no camera. It draws for the current one, so this has to be set before
        // the loop.
        manager->SetCurrentCamera(camera);
        for (int i = 0; i < count; ++i)
        {
            // The clock moves first, then Update turns the move into the frame's time step, and
            // then the flares fade by that step. In another order the first frame would fade by
            // the wrong amount.
            gFakeNow += dt;
            time->Update();
            FlareManager::Get().RenderFlares();
        }
    }

    // The index is the flare's place among the registered ones and not its id, so it shifts when
    // an earlier flare is deleted. A camera that is not enrolled gives -1, which no real
    // visibility can be.
    float Visibility(Camera* camera, int index)
    {
        const std::vector<float>* values = FlareManager::Get().GetVisibility(*camera);
        return values != nullptr ? (*values)[static_cast<size_t>(index)] : -1.0f;
    }

    // The vertices of the last chunk drawn.
    std::vector<DrawnVertex> Drawn()
    {
        const DynamicGLESVBO& chunk = *static_cast<DynamicGLESVBO*>(device->GetDynamicVBO());
        // The position is the first field of a vertex, so the pointer of its channel is also the
        // start of the whole interleaved array.
        const auto* v = static_cast<const DrawnVertex*>(chunk.GetStream().channel[kShaderChannelVertex]);
        // The vertices are copied out, so a result stays valid after the next draw reuses the
        // buffer. Without a stream the list is empty.
        return v != nullptr ? std::vector<DrawnVertex>(v, v + chunk.GetVertexCount())
                            : std::vector<DrawnVertex>();
    }

    // An element is drawn as four vertices in a row, so element 1 owns vertices 4 to 7. The mean
    // of its corners is the middle of the quad, whether or not it is rotated.
    static Vector3f Centre(const std::vector<DrawnVertex>& v, int element)
    {
        Vector3f sum(0, 0, 0);
        for (int k = 0; k < 4; ++k)
            sum += v[static_cast<size_t>(4 * element + k)].position;
        return sum * 0.25f;
    }

    TimeManager* time = nullptr;
    Flare* flare = nullptr;
    VertexChannelBindings channels;
    std::vector<int> flareIDs;
    std::vector<Camera*> enrolled;
};

void ExpectNear(const Vector3f& a, const Vector3f& b, const char* what)
{
    EXPECT_NEAR(a.x, b.x, 1e-4f) << what;
    EXPECT_NEAR(a.y, b.y, 1e-4f) << what;
    EXPECT_NEAR(a.z, b.z, 1e-4f) << what;
}
} // namespace

TEST_F(FlareTest, TextureLayoutsInsetHalfATexel)
{
    Texture2D* texture = Keep(CreateObjectFromCode<Texture2D>());
    ASSERT_TRUE(texture->InitTexture(64, 64, kTexFormatRGBA32));
    flare->SetTexture(texture);
    // Half a texel of a 64-texel texture: 0.5 / 64 = 1 / 128. The inset keeps filtering from
    // picking up the neighbouring image.
    const float o = 1.0f / 128;
    struct Case
    {
        int layout, image;
        Vector2f min, max;
    };
    // The rows take images of different sizes from the layouts. Image 0 of layout 1 is the odd one
    // out, as its lower corner has no inset.
    const Case cases[] = {
        {3, 3, Vector2f(0.5f + o, 0.5f + o), Vector2f(1 - o, 1 - o)},
        {0, 4, Vector2f(0.5f + o, 0.75f + o), Vector2f(1 - o, 1 - o)},
        {0, 0, Vector2f(o, o), Vector2f(1 - o, 0.5f - o)},
        {1, 0, Vector2f(0, 0), Vector2f(1 - o, 0.5f - o)},
        {1, 10, Vector2f(0.75f + o, 0.875f + o), Vector2f(1 - o, 1 - o)},
        {2, 0, Vector2f(o, o), Vector2f(1 - o, 1 - o)},
    };
    for (const Case& c : cases)
    {
        flare->SetTextureLayout(c.layout);
        Vector2f min, max;
        flare->GetTextureRect(c.image, min, max);
        EXPECT_NEAR(min.x, c.min.x, 1e-6f) << "layout " << c.layout << " image " << c.image;
        EXPECT_NEAR(min.y, c.min.y, 1e-6f) << "layout " << c.layout << " image " << c.image;
        EXPECT_NEAR(max.x, c.max.x, 1e-6f) << "layout " << c.layout << " image " << c.image;
        EXPECT_NEAR(max.y, c.max.y, 1e-6f) << "layout " << c.layout << " image " << c.image;
    }
}

TEST_F(FlareTest, ElementsLieOnTheLineToTheViewAxis)
{
    // A reference to the flare's own list, so the edits below change what Render draws.
    std::vector<FlareElement>& elements = flare->GetElements();
    elements.assign(3, FlareElement());
    elements[0].m_Position = 1.0f;
    elements[1].m_Position = 0.5f;
    elements[2].m_Position = 0.0f;
    elements[2].m_Rotate = true;
    flare->SetUseFog(false);
    // The position is in view space, where the camera looks along -z: this flare is 10 units
    // ahead.
    flare->Render(Vector3f(2, 1, -10), 1.0f, ColorRGBAf(1, 1, 1, 1), channels);
    std::vector<DrawnVertex> v = Drawn();
    ASSERT_EQ(v.size(), 12u);
    ExpectNear(Centre(v, 0), Vector3f(0, 0, -10), "position 1: on the view axis");
    // An element is moved by 1 - position across the view and keeps its depth: (2, 1) times 1 -
    // 0.5 gives (1, 0.5).
    ExpectNear(Centre(v, 1), Vector3f(1, 0.5f, -10), "position 0.5: half-way");
    ExpectNear(Centre(v, 2), Vector3f(2, 1, -10), "position 0: at the flare");

    // On the axis: the rotated element is turned as for the direction (1, 0).
    flare->Render(Vector3f(0, 0, -10), 1.0f, ColorRGBAf(1, 1, 1, 1), channels);
    v = Drawn();
    // Half the edge of a default element at this depth. It comes to -0.05, so the corners are
    // expected 0.07 from the axis.
    const float s = 0.5f * -10 * 0.01f;
    // Vertex 8 is the first corner of element 2, the rotated one.
    ExpectNear(v[8].position, Vector3f(-1.4f * s, 0, -10), "first corner along x");
    ExpectNear(v[9].position, Vector3f(0, -1.4f * s, -10), "second corner along y");
}

TEST_F(FlareTest, BrightnessZoomAndFog)
{
    std::vector<FlareElement>& elements = flare->GetElements();
    elements.assign(2, FlareElement());
    // Element 0 keeps the default zoom and element 1 does not, so one draw shows both behaviours.
    elements[0].m_UseLightColor = false;
    elements[0].m_Color = ColorRGBAf(1, 1, 1, 1);
    elements[1].m_Zoom = false;
    RenderSettings* settings = Keep(CreateObjectFromCode<RenderSettings>());
    SetManagerPtrInTable(kManagerRenderSettings, settings);
    settings->SetFogDensity(0.1f);

    struct Case
    {
        bool fog;
        float brightness;
        float expectedBrightness;
    };
    // Exponential fog leaves exp(-0.1 * 10), about 0.368 of the light.
    const float fogged = std::exp(-1.0f); // density 0.1 at depth 10
    const Case cases[] = {{false, 1.0f, 1.0f}, {true, 1.0f, fogged}, {false, 0.0f, 0.0f}};
    for (const Case& c : cases)
    {
        settings->SetUseFog(c.fog);
        flare->Render(Vector3f(1, 1, -10), c.brightness, ColorRGBAf(1, 1, 1, 1), channels);
        const std::vector<DrawnVertex> v = Drawn();
        // Both quads are expected even at brightness 0, where the zoomed one shrinks to a point.
        ASSERT_EQ(v.size(), 8u);
        // With fog the green value should be near 93.8. The tolerance of 1 allows for rounding to
        // a byte.
        EXPECT_NEAR(v[0].color.g, 255 * c.expectedBrightness, 1.0f) << "fog " << c.fog;
        // Vertices 0 and 2 are opposite corners, so their distance in x is the width of the quad.
        const float zoomed = std::fabs(v[0].position.x - v[2].position.x);
        // The full width is 0.1 at depth 10, and fog brings it down to about 0.037.
        EXPECT_NEAR(zoomed, 2 * 0.5f * 10 * 0.01f * c.expectedBrightness, 1e-4f) << "zoomed size";
        EXPECT_NEAR(std::fabs(v[4].position.x - v[6].position.x), 2 * 0.5f * 10 * 0.01f, 1e-4f)
            << "unzoomed size stays";
    }
}

TEST_F(FlareTest, VisibilityFadesInAndOutAlikeAtAnyFrameRate)
{
    Camera* camera = Enrolled(MakeCamera(1));
    AddFlare(Vector3f(0, 0, 10));
    AddFlare(Vector3f(0, 0, 10));
    // Half the fade-in at 60 and 30 frames a second.
    Frames(camera, 10, 1.0 / 60);
    // 10 frames of 1/60 s are 1/6 s, half of the 1/3 s fade-in.
    EXPECT_NEAR(Visibility(camera, 0), 0.5f, 1e-4f);
    Frames(camera, 5, 1.0 / 30);
    // Five longer frames add the other 1/6 s. The end value has to be exactly 1, not merely close
    // to it.
    EXPECT_EQ(Visibility(camera, 0), 1.0f);

    // Behind the camera: out over 2/3 s.
    FlareManager::Get().UpdateFlare(flareIDs[0], flare, Vector3f(0, 0, -10), false, 1.0f,
                                    ColorRGBAf(1, 1, 1, 1), 1, 0);
    Frames(camera, 10, 1.0 / 30);
    // 1/3 s has passed, half of the slower fade-out.
    EXPECT_NEAR(Visibility(camera, 0), 0.5f, 1e-4f);
    Frames(camera, 20, 1.0 / 60);
    EXPECT_EQ(Visibility(camera, 0), 0.0f);

    // Removing the first keeps the second's value.
    FlareManager::Get().DeleteFlare(flareIDs[0]);
    // The list has closed up, so index 0 now means the second flare, which stayed visible
    // throughout.
    EXPECT_EQ(Visibility(camera, 0), 1.0f);
}

TEST_F(FlareTest, CollidersHideFlaresUnlessTheirLayersAreIgnored)
{
    LayeredPhysics physics;
    physics.hiddenLayers = 1u << 8;
    // Declared after physics and so destroyed before it: the service is uninstalled while the
    // object still exists.
    ScopedService<PhysicsServices> installed(&physics);
    Camera* camera = Enrolled(MakeCamera(1));
    AddFlare(Vector3f(0, 0, 10), false, 1, 1u << 8);   // the collider's layer ignored
    AddFlare(Vector3f(0, 0, 10), false, 1, 0);         // hidden by it
    // The mask 0x6 holds bits 1 and 2, and the flare sits on layer 1, so its own bit is among the
    // ignored ones.
    AddFlare(Vector3f(0, 0, 10), false, 1u << 1, 0x6); // its own layer ignored
    Frames(camera, 30, 1.0 / 60);
    EXPECT_EQ(Visibility(camera, 0), 1.0f);
    EXPECT_EQ(Visibility(camera, 1), 0.0f);
    EXPECT_EQ(Visibility(camera, 2), 0.0f) << "never tested";
    // Two flares over 30 frames make 60 rays. The third flare casts none, and no result is carried
    // over to a later frame.
    EXPECT_EQ(physics.rays, 60) << "one ray per tested flare and frame";
}

TEST_F(FlareTest, CamerasFadeIndependentlyAndOnlyEnrolledOnesDraw)
{
    Camera* first = Enrolled(MakeCamera(1));
    Camera* second = MakeCamera(2);
    AddFlare(Vector3f(0, 0, 10));
    Frames(first, 10, 1.0 / 60);
    Enrolled(second);
    EXPECT_EQ(Visibility(second, 0), 0.0f) << "a camera enrolled later starts invisible";
    // 5 frames are 1/12 s, a quarter of the fade-in.
    Frames(second, 5, 1.0 / 60);
    // The first camera did not draw during those frames, so its value has not moved.
    EXPECT_NEAR(Visibility(first, 0), 0.5f, 1e-4f);
    EXPECT_NEAR(Visibility(second, 0), 0.25f, 1e-4f);

    Camera* stranger = MakeCamera(3);
    // The stranger is made current but not enrolled, so RenderFlares runs and must issue no draw
    // call.
    const Calls calls = Record([&] { Frames(stranger, 1, 1.0 / 60); });
    EXPECT_TRUE(CallsStartingWith(calls, "glDraw").empty()) << "a camera without a flare layer draws nothing";
}

TEST_F(FlareTest, ADirectionalFlareIsDrawnAtTwiceTheNearPlane)
{
    Camera* camera = Enrolled(MakeCamera(1));
    camera->SetNear(0.5f);
    // Comes from ahead (+z): drawn just beyond the near plane on the axis.
    AddFlare(Vector3f(0, 0, -1), true);
    // For a directional flare the vector is the way the light travels, so it appears on the
    // opposite side, in front of the camera.
    Frames(camera, 30, 1.0 / 60);
    ASSERT_EQ(Visibility(camera, 0), 1.0f);
    const std::vector<DrawnVertex> before = Drawn();
    ASSERT_EQ(before.size(), 4u);
    // Twice the near distance of 0.5 is 1, which is z = -1 in view space.
    ExpectNear(Centre(before, 0), Vector3f(0, 0, -1.0f), "on the axis at twice the near plane");

    // A directional flare has no place in the world, so it depends on the camera's rotation alone.
    camera->QueryComponent<Transform>()->SetPosition(Vector3f(5, 2, -3));
    Frames(camera, 1, 1.0 / 60);
    ExpectNear(Centre(Drawn(), 0), Centre(before, 0), "moving without turning keeps it in place");
}

TEST_F(FlareTest, ComponentsAndLightsKeepTheirEntriesWhileLive)
{
    // The registry is shared, so the test compares sizes with this starting count and does not
    // assume an empty list.
    const size_t before = FlareManager::Get().GetEntries().size();
    GameObject* holder = Keep(CreateGameObject("Lens", {ClassID_Transform}));
    holder->QueryComponent<Transform>()->SetPosition(Vector3f(1, 2, 3));
    auto* lens = static_cast<LensFlare*>(AddComponent(*holder, ClassID_LensFlare));
    lens->SetDefaultValues();
    lens->SetFlare(flare);
    lens->Awaken(kAwakenFromCode);
    ASSERT_EQ(FlareManager::Get().GetEntries().size(), before + 1);
    // Read before the next entry is added, as a growing list may move its elements.
    const FlareEntry& entry = FlareManager::Get().GetEntries().back();
    EXPECT_EQ(entry.id, lens->GetHandle());
    EXPECT_EQ(entry.position, Vector3f(1, 2, 3));
    // Bits 1 and 2, the mask that a lens flare gets from its defaults. The light below ends up
    // with the same one.
    EXPECT_EQ(entry.ignoreLayers, 6u);
    EXPECT_EQ(entry.layerBit, 1u);
    EXPECT_EQ(entry.flare.Get(), flare);

    GameObject* sun = Keep(CreateGameObject("Sun", {ClassID_Transform}));
    auto* light = static_cast<Light*>(AddComponent(*sun, ClassID_Light));
    light->SetType(kLightDirectional);
    light->SetColor(ColorRGBAf(1, 0.5f, 0, 1));
    light->SetIntensity(2);
    light->SetFlare(flare);
    ASSERT_EQ(FlareManager::Get().GetEntries().size(), before + 2);
    const FlareEntry& sunEntry = FlareManager::Get().GetEntries().back();
    EXPECT_TRUE(sunEntry.directional);
    // The light has not been turned, so its forward axis is +z.
    EXPECT_EQ(sunEntry.position, Vector3f(0, 0, 1)) << "along its forward axis";
    // Colour times intensity would be 2 for red, which is cut to 1. Green comes to exactly 0.5 * 2
    // = 1.
    EXPECT_EQ(sunEntry.color.r, 1.0f) << "clamped";
    EXPECT_EQ(sunEntry.color.g, 1.0f);
    EXPECT_EQ(sunEntry.ignoreLayers, 6u);

    lens->SetEnabled(false);
    light->SetEnabled(false);
    // Disabling takes the entries out of the registry altogether, rather than keeping them hidden.
    EXPECT_EQ(FlareManager::Get().GetEntries().size(), before);

    Camera* camera = MakeCamera(1);
    auto* layer = AddComponent(camera->GetGameObject(), ClassID_FlareLayer);
    EXPECT_NE(FlareManager::Get().GetVisibility(*camera), nullptr) << "the flare layer enrols its camera";
    DeleteObject(layer);
    // Null rather than an empty list: deleting the layer removes the camera's record.
    EXPECT_EQ(FlareManager::Get().GetVisibility(*camera), nullptr);
}
