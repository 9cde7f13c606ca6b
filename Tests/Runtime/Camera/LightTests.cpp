// Lights: consistency rules, attenuation, halos, the device record and its
// reuse, and the light set's per-object selection and ranking.

#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/ManagerTable.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Camera/Flare.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/LightManager.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Camera/SceneNode.h"
#include "Runtime/Filters/Particles/Halo.h"
#include "Runtime/GfxDevice/GfxCapabilities.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/Graphics/BuiltinTextures.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Math/Quaternion.h"
#include "Tests/TestSupport/ConsoleCapture.h"
#include "Tests/TestSupport/RecordingGLES.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{
// Sets up a small engine world over a recording GLES table and checks lights through what they
// leave behind: their own fields, halo and flare entries, device records, recorded GL calls and
// selected instance IDs. SetUp installs the device and the two managers before a test makes a
// light. MakeLight and Keep note what they create, and TearDown deletes it while those managers
// are still in the table. Select asks the light manager inside the render settings which lights an
// object gets. Attenuation is checked on its own, without the fixture.
class LightTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Registration comes before the initialisation passes, so that Light and Flare are among
        // the classes those passes handle.
        RegisterAllClasses();
        RegisterClass_Light();
        RegisterClass_Flare();
        Object::InitializeAllClasses();
        MessageHandler::InitializeMessageIdentifiers();
        ManagerTable::InitializeClassIDs();
        Object::PostInitializeAllClasses();
        GameObject::InitializeMessageHandlers();
        // The capabilities are a global, so they are copied here and put back in TearDown. Tests
        // start from default values with a limit of 8 lights, which the test of ten directional
        // lights counts on.
        savedCaps = gGraphicsCaps;
        gGraphicsCaps = GfxCapabilities();
        gGraphicsCaps.lightLimit = 8;
        {
            ConsoleCapture quiet;
            SetGfxDevice(CreateGfxDeviceGLES(gl.Table()));
        }
        device = GetGfxDeviceGLES();
        settings = CreateObjectFromCode<RenderSettings>();
        SetManagerPtrInTable(kManagerRenderSettings, settings);
        halos = CreateObjectFromCode<HaloManager>();
        SetManagerPtrInTable(kManagerHaloManager, halos);
    }

    void TearDown() override
    {
        // Objects go newest first, looked up by ID, and before the managers, so a light with a
        // halo still finds the halo manager when it is deleted.
        for (auto it = objectIDs.rbegin(); it != objectIDs.rend(); ++it)
            DeleteObject(Object::FindByInstanceID(*it));
        // Each manager leaves the table before it is deleted, so the table never holds a pointer
        // to a dead object.
        SetManagerPtrInTable(kManagerHaloManager, nullptr);
        DeleteObject(halos);
        SetManagerPtrInTable(kManagerRenderSettings, nullptr);
        DeleteObject(settings);
        DestroyGfxDevice();
        gGraphicsCaps = savedCaps;
    }

    // Returns its argument, so a creation call can be wrapped in place. Only the ID is stored.
    template <class T> T* Keep(T* object)
    {
        objectIDs.push_back(object->GetInstanceID());
        return object;
    }

    Light* MakeLight(int type, const Vector3f& position = Vector3f(0, 0, 0), float range = 10.0f)
    {
        // Keeping the game object is enough: the light is its component and is not listed
        // separately.
        GameObject* go = Keep(CreateGameObject("Light", {ClassID_Transform}));
        go->QueryComponent<Transform>()->SetPosition(position);
        Light* light = static_cast<Light*>(AddComponent(*go, ClassID_Light));
        light->SetType(type);
        light->SetRange(range);
        // Awakening comes last so that the light starts with its final type, range and position.
        // Tests that change the range later awaken it again before they select.
        light->Awaken(kAwakenFromCode);
        return light;
    }

    // The lights a block names, in its order.
    std::vector<int> Select(const SceneNode& node, bool lightmapped = false)
    {
        // The 42 stands for data already in the buffer: the call must append behind it and return
        // the index where its block starts, here 1. The block's first element is not a light, so
        // the IDs are read from index 2.
        std::vector<int> buffer{42};
        const int start = settings->GetLightManager().GetLightsForObject(node, lightmapped, buffer);
        EXPECT_EQ(start, 1);
        EXPECT_EQ(buffer[0], 42);
        return std::vector<int>(buffer.begin() + start + 1, buffer.end());
    }

    // A member of the fixture, so the table given to the device outlives it: TearDown destroys the
    // device first.
    RecordingGLES gl;
    GfxDeviceGLES* device = nullptr;
    RenderSettings* settings = nullptr;
    HaloManager* halos = nullptr;
    GfxCapabilities savedCaps;
    std::vector<int> objectIDs;
};

