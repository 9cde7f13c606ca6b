// GUI styles drawn by a software ES 1.1 context and compared with golden
// images (Tests/Runtime/GUI/Goldens, within 2 per channel): a nine-slice
// background with overflow, text of the test font in three alignments, text
// clipped at the padded rectangle, a three-line selection with its cursor, an
// image whose size is not a power of two, and a disabled style.

#include "Tests/Runtime/GUI/GUIDrawingFixture.h"

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/ManagerTable.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Graphics/RenderTexture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
constexpr int kTolerance = 2;

// GoogleTest makes a new fixture object for each test, so scene and texts start fresh every time.
class GUIDrawingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test draws without a
        // device.
        ASSERT_TRUE(scene.SetUp()) << "a headless ES 1.1 context is needed for these tests";
    }
    void TearDown() override { scene.TearDown(); }

    // Widens each byte to one 16-bit unit, which is right for ASCII text only. The content merely
    // points at the characters, without a terminator, and m_Texts keeps them until the test ends.
    // When m_Texts grows, the inner vectors are moved and keep their buffers, so earlier contents
    // stay valid.
    GUIContent Content(const std::string& s, Texture* image = nullptr)
    {
        m_Texts.emplace_back(s.begin(), s.end());
        GUIContent content;
        content.text = m_Texts.back().data();
        content.length = static_cast<int>(m_Texts.back().size());
        content.image = image;
        return content;
    }
    // A 16 x 16 frame: a 4-pixel border in two colours around a white middle.
    Texture2D* FrameImage()
    {
        // Counted from the top, (0, 7) is red, (0, 8) is blue and (4, 4) is white. The two border
        // colours make an upside-down image visible.
        return GUIDrawingScene::MakeImage(16, 16,
                                          [](int x, int y)
                                          {
                                              if (x < 4 || x >= 12 || y < 4 || y >= 12)
                                                  return y < 8 ? ColorRGBA32(200, 40, 40, 255)
                                                               : ColorRGBA32(40, 40, 200, 255);
                                              return ColorRGBA32(255, 255, 255, 255);
                                          });
    }
    GUIStyle TextStyle(int alignment)
    {
        GUIStyle style;
        style.m_Font = PPtr<Font>(scene.font);
        style.m_Alignment = alignment;
        // Strong red and green with little blue: about (255, 255, 51), which the offscreen camera
        // test looks for.
        style.m_States[0].textColor = ColorRGBAf(1.0f, 1.0f, 0.2f, 1.0f);
        return style;
    }
    void ExpectGolden(const std::string& name)
    {
        // An empty string means the images match; otherwise it says what went wrong. The check is
        // not fatal, so a test goes on after it.
        const std::string failure =
            MatchGolden("Runtime/GUI/Goldens/" + name + ".png", scene.ReadScreen(), kTolerance);
        EXPECT_TRUE(failure.empty()) << failure;
    }

    GUIDrawingScene scene;
    std::vector<std::vector<std::uint16_t>> m_Texts;
};
} // namespace

TEST_F(GUIDrawingTest, NineSliceBackgroundWithOverflow)
{
    GUIStyle style;
    style.m_States[0].background = PPtr<Texture>(FrameImage());
    // The border equals the 4-pixel frame of the image, so the corners are cut exactly where the
    // colours change to white.
    style.m_Border = GUIRectOffset{4, 4, 4, 4};
    style.m_Overflow = GUIRectOffset{2, 6, 2, 0};
    // The fractional x makes the golden image also settle how a position between two pixels is
    // drawn.
    style.Draw(Rectf(10.4f, 12.0f, 60.0f, 30.0f), GUIContent(), false, false, false, false);
    ExpectGolden("NineSliceOverflow");
}

TEST_F(GUIDrawingTest, TextInThreeAlignments)
{
    const struct
    {
        int alignment;
        Rectf rect;
    } rows[] = {{0, Rectf(4, 2, 88, 18)}, {4, Rectf(4, 22, 88, 18)}, {8, Rectf(4, 42, 88, 20)}};
    GUIStyle frame;
    frame.m_States[0].background = PPtr<Texture>(FrameImage());
    frame.m_Border = GUIRectOffset{4, 4, 4, 4};
    // The tint is global GUI state and lasts beyond this test's draws; TearDown sets it back to
    // white.
    SetGUIBackgroundColor(ColorRGBAf(0.3f, 0.3f, 0.3f, 1.0f));
    for (const auto& row : rows)
    {
        // The frame has no text and the text style no background, so the frame must be drawn first
        // or it would cover the text.
        frame.Draw(row.rect, GUIContent(), false, false, false, false);
        TextStyle(row.alignment).Draw(row.rect, Content("GUI 42"), false, false, false, false);
    }
    ExpectGolden("TextAlignments");
}

TEST_F(GUIDrawingTest, TextIsClippedAtThePaddedRectangle)
{
    GUIStyle style = TextStyle(3);
    style.m_States[0].background = PPtr<Texture>(FrameImage());
    style.m_Border = GUIRectOffset{4, 4, 4, 4};
    style.m_Padding = GUIRectOffset{6, 6, 4, 4};
    // The same style draws twice, first with clipping and then without, so one image shows both
    // results. The rectangles cover rows 8 to 28 and 36 to 56 and do not meet.
    style.m_Clipping = 1;
    style.Draw(Rectf(8, 8, 50, 20), Content("CLIPPED TEXT"), false, false, false, false);
    style.m_Clipping = 0;
    style.Draw(Rectf(8, 36, 50, 20), Content("OVERFLOWS"), false, false, false, false);
    ExpectGolden("TextClipped");
    // Drawing clipped text must leave the rectangle that SetUp installed; a narrower one left
    // behind would cut whatever is drawn next.
    EXPECT_EQ(GetGUIClipRect(), Rectf(0, 0, GUIDrawingScene::kWidth, GUIDrawingScene::kHeight))
        << "the clip rectangle comes back";
}

