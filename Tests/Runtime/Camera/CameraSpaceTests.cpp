// The camera's spaces: matrices and their inverses, points between world,
// screen and viewport, the rectangles for each screen orientation, the
// target texture's size, and the pixel-space projections.

#include "CameraTestFixture.h"

#include "Runtime/Graphics/Transform.h"

#include <cmath>

namespace
{
// The tolerance is absolute and applies to each component, so callers scale it themselves when
// values get large.
void ExpectNear(const Vector3f& a, const Vector3f& b, float tolerance, const std::string& what)
{
    EXPECT_NEAR(a.x, b.x, tolerance) << what;
    EXPECT_NEAR(a.y, b.y, tolerance) << what;
    EXPECT_NEAR(a.z, b.z, tolerance) << what;
}

std::string Text(const Vector3f& v)
{
    return "(" + std::to_string(v.x) + ", " + std::to_string(v.y) + ", " + std::to_string(v.z) + ")";
}
} // namespace

TEST_F(CameraTest, InverseMatricesUndoTheForwardOnes)
{
    Camera* camera = MakeCamera(1);
    Transform& transform = *camera->QueryComponent<Transform>();
    transform.SetPosition(Vector3f(3, -2, 7));
    // This is (1, 2, 3, 4) divided by its length, a unit quaternion that turns about all three
    // axes. An inverse that handles only simple rotations would not bring the point back.
    transform.SetRotation(Quaternionf(0.1825742f, 0.3651484f, 0.5477226f, 0.7302967f));
    for (bool orthographic : {false, true})
    {
        camera->SetOrthographic(orthographic);
        // Each row is a forward matrix and its inverse. The matrices are fetched after the
        // projection is switched, because the clip pair depends on it.
        const Matrix4x4f pairs[2][2] = {
            {camera->GetWorldToCameraMatrix(), camera->GetCameraToWorldMatrix()},
            {camera->GetWorldToClipMatrix(), camera->GetClipToWorldMatrix()},
        };
        for (const auto& pair : pairs)
        {
            const Vector3f p(1.5f, 2.5f, -4.0f);
            Vector3f there, back;
            // ProjectPoint divides by w, so the perspective pair needs that division on the way
            // there and on the way back.
            ASSERT_TRUE(pair[0].ProjectPoint(p, there));
            ASSERT_TRUE(pair[1].ProjectPoint(there, back));
            ExpectNear(back, p, 1e-3f, orthographic ? "orthographic" : "perspective");
        }
    }
}

TEST_F(CameraTest, ScreenAndWorldPointsRoundTrip)
{
    Camera* camera = MakeCamera(1);
    camera->SetNormalizedViewportRect(Rectf(0.25f, 0, 0.5f, 1));
    Transform& transform = *camera->QueryComponent<Transform>();
    transform.SetPosition(Vector3f(1, 2, -10));
    transform.SetRotation(Quaternionf(0, 0.3826834f, 0, 0.9238795f)); // 45 degrees about y
    // The points lie in the camera's rectangle, x from 120 to 360 and y from 0 to 320 in the 480 x
    // 320 window, near its edges as well as inside. Their z is the distance in front of the
    // camera, from 0.5 to 999.
    const Vector3f screenPoints[] = {{120, 0, 5}, {240, 160, 0.5f}, {359, 319, 300}, {200, 40, 999}};
    for (bool orthographic : {false, true})
    {
        camera->SetOrthographic(orthographic);
        camera->SetOrthographicSize(5.0f);
        for (const Vector3f& screen : screenPoints)
        {
            const std::string what = (orthographic ? "orthographic " : "perspective ") + Text(screen);
            bool ok = false;
            const Vector3f world = camera->ScreenToWorldPoint(screen, &ok);
            ASSERT_TRUE(ok) << what;
            const Vector3f back = camera->WorldToScreenPoint(world, &ok);
            ASSERT_TRUE(ok) << what;
            // The allowed error grows with distance: 0.01 at z = 5 but about 2 at z = 999, where
            // float precision is spent on large world coordinates.
            ExpectNear(back, screen, 2e-3f * std::max(1.0f, screen.z), what);
            // The viewport point is the same point as fractions of the
            // camera's rectangle (x from 120 to 360).
            const Vector3f viewport = camera->WorldToViewportPoint(world);
            // The screen point (240, 160, 0.5) becomes (0.5, 0.5, 0.5): x and y turn into
            // fractions while z stays a distance.
            ExpectNear(viewport, Vector3f((screen.x - 120) / 240, screen.y / 320, screen.z), 1e-2f, what);
        }
    }
}