// An object of the given world bounds, centred at its transform, unscaled
// unless scale says otherwise.
struct ObjectFixture
{
    ObjectFixture(const Vector3f& center, float halfSize, int layer = 0, float scale = 1.0f) : node(nullptr)
    {
        record.worldMatrix.SetIdentity();
        float* m = record.worldMatrix.GetPtr();
        // The scale sits on the diagonal and the translation in elements 12 to 14, the
        // column-major layout of GL.
        m[0] = m[5] = m[10] = scale;
        m[12] = center.x;
        m[13] = center.y;
        m[14] = center.z;
        // Must agree with the matrix: a scale of 2 gives 0.5. A scale of zero has no inverse and
        // must not be passed.
        record.invScale = 1.0f / scale;
        record.localAABB = AABB(Vector3f(0, 0, 0), Vector3f(halfSize, halfSize, halfSize));
        // The local box stays unscaled around the origin while the world box carries the scale:
        // half size 1 at scale 2 gives 1 locally and 2 in the world.
        node.worldAABB = AABB(center, Vector3f(halfSize, halfSize, halfSize) * scale);
        node.layer = layer;
        // The node points into this same object, so a copy of the fixture would still refer to the
        // record of the original.
        node.cullRecord = &record;
    }
    CullRecord record;
    SceneNode node;
};

TEST(LightAttenuationTest, FallsOffThenFadesToZero)
{
    struct Case
    {
        float x, expected;
    };
    // Up to 0.64 the curve is 1 / (1 + 25x), so 0.64 gives 1 / 17. From there a linear factor
    // takes it to zero at 1: 0.82 lies halfway, hence the 0.5. Beyond 1 it stays zero.
    for (const Case& c : {Case{0.0f, 1.0f}, Case{0.64f, 1.0f / 17.0f}, Case{1.0f, 0.0f}, Case{2.0f, 0.0f},
                          Case{0.82f, 0.5f / (1.0f + 25.0f * 0.82f)}})
        EXPECT_NEAR(LightAttenuation(c.x), c.expected, 1e-5f) << c.x;
    // The same 25 divided by the squared range: 25 / (5 * 5) is 1.
    EXPECT_FLOAT_EQ(LightQuadraticAttenuation(5.0f), 1.0f);
}

TEST_F(LightTest, ConsistencyClampsAngleRangeAndBias)
{
    struct Case
    {
        float angle, expectedAngle;
    };
    Light* light = MakeLight(kLightSpot);
    // Spot angles are held between 1 and 179 degrees, and one inside that range passes unchanged.
    for (const Case& c : {Case{200.0f, 179.0f}, Case{0.5f, 1.0f}, Case{45.0f, 45.0f}})
    {
        light->SetSpotAngle(c.angle);
        light->CheckConsistency();
        EXPECT_EQ(light->GetSpotAngle(), c.expectedAngle) << c.angle;
    }
    light->SetRange(-3.0f);
    light->SetCookieSize(-1.0f);
    // The bias is written straight into the shadow settings, so the limit of 10 has to come from
    // CheckConsistency.
    light->GetShadows().m_Bias = 12.0f;
    light->CheckConsistency();
    EXPECT_EQ(light->GetRange(), 0.0f);
    EXPECT_EQ(light->GetCookieSize(), 0.0f);
    EXPECT_EQ(light->GetShadows().m_Bias, 10.0f);
}

