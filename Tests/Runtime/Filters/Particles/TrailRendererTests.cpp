// Trails: recording and ageing points frame by frame, visibility and
// autodestruct, the strip the builder makes and the bounds a draw leaves.

#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/ManagerTable.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/Scene.h"
#include "Runtime/Filters/Particles/LineStripBuilder.h"
#include "Runtime/Filters/Particles/TrailRenderer.h"
#include "Runtime/GameCode/DelayedCallManager.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/opengles/VBOGLES.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Serialize/BinaryReadTransfer.h"
#include "Runtime/Serialize/BinaryWriteTransfer.h"
#include "Runtime/Serialize/BlockMemoryCacher.h"
#include "Tests/TestSupport/ConsoleCapture.h"
#include "Tests/TestSupport/RecordingGLES.h"
#include "Tests/TestSupport/ScopedClassRegistry.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// Drives a trail with a hand-set clock. Frame sets the time, moves the object, runs the renderer
// update pass that records and ages points, then runs the delayed calls. The managers the trail
// relies on sit in the global manager table for the length of a test.
class TrailTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The classes are registered and initialised before the first object is created from code
        // below.
        RegisterAllClasses();
        Object::InitializeAllClasses();
        MessageHandler::InitializeMessageIdentifiers();
        ManagerTable::InitializeClassIDs();
        Object::PostInitializeAllClasses();
        GameObject::InitializeMessageHandlers();
        time = CreateObjectFromCode<TimeManager>();
        SetManagerPtrInTable(kManagerTimeManager, time);
        calls = CreateObjectFromCode<DelayedCallManager>();
        SetManagerPtrInTable(kManagerDelayedCallManager, calls);
        scene = CreateObjectFromCode<Scene>();
        SetManagerPtrInTable(kManagerScene, scene);
        MakeTrail();
    }

    // A trail with a lifetime of 1 s, created at time 10 at the origin and
    // updated once.
    void MakeTrail()
    {
        // Looked up by ID because the previous trail may have destroyed itself, and the old
        // pointer would then dangle. On the first call goID is still 0.
        DeleteObject(Object::FindByInstanceID(goID));
        time->SetTime(10.0);
        go = CreateGameObject("Trail", {ClassID_Transform, ClassID_TrailRenderer});
        goID = go->GetInstanceID();
        trail = go->QueryComponent<TrailRenderer>();
        transform = go->QueryComponent<Transform>();
        trail->SetTime(1.0f);
        // This first update records the starting point at time 10, so each test begins with one
        // point.
        Renderer::UpdateAllDirtyRenderers();
    }

    void TearDown() override
    {
        // The trail goes first, followed by one more update pass while the scene and the other
        // managers are still there. Each manager then leaves the table before it is deleted, so
        // the table never holds a dead pointer.
        DeleteObject(Object::FindByInstanceID(goID));
        Renderer::UpdateAllDirtyRenderers();
        SetManagerPtrInTable(kManagerScene, nullptr);
        DeleteObject(scene);
        SetManagerPtrInTable(kManagerDelayedCallManager, nullptr);
        DeleteObject(calls);
        SetManagerPtrInTable(kManagerTimeManager, nullptr);
        DeleteObject(time);
    }

    // One frame at time t: the object moves to position (when given), the
    // renderer update pass runs, then the frame's delayed calls.
    void Frame(double t, const Vector3f* position = nullptr)
    {
        // The clock is set before the update pass, because recorded points take their time from it
        // and ageing compares against it.
        time->SetTime(t);
        if (position != nullptr)
            transform->SetPosition(*position);
        Renderer::UpdateAllDirtyRenderers();
        // Runs after the update pass, so a call queued during that pass can still be served in the
        // same frame.
        calls->Update(kRunDynamicFrameRate);
    }
    void MoveTo(double t, const Vector3f& position) { Frame(t, &position); }

    ScopedClassRegistry registry;
    TimeManager* time = nullptr;
    DelayedCallManager* calls = nullptr;
    Scene* scene = nullptr;
    GameObject* go = nullptr;
    // Kept beside the pointer because autodestruct can delete the object during a frame. A lookup
    // by ID then gives null, where go would dangle.
    int goID = 0;
    TrailRenderer* trail = nullptr;
    Transform* transform = nullptr;
};
} // namespace