TEST_F(CameraTest, APointOnTheCameraPlaneHasNoScreenPoint)
{
    Camera* camera = MakeCamera(1);
    camera->QueryComponent<Transform>()->SetPosition(Vector3f(0, 0, 5));
    bool ok = true;
    // The point shares the camera's z of 5, so its distance is zero and there is nothing to divide
    // by. The call reports this through ok and returns zeros.
    EXPECT_EQ(camera->WorldToScreenPoint(Vector3f(3, -1, 5), &ok), Vector3f(0, 0, 0));
    EXPECT_FALSE(ok);
    // In front and behind project; z is the distance in front.
    EXPECT_FLOAT_EQ(camera->WorldToScreenPoint(Vector3f(0, 0, 9), &ok).z, 4.0f);
    EXPECT_TRUE(ok);
    // The flag is optional. A point straight ahead lands in the middle of the window, 480/2 and
    // 320/2, with z = 9 - 5.
    EXPECT_EQ(camera->WorldToScreenPoint(Vector3f(0, 0, 9)), Vector3f(240, 160, 4));
    // A point behind the camera gets a negative z instead of a failure, so callers must look at
    // its sign.
    EXPECT_FLOAT_EQ(camera->WorldToScreenPoint(Vector3f(0, 0, 1), &ok).z, -4.0f);
    // A point of an empty viewport has no world point.
    camera->SetNormalizedViewportRect(Rectf(0, 0, 0, 1));
    // With a viewport width of zero, a pixel cannot be turned into a fraction of the rectangle.
    EXPECT_EQ(camera->ScreenToWorldPoint(Vector3f(10, 10, 5), &ok), Vector3f(0, 0, 0));
    EXPECT_FALSE(ok);
}

TEST_F(CameraTest, FarPlaneWidthFollowsTheProjection)
{
    Camera* camera = MakeCamera(1);
    camera->SetFar(100.0f);
    camera->SetFov(90.0f);
    EXPECT_NEAR(camera->GetFarPlaneWorldWidth(), 2 * 100 * 1.5f, 0.1f) << "tan 45 = 1, aspect 1.5";
    camera->SetOrthographic(true);
    camera->SetOrthographicSize(10.0f);
    // The orthographic size is half the height, so the width is 2 * 10 * 1.5 = 30 and the far
    // distance of 100 plays no part.
    EXPECT_NEAR(camera->GetFarPlaneWorldWidth(), 30.0f, 1e-3f);
}

TEST_F(CameraTest, LayersWithoutCullDistancesAddNothingToTheFarPlane)
{
    Camera* camera = MakeCamera(1);
    // Left uninitialised on purpose of the check: the call itself has to write a zero for each of
    // the 32 layers.
    float offsets[32];
    camera->GetLayerCullPlaneOffsets(offsets);
    for (float offset : offsets)
        EXPECT_EQ(offset, 0.0f);
}

TEST_F(CameraTest, RectanglesForEachScreenOrientation)
{
    // Static, so that the lambda can read it without a capture while the loop changes it.
    static int s_Orientation = 1;
    device->SetOrientationSource([] { return s_Orientation; });
    Camera* camera = MakeCamera(1);
    camera->SetNormalizedViewportRect(Rectf(0.25f, 0.5f, 0.5f, 0.25f));
    // The window is 480 x 320: the pixel rectangle is (120, 160, 240, 80).
    const struct
    {
        int orientation;
        Rectf screen; // GetScreenViewportRect
        RectInt gl;   // AdaptRectToScreenOrientation of the rounded one
    } cases[] = {
        {1, Rectf(120, 160, 240, 80), {120, 160, 240, 80}},
        {2, Rectf(120, 80, 240, 80), {120, 80, 240, 80}},
        {3, Rectf(120, 160, 240, 80), {160, 120, 80, 240}},
        {4, Rectf(120, 80, 240, 80), {80, 120, 80, 240}},
    };
    for (const auto& c : cases)
    {
        s_Orientation = c.orientation;
        // The camera's own pixel rectangle must not change with the orientation; only the two
        // conversions below may.
        EXPECT_EQ(camera->GetPixelRect(), Rectf(120, 160, 240, 80)) << c.orientation;
        EXPECT_EQ(camera->GetScreenViewportRect(), c.screen) << "orientation " << c.orientation;
        EXPECT_EQ(AdaptRectToScreenOrientation(RoundRectToPixels(camera->GetScreenViewportRect())), c.gl)
            << "orientation " << c.orientation;
    }
    // The source belongs to the device, so it is removed once the loop no longer needs it.
    device->SetOrientationSource(nullptr);
}