TEST_F(LightTest, CookiesOfTheWrongKindAreDropped)
{
    Texture2D* flat = Keep(CreateObjectFromCode<Texture2D>());
    flat->InitTexture(64, 32, kTexFormatRGBA32, 0);
    Texture2D* square = Keep(CreateObjectFromCode<Texture2D>());
    square->InitTexture(32, 32, kTexFormatRGBA32, 0);

    // Even a square 2D texture is refused here, since the light's type decides first; the same
    // texture stays on the spot light below.
    Light* point = MakeLight(kLightPoint);
    point->SetCookie(square);
    point->CheckConsistency();
    EXPECT_EQ(point->GetCookie(), nullptr);

    Light* spot = MakeLight(kLightSpot);
    spot->SetCookie(square);
    spot->CheckConsistency();
    EXPECT_EQ(spot->GetCookie(), square);
    spot->SetCookie(flat);
    // Capturing starts after SetCookie, so the expected message must come from the consistency
    // check.
    ConsoleCapture console;
    spot->CheckConsistency();
    EXPECT_EQ(spot->GetCookie(), nullptr);
    EXPECT_TRUE(console.Contains("Spotlight cookies must be square (width and height must be equal)"));
}

TEST_F(LightTest, HaloFollowsStrengthRangeAndColour)
{
    Light* light = MakeLight(kLightPoint, Vector3f(1, 2, 3));
    light->GetGameObject().SetLayer(3);
    light->SetDrawHalo(true);
    light->UpdateHalo();
    ASSERT_EQ(halos->GetHalos().size(), 1u);
    // This refers into the manager's own list, so it must not be read once the light is disabled
    // and the list is empty.
    const HaloRecord& record = halos->GetHalos()[0];
    // Half the range of 10.
    EXPECT_EQ(record.size, 5.0f);
    EXPECT_EQ(record.color, ColorRGBAfToColorRGBA32(ColorRGBAf(0.5f, 0.5f, 0.5f, 0.5f)));
    EXPECT_EQ(record.position, Vector3f(1, 2, 3));
    EXPECT_EQ(record.layerMask, 1 << 3);

    // Disabling removes the halo at once, without another UpdateHalo.
    light->SetEnabled(false);
    EXPECT_EQ(light->GetHaloHandle(), 0);
    EXPECT_TRUE(halos->GetHalos().empty());
}

// Awakening the render settings from code refreshes every light's halo and
// flare; a level's settings just loaded from a file leave them to the lights.
TEST_F(LightTest, RenderSettingsAwakeRefreshesEveryLightsHaloAndFlare)
{
    Light* light = MakeLight(kLightPoint);
    light->SetDrawHalo(true);
    light->UpdateHalo();
    const std::vector<FlareEntry>& flares = FlareManager::Get().GetEntries();
    // The flare manager is not created by this fixture, so entries are counted relative to what it
    // already holds.
    const std::size_t flaresBefore = flares.size();
    light->SetFlare(Keep(CreateObjectFromCode<Flare>()));
    ASSERT_EQ(halos->GetHalos().size(), 1u);
    ASSERT_EQ(flares.size(), flaresBefore + 1);
    // Copied by value, because the refresh below changes the entry itself.
    const ColorRGBAf flareColor = flares.back().color;

    // Neither setter touches the existing halo, which is why its size is still 5 after the awake
    // from a file.
    light->SetRange(20.0f);
    light->SetIntensity(0.5f);
    settings->Awaken(kAwakenLoadedFromFile);
    EXPECT_EQ(halos->GetHalos()[0].size, 5.0f);
    EXPECT_EQ(flares.back().color.r, flareColor.r);

    settings->Awaken(kAwakenFromCode);
    // Range 20 gives size 10, and intensity 0.5 halves the earlier grey of 0.5 to 0.25. The flare
    // colour is allowed one 8-bit step of rounding.
    EXPECT_EQ(halos->GetHalos()[0].size, 10.0f);
    EXPECT_EQ(halos->GetHalos()[0].color, ColorRGBAfToColorRGBA32(ColorRGBAf(0.25f, 0.25f, 0.25f, 0.25f)));
    EXPECT_NEAR(flares.back().color.r, 0.5f, 1.0f / 255.0f);
}

