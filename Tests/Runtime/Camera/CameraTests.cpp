// The camera: its serialized layout, the values it repairs when loaded, and
// what drawing it asks of the device (viewport and clear).

#include "CameraTestFixture.h"

#include "Runtime/Graphics/Transform.h"
#include "Runtime/Serialize/FileUtilities.h"
#include "Runtime/Serialize/PathNamePersistentManager.h"
#include "Runtime/Serialize/TypeTreeTransfer.h"
#include "Runtime/Utilities/PathNameUtility.h"
#include "Tests/TestSupport/TemporaryFolder.h"
#include "Tools/SerializedFileWriter/SerializedFileWriter.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace
{
// A data folder as the current directory, with a persistent manager over it.
class CameraFileTest : public CameraTest
{
protected:
    // The order matters: WriteAndLoad writes under the folder's full path but asks the persistent
    // manager for a bare name such as "level1", which only matches while the folder is the current
    // directory.
    void SetUp() override
    {
        CameraTest::SetUp();
        previousDirectory = GetCurrentDirectory();
        SetCurrentDirectory(folder.Path());
        persistent = std::make_unique<PathNamePersistentManager>(2);
    }
    // The base class deletes the game objects first, the loaded ones among them, while the
    // persistent manager they came from still exists. The old directory is restored last, before
    // the folder member is destroyed along with the fixture.
    void TearDown() override
    {
        CameraTest::TearDown();
        persistent.reset();
        SetCurrentDirectory(previousDirectory);
    }

    // Writes the camera's game object to a file of its own and loads the
    // camera back.
    Camera* WriteAndLoad(Camera* camera)
    {
        // Each call takes a new name, "level1", then "level2", so a test that loads in a loop gets
        // the objects it has just written and not those of an earlier round.
        const std::string file = "level" + std::to_string(++files);
        GameObject& go = camera->GetGameObject();
        SerializedFileWriter writer;
        writer.AddObject(file, &go);
        // The components are added one by one after the game object, so the file holds the whole
        // object and the loaded camera can find its siblings again.
        for (int i = 0; i < go.GetComponentCount(); ++i)
            writer.AddObject(file, go.GetComponentPtrAtIndex(i));
        if (!writer.WriteDataFolder(folder.Path()))
            return nullptr;
        // The file holds the game object and its components, so the path IDs tried run from 1 to
        // the count plus one. A camera from MakeCamera has three components, which gives 1 to 4.
        // Trying each ID avoids relying on the order in which the writer numbered them.
        for (int pathID = 1; pathID <= go.GetComponentCount() + 1; ++pathID)
        {
            Object* loaded = PPtrBase::Resolve(persistent->GetInstanceIDFromPathAndFileID(file, pathID));
            // Objects of other classes fail the cast and are passed over. If no ID yields a
            // camera, the caller gets null, as it does when writing fails.
            if (auto* loadedCamera = dynamic_object_cast<Camera>(loaded))
            {
                // Hands the loaded game object to the fixture's list, so TearDown deletes it
                // together with the ones the test made itself.
                gameObjects.push_back(loadedCamera->GetGameObjectPtr());
                return loadedCamera;
            }
        }
        return nullptr;
    }

    TemporaryFolder folder;
    std::string previousDirectory;
    std::unique_ptr<PathNamePersistentManager> persistent;
    // Number of the last file written, raised before each use.
    int files = 0;
};
} // namespace

// ---------------------------------------------------------------------------
// Serialized form

TEST_F(CameraTest, SerializedFieldsInOrder)
{
    Camera* camera = MakeCamera(1);
    TypeTree tree;
    // The tree is generated from a live camera, so the list below is checked against what the
    // class really transfers, not against a stored sample.
    GenerateTypeTree(*camera, tree, 0);
    EXPECT_EQ(tree.m_Type, "Camera");
    EXPECT_EQ(tree.m_Version, 2);
    Calls fields;
    for (const TypeTree& child : tree.m_Children)
        fields.push_back(child.m_Type + " " + child.m_Name);
    const Calls expected = {
        "PPtr<GameObject> m_GameObject",
        "UInt8 m_Enabled",
        "UInt32 m_ClearFlags",
        "ColorRGBA m_BackGroundColor",
        "Rectf m_NormalizedViewPortRect",
        "float near clip plane",
        "float far clip plane",
        "float field of view",
        "bool orthographic",
        "float orthographic size",
        "float m_Depth",
        "BitField m_CullingMask",
        "int m_RenderingPath",
        "PPtr<RenderTexture> m_TargetTexture",
    };
    // Comparing the whole list at once makes an added, missing, renamed or reordered field fail,
    // and a changed type too.
    EXPECT_EQ(fields, expected);
}

