// Halos: the manager's records and handles, which halos a camera draws and
// how they fade, the halo component's record, and the built-in halo shader's
// text, which the manager draws with.

#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/ManagerTable.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Filters/Particles/Halo.h"
#include "Runtime/Filters/Particles/LineStripBuilder.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/opengles/VBOGLES.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Tests/Runtime/Filters/Particles/HaloShaderText.h"
#include "Tests/TestSupport/ConsoleCapture.h"
#include "Tests/TestSupport/RecordingGLES.h"
#include "Tests/TestSupport/ScopedClassRegistry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Checks the halo manager without producing pixels: GL calls go to a recording table, and the
// vertices are read back from the device's dynamic buffer. AddHalo fills a record in the manager,
// and Drawn triggers one draw for the current camera and returns what it wrote, 21 vertices a
// halo. SetUp leaves a halo material and a current camera in place, so a test only has to add
// records. The material and the manager are reached through global slots, which TearDown empties
// before deleting what they point to.
class HaloTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RegisterAllClasses();
        RegisterClass_Halo();
        RegisterClass_HaloLayer();
        Object::InitializeAllClasses();
        MessageHandler::InitializeMessageIdentifiers();
        ManagerTable::InitializeClassIDs();
        Object::PostInitializeAllClasses();
        GameObject::InitializeMessageHandlers();
        savedCaps = gGraphicsCaps;
        // Starts from default capabilities, so values left by an earlier device can't affect this
        // one.
        gGraphicsCaps = GfxCapabilities();
        {
            // The capture is confined to this block, so that only the messages of device creation
            // are swallowed and later ones still show.
            ConsoleCapture quiet;
            SetGfxDevice(CreateGfxDeviceGLES(gl.Table()));
        }
        device = GetGfxDeviceGLES();
        render = CreateObjectFromCode<RenderManager>();
        SetManagerPtrInTable(kManagerRenderManager, render);
        halos = CreateObjectFromCode<HaloManager>();
        SetManagerPtrInTable(kManagerHaloManager, halos);
        // The camera at the origin looks along +z: view z is minus world z.
        GameObject* eye = Keep(CreateGameObject("Eye", {ClassID_Transform, ClassID_Camera}));
        camera = eye->QueryComponent<Camera>();
        // No test here calls the camera's Render, so the manager's draw depends on this being set.
        render->SetCurrentCamera(camera);

        shader = Keep(CreateObjectFromCode<Shader>());
        ASSERT_TRUE(shader->SetScriptAndApply(HaloShaderText()));
        SetHaloMaterial(Keep(Material::CreateMaterial(*shader, kObjectFlagsBuiltinResource)));
        // Drops the calls recorded during setup.
        gl.Clear();
    }

    void TearDown() override
    {
        SetHaloMaterial(nullptr);
        // The kept objects go while the halo manager is still in its slot, because a Halo
        // component has its record there.
        for (auto it = objectIDs.rbegin(); it != objectIDs.rend(); ++it)
            DeleteObject(Object::FindByInstanceID(*it));
        SetManagerPtrInTable(kManagerHaloManager, nullptr);
        DeleteObject(halos);
        SetManagerPtrInTable(kManagerRenderManager, nullptr);
        DeleteObject(render);
        DestroyGfxDevice();
        gGraphicsCaps = savedCaps;
    }

    template <class T> T* Keep(T* object)
    {
        objectIDs.push_back(object->GetInstanceID());
        return object;
    }

    // A new record starts with default values, so all four are overwritten at once. The default
    // mask of 1 is layer 0, and the returned handle is what RemoveHalo needs.
    int AddHalo(const Vector3f& position, const ColorRGBA32& color, float size, int layerMask = 1)
    {
        const int handle = halos->AddHalo();
        halos->UpdateHalo(handle, position, color, size, layerMask);
        return handle;
    }

    // The vertices of the last draw's chunk (none when nothing was drawn).
    std::vector<LineStripVertex> Drawn()
    {
        // Cleared first, so the search below finds only the calls of this draw.
        gl.Clear();
        halos->RenderRenderable();
        bool drew = false;
        // A match at position 0 is a prefix test, so the strip's start and count don't matter.
        for (const std::string& call : gl.calls)
            drew = drew || call.rfind("glDrawArrays(GL_TRIANGLE_STRIP", 0) == 0;
        // The buffer alone can't show that nothing was drawn, as it may still hold the vertices of
        // an earlier draw. That is why the recorded call is checked too.
        const DynamicGLESVBO& chunk = *static_cast<DynamicGLESVBO*>(device->GetDynamicVBO());
        if (!drew || chunk.GetVertexCount() == 0)
            return {};
        const auto* v = static_cast<const LineStripVertex*>(chunk.GetStream().channel[kShaderChannelVertex]);
        // Returned as a copy, so a test can keep the result while a later draw reuses the buffer.
        return std::vector<LineStripVertex>(v, v + chunk.GetVertexCount());
    }

    ScopedClassRegistry registry;
    // Declared before the device pointer and alive through TearDown, where the device that calls
    // into its table is destroyed.
    RecordingGLES gl;
    GfxCapabilities savedCaps;
    GfxDeviceGLES* device = nullptr;
    RenderManager* render = nullptr;
    HaloManager* halos = nullptr;
    Camera* camera = nullptr;
    Shader* shader = nullptr;
    std::vector<int> objectIDs;
};
} // namespace