TEST_F(TrailTest, PointsAreRecordedWhileMovingAndAgeStrictlyPastTheirTime)
{
    // The first update after creation records where the object stands.
    ASSERT_EQ(trail->GetPoints().size(), 1u);
    MoveTo(10.25, Vector3f(1, 0, 0));
    MoveTo(10.5, Vector3f(2, 0, 0));
    // The newest point is at the front. The times are exact in binary, so they can be compared for
    // equality, and so can 10 + 1 with 11 below.
    EXPECT_EQ(trail->GetTimes(), (std::deque<float>{10.5f, 10.25f, 10.0f}));
    EXPECT_TRUE(trail->GetVisible()) << "visible from the third point";

    // At rest nothing is recorded; the oldest point stays while its time +
    // m_Time equals now and goes after.
    Frame(11.0);
    EXPECT_EQ(trail->GetPoints().size(), 3u);
    // 10.0 + 1 is now less than 11.01 and that point goes; 10.25 + 1 = 11.25 still lies ahead.
    Frame(11.01);
    EXPECT_EQ(trail->GetPoints().size(), 2u);
    EXPECT_FALSE(trail->GetVisible()) << "two points are not drawn";
    // Past 10.5 + 1 = 11.5, so both remaining points go in one update.
    Frame(11.6);
    EXPECT_EQ(trail->GetPoints().size(), 0u);
    // An empty trail must stay in the list, since the update pass is what notices the next move.
    EXPECT_TRUE(trail->IsInDirtyList()) << "keeps updating while empty";
}

TEST_F(TrailTest, AMoveOfExactlyTheMinimumDistanceAddsNothing)
{
    transform->SetPosition(Vector3f(0, 0, 0));
    Frame(10.1);
    // The counts are compared with this one, so the test does not depend on how many points the
    // setup left.
    const size_t before = trail->GetPoints().size();
    MoveTo(10.2, Vector3f(0.1f, 0, 0));
    EXPECT_EQ(trail->GetPoints().size(), before);
    // The distance is measured from the last recorded point. The move to 0.1 recorded nothing, so
    // that is still the origin and the distance is 0.1001, not 0.0001.
    MoveTo(10.3, Vector3f(0.1001f, 0, 0));
    EXPECT_EQ(trail->GetPoints().size(), before + 1);
}

TEST_F(TrailTest, AutodestructOnlyAfterTheTrailWasVisible)
{
    struct Case
    {
        const char* name;
        int moves;      // points recorded after the first
        int stateAfter; // the autodestruct state once moving stops
        bool destroyed; // after the points aged away
    };
    // With the starting point, one move makes two points, too few to be visible, so the state
    // stays on without arming. Three moves make four points; the trail is visible from the third
    // and arms.
    const Case cases[] = {
        {"never three points", 1, kTrailAutodestructOn, false},
        {"was visible", 3, kTrailAutodestructArmed, true},
    };
    for (const Case& c : cases)
    {
        // A new trail for each case: it must start unarmed, and a case may destroy its object.
        MakeTrail();
        trail->SetAutodestruct(true);
        for (int i = 1; i <= c.moves; ++i)
            MoveTo(10.0 + 0.1 * i, Vector3f(static_cast<float>(i), 0, 0));
        EXPECT_EQ(trail->GetAutodestruct(), c.stateAfter) << c.name;
        // The last point is from 10.3 at the latest and expires after 11.3, so at 12.0 the trail
        // is empty. The second frame leaves time for the destruction to be carried out.
        Frame(12.0);
        Frame(12.1);
        EXPECT_EQ(Object::FindByInstanceID(goID) == nullptr, c.destroyed) << c.name;
    }
}

TEST_F(TrailTest, AutodestructIsStoredAsABoolAndReadingTrueKeepsAnArmedTrail)
{
    struct Case
    {
        int stored;
        int reader;
        int expected;
    };
    // A stored false clears even an armed reader. A stored true turns an idle reader on without
    // arming it, and leaves an armed one armed, so loading does not undo that the trail was
    // already seen.
    const Case cases[] = {{0, 2, 0}, {1, 0, 1}, {2, 0, 1}, {1, 2, 2}};
    for (const Case& c : cases)
    {
        trail->SetAutodestruct(c.stored != 0);
        BlockMemoryCacher memory(&GetQueltDefaultAllocator());
        BinaryWriteTransfer writer;
        writer.SetupWrite(memory, 0);
        trail->TransferWrite(writer);
        const int size = writer.CompleteWriting();

        GameObject* other = CreateGameObject("Reader", {ClassID_Transform, ClassID_TrailRenderer});
        TrailRenderer* reader = other->QueryComponent<TrailRenderer>();
        reader->SetAutodestruct(c.reader != 0);
        if (c.reader == kTrailAutodestructArmed)
        {
            // Armed by being visible once.
            for (int i = 1; i <= 3; ++i)
            {
                // The first update happens only after the first move, so three moves give exactly
                // three points, enough to be visible. The clock stands still meanwhile, so none of
                // them ages.
                other->QueryComponent<Transform>()->SetPosition(Vector3f(static_cast<float>(i), 0, 0));
                Renderer::UpdateAllDirtyRenderers();
            }
            ASSERT_EQ(reader->GetAutodestruct(), kTrailAutodestructArmed);
        }
        BinaryReadTransfer read;
        read.SetupRead(memory, 0, size, 0);
        reader->TransferRead(read);
        EXPECT_FALSE(read.HasError());
        EXPECT_EQ(reader->GetAutodestruct(), c.expected) << c.stored << " read into " << c.reader;
        // The read took the writer's game object link: give it back.
        reader->SetGameObjectInternal(other);
        DeleteObject(other);
    }
}