TEST_F(LightTest, DeviceRecordPerType)
{
    Light* spot = MakeLight(kLightSpot, Vector3f(1, 2, 3), 5.0f);
    GfxVertexLight record;
    spot->ComputeDeviceLight(record);
    EXPECT_EQ(record.type, kLightSpot);
    // A w of 1 marks a position in GL; the directional light below has 0, which marks a direction.
    EXPECT_EQ(record.position[3], 1.0f);
    EXPECT_EQ(record.position[0], 1.0f);
    EXPECT_EQ(record.spotDirection[2], 1.0f);
    EXPECT_EQ(record.spotAngle, 30.0f);
    EXPECT_FLOAT_EQ(record.quadAtten, 1.0f);

    Light* sun = MakeLight(kLightDirectional);
    sun->SetIntensity(0.5f);
    // The record still holds the spot's values, so this also shows that angle 30 and attenuation 1
    // are overwritten with -1 and 0.
    sun->ComputeDeviceLight(record);
    EXPECT_EQ(record.position[2], 1.0f);
    EXPECT_EQ(record.position[3], 0.0f);
    EXPECT_EQ(record.spotAngle, -1.0f);
    EXPECT_EQ(record.quadAtten, 0.0f);
    EXPECT_EQ(record.color[0], 0.5f);
    EXPECT_EQ(record.color[3], 0.5f);

    sun->SetType(7);
    ConsoleCapture console;
    sun->ComputeDeviceLight(record);
    EXPECT_TRUE(console.Contains("Unsupported light type"));
}

TEST_F(LightTest, AnUnchangedLightIsOnlyReEnabled)
{
    Light* light = MakeLight(kLightPoint);
    light->SetupDeviceLight(0);
    gl.Clear();
    // The slot still names the light unchanged: no new record is sent.
    GfxAppliedObject& slot = device->GetAppliedLightSlot(0);
    // A slot matches by instance ID and change count together. The test fills in both by hand,
    // then breaks the match with an ID of 0.
    slot.instanceID = light->GetInstanceID();
    slot.changeCount = light->GetChangeCount();
    light->SetupDeviceLight(0);
    EXPECT_TRUE(CallsStartingWith(gl.calls, "glLightfv").empty());
    slot.instanceID = 0;
    light->SetupDeviceLight(0);
    EXPECT_FALSE(CallsStartingWith(gl.calls, "glLightfv").empty());
    // A new view (a camera moved): positions are sent again.
    gl.Clear();
    // Only the view differs, not the light. GL transforms a light position by the model-view
    // matrix current when it is set, so the earlier one no longer holds.
    const float view[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0.5f, 0, 0, 1};
    device->SetViewMatrix(view);
    light->SetupDeviceLight(0);
    EXPECT_FALSE(CallsStartingWith(gl.calls, "glLightfv").empty());
}

TEST_F(LightTest, AMovedLightIsSelectedAndSentFromItsNewPlace)
{
    Light* light = MakeLight(kLightPoint, Vector3f(50, 0, 0), 10.0f);
    ObjectFixture object(Vector3f(0, 0, 0), 0.5f);
    EXPECT_TRUE(Select(object.node).empty());
    // Sends the light from its old place first, so the later call must notice the move instead of
    // reusing the slot.
    light->SetupDeviceLight(0);

    // There is no Awaken after this: moving the transform alone must reach both the selection and
    // the device.
    light->QueryComponent<Transform>()->SetPosition(Vector3f(2, 0, 0));
    EXPECT_EQ(Select(object.node), std::vector<int>{light->GetInstanceID()});
    gl.Clear();
    light->SetupDeviceLight(0);
    const std::vector<std::string> sent = CallsStartingWith(gl.calls, "glLightfv(GL_LIGHT0, GL_POSITION");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NE(sent[0].find("2"), std::string::npos) << sent[0];
}

TEST_F(LightTest, TenDirectionalLightsGiveEight)
{
    std::vector<Light*> lights;
    for (int i = 0; i < 10; ++i)
        lights.push_back(MakeLight(kLightDirectional));
    ObjectFixture object(Vector3f(0, 0, 0), 1.0f);
    EXPECT_EQ(Select(object.node).size(), 8u);
    // The limit is read at selection time, so the same ten lights now give three.
    gGraphicsCaps.lightLimit = 3;
    EXPECT_EQ(Select(object.node).size(), 3u);
}