TEST_F(HaloTest, HandlesCountOnFromTheLastAndRemovalKeepsTheOrder)
{
    EXPECT_EQ(halos->AddHalo(), 1);
    // This reference is read only before the next AddHalo, in case adding a record moves the
    // others.
    const HaloRecord& fresh = halos->GetHalos()[0];
    EXPECT_EQ(fresh.color, ColorRGBA32(0, 0, 0, 255));
    EXPECT_EQ(fresh.size, 1.0f);
    EXPECT_EQ(fresh.layerMask, 1);
    EXPECT_EQ(halos->AddHalo(), 2);
    EXPECT_EQ(halos->AddHalo(), 3);
    halos->RemoveHalo(2);
    // Handle 7 was never given out: neither removing nor updating it may disturb the remaining
    // records.
    halos->RemoveHalo(7);
    halos->UpdateHalo(7, Vector3f(1, 1, 1), ColorRGBA32(1, 2, 3, 4), 9.0f, 2);
    ASSERT_EQ(halos->GetHalos().size(), 2u);
    EXPECT_EQ(halos->GetHalos()[0].handle, 1);
    EXPECT_EQ(halos->GetHalos()[1].handle, 3);
    EXPECT_EQ(halos->GetHalos()[1].size, 1.0f) << "an unknown handle changes nothing";
    EXPECT_EQ(halos->AddHalo(), 4);
    halos->RemoveHalo(4);
    halos->RemoveHalo(3);
    // Only the record with handle 1 is left, so 2 is given out a second time. A handle kept after
    // its removal can therefore come to name a different halo.
    EXPECT_EQ(halos->AddHalo(), 2) << "the last record's handle + 1";
}

TEST_F(HaloTest, HalosFadeOverTheirLastSizeInFrontOfTheCamera)
{
    struct Case
    {
        float z; // world z = distance in front of the camera
        bool drawn;
        ColorRGBA32 color;
    };
    // With size 1, f runs from 0 at one size to 256 at two sizes and is capped there. At z = 1.5
    // it is 128, so 200 becomes 200 * 128 / 256 = 100, and 255 becomes 127.5, cut to 127. Exactly
    // one size away still draws, with all channels at zero, while anything closer yields no
    // vertices.
    const Case cases[] = {
        {2.0f, true, {200, 100, 50, 255}}, // two sizes: full colour
        {5.0f, true, {200, 100, 50, 255}},
        {1.5f, true, {100, 50, 25, 127}}, // f = 128
        {1.0f, true, {0, 0, 0, 0}},       // one size: f = 0
        {0.99f, false, {}},               // closer than its size
        {-3.0f, false, {}},               // behind the camera
    };
    for (const Case& c : cases)
    {
        const int handle = AddHalo(Vector3f(0.5f, 0, c.z), ColorRGBA32(200, 100, 50, 255), 1.0f);
        const std::vector<LineStripVertex> v = Drawn();
        ASSERT_EQ(v.size(), c.drawn ? 21u : 0u) << c.z;
        if (c.drawn)
        {
            for (const LineStripVertex& vertex : v)
                ASSERT_EQ(vertex.color, c.color) << c.z;
            // The centre, raised a third of the size toward the camera, and
            // the left rim point at the halo's depth.
            EXPECT_FLOAT_EQ(v[0].position.z, -c.z + 0.333f);
            // The rim lies one full size from the centre, so x is -0.5 here. Its u of 0 and v of
            // 0.5 put it at the middle of the texture's left edge.
            EXPECT_FLOAT_EQ(v[2].position.x, 0.5f - 1.0f);
            EXPECT_FLOAT_EQ(v[2].position.z, -c.z);
            EXPECT_EQ(v[2].uv, Vector2f(0.0f, 0.5f));
        }
        // Removed so that the next case draws a single halo and the count of 21 holds.
        halos->RemoveHalo(handle);
    }
}