TEST(LineStripBuilder, WidthsSidesAndUVsAlongTheStrip)
{
    // Newest first along +x, 5 units in front of an identity view.
    const Vector3f points[3] = {{0, 0, -5}, {1, 0, -5}, {2, 0, -5}};
    // Each point makes two vertices, one for each side of the strip, so the array needs twice the
    // number of points.
    LineStripVertex out[6];
    MinMaxAABB box;
    LineStripParameters p;
    p.outVertices = out;
    p.bounds = &box;
    p.viewMatrix = Matrix4x4f::identity;
    p.startWidth = 1.0f;
    p.endWidth = 3.0f;
    p.startColor = ColorRGBA32(255, 0, 0, 255);
    p.endColor = ColorRGBA32(0, 0, 255, 255);
    LineStripBuilder::Build(p, points, 3);

    // The side is the view-plane perpendicular of the direction, half the
    // width long: y here. Point 0 has the start width, the last the end one.
    const float halfWidths[3] = {0.5f, 1.0f, 1.5f};
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_FLOAT_EQ(out[2 * i].position.y, -halfWidths[i]) << i;
        EXPECT_FLOAT_EQ(out[2 * i + 1].position.y, halfWidths[i]) << i;
        EXPECT_FLOAT_EQ(out[2 * i].position.x, points[i].x);
        EXPECT_FLOAT_EQ(out[2 * i].position.z, -5.0f) << "flat in the view plane";
        // The u coordinate is the point's index over the last index: 0, 0.5, 1. The v coordinate
        // tells the sides apart, 1 on the even vertex and 0 on the odd one.
        EXPECT_FLOAT_EQ(out[2 * i].uv.x, 0.5f * i);
        EXPECT_FLOAT_EQ(out[2 * i].uv.y, 1.0f);
        EXPECT_FLOAT_EQ(out[2 * i + 1].uv.y, 0.0f);
    }
    // Without a gradient the colours go from start to end as floats.
    EXPECT_EQ(out[2].color, ColorRGBA32(128, 0, 128, 255));
    // The box holds the points themselves and not the widened vertices, hence y stays 0. Whoever
    // uses it for bounds has to add the width.
    EXPECT_EQ(box.m_Min, Vector3f(0, 0, -5));
    EXPECT_EQ(box.m_Max, Vector3f(2, 0, -5));

    // Seen from the camera such a direction has no length in the view plane, so there is no
    // perpendicular to scale. The result has to be zero and not the outcome of a division by zero.
    EXPECT_EQ(CalculateStripSideVector(Vector3f(0, 0, -5), Vector3f(0, 0, 1), 2.0f), Vector2f(0, 0))
        << "a direction along the view stays zero";
}

TEST(LineStripBuilder, GradientStopsOneStepShortOfTheLastKey)
{
    // Keys 0-3 opaque white, key 4 transparent: only the last quarter fades,
    // and the tail point is the weight-255 blend of keys 3 and 4.
    const ColorRGBA32 fading[5] = {{255, 255, 255, 255},
                                   {255, 255, 255, 255},
                                   {255, 255, 255, 255},
                                   {255, 255, 255, 255},
                                   {255, 255, 255, 0}};
    // Shows what the fading keys hide, that the last key is never fully reached. With weights out
    // of 256 the tail gets 255 x 255 / 256 = 254 and 10 x 255 / 256 = 9.96, cut to 9.
    const ColorRGBA32 rising[5] = {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {255, 10, 0, 255}};
    const Vector3f points[5] = {{0, 0, -5}, {1, 0, -5}, {2, 0, -5}, {3, 0, -5}, {4, 0, -5}};
    struct Case
    {
        const ColorRGBA32* keys;
        ColorRGBA32 expected[5];
    };
    // Five points on five keys put every point on a key, so the first four colours are the keys
    // unchanged.
    const Case cases[] = {
        {fading,
         {{255, 255, 255, 255},
          {255, 255, 255, 255},
          {255, 255, 255, 255},
          {255, 255, 255, 255},
          {255, 255, 255, 0}}},
        {rising, {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {254, 9, 0, 254}}},
    };
    for (const Case& c : cases)
    {
        LineStripVertex out[10];
        LineStripParameters p;
        p.outVertices = out;
        // The start and end colours are left alone here: when a gradient is given, the colours
        // come from it.
        p.gradient = c.keys;
        LineStripBuilder::Build(p, points, 5);
        for (int i = 0; i < 5; ++i)
        {
            EXPECT_EQ(out[2 * i].color, c.expected[i]) << i;
            EXPECT_EQ(out[2 * i + 1].color, c.expected[i]) << i;
        }
    }
}

