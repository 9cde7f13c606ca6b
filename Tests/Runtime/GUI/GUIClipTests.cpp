// The GUI clip stack: pushes cut to their parent and re-express the mouse in
// the top clip, imbalance is reported with the event type, a matrix without
// inverse is refused, and a repaint sets the viewport, the GUI clip
// rectangle and a projection that maps the clip's coordinates to the screen.

#include "External/shaderlab/Library/PropertySheet.h"
#include "Runtime/GUI/GUIClip.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/Input/InputEvent.h"
#include "Runtime/Misc/ScreenManager.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Tests/TestSupport/ConsoleCapture.h"
#include "Tests/TestSupport/LogEntryCapture.h"
#include "Tests/TestSupport/RecordingGLES.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// Stands for an event that is not a repaint: pushes of this type move the mouse but leave the
// device as it is. It is also the 0 in the "(type:0)" message.
constexpr int kMouseDown = 0;

class GUIClipTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The screen manager is global, so its size and orientation are kept here and put back in
        // TearDown for the tests that follow.
        m_SavedWidth = GetScreenManager().GetWidth();
        m_SavedHeight = GetScreenManager().GetHeight();
        m_SavedOrientation = GetScreenManager().GetOrientation();
        GetScreenManager().SetScreenSize(480, 320);
        GetScreenManager().SetOrientation(3); // landscape: 480 wide
        ConsoleCapture quiet;
        device = CreateGfxDeviceGLES(gl.Table());
        ASSERT_NE(device, nullptr);
        // From here the global device is this one, and DestroyGfxDevice in TearDown ends it; the
        // pointer is not deleted by hand.
        SetGfxDevice(device);
        event.mousePosition = Vector2f(60.0f, 70.0f);
    }
    void TearDown() override
    {
        DestroyGfxDevice();
        ShaderLab::DestroyGlobalProperties();
        GetScreenManager().SetScreenSize(m_SavedWidth, m_SavedHeight);
        GetScreenManager().SetOrientation(m_SavedOrientation);
    }

    // The screen pixel (from the top left of the 480 x 320 viewport) where
    // the device's projection puts a point of the top clip.
    Vector2f Pixel(float x, float y) const
    {
        Matrix4x4f projection;
        // The device hands out its matrix as 16 floats; they are copied in the same order into a
        // matrix that can project a point.
        for (int i = 0; i < 16; ++i)
            projection.GetPtr()[i] = device->GetProjectionMatrix()[i];
        Vector3f out;
        projection.ProjectPoint(Vector3f(x, y, 0.0f), out);
        // Turns the range -1..1 into pixels, with y flipped because the screen counts from the
        // top: (-1, 1) becomes (0, 0) and (1, -1) becomes (480, 320). The factors are half the
        // screen's width and height.
        return Vector2f((out.x + 1.0f) * 240.0f, (1.0f - out.y) * 160.0f);
    }

    // The device calls through this object's table, so it has to outlive the device; TearDown
    // destroys the device before the members go.
    RecordingGLES gl;
    GfxDeviceGLES* device = nullptr;
    GUIClipState clip;
    InputEvent event;
    LogEntryCapture log;
    ConsoleCapture console;

private:
    int m_SavedWidth = 0;
    int m_SavedHeight = 0;
    int m_SavedOrientation = 1;
};

void ExpectNear(const Vector2f& actual, float x, float y, const char* what)
{
    EXPECT_NEAR(actual.x, x, 1e-4f) << what;
    EXPECT_NEAR(actual.y, y, 1e-4f) << what;
}
} // namespace