TEST_F(CameraFileTest, EveryFieldSurvivesAFile)
{
    Camera* camera = MakeCamera(1);
    // The clear flags, colour, rectangle, clip planes, field of view, projection and depth all
    // differ from what Reset gives, so a field that was not stored could not pass by coming back
    // as its default.
    camera->SetClearFlags(Camera::kDepthOnly);
    camera->SetBackgroundColor(ColorRGBAf(0.1f, 0.2f, 0.3f, 0.4f));
    camera->SetNormalizedViewportRect(Rectf(0.25f, 0.5f, 0.5f, 0.25f));
    camera->SetNear(2.0f);
    camera->SetFar(50.0f);
    camera->SetFov(45.0f);
    camera->SetOrthographic(true);
    camera->SetOrthographicSize(7.5f);
    camera->SetDepth(-3.0f);
    camera->SetCullingMask(0x00F0F00Fu);
    camera->SetEnabled(false);

    Camera* loaded = WriteAndLoad(camera);
    ASSERT_NE(loaded, nullptr);
    // Without this check the comparisons below could pass by looking at the very camera that was
    // written.
    ASSERT_NE(loaded, camera);
    EXPECT_EQ(loaded->GetClearFlags(), Camera::kDepthOnly);
    EXPECT_EQ(loaded->GetBackgroundColor(), ColorRGBAf(0.1f, 0.2f, 0.3f, 0.4f));
    EXPECT_EQ(loaded->GetNormalizedViewportRect(), Rectf(0.25f, 0.5f, 0.5f, 0.25f));
    EXPECT_EQ(loaded->GetNear(), 2.0f);
    EXPECT_EQ(loaded->GetFar(), 50.0f);
    EXPECT_EQ(loaded->GetFov(), 45.0f);
    EXPECT_TRUE(loaded->GetOrthographic());
    EXPECT_EQ(loaded->GetOrthographicSize(), 7.5f);
    EXPECT_EQ(loaded->GetDepth(), -3.0f);
    EXPECT_EQ(loaded->GetCullingMask(), 0x00F0F00Fu);
    // The rendering path and the target texture were not set above, so they must come back as -1
    // and as no object (ID 0).
    EXPECT_EQ(loaded->GetStoredRenderingPath(), -1);
    EXPECT_EQ(loaded->GetTargetTextureInstanceID(), 0);
    EXPECT_FALSE(loaded->GetEnabled());
    // Shows that the component list of the game object was resolved too, not just the camera.
    EXPECT_NE(loaded->QueryComponent<Transform>(), nullptr);
}

TEST_F(CameraFileTest, ALoadedEnabledCameraJoinsTheRenderManager)
{
    Camera* camera = MakeCamera(1);
    const int writtenID = camera->GetInstanceID();
    Camera* loaded = WriteAndLoad(camera);
    ASSERT_NE(loaded, nullptr);
    // The written camera is still in the manager's list. Its game object is at the front because
    // MakeCamera added it before WriteAndLoad added the loaded one. Once it is deactivated, only a
    // loaded camera that joined by itself can be left.
    gameObjects.front()->Deactivate(kDeactivateOrdinary);
    EXPECT_EQ(manager->GetOnscreenCameras(), std::vector<int>{loaded->GetInstanceID()})
        << "written " << writtenID << ", loaded " << loaded->GetInstanceID();
}

// ---------------------------------------------------------------------------
// Loaded values