namespace
{
// Adds what a draw needs on top of the trail fixture: a device that records its GL calls, and a
// render manager with a current camera.
class TrailDrawTest : public TrailTest
{
protected:
    void SetUp() override
    {
        TrailTest::SetUp();
        savedCaps = gGraphicsCaps;
        gGraphicsCaps = GfxCapabilities();
        {
            ConsoleCapture quiet;
            SetGfxDevice(CreateGfxDeviceGLES(gl.Table()));
        }
        manager = CreateObjectFromCode<RenderManager>();
        SetManagerPtrInTable(kManagerRenderManager, manager);
        GameObject* eye = CreateGameObject("Eye", {ClassID_Transform, ClassID_Camera});
        eyeID = eye->GetInstanceID();
        // Ten units back along z, so that trails near the origin lie in front of the camera.
        eye->QueryComponent<Transform>()->SetPosition(Vector3f(0, 0, -10));
        manager->SetCurrentCamera(eye->QueryComponent<Camera>());
    }

    void TearDown() override
    {
        // Undoes this class's own setup before the base teardown, whose managers were created
        // first. The camera object is deleted while the render manager still exists.
        DeleteObject(Object::FindByInstanceID(eyeID));
        SetManagerPtrInTable(kManagerRenderManager, nullptr);
        DeleteObject(manager);
        DestroyGfxDevice();
        gGraphicsCaps = savedCaps;
        TrailTest::TearDown();
    }

    RecordingGLES gl;
    GfxCapabilities savedCaps;
    RenderManager* manager = nullptr;
    int eyeID = 0;
};
} // namespace

TEST_F(TrailDrawTest, ADrawStartsAtTheObjectAndPadsTheBoundsByTheWiderEnd)
{
    trail->SetStartWidth(1.0f);
    trail->SetEndWidth(3.0f);
    // With the starting point at 0 these two moves make three recorded points, at x 0, 1 and 2.
    MoveTo(10.1, Vector3f(1, 0, 0));
    MoveTo(10.2, Vector3f(2, 0, 0));
    // Moved once more without an update: the strip still starts here.
    transform->SetPosition(Vector3f(2.5f, 0, 0));

    VertexChannelBindings pass;
    pass.Bind(kShaderChannelVertex, kVertexCompVertex);
    // Remembers the place in the call log, so the search below sees only what this Render issued.
    const size_t mark = gl.Mark();
    trail->Render(0, pass);
    const DynamicGLESVBO& chunk = *static_cast<DynamicGLESVBO*>(GetGfxDeviceGLES()->GetDynamicVBO());
    // Three points, two vertices each. The object's current position takes the place of the newest
    // point and does not add a fourth.
    ASSERT_EQ(chunk.GetVertexCount(), 6);
    bool drew = false;
    for (const std::string& call : gl.Since(mark))
        drew = drew || call == "glDrawArrays(GL_TRIANGLE_STRIP, 0, 6)";
    EXPECT_TRUE(drew);
    const auto* first = static_cast<const LineStripVertex*>(chunk.GetStream().channel[kShaderChannelVertex]);
    // Vertices are stored in camera space, so the expected position goes through the same matrix.
    // The y value is not compared below, because the strip's width moves the vertex along it.
    const Vector3f head =
        manager->GetCurrentCameraPtr()->GetWorldToCameraMatrix().MultiplyPoint3(Vector3f(2.5f, 0, 0));
    EXPECT_FLOAT_EQ(first[0].position.x, head.x);
    EXPECT_FLOAT_EQ(first[0].position.z, head.z);

    AABB bounds;
    // Asked for after the draw on purpose: the position 2.5 has entered the trail only through
    // Render, as no update pass ran since the move.
    trail->GetWorldAABB(bounds);
    EXPECT_EQ(bounds.GetCenter(), Vector3f(1.25f, 0, 0));
    // The points span x 0 to 2.5, so the half length is 1.25. Every axis is padded by 3, the full
    // width of the wider end.
    EXPECT_EQ(bounds.GetExtent(), Vector3f(1.25f + 3.0f, 3.0f, 3.0f));

    // Under two points nothing is drawn.
    Frame(20.0);
    // At time 20 all the points have aged away. Render is called directly, whatever the trail's
    // visibility, and must return without a single GL call.
    const size_t after = gl.Mark();
    trail->Render(0, pass);
    EXPECT_TRUE(gl.Since(after).empty());
}