TEST_F(GUIDrawingTest, ThreeLineSelectionWithItsCursor)
{
    GUIStyle style = TextStyle(0);
    style.m_Padding = GUIRectOffset{4, 4, 4, 4};
    const Rectf rect(10, 8, 60, 48);
    const GUIContent content = Content("ABCD\nEFGH\nIJKL");
    // Line breaks count as characters: A is 0, the first break 4, E 5, the second break 9 and I
    // 10. The range from 2 to 12 therefore takes CD, all of EFGH and IJ, touching all three lines.
    style.DrawWithTextSelection(rect, content, false, false, false, true, false, 2, 12,
                                ColorRGBAf(1, 1, 1, 1), ColorRGBAf(0.2f, 0.4f, 1.0f, 0.8f));
    // Index 12 is the end of the selection, between J and K. The cursor is drawn afterwards so
    // that it lies on top.
    style.DrawCursor(rect, content, 12, ColorRGBAf(1, 0.2f, 0.2f, 1));
    ExpectGolden("SelectionThreeLines");
}

TEST_F(GUIDrawingTest, ImageWhoseSizeIsNotAPowerOfTwo)
{
    // Red marks the left half, green the upper half, and blue alternates from pixel to pixel: (0,
    // 0) is (255, 255, 0), (1, 0) is (255, 255, 255) and (11, 9) is (30, 30, 0). Flips show in the
    // quadrants and shifted sampling in the checker pattern.
    Texture2D* image = GUIDrawingScene::MakeImage(
        12, 10,
        [](int x, int y)
        { return ColorRGBA32(x < 6 ? 255 : 30, y < 5 ? 255 : 30, (x + y) % 2 ? 255 : 0, 255); });
    GUIStyle style;
    style.m_ImagePosition = GUIStyle::kImageOnly;
    style.m_Alignment = 4;
    style.Draw(Rectf(0, 0, 48, 64), Content("", image), false, false, false, false);
    // The second draw uses the right half of the screen, from x = 48, and places the same image
    // beside a text.
    style.m_ImagePosition = GUIStyle::kImageLeft;
    style.m_Font = PPtr<Font>(scene.font);
    style.m_States[0].textColor = ColorRGBAf(1, 1, 1, 1);
    style.Draw(Rectf(48, 20, 48, 24), Content("NP", image), false, false, false, false);
    ExpectGolden("NonPowerOfTwoImage");
}

TEST_F(GUIDrawingTest, DisabledStyleDrawsAtHalfAlpha)
{
    GUIStyle style = TextStyle(4);
    style.m_States[0].background = PPtr<Texture>(FrameImage());
    style.m_Border = GUIRectOffset{4, 4, 4, 4};
    style.Draw(Rectf(4, 6, 88, 24), Content("ON"), false, false, false, false);
    // The first draw is the enabled reference for the second. The switch is global, and TearDown
    // turns it on again.
    SetGUIEnabled(false);
    style.Draw(Rectf(4, 34, 88, 24), Content("OFF"), false, false, false, false);
    ExpectGolden("DisabledHalfAlpha");
}

// With only a camera that draws into a render texture, the GUI pass after the
// cameras still draws on the screen.
TEST_F(GUIDrawingTest, ALabelAfterAnOffscreenCameraReachesTheScreen)
{
    RenderManager* manager = CreateObjectFromCode<RenderManager>();
    SetManagerPtrInTable(kManagerRenderManager, manager);
    manager->SetWindowRect(Rectf(0, 0, GUIDrawingScene::kWidth, GUIDrawingScene::kHeight));
    RenderTexture* target = CreateObjectFromCode<RenderTexture>();
    target->SetWidth(32);
    target->SetHeight(32);
    GameObject* go = CreateGameObject("Offscreen", {ClassID_Transform, ClassID_Camera});
    Camera* camera = go->QueryComponent<Camera>();
    camera->SetClearFlags(Camera::kSolidColor);
    camera->SetBackgroundColor(ColorRGBAf(0, 0, 1, 1));
    camera->SetTargetTexture(target);
    camera->Awaken(kAwakenFromCode);

    manager->RenderOffscreenCameras();
    manager->RenderCameras();
    // The camera drew for a 32 x 32 target, so viewport and matrices are set again for the 96 x 64
    // screen before the label is drawn.
    scene.SetUpGUIMatrices();
    TextStyle(4).Draw(Rectf(0, 0, GUIDrawingScene::kWidth, GUIDrawingScene::kHeight), Content("GUI 42"),
                      false, false, false, false);

    // Makes the read come from the screen. It follows the label's draw, so a label that went into
    // the render texture would still be missing here.
    RenderTexture::SetActive(nullptr);
    const RGBAImage screen = scene.ReadScreen();
    int labelPixels = 0;
    for (int y = 0; y < GUIDrawingScene::kHeight; ++y)
        for (int x = 0; x < GUIDrawingScene::kWidth; ++x)
            labelPixels += screen.At(x, y)[0] > 200 && screen.At(x, y)[2] < 100;
    EXPECT_GT(labelPixels, 20) << "the label's yellow text is on the screen";

    // The camera goes before the texture it targets, and the manager leaves the table before it is
    // deleted, so the table never holds a dead pointer.
    DeleteObject(go);
    DeleteObject(target);
    SetManagerPtrInTable(kManagerRenderManager, nullptr);
    DeleteObject(manager);
}