TEST_F(CameraTest, ResetGivesTheDefaultsButKeepsTheCullingMask)
{
    Camera* camera = MakeCamera(1, 4.0f);
    // The mask is the one setting changed here that Reset has to leave alone; it is read back as 5
    // below.
    camera->SetCullingMask(5);
    camera->SetNormalizedViewportRect(Rectf(0.5f, 0.5f, 0.5f, 0.5f));
    camera->SetOrthographic(true);
    camera->Reset();
    EXPECT_EQ(camera->GetClearFlags(), Camera::kSkybox);
    // The channels are compared as rounded bytes, so the test does not depend on the last bits of
    // the floats.
    const ColorRGBAf background = camera->GetBackgroundColor();
    EXPECT_EQ(static_cast<int>(std::lround(background.r * 255)), 49);
    EXPECT_EQ(static_cast<int>(std::lround(background.g * 255)), 77);
    EXPECT_EQ(static_cast<int>(std::lround(background.b * 255)), 121);
    EXPECT_EQ(static_cast<int>(std::lround(background.a * 255)), 5);
    EXPECT_EQ(camera->GetNormalizedViewportRect(), Rectf(0, 0, 1, 1));
    EXPECT_EQ(camera->GetNear(), 0.3f);
    EXPECT_EQ(camera->GetFar(), 1000.0f);
    EXPECT_EQ(camera->GetFov(), 60.0f);
    EXPECT_FALSE(camera->GetOrthographic());
    EXPECT_EQ(camera->GetOrthographicSize(), 100.0f);
    EXPECT_EQ(camera->GetDepth(), 0.0f);
    EXPECT_EQ(camera->GetStoredRenderingPath(), -1);
    EXPECT_EQ(camera->GetCullingMask(), 5u);
    // The 480 x 320 window had given the camera an aspect of 1.5; Reset takes it back to 1 without
    // asking the window.
    EXPECT_EQ(camera->GetAspect(), 1.0f);
}

TEST_F(CameraTest, CheckConsistencyRepairsClipPlanesAndPaths)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        bool orthographic;
        float nearPlane, farPlane;
        float expectedNear, expectedFar;
    };
    // In perspective the near plane is raised to at least 0.01, and in either projection the far
    // plane is kept at least 0.01 beyond it: 0.001 and 0.002 become 0.01 and 0.02, and a far plane
    // of 0.5 behind a near plane of 1 becomes 1.01. An orthographic near plane may be negative, so
    // -5 stays and only -4.995 moves, to -4.99. NaN planes fall back to the defaults, 0.3 and
    // 1000.
    const Case cases[] = {
        {false, 0.001f, 0.002f, 0.01f, 0.02f}, {false, 1.0f, 0.5f, 1.0f, 1.01f},
        {false, 0.3f, 1000.0f, 0.3f, 1000.0f}, {true, -5.0f, -4.995f, -5.0f, -4.99f},
        {true, -5.0f, 10.0f, -5.0f, 10.0f},    {false, nan, nan, 0.3f, 1000.0f},
    };
    Camera* camera = MakeCamera(1);
    for (const Case& c : cases)
    {
        // Every case sets the projection and both planes, so sharing one camera carries nothing
        // over from the case before.
        camera->SetOrthographic(c.orthographic);
        camera->SetNear(c.nearPlane);
        camera->SetFar(c.farPlane);
        camera->CheckConsistency();
        EXPECT_FLOAT_EQ(camera->GetNear(), c.expectedNear) << c.nearPlane << " " << c.farPlane;
        EXPECT_FLOAT_EQ(camera->GetFar(), c.expectedFar) << c.nearPlane << " " << c.farPlane;
    }
}

TEST_F(CameraFileTest, LegacyClearFlagsAreConvertedWhenLoaded)
{
    // 1 to 4 are kept, and 0x4100, 0x4000, 0x100 and 0 have fixed replacements. The old values are
    // matched whole and not bit by bit: 0x7FFFFFFF contains the bit 0x4000 and still becomes 1, as
    // the unknown value 5 does.
    const std::pair<int, int> cases[] = {
        {1, 1}, {2, 2}, {3, 3}, {4, 4}, {0x4100, 2}, {0x4000, 2}, {0x100, 3}, {0, 4}, {5, 1}, {0x7FFFFFFF, 1},
    };
    for (const auto& [stored, expected] : cases)
    {
        Camera* camera = MakeCamera(1);
        // The number goes into the file as it is; the expectation is on the loaded camera, since
        // loading does the conversion.
        camera->SetClearFlags(stored);
        Camera* loaded = WriteAndLoad(camera);
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(loaded->GetClearFlags(), expected) << "stored " << stored;
    }
}

// ---------------------------------------------------------------------------
// Drawing