TEST_F(GUIClipTest, PushesCutToTheParentAndMoveTheMouseIntoTheClip)
{
    // Begin lays down the root entry that later pushes are cut against. Begin, Push and Pop
    // rewrite event.mousePosition, so the checks depend on the order of the calls.
    clip.Begin(event, kMouseDown);
    ExpectNear(clip.Clip(Vector2f(3.0f, 4.0f)), 3.0f, 4.0f, "the root is the screen");
    ExpectNear(event.mousePosition, 60.0f, 70.0f, "at the root");

    clip.Push(event, kMouseDown, Rectf(50.0f, 50.0f, 100.0f, 100.0f), Vector2f(0.0f, -30.0f), Vector2f(),
              false);
    // A reference into the stack, read before the next push or pop changes it.
    const GUIClipState::Entry& scrolled = clip.GetStack().back();
    EXPECT_EQ(scrolled.rect, Rectf(50.0f, 50.0f, 100.0f, 100.0f));
    // The mouse in the clip is its position less the clip's origin and scroll: 60 - 50 = 10 and 70
    // - 50 + 30 = 50.
    ExpectNear(event.mousePosition, 10.0f, 50.0f, "scrolled clip");
    EXPECT_TRUE(clip.GetEnabled());
    // Scrolling by -30 brings the content from y = 30 on into view, so the visible part is
    // 30..130.
    EXPECT_EQ(clip.GetVisibleRect(), Rectf(0.0f, 30.0f, 100.0f, 100.0f));
    ExpectNear(clip.Unclip(Vector2f(10.0f, 50.0f)), 60.0f, 70.0f, "back to absolute");
    // The corner is moved by origin plus scroll, (50, 50 - 30): (1, 2) becomes (51, 22). The size
    // stays.
    EXPECT_EQ(clip.UnclipRect(Rectf(1.0f, 2.0f, 3.0f, 4.0f)), Rectf(51.0f, 22.0f, 3.0f, 4.0f));

    // 20 pixels left of the parent's content: cut at its edge, the scroll
    // offset takes the difference so content stays put.
    clip.Push(event, kMouseDown, Rectf(-20.0f, 30.0f, 50.0f, 50.0f), Vector2f(), Vector2f(), false);
    const GUIClipState::Entry& cut = clip.GetStack().back();
    // In screen terms the new clip spans x from 50 - 20 = 30 to 80 and y from 50 - 30 + 30 = 50 to
    // 100. The parent begins at x = 50, so 30 of the 50 pixels of width remain.
    EXPECT_EQ(cut.rect, Rectf(50.0f, 50.0f, 30.0f, 50.0f));
    ExpectNear(cut.scrollOffset, -20.0f, 0.0f, "cut");
    // The cut edge plus the new scroll, 50 - 20 = 30, is where the content would have begun
    // without the cut.
    ExpectNear(clip.Unclip(Vector2f(0.0f, 0.0f)), 30.0f, 50.0f, "content origin unchanged");
    clip.Pop(event, kMouseDown);

    // Wholly outside: no size and the mouse is not in it.
    clip.Push(event, kMouseDown, Rectf(500.0f, 0.0f, 50.0f, 50.0f), Vector2f(), Vector2f(), false);
    // It would start at x = 550 while the parent ends at 150.
    EXPECT_EQ(clip.GetStack().back().rect.width, 0.0f);
    EXPECT_FALSE(clip.GetEnabled());
    clip.Pop(event, kMouseDown);
    clip.Pop(event, kMouseDown);
    ExpectNear(event.mousePosition, 60.0f, 70.0f, "popped back to the root");
    EXPECT_TRUE(log.Entries().empty());
}

TEST_F(GUIClipTest, DeltasFollowTheClipExceptForTypeSix)
{
    event.delta = Vector2f(5.0f, 5.0f);
    for (int type : {3, 6})
    {
        // A fresh copy for each type, because Begin and SetMatrix rewrite the event they are
        // given.
        InputEvent e = event;
        clip.Begin(e, type);
        clip.SetMatrix(e, type, Matrix4x4f().SetScale(Vector3f(2.0f, 2.0f, 1.0f)));
        if (type == 6)
            ExpectNear(e.delta, 5.0f, 5.0f, "type 6 keeps its delta");
        else
            ExpectNear(e.delta, 2.5f, 2.5f, "halved by the matrix");
        // The mouse goes through the inverse for both types, (60, 70) / 2; it is the delta alone
        // that type 6 keeps.
        ExpectNear(e.mousePosition, 30.0f, 35.0f, "through the inverse matrix");
    }
}

TEST_F(GUIClipTest, ImbalanceAndBadMatricesAreReportedAndTheStateStaysUsable)
{
    // Compared as a whole, including the type in brackets, which is the argument handed to End.
    const std::string pushingMore =
        "GUI Error: You are pushing more GUIClips than you are popping. Make sure "
        "they are balanced (type:7)";
    const std::string poppingMore =
        "GUI Error: You are popping more GUIClips than you are pushing. Make sure "
        "they are balanced (type:0)";
    const struct
    {
        int pushes;
        // Types 11 and 12 leave the same surplus as type 7 but must stay silent.
        int endType;
        const char* message; // null: none
        // End takes one entry away: the root and two pushes make three, of which two are left.
        size_t left;
    } cases[] = {
        {2, 7, pushingMore.c_str(), 2},
        {2, 12, nullptr, 2},
        {2, 11, nullptr, 2},
        {0, 7, nullptr, 0},
    };
    for (const auto& c : cases)
    {
        log.Clear();
        // Begin starts over whatever the previous case left, otherwise the second and third case
        // would end with more than two entries.
        clip.Begin(event, kMouseDown);
        for (int i = 0; i < c.pushes; ++i)
            clip.Push(event, kMouseDown, Rectf(0.0f, 0.0f, 10.0f, 10.0f), Vector2f(), Vector2f(), false);
        clip.End(c.endType);
        EXPECT_EQ(clip.GetStack().size(), c.left);
        if (c.message == nullptr)
        {
            EXPECT_TRUE(log.Entries().empty()) << c.pushes << " " << c.endType;
            continue;
        }
        ASSERT_EQ(log.Entries().size(), 1u) << c.message;
        EXPECT_EQ(log.Entries()[0].message, c.message);
    }

    log.Clear();
    // The last case left the stack empty, so End, Pop and Push are called here with nothing to
    // work on and log one message each, in this order.
    clip.End(0); // nothing left
    clip.Pop(event, kMouseDown);
    clip.Push(event, kMouseDown, Rectf(0.0f, 0.0f, 1.0f, 1.0f), Vector2f(), Vector2f(), false);
    ASSERT_EQ(log.Entries().size(), 3u);
    EXPECT_EQ(log.Entries()[0].message, poppingMore);
    EXPECT_EQ(log.Entries()[1].message, "Invalid GUIClip stack popping");
    EXPECT_EQ(log.Entries()[2].message, "GUIClip pushing empty stack not allowed.");

    // A normal Begin has to work again after the three refused calls.
    clip.Begin(event, kMouseDown);
    const Matrix4x4f doubled = Matrix4x4f().SetScale(Vector3f(2.0f, 2.0f, 1.0f));
    clip.SetMatrix(event, kMouseDown, doubled);
    log.Clear();
    // A zero scale on z makes the determinant zero, so there is no inverse to take the mouse
    // through.
    clip.SetMatrix(event, kMouseDown, Matrix4x4f().SetScale(Vector3f(1.0f, 1.0f, 0.0f)));
    ASSERT_EQ(log.Entries().size(), 1u);
    EXPECT_EQ(log.Entries()[0].message,
              "Ignoring invalid matrix assinged to GUI.matrix - the matrix needs to be "
              "invertible. Did you scale by 0 on Z-axis?");
    // The doubling matrix set before the refused one is still in force.
    EXPECT_EQ(clip.GetMatrix().GetPtr()[0], 2.0f);
    // Drops whatever entries are open at once, without matching pops.
    clip.EndThroughException();
    EXPECT_TRUE(clip.GetStack().empty());
}