TEST_F(LightTest, RenderModeBiasRanks)
{
    Light* bright = MakeLight(kLightDirectional);
    bright->SetIntensity(50.0f);
    Light* important = MakeLight(kLightDirectional);
    important->SetIntensity(0.1f);
    important->SetRenderMode(1);
    Light* minor = MakeLight(kLightDirectional);
    minor->SetIntensity(100.0f);
    minor->SetRenderMode(2);
    Light* dim = MakeLight(kLightDirectional);
    dim->SetIntensity(0.01f);
    ObjectFixture object(Vector3f(0, 0, 0), 1.0f);
    // Mode 1 comes first and mode 2 last whatever the intensity: 0.1 beats 50, and 100 falls
    // behind 0.01. Within mode 0 the brighter light leads. This differs from creation order, so an
    // unsorted list would fail.
    EXPECT_EQ(Select(object.node), (std::vector<int>{important->GetInstanceID(), bright->GetInstanceID(),
                                                     dim->GetInstanceID(), minor->GetInstanceID()}));
}

TEST_F(LightTest, BakedLightsAndLayers)
{
    struct Case
    {
        bool baked;
        int mode;
        bool lightmapped;
        bool lit;
    };
    ObjectFixture object(Vector3f(0, 0, 0), 1.0f, 5);
    Light* light = MakeLight(kLightDirectional);
    // Fields are baked, mode, lightmapped object, lit. A baked light of mode 1 skips only
    // lightmapped objects, and one of mode 2 skips even the others. Without the baked flag, or in
    // mode 0, the light still counts.
    for (const Case& c : {Case{true, 1, false, true}, Case{true, 1, true, false}, Case{true, 2, false, false},
                          Case{false, 2, true, true}, Case{true, 0, true, true}})
    {
        light->SetActuallyLightmapped(c.baked);
        light->SetLightmapping(c.mode);
        EXPECT_EQ(Select(object.node, c.lightmapped).size(), c.lit ? 1u : 0u)
            << c.baked << " " << c.mode << " " << c.lightmapped;
    }
    light->SetActuallyLightmapped(false);
    // Every layer but 5, the object's own, stays in the mask.
    light->SetCullingMask(~(1u << 5));
    EXPECT_TRUE(Select(object.node).empty());
}

TEST_F(LightTest, SpatialTests)
{
    // The box corner region: the light's box overlaps the object's bounds
    // but its sphere misses them.
    Light* corner = MakeLight(kLightPoint, Vector3f(2.8f, 2.8f, 2.8f), 3.0f);
    // The gap is 1.8 on each axis, so the nearest corner is about 3.12 away: outside range 3,
    // inside 3.5.
    ObjectFixture object(Vector3f(0, 0, 0), 1.0f);
    EXPECT_TRUE(Select(object.node).empty());
    corner->SetRange(3.5f);
    corner->Awaken(kAwakenFromCode);
    EXPECT_EQ(Select(object.node).size(), 1u);
    // Switched off so that only the spot can be counted below.
    corner->SetEnabled(false);

    // A spot at z -5 facing +z reaches the object; turned away it does not.
    Light* spot = MakeLight(kLightSpot, Vector3f(0, 0, -5), 20.0f);
    EXPECT_EQ(Select(object.node).size(), 1u);
    // A half turn about y, so the spot faces -z. The object is still well within range 20, which
    // leaves the cone as the reason to reject it.
    spot->QueryComponent<Transform>()->SetRotation(Quaternionf(0, 1, 0, 0));
    spot->Awaken(kAwakenFromCode);
    EXPECT_TRUE(Select(object.node).empty());
}

TEST_F(LightTest, ScaledObjectsHalveTheRadius)
{
    // A unit box scaled 2 (world half size 2). The light at (3.5, 3.5, 0) is
    // 2.12 from the world box: in the object's space it sits at (1.75,
    // 1.75, 0), 1.06 from the unit box, with half its range as radius.
    ObjectFixture object(Vector3f(0, 0, 0), 1.0f, 0, 2.0f);
    Light* light = MakeLight(kLightPoint, Vector3f(3.5f, 3.5f, 0), 2.0f);
    EXPECT_TRUE(Select(object.node).empty());
    // Half of 2.5 is 1.25, which exceeds 1.06, while half of the earlier range is 1 and falls
    // short.
    light->SetRange(2.5f);
    light->Awaken(kAwakenFromCode);
    EXPECT_EQ(Select(object.node).size(), 1u);
}
} // namespace
