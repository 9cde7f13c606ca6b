// Screenshots: a frame's requests, the file stored (RGB PNG of the screen's
// size), the two failures, and a landscape game on a portrait surface
// stored as the player sees it (golden image, 2 per channel).

#include "Runtime/Camera/Camera.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/opengles/HeadlessContextGLES.h"
#include "Runtime/Misc/CaptureScreenshot.h"
#include "Runtime/Misc/PlatformServices.h"
#include "Tests/TestSupport/ConsoleCapture.h"
#include "Tests/TestSupport/FileTextOnTheConsole.h"
#include "Tests/TestSupport/HeadlessPixelSpace.h"
#include "Tests/TestSupport/LogEntryCapture.h"
#include "Tests/TestSupport/PngImage.h"
#include "Tests/TestSupport/TemporaryFolder.h"
#include "Tests/TestSupport/UserOutputChecks.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

namespace
{
// The documents folder is a temporary one; the screen is whatever the test
// says.
class ScreenPlatform : public PlatformServices
{
public:
    bool ResolvePathInDocuments(const char* fileName, std::string& path) override
    {
        path = documents + "/" + fileName;
        return true;
    }
    bool ReadScreenPixels(std::vector<std::uint8_t>& rgba, int& width, int& height) override
    {
        return read(rgba, width, height);
    }
    std::string documents;
    std::function<bool(std::vector<std::uint8_t>&, int&, int&)> read;
};

// Width, height, bit depth and colour type from a PNG's header.
struct PngHeader
{
    int width = 0, height = 0, bitDepth = 0, colorType = -1;
};
PngHeader ReadPngHeader(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    unsigned char bytes[26] = {};
    file.read(reinterpret_cast<char*>(bytes), sizeof(bytes));
    const auto be32 = [&](int at)
    { return bytes[at] << 24 | bytes[at + 1] << 16 | bytes[at + 2] << 8 | bytes[at + 3]; };
    return PngHeader{be32(16), be32(20), bytes[24], bytes[25]};
}

class CaptureScreenshotTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        platform.documents = folder.Path();
        platform.read = &ReadGreyScreen;
    }

    // A 480 x 320 screen.
    static bool ReadGreyScreen(std::vector<std::uint8_t>& rgba, int& width, int& height)
    {
        width = 480;
        height = 320;
        rgba.assign(480u * 320u * 4u, 0x40);
        return true;
    }
    void TearDown() override { UpdateCaptureScreenshot(); } // nothing stays pending

    bool Exists(const std::string& name) const { return std::filesystem::exists(folder / name); }

    TemporaryFolder folder;
    ScreenPlatform platform;
    ScopedService<PlatformServices> installed{&platform};
    ConsoleCapture console;
    LogEntryCapture log;
};

TEST_F(CaptureScreenshotTest, TheLastRequestOfAFrameIsStoredAsAnRGBPicture)
{
    RequestScreenshot("first.png");
    RequestScreenshot("second.png");
    EXPECT_TRUE(IsScreenshotRequested());
    UpdateCaptureScreenshot();
    EXPECT_FALSE(IsScreenshotRequested());
    EXPECT_FALSE(Exists("first.png"));
    ASSERT_TRUE(Exists("second.png"));
    const PngHeader header = ReadPngHeader(folder / "second.png");
    EXPECT_EQ(header.width, 480);
    EXPECT_EQ(header.height, 320);
    EXPECT_EQ(header.bitDepth, 8);
    EXPECT_EQ(header.colorType, 2); // RGB, 3 bytes a pixel

    // A name in a folder of its own makes the folder.
    RequestScreenshot("shots/third.png");
    UpdateCaptureScreenshot();
    EXPECT_TRUE(Exists("shots/third.png"));
}

TEST_F(CaptureScreenshotTest, NamesThatLeaveTheDocumentsFolderAreRefused)
{
    for (const char* name : {"../x.png", "a/../../x.png", "a/../x.png", "/tmp/x.png", "shots/", ""})
    {
        log.Clear();
        RequestScreenshot(name);
        EXPECT_FALSE(IsScreenshotRequested()) << name;
        EXPECT_NE(log.Find("must name a file inside the documents folder"), nullptr) << name;
    }
    // A refused name leaves an earlier request of the frame alone.
    RequestScreenshot("kept.png");
    RequestScreenshot("../x.png");
    UpdateCaptureScreenshot();
    EXPECT_TRUE(Exists("kept.png"));
}

TEST_F(CaptureScreenshotTest, FailuresAreReportedAndDropTheRequest)
{
    platform.read = [](std::vector<std::uint8_t>&, int&, int&) { return false; };
    RequestScreenshot("unread.png");
    UpdateCaptureScreenshot();
    EXPECT_NE(log.Find("Failed to capture screen shot"), nullptr);
    EXPECT_FALSE(Exists("unread.png"));
    EXPECT_FALSE(IsScreenshotRequested());

    // A folder stands where the file should go.
    platform.read = &ReadGreyScreen;
    std::filesystem::create_directory(folder / "taken.png");
    log.Clear();
    RequestScreenshot("taken.png");
    UpdateCaptureScreenshot();
    EXPECT_NE(log.Find("Failed to store screen shot"), nullptr);
    EXPECT_FALSE(IsScreenshotRequested());
}