TEST_F(CameraTest, ClearFlagsChooseWhatIsCleared)
{
    struct Case
    {
        int flags;
        Calls clears; // the glClear* calls, in order
    };
    // A skybox camera is expected to clear just as a solid colour one does. Depth only must not
    // even set a clear colour, and it clears the stencil along with the depth.
    const Case cases[] = {
        {Camera::kSkybox,
         {"glClearColor(0.5, 0.25, 1, 1)", "glClearDepthf(1)", "glClearStencil(0)",
          "glClear(GL_COLOR_BUFFER_BIT|GL_DEPTH_BUFFER_BIT|GL_STENCIL_BUFFER_BIT)"}},
        {Camera::kSolidColor,
         {"glClearColor(0.5, 0.25, 1, 1)", "glClearDepthf(1)", "glClearStencil(0)",
          "glClear(GL_COLOR_BUFFER_BIT|GL_DEPTH_BUFFER_BIT|GL_STENCIL_BUFFER_BIT)"}},
        {Camera::kDepthOnly,
         {"glClearDepthf(1)", "glClearStencil(0)", "glClear(GL_DEPTH_BUFFER_BIT|GL_STENCIL_BUFFER_BIT)"}},
        {Camera::kDontClear, {}},
    };
    Camera* camera = MakeCamera(1);
    camera->SetBackgroundColor(ColorRGBAf(0.5f, 0.25f, 1.0f, 1.0f));
    for (const Case& c : cases)
    {
        camera->SetClearFlags(c.flags);
        const Calls calls = Record([&] { manager->RenderCameras(); });
        // The prefix also matches glClearColor, glClearDepthf and glClearStencil, so this checks
        // that the values are set before the glClear that uses them.
        EXPECT_EQ(CallsStartingWith(calls, "glClear"), c.clears) << "flags " << c.flags;
        if (c.clears.empty())
        {
            EXPECT_TRUE(CallsStartingWith(calls, "glScissor").empty()) << "no clear, no scissor";
        }
        else
        {
            // The clear is confined to the camera's rectangle and the scissor
            // test is off again afterwards.
            EXPECT_EQ(CallsStartingWith(calls, "glScissor"), Calls{"glScissor(0, 0, 480, 320)"})
                << "flags " << c.flags;
            // The search for the disable starts at the glClear itself, so one issued earlier in
            // the frame does not count.
            const auto clear = std::find(calls.begin(), calls.end(), c.clears.back());
            EXPECT_NE(std::find(clear, calls.end(), "glDisable(GL_SCISSOR_TEST)"), calls.end())
                << "flags " << c.flags;
        }
    }
}

TEST_F(CameraTest, ViewportComesFromTheNormalizedRectAndTheWindow)
{
    struct Case
    {
        Rectf normalized;
        Calls viewport; // empty: the camera draws nothing at all
    };
    // The rectangle is cut to the window before it is scaled. (0.5, 0.5, 1, 1) would reach 1.5 and
    // keeps only the upper right quarter, 240 x 160 at (240, 160); x from -0.5 to 0.5 keeps 0 to
    // 0.5, 240 pixels wide. The last three have no height or lie wholly outside, so nothing is
    // left to draw.
    const Case cases[] = {
        {Rectf(0, 0, 1, 1), {"glViewport(0, 0, 480, 320)"}},
        {Rectf(0.5f, 0.5f, 1, 1), {"glViewport(240, 160, 240, 160)"}},
        {Rectf(-0.5f, 0, 1, 0.5f), {"glViewport(0, 0, 240, 160)"}},
        {Rectf(0.25f, 0.25f, 0.5f, 0.5f), {"glViewport(120, 80, 240, 160)"}},
        {Rectf(0, 0, 1, 0), {}},
        {Rectf(1.5f, 0, 1, 1), {}},
        {Rectf(0, -2, 1, 1), {}},
    };
    Camera* camera = MakeCamera(1);
    for (const Case& c : cases)
    {
        camera->SetNormalizedViewportRect(c.normalized);
        const Calls calls = Record([&] { manager->RenderCameras(); });
        const std::string what = std::to_string(c.normalized.x) + ", " + std::to_string(c.normalized.y);
        EXPECT_EQ(CallsStartingWith(calls, "glViewport"), c.viewport) << what;
        if (c.viewport.empty())
        {
            EXPECT_TRUE(calls.empty()) << what << ": not even a clear";
        }
        else
        {
            // The clear covers the same rectangle.
            const std::string scissor = "glScissor" + c.viewport[0].substr(std::string("glViewport").size());
            EXPECT_EQ(CallsStartingWith(calls, "glScissor"), Calls{scissor}) << what;
        }
    }
}