TEST_F(GUIClipTest, ARepaintDrawsInTheClipsCoordinatesCutToItsVisibleRectangle)
{
    // Here the event type is a repaint, which is what makes Begin and Push write to the device.
    clip.Begin(event, GUIClipState::kTypeRepaint);
    int viewport[4];
    device->GetViewport(viewport);
    EXPECT_EQ(viewport[2], 480);
    EXPECT_EQ(viewport[3], 320);
    ExpectNear(Pixel(0.0f, 0.0f), 0.0f, 0.0f, "top left of the screen");
    ExpectNear(Pixel(480.0f, 320.0f), 480.0f, 320.0f, "bottom right");

    // Scrolled up by 10: the clip's visible area starts at y 10.
    const Rectf area(40.0f, 20.0f, 100.0f, 50.0f);
    clip.Push(event, GUIClipState::kTypeRepaint, area, Vector2f(0.0f, -10.0f), Vector2f(), false);
    EXPECT_EQ(GetGUIClipRect(), Rectf(0.0f, 10.0f, 100.0f, 50.0f));
    // The point (0, 10) lands at 40 + 0 and 20 + 10 - 10; the far corner (100, 60) lands at 140
    // and 70.
    ExpectNear(Pixel(0.0f, 10.0f), 40.0f, 20.0f, "visible top left on the screen");
    ExpectNear(Pixel(100.0f, 60.0f), 140.0f, 70.0f, "visible bottom right on the screen");
    clip.Pop(event, GUIClipState::kTypeRepaint);

    // With the render offset reset, the device origin is the clip's content
    // origin (a target of the clip's own).
    clip.Push(event, GUIClipState::kTypeRepaint, area, Vector2f(0.0f, -10.0f), Vector2f(), true);
    // The clip's own position no longer counts: clip coordinates and pixels are the same numbers,
    // scroll included.
    ExpectNear(Pixel(0.0f, 10.0f), 0.0f, 10.0f, "reset: top left");
    ExpectNear(Pixel(100.0f, 60.0f), 100.0f, 60.0f, "reset: bottom right");

    // The clip texture's inner texels cover the rectangle.
    const float* m =
        ShaderLab::GetGlobalProperties().GetMatrix(FastPropertyName::InternName("_GUIClipTextureMatrix"));
    // The left edge x = 0 maps to 1/16 and y = 60, the end of the visible range 10..60, to 15/16.
    // Elements 0 and 5 scale, 12 and 13 shift.
    EXPECT_NEAR(m[0] * 0.0f + m[12], 1.0f / 16.0f, 1e-6f);
    EXPECT_NEAR(m[5] * 60.0f + m[13], 15.0f / 16.0f, 1e-6f);

    // A mouse event's push leaves the device alone.
    const std::vector<float> before(device->GetProjectionMatrix(), device->GetProjectionMatrix() + 16);
    // Asks for the offset reset as well, which must still change nothing when the event is not a
    // repaint. The matrix was copied beforehand to have something to compare with.
    clip.Push(event, kMouseDown, Rectf(1.0f, 1.0f, 5.0f, 5.0f), Vector2f(), Vector2f(), true);
    EXPECT_EQ(std::vector<float>(device->GetProjectionMatrix(), device->GetProjectionMatrix() + 16), before);
    EXPECT_EQ(GetGUIClipRect(), Rectf(0.0f, 10.0f, 100.0f, 50.0f));
}