// The screenshot's writer, called directly (the command line refuses such a
// path before it): it replaces only a regular file, and what it makes is
// readable as the umask lets, as a file the player makes for the user.
TEST(StoreScreenshot, ReplacesOnlyARegularFileWithTheUmasksPermissions)
{
    const UserOutputWrite write = [](const std::string& path, std::string& said)
    {
        ConsoleCapture console;
        ScreenshotJob job;
        job.path = path;
        job.width = 2;
        job.height = 2;
        job.rgba.assign(2u * 2u * 4u, 0x80);
        const bool stored = StoreScreenshot(job);
        said = console.Text();
        return stored;
    };
    ExpectNonRegularOutputsRefused("Screenshot", write);
    ExpectOutputModesFollowTheUmask(write);
}

// A screenshot's name and folder may hold anyone's bytes: each line that
// names it shows it escaped.
TEST(StoreScreenshot, ItsPathIsShownEscaped)
{
    ExpectFileTextShownEscapedAndShort({
        FileTextLine::Printable("no picture to write", "Screenshot @/",
                                [](const std::string& folder, const std::string& name)
                                {
                                    ScreenshotJob job;
                                    job.path = folder + "/" + name + "/shot.png";
                                    EXPECT_FALSE(StoreScreenshot(job));
                                    return std::string();
                                }),
        FileTextLine::Printable("a name outside the documents folder", "Screenshot name \"../",
                                [](const std::string&, const std::string& name)
                                {
                                    RequestScreenshot(("../" + name).c_str());
                                    EXPECT_FALSE(IsScreenshotRequested());
                                    return std::string();
                                }),
        FileTextLine::Printable("no documents folder", "The file ",
                                [](const std::string&, const std::string& name)
                                {
                                    PlatformServices services;
                                    std::string path;
                                    EXPECT_FALSE(services.ResolvePathInDocuments(name.c_str(), path));
                                    return std::string();
                                }),
    });
}

int gOrientation = 1;
int TestOrientation()
{
    return gOrientation;
}

TEST_F(CaptureScreenshotTest, ATurnedGameIsStoredAsThePlayerSeesIt)
{
    // A portrait surface, 32 x 48, drawn pre-rotated for the orientation.
    HeadlessContextGLES context;
    ASSERT_TRUE(context.Create(32, 48)) << "a headless ES 1.1 context is needed for this test";
    gGraphicsCaps = GfxCapabilities();
    GfxDeviceGLES* device = nullptr;
    {
        ConsoleCapture quiet;
        device = CreateGfxDeviceGLES();
    }
    ASSERT_NE(device, nullptr);
    SetGfxDevice(device);
    SetUpPixelSpaceDrawing(*device, context.GetFramebuffer(), 32);
    device->SetOrientationSource(&TestOrientation);
    platform.read = [&](std::vector<std::uint8_t>& rgba, int& width, int& height)
    {
        width = 32;
        height = 48;
        rgba.assign(32u * 48u * 4u, 0);
        return device->ReadPixels(0, 0, width, height, rgba.data());
    };
    const auto quad = [&](float x0, float y0, float x1, float y1, float r, float g)
    {
        device->ImmediateBegin(kImmediateQuads);
        device->ImmediateColor(r, g, 0, 1);
        device->ImmediateVertex(x0, y0, 0);
        device->ImmediateVertex(x1, y0, 0);
        device->ImmediateVertex(x1, y1, 0);
        device->ImmediateVertex(x0, y1, 0);
        device->ImmediateEnd();
    };

    // Landscape right (the golden), landscape left, upside down.
    for (int orientation : {4, 3, 2})
    {
        SCOPED_TRACE(orientation);
        gOrientation = orientation;
        const float width = orientation == 2 ? 32.0f : 48.0f;
        const float height = orientation == 2 ? 48.0f : 32.0f;
        device->SetViewport(0, 0, 32, 48);
        // The player's pixel space: x to the right, y up.
        device->SetProjectionMatrix(BuildPixelOrthoMatrix(Rectf(0, 0, width, height)));
        const float blue[4] = {0, 0, 1, 1};
        device->Clear(kGfxClearAll, blue, 1.0f, 0);
        quad(0, 0, width / 2, height / 2, 1, 0);           // red, the lower left quarter
        quad(width - 12, height - 8, width, height, 0, 1); // green, the upper right corner
        RequestScreenshot("turned.png");
        UpdateCaptureScreenshot();

        RGBAImage image;
        ASSERT_TRUE(ReadPng(folder / "turned.png", image));
        ASSERT_EQ(image.width, static_cast<int>(width));
        ASSERT_EQ(image.height, static_cast<int>(height));
        // Rows top first.
        EXPECT_EQ(std::vector<int>(image.At(1, image.height - 2), image.At(1, image.height - 2) + 3),
                  (std::vector<int>{255, 0, 0}));
        EXPECT_EQ(std::vector<int>(image.At(image.width - 2, 1), image.At(image.width - 2, 1) + 3),
                  (std::vector<int>{0, 255, 0}));
        EXPECT_EQ(std::vector<int>(image.At(image.width - 2, image.height - 2),
                                   image.At(image.width - 2, image.height - 2) + 3),
                  (std::vector<int>{0, 0, 255}));
        if (orientation == 4)
        {
            const std::string failure = MatchGolden("Runtime/Misc/Data/LandscapeScreenshot.png", image, 2);
            EXPECT_TRUE(failure.empty()) << failure;
        }
    }
    gOrientation = 1;
    DestroyGfxDevice();
}
} // namespace
