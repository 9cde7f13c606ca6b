// Cameras drawing into a real software ES 1.1 context without a window:
// what each clear leaves on the screen, read back.

#include "CameraTestFixture.h"

namespace
{
const int kWidth = 48;
const int kHeight = 32;

class CameraPixelTest : public HeadlessCameraTest
{
protected:
    CameraPixelTest() : HeadlessCameraTest(kWidth, kHeight) {}
};

std::string Pixel(const RGBAImage& image, int x, int y)
{
    const uint8_t* p = image.At(x, y);
    return std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]);
}
} // namespace

TEST_F(CameraPixelTest, EachCameraClearsOnlyItsViewportAndOnlyWhatItsFlagsSay)
{
    // The screen starts green.
    const float green[4] = {0, 1, 0, 1};
    device->Clear(kGfxClearAll, green, 1.0f, 0);

    Camera* full = MakeCamera(1, 0.0f);
    full->SetBackgroundColor(ColorRGBAf(1, 0, 0, 1));
    Camera* topRight = MakeCamera(2, 1.0f);
    topRight->SetBackgroundColor(ColorRGBAf(0, 0, 1, 1));
    topRight->SetNormalizedViewportRect(Rectf(0.5f, 0.5f, 0.5f, 0.5f));
    Camera* depthOnly = MakeCamera(3, 2.0f);
    depthOnly->SetClearFlags(Camera::kDepthOnly);
    depthOnly->SetBackgroundColor(ColorRGBAf(1, 1, 1, 1));
    depthOnly->SetNormalizedViewportRect(Rectf(0, 0, 0.5f, 0.5f));
    Camera* nothing = MakeCamera(4, 3.0f);
    nothing->SetClearFlags(Camera::kDontClear);
    nothing->SetBackgroundColor(ColorRGBAf(1, 1, 1, 1));

    manager->RenderCameras();
    RGBAImage image = ReadScreen();
    // Image rows are top first: the top-right quadrant is x >= 24, y < 16.
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
        {
            const bool inTopRight = x >= kWidth / 2 && y < kHeight / 2;
            ASSERT_EQ(Pixel(image, x, y), inTopRight ? "0,0,255" : "255,0,0") << x << ", " << y;
        }

    // Without the full-screen camera the rest keeps the last frame's colour:
    // the scissor of the smaller clear does not outlive it.
    full->SetEnabled(false);
    topRight->SetBackgroundColor(ColorRGBAf(1, 1, 0, 1));
    manager->RenderCameras();
    image = ReadScreen();
    EXPECT_EQ(Pixel(image, kWidth - 1, 0), "255,255,0");
    EXPECT_EQ(Pixel(image, 0, kHeight - 1), "255,0,0");
    const float white[4] = {1, 1, 1, 1};
    device->Clear(kGfxClearColor, white, 1.0f, 0);
    EXPECT_EQ(Pixel(ReadScreen(), 0, kHeight - 1), "255,255,255") << "a later full clear is not confined";
}