TEST_F(CameraTest, RoundingToPixels)
{
    // Halves round upwards, also below zero: 0.5 gives 1 and -1.5 gives -1. Position and size are
    // rounded separately, not by edges: x = 0.4 with width 10.4 gives 0 and 10, although the right
    // edge at 10.8 would round to 11.
    const struct
    {
        Rectf in;
        RectInt out;
    } cases[] = {
        {Rectf(0.4f, 0.5f, 10.4f, 10.5f), {0, 1, 10, 11}},
        {Rectf(-0.6f, -1.5f, 0.49f, 0.0f), {-1, -1, 0, 0}},
        {Rectf(239.5f, 159.49f, 240.5f, 160.0f), {240, 159, 241, 160}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RoundRectToPixels(c.in), c.out) << c.in.x << ", " << c.in.y;
}

TEST_F(CameraTest, ATargetTextureGivesTheSizeAndDrawsBeforeEveryScreenCamera)
{
    Camera* screenLow = MakeCamera(1, -5.0f);
    Camera* offscreen = MakeCamera(2, 3.0f);
    Camera* screen = MakeCamera(3, 0.0f);
    auto* texture = CreateObjectFromCode<RenderTexture>();
    texture->SetWidth(100);
    texture->SetHeight(50);
    offscreen->SetTargetTexture(texture);
    offscreen->Awaken(kAwakenFromCode);
    EXPECT_EQ(manager->GetOffscreenCameras(), std::vector<int>{offscreen->GetInstanceID()});
    // Screen cameras are listed by rising depth, -5 before 0.
    EXPECT_EQ(manager->GetOnscreenCameras(),
              (std::vector<int>{screenLow->GetInstanceID(), screen->GetInstanceID()}));

    // The rectangle starts at 50 of 100 pixels and asks for 100 more, so only 50 remain. That
    // leaves 50 x 50 and an aspect of 1.
    offscreen->SetNormalizedViewportRect(Rectf(0.5f, 0, 1, 1));
    EXPECT_EQ(offscreen->GetPixelRect(), Rectf(50, 0, 50, 50)) << "clipped to the texture";
    EXPECT_FLOAT_EQ(offscreen->GetAspect(), 1.0f);

    const std::vector<int> order = TagsDrawnBy(
        [&]
        {
            manager->RenderOffscreenCameras();
            manager->RenderCameras();
        });
    EXPECT_EQ(order, (std::vector<int>{2, 1, 3}));

    // A new window size reaches the screen cameras only.
    manager->SetWindowRect(Rectf(0, 0, 100, 400));
    // 100 / 400 = 0.25 for the screen camera, while the offscreen one keeps the shape of its
    // texture.
    EXPECT_FLOAT_EQ(screen->GetAspect(), 0.25f);
    EXPECT_FLOAT_EQ(offscreen->GetAspect(), 1.0f);

    // A target that goes away leaves the camera drawing on the screen from
    // its next awake on.
    DeleteObject(texture);
    offscreen->Awaken(kAwakenFromCode);
    EXPECT_TRUE(manager->GetOffscreenCameras().empty());
    // Back among the screen cameras it is sorted by depth again, and its 3 is the highest, so it
    // comes last.
    EXPECT_EQ(manager->GetOnscreenCameras().back(), offscreen->GetInstanceID());
}

TEST_F(CameraTest, PixelSpaceProjections)
{
    // The pixel projection takes the rectangle's corners to the clip box.
    const Matrix4x4f pixels = BuildPixelOrthoMatrix(Rectf(10, 20, 100, 50));
    Vector3f ndc;
    ASSERT_TRUE(pixels.ProjectPoint(Vector3f(10, 20, 0), ndc));
    // Passing ndc.z as the expected z leaves depth out of the comparison. The opposite corner
    // below is 10 + 100 and 20 + 50.
    ExpectNear(ndc, Vector3f(-1, -1, ndc.z), 1e-5f, "bottom left");
    ASSERT_TRUE(pixels.ProjectPoint(Vector3f(110, 70, 0), ndc));
    ExpectNear(ndc, Vector3f(1, 1, ndc.z), 1e-5f, "top right");
    EXPECT_EQ(GetHalfTexelOffset().x, 0.0f) << "the OpenGL ES device needs no half-texel offset";

    // For the screen: the window as the viewport, its pixels as the
    // projection, no view transform.
    const Calls calls = Record([] { SetScreenPixelProjection(); });
    EXPECT_EQ(CallsStartingWith(calls, "glViewport"), Calls{"glViewport(0, 0, 480, 320)"});
    Matrix4x4f loaded;
    // The device hands out a bare pointer to 16 floats, which are copied into a matrix so that the
    // two can be compared as a whole.
    std::copy(device->GetProjectionMatrix(), device->GetProjectionMatrix() + 16, loaded.GetPtr());
    EXPECT_EQ(loaded, BuildPixelOrthoMatrix(Rectf(0, 0, 480, 320)));
    Matrix4x4f identity;
    identity.SetIdentity();
    std::copy(device->GetViewMatrix(), device->GetViewMatrix() + 16, loaded.GetPtr());
    EXPECT_EQ(loaded, identity);

    // The unit square fills the viewport.
    LoadFullScreenOrthoMatrix();
    std::copy(device->GetProjectionMatrix(), device->GetProjectionMatrix() + 16, loaded.GetPtr());
    ASSERT_TRUE(loaded.ProjectPoint(Vector3f(1, 1, 0), ndc));
    ExpectNear(ndc, Vector3f(1, 1, ndc.z), 1e-5f, "unit square");
}