TEST_F(CameraTest, InvalidViewSettingsDrawNothing)
{
    Camera* camera = MakeCamera(1);
    // Each entry spoils one thing: no depth between the planes, no field of view, a perspective
    // near plane at zero, or an orthographic view without size.
    const std::function<void(Camera*)> breakers[] = {
        [](Camera* c) { c->SetFar(c->GetNear()); },
        [](Camera* c) { c->SetFov(0.0f); },
        [](Camera* c) { c->SetNear(0.0f); },
        [](Camera* c)
        {
            c->SetOrthographic(true);
            c->SetOrthographicSize(0.0f);
        },
    };
    for (size_t i = 0; i < std::size(breakers); ++i)
    {
        // Undoes the previous breaker, so each is tested alone. It also brings back the skybox
        // flags, which is why the solid colour is set again after it; a camera that did draw would
        // then show up by its clear.
        camera->Reset();
        camera->SetClearFlags(Camera::kSolidColor);
        breakers[i](camera);
        EXPECT_FALSE(camera->IsValidToRender()) << i;
        EXPECT_TRUE(Record([&] { manager->RenderCameras(); }).empty()) << i;
    }
}

TEST_F(CameraTest, PreRotatedScreensSwapOrMirrorTheViewport)
{
    // Static, so that the lambda can read it without a capture and sees each new value the loop
    // assigns.
    static int s_Orientation = 1;
    device->SetOrientationSource([] { return s_Orientation; });
    // The window as the device's screen code gives it: the width and height
    // for the orientation.
    const struct
    {
        int orientation;
        Rectf window;
        std::string viewport;
    } cases[] = {
        {1, Rectf(0, 0, 320, 480), "glViewport(160, 240, 160, 240)"},
        {2, Rectf(0, 0, 320, 480), "glViewport(0, 0, 160, 240)"},
        {3, Rectf(0, 0, 480, 320), "glViewport(160, 0, 160, 240)"},
        {4, Rectf(0, 0, 480, 320), "glViewport(0, 240, 160, 240)"},
    };
    Camera* camera = MakeCamera(1);
    camera->SetNormalizedViewportRect(Rectf(0.5f, 0.5f, 0.5f, 0.5f));
    for (const auto& c : cases)
    {
        s_Orientation = c.orientation;
        manager->SetWindowRect(c.window);
        const Calls calls = Record([&] { manager->RenderCameras(); });
        EXPECT_EQ(CallsStartingWith(calls, "glViewport"), Calls{c.viewport})
            << "orientation " << c.orientation;
    }
    device->SetOrientationSource(nullptr);
}

TEST_F(CameraTest, WindowSizeSetsTheAspectOfScreenCameras)
{
    Camera* camera = MakeCamera(1);
    // 480 / 320 from the fixture's window; the test never sets the aspect itself.
    EXPECT_FLOAT_EQ(camera->GetAspect(), 1.5f);
    const Matrix4x4f wide = camera->GetProjectionMatrix();
    manager->SetWindowRect(Rectf(0, 0, 320, 480));
    EXPECT_FLOAT_EQ(camera->GetAspect(), 320.0f / 480.0f);
    EXPECT_NE(camera->GetProjectionMatrix(), wide) << "the projection follows the aspect";
    // Disabled cameras are not in the lists and are not told; they catch up
    // when enabled again.
    camera->SetEnabled(false);
    manager->SetWindowRect(Rectf(0, 0, 100, 100));
    // The window is square by now, but the disabled camera still has the aspect of the 320 x 480
    // one.
    EXPECT_FLOAT_EQ(camera->GetAspect(), 320.0f / 480.0f);
    camera->SetEnabled(true);
    EXPECT_FLOAT_EQ(camera->GetAspect(), 1.0f);
}

TEST_F(CameraTest, MovingTheTransformMovesTheView)
{
    Camera* camera = MakeCamera(1);
    const Vector3f point(0, 0, 10);
    // With the camera at the origin, a point 10 in front of it has z = -10 in camera space. After
    // the move to z = 4 the distance is 10 - 4 = 6, and the matrix must follow without the test
    // telling the camera.
    EXPECT_FLOAT_EQ(MultiplyPoint3(camera->GetWorldToCameraMatrix(), point).z, -10.0f)
        << "the camera looks along its +z, camera space along -z";
    camera->QueryComponent<Transform>()->SetPosition(Vector3f(0, 0, 4));
    EXPECT_FLOAT_EQ(MultiplyPoint3(camera->GetWorldToCameraMatrix(), point).z, -6.0f);

    const Calls calls = Record([&] { manager->RenderCameras(); });
    ASSERT_NE(device->GetViewMatrix(), nullptr);
    Matrix4x4f loaded;
    // The device hands out its view matrix as 16 plain floats, so they are copied into a matrix to
    // be compared.
    std::copy(device->GetViewMatrix(), device->GetViewMatrix() + 16, loaded.GetPtr());
    EXPECT_EQ(loaded, camera->GetWorldToCameraMatrix()) << "the view matrix reaches the device";
}