TEST_F(HaloTest, OnlyHalosOnCulledLayersInTheFirst3120Records)
{
    // Every layer but 8 is visible, so the first halo below is the one the camera rejects.
    camera->SetCullingMask(~(1u << 8));
    AddHalo(Vector3f(-2, 0, 5), ColorRGBA32(255, 0, 0, 255), 1.0f, 1 << 8);
    AddHalo(Vector3f(-1, 0, 5), ColorRGBA32(0, 255, 0, 255), 1.0f, 1 << 0);
    const int middle = AddHalo(Vector3f(0, 0, 5), ColorRGBA32(0, 0, 255, 255), 1.0f, 1 << 0);
    AddHalo(Vector3f(1, 0, 5), ColorRGBA32(255, 255, 0, 255), 1.0f, 1 << 0);
    halos->RemoveHalo(middle);
    std::vector<LineStripVertex> v = Drawn();
    // Four added, one removed and one masked out leaves two halos of 21 vertices. Index 21 is
    // therefore the first vertex of the second halo.
    ASSERT_EQ(v.size(), 42u);
    EXPECT_EQ(v[0].color, ColorRGBA32(0, 255, 0, 255)) << "the layer outside the mask is skipped";
    EXPECT_EQ(v[21].color, ColorRGBA32(255, 255, 0, 255)) << "order kept after the removal";

    // With all layers visible the mask rejects nothing, so the vertex count below shows the limit
    // alone.
    camera->SetCullingMask(~0u);
    while (halos->GetHalos().size() < 4000)
        AddHalo(Vector3f(0, 0, 5), ColorRGBA32(9, 9, 9, 255), 1.0f);
    v = Drawn();
    // That is 65520 vertices; one more halo would make 65541 and pass 65536.
    EXPECT_EQ(v.size(), 3120u * 21u);
}

TEST_F(HaloTest, NothingIsDrawnWithoutAMaterialOrRecords)
{
    // The material is set but there are no records; the second half of the test has a record and
    // no material.
    EXPECT_TRUE(Drawn().empty());
    AddHalo(Vector3f(0, 0, 5), ColorRGBA32(255, 255, 255, 255), 1.0f);
    SetHaloMaterial(nullptr);
    // No built-in resources here: after an awaken the next draw looks for
    // the shader and finds none.
    halos->Awaken(kAwakenFromCode);
    EXPECT_TRUE(Drawn().empty());
    EXPECT_EQ(GetHaloMaterial(), nullptr);
}

TEST_F(HaloTest, TheManagerDrawsAtQueue3000OnceHoweverOftenItWakes)
{
    halos->Awaken(kAwakenFromCode);
    halos->Awaken(kAwakenFromCode);
    int registrations = 0;
    // A registration at the right queue adds 1 and one at another queue adds 100, so a total of 1
    // means exactly one, at the right place. A duplicate would give 2, and a stray one at least
    // 100.
    for (const auto& [queue, renderable] : render->GetRenderables())
        if (renderable == halos)
            registrations += queue == HaloManager::kRenderQueue ? 1 : 100;
    EXPECT_EQ(registrations, 1);
}

TEST_F(HaloTest, AHaloComponentKeepsARecordWhileEnabled)
{
    // Position and layer are set before the component is added, so the record made at that moment
    // already carries them.
    GameObject* go = Keep(CreateGameObject("Glow", {ClassID_Transform}));
    go->QueryComponent<Transform>()->SetPosition(Vector3f(1, 2, 3));
    go->SetLayer(4);
    Halo* halo = static_cast<Halo*>(AddComponent(*go, ClassID_Halo));
    ASSERT_NE(halo, nullptr);
    // Zero stands for having no record, as the check after disabling shows.
    ASSERT_NE(halo->GetHandle(), 0);
    ASSERT_EQ(halos->GetHalos().size(), 1u);
    const HaloRecord& record = halos->GetHalos()[0];
    EXPECT_EQ(record.position, Vector3f(1, 2, 3));
    // The component brings its own defaults, grey and size 5, in place of the black and size 1 of
    // a fresh record.
    EXPECT_EQ(record.color, ColorRGBA32(128, 128, 128, 255));
    EXPECT_EQ(record.size, 5.0f);
    EXPECT_EQ(record.layerMask, 1 << 4);

    // Disabling removes the record itself, so the reference taken above must not be used from here
    // on.
    halo->SetEnabled(false);
    EXPECT_EQ(halo->GetHandle(), 0);
    EXPECT_TRUE(halos->GetHalos().empty());
}
