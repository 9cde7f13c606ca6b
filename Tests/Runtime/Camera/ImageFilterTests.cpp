// Image filters: the order filters run in, the ping-pong buffers a chain of
// one or two filters draws through (with and without a 2D target texture),
// and blits: a pass that does not exist is reported and draws nothing.

#include "CameraTestFixture.h"

#include "Runtime/Camera/ImageFilters.h"
#include "Runtime/GfxDevice/opengles/RenderTextureGLES.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Tests/TestSupport/LogEntryCapture.h"

#include <string>
#include <utility>

namespace
{
// Logs its name and the textures it was handed.
class LoggingFilter : public ImageFilter
{
public:
    // The log is borrowed and can be shared by several filters, which makes their running order
    // visible in one list. It has to outlive the filter.
    LoggingFilter(int order, std::string name, std::vector<std::string>* log)
        : m_Order(order), m_Name(std::move(name)), m_Log(log)
    {
    }
    // Draws nothing and leaves the destination untouched, so a test sees exactly what the chain
    // handed over.
    void RenderImage(RenderTexture* source, RenderTexture* destination) override
    {
        m_Log->push_back(m_Name);
        sources.push_back(source);
        destinations.push_back(destination);
    }
    // Filters with a lower number run earlier.
    int GetOrder() const override { return m_Order; }

    // One entry for each run, so index 1 belongs to the second run. A null pointer stands for the
    // screen.
    std::vector<RenderTexture*> sources, destinations;

private:
    int m_Order;
    std::string m_Name;
    std::vector<std::string>* m_Log;
};

// Reads pixels of its source when it runs: RGBA for each point, where a
// negative coordinate counts from the far edge (-1 is the last pixel).
class SourceReadingFilter : public LoggingFilter
{
public:
    SourceReadingFilter(std::vector<std::string>* log, std::vector<std::pair<int, int>> points)
        : LoggingFilter(0, "reader", log), m_Points(std::move(points))
    {
    }
    void RenderImage(RenderTexture* source, RenderTexture* destination) override
    {
        LoggingFilter::RenderImage(source, destination);
        // ReadPixels reads from the active target, so the source is made active first. It stays
        // active when the filter returns.
        RenderTexture::SetActive(source);
        pixels.assign(m_Points.size() * 4, 0);
        for (std::size_t i = 0; i < m_Points.size(); ++i)
        {
            const auto [x, y] = m_Points[i];
            // With a width of 16, x = -1 reads column 15. Negative coordinates need a source that
            // is not null, as its size is asked for.
            GetGfxDeviceGLES()->ReadPixels(x < 0 ? source->GetWidth() + x : x,
                                           y < 0 ? source->GetHeight() + y : y, 1, 1, pixels.data() + i * 4);
        }
    }

    std::vector<std::uint8_t> pixels;

private:
    // One point gives four bytes in pixels, in the same order as the points.
    std::vector<std::pair<int, int>> m_Points;
};

const int kFilterScreenSize = 32;

// Offers a real software context, a current camera and a filter chain of its own. Some tests drive
// that chain by hand through Prepare, DoRender and ReleaseBuffers; others put a filter into the
// camera's chain and let Render go through these steps.
class ImageFilterTest : public HeadlessCameraTest
{
protected:
    ImageFilterTest() : HeadlessCameraTest(kFilterScreenSize, kFilterScreenSize) {}

    void SetUp() override
    {
        HeadlessCameraTest::SetUp();
        if (HasFatalFailure())
            return;
        camera = MakeCamera(1);
        manager->SetCurrentCamera(camera);
    }

    void TearDown() override
    {
        // The chain gives its buffers back before the manager frees them in Cleanup, and the
        // screen is made active in between, so that no freed buffer remains the target. All of
        // this comes before the base class takes the device down.
        filters.ReleaseBuffers();
        RenderTexture::SetActive(nullptr);
        manager->SetCurrentCamera(nullptr);
        GetRenderBufferManager().Cleanup();
        HeadlessCameraTest::TearDown();
    }

    Camera* camera = nullptr;
    ImageFilters filters;
    std::vector<std::string> log;
};
} // namespace

TEST(ImageFilterOrder, FiltersRunByOrderThenAsAdded)
{
    std::vector<std::string> log;
    LoggingFilter a(2, "a", &log), b(0, "b", &log), c(1, "c", &log), d(1, "d", &log), e(0, "e", &log);
    ImageFilters filters;
    for (ImageFilter* f : std::initializer_list<ImageFilter*>{&a, &b, &c, &d, &e})
        filters.AddImageFilter(f);
    // b and e share order 0 and keep the sequence in which they were added, as do c and d with
    // order 1. a was added first but runs last.
    EXPECT_EQ(filters.GetFilters(), (std::vector<ImageFilter*>{&b, &e, &c, &d, &a}));
    // c is now in the list twice, and a single removal has to take out both.
    filters.AddImageFilter(&c);
    filters.RemoveImageFilter(&c);
    EXPECT_EQ(filters.GetFilters(), (std::vector<ImageFilter*>{&b, &e, &d, &a})) << "every occurrence goes";
}

TEST_F(ImageFilterTest, OneFilterDrawsFromABufferWithDepthToTheScreen)
{
    LoggingFilter only(0, "only", &log);
    filters.AddImageFilter(&only);
    // A null target means the camera ends up on the screen.
    filters.Prepare(nullptr, false);
    RenderTexture* first = filters.GetFirstBuffer();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(filters.GetSecondBuffer(), nullptr);
    // The scene itself is drawn into this buffer, so it needs depth.
    EXPECT_EQ(first->GetDepthFormat(), kDepthFormat24);
    EXPECT_EQ(first->GetWidth(), kFilterScreenSize);
    EXPECT_EQ(filters.GetTarget(0, nullptr, false), first) << "the camera draws here";
    filters.DoRender(nullptr, false);
    // The single filter reads what the camera drew and writes straight to the screen, so no second
    // buffer is needed.
    EXPECT_EQ(only.sources, std::vector<RenderTexture*>{first});
    EXPECT_EQ(only.destinations, std::vector<RenderTexture*>{nullptr});
    filters.ReleaseBuffers();
    EXPECT_EQ(filters.GetFirstBuffer(), nullptr);
    // Releasing has to hand the buffer back to the manager as well as forget the pointer.
    EXPECT_EQ(GetRenderBufferManager().GetTakenCount(), 0u);
}

TEST_F(ImageFilterTest, TwoFiltersPingPongWithoutAndWithATargetTexture)
{
    LoggingFilter one(0, "one", &log), two(1, "two", &log);
    // Added in reverse, so that the expected sequence can come from the order numbers alone.
    filters.AddImageFilter(&two);
    filters.AddImageFilter(&one);

    filters.Prepare(nullptr, false);
    RenderTexture* first = filters.GetFirstBuffer();
    RenderTexture* second = filters.GetSecondBuffer();
    ASSERT_TRUE(first != nullptr && second != nullptr);
    EXPECT_EQ(second->GetDepthFormat(), kDepthFormat24) << "the camera draws into the second buffer";
    // This buffer receives filter output and no scene, so it goes without depth.
    EXPECT_EQ(first->GetDepthFormat(), kDepthFormatNone);
    filters.DoRender(nullptr, false);
    EXPECT_EQ(log, (std::vector<std::string>{"one", "two"}));
    // The path is second buffer, filter one, first buffer, filter two, screen.
    EXPECT_EQ(one.sources[0], second);
    EXPECT_EQ(one.destinations[0], first);
    EXPECT_EQ(two.sources[0], first);
    EXPECT_EQ(two.destinations[0], nullptr);
    // The buffers of the first round are returned before Prepare runs again for another target.
    filters.ReleaseBuffers();

    RenderTexture* target = Keep(CreateObjectFromCode<RenderTexture>());
    target->SetWidth(kFilterScreenSize);
    target->SetHeight(kFilterScreenSize);
    filters.Prepare(target, false);
    first = filters.GetFirstBuffer();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(filters.GetSecondBuffer(), nullptr) << "the target stands in for the second buffer";
    filters.DoRender(target, false);
    // The path is now target, filter one, first buffer, filter two, target. The buffer in between
    // keeps either filter from reading the texture it writes.
    EXPECT_EQ(one.sources[1], target) << "the camera draws into its target itself";
    EXPECT_EQ(one.destinations[1], first);
    EXPECT_EQ(two.sources[1], first);
    EXPECT_EQ(two.destinations[1], target);
}

TEST_F(ImageFilterTest, ABlitWithAPassThatDoesNotExistDrawsNothing)
{
    Shader* shader = Keep(CreateObjectFromCode<Shader>());
    // The passes are numbered 0 and 1, so the 3 used below is out of range.
    ASSERT_TRUE(shader->SetScriptAndApply("Shader \"Test/TwoPasses\" { SubShader { Cull Off ZTest Always "
                                          "Pass { Color (1,0,0,1) } Pass { Color (0,1,0,1) } } }"));
    Material* material = Keep(Material::CreateMaterial(*shader, 0));
    // Grey differs from the colours of both passes, so anything drawn would show up in the
    // comparison.
    const float grey[4] = {0.5f, 0.5f, 0.5f, 1};
    device->Clear(kGfxClearColor, grey, 1.0f, 0);
    const RGBAImage before = ReadScreen();
    {
        // The captures end with this block, so errors from the later blit are not swallowed.
        ConsoleCapture quiet;
        LogEntryCapture errors;
        ImageFilters::Blit(nullptr, nullptr, *material, 3);
        ASSERT_NE(errors.Find("Invalid pass number for Graphics.Blit"), nullptr);
    }
    // With tolerance 0 the screen has to be unchanged byte for byte.
    EXPECT_EQ(CompareImages(ReadScreen(), before, 0).pixelsOverTolerance, 0);

    // A pass that exists covers the screen.
    ImageFilters::Blit(nullptr, nullptr, *material, 1);
    // Pass 1 paints green, so all 32 * 32 = 1024 pixels must differ from the grey.
    EXPECT_EQ(CompareImages(ReadScreen(), before, 0).pixelsOverTolerance,
              kFilterScreenSize * kFilterScreenSize);
}

TEST_F(ImageFilterTest, ACameraDrawsItsSceneIntoTheFirstStageAndItsFilterWritesTheScreen)
{
    LoggingFilter filter(0, "filter", &log);
    camera->GetImageFilters().AddImageFilter(&filter);
    RenderTexture* drawnInto = nullptr;
    // Notes the active target at the end of the camera's drawing, before the filters run and
    // change it.
    ProbeOf(camera).onPostRender = [&] { drawnInto = RenderTexture::GetActive(); };
    camera->Render(Camera::kRenderFlagSetRenderTarget);
    // The filter is a local object, so the camera has to let go of it before the test returns.
    camera->GetImageFilters().RemoveImageFilter(&filter);
    ASSERT_EQ(filter.sources.size(), 1u);
    EXPECT_NE(drawnInto, nullptr);
    // The filter gets the very texture the camera drew into, not a copy.
    EXPECT_EQ(filter.sources[0], drawnInto);
    EXPECT_EQ(filter.destinations[0], nullptr);
    EXPECT_EQ(GetRenderBufferManager().GetTakenCount(), 0u) << "the buffers go back after the filters";
}

TEST_F(ImageFilterTest, ACameraThatKeepsTheScreenDrawsThereAndItsFiltersStartFromACopy)
{
    const float green[4] = {0.0f, 1.0f, 0.0f, 1.0f};
    device->Clear(kGfxClearColor, green, 1.0f, 0);
    // Without a clear the picture already on the screen has to survive, so the camera cannot start
    // in an empty buffer.
    camera->SetClearFlags(Camera::kDontClear);
    SourceReadingFilter filter(&log, {{kFilterScreenSize / 2, kFilterScreenSize / 2}});
    camera->GetImageFilters().AddImageFilter(&filter);
    int drawnIntoScreen = 0;
    // Adds 1 when the screen is the active target. A total of 1 shows both where the camera drew
    // and that the probe ran for the screen once.
    ProbeOf(camera).onPostRender = [&] { drawnIntoScreen += RenderTexture::GetActive() == nullptr; };
    camera->Render(Camera::kRenderFlagSetRenderTarget);
    camera->GetImageFilters().RemoveImageFilter(&filter);
    ASSERT_EQ(filter.sources.size(), 1u);
    EXPECT_EQ(drawnIntoScreen, 1);
    ASSERT_NE(filter.sources[0], nullptr);
    // The green cleared earlier reaches the filter through the copy.
    EXPECT_EQ(filter.pixels, (std::vector<std::uint8_t>{0, 255, 0, 255}))
        << "the filter's source holds the screen";
}

TEST_F(ImageFilterTest, ACameraWithAPartialViewportFillsItsFilterBufferFromTheOrigin)
{
    const int half = kFilterScreenSize / 2;
    // The upper right quarter: 16 by 16 pixels starting at (16, 16) on the 32-pixel screen.
    camera->SetNormalizedViewportRect(Rectf(0.5f, 0.5f, 0.5f, 0.5f));
    camera->SetBackgroundColor(ColorRGBAf(1.0f, 0.0f, 0.0f, 1.0f));
    // Green on the screen, blue in the camera's quarter: a grab copies blue.
    const float green[4] = {0.0f, 1.0f, 0.0f, 1.0f};
    const float blue[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    device->Clear(kGfxClearColor, green, 1.0f, 0);
    // Limits the blue clear to the camera's quarter. It is switched off again so that later
    // drawing is not clipped.
    device->EnableScissor(true);
    device->SetScissorRect(half, half, half, half);
    device->Clear(kGfxClearColor, blue, 1.0f, 0);
    device->EnableScissor(false);

    struct Case
    {
        int clearFlags;
        bool drawsIntoBuffer;
        std::vector<int> viewport;
        std::vector<std::uint8_t> sourceCorner;
    };
    // With a solid colour the camera fills a buffer of its own from the origin with red. Without a
    // clear it draws on the screen at (16, 16), and the filter gets the blue copied from there.
    // The first case leaves the screen alone, because its filter draws nothing, so the blue is
    // still there for the second.
    const Case cases[] = {
        {Camera::kSolidColor, true, {0, 0, half, half}, {255, 0, 0, 255}},
        {Camera::kDontClear, false, {half, half, half, half}, {0, 0, 255, 255}},
    };
    for (const Case& c : cases)
    {
        camera->SetClearFlags(c.clearFlags);
        // The two opposite corners, (0, 0) and (15, 15). An image placed at the screen's offset
        // would miss the first one.
        SourceReadingFilter filter(&log, {{0, 0}, {-1, -1}});
        camera->GetImageFilters().AddImageFilter(&filter);
        RenderTexture* drawnInto = nullptr;
        std::vector<int> viewport(4);
        ProbeOf(camera).onPostRender = [&]
        {
            drawnInto = RenderTexture::GetActive();
            // The viewport is read while the camera's setting is still in force, since the filters
            // may change it.
            device->GetViewport(viewport.data());
        };
        camera->Render(Camera::kRenderFlagSetRenderTarget);
        camera->GetImageFilters().RemoveImageFilter(&filter);
        // The callback refers to variables of this pass of the loop, so it is removed before they
        // go out of scope.
        ProbeOf(camera).onPostRender = nullptr;

        SCOPED_TRACE(c.clearFlags);
        ASSERT_EQ(filter.sources.size(), 1u);
        ASSERT_NE(filter.sources[0], nullptr);
        // The source is as large as the viewport and not the screen: 32 * 0.5 = 16.
        EXPECT_EQ(filter.sources[0]->GetWidth(), half);
        EXPECT_EQ(drawnInto != nullptr, c.drawsIntoBuffer);
        EXPECT_EQ(viewport, c.viewport);
        // The same colour twice, once for each corner that the filter reads.
        const std::vector<std::uint8_t> both = {c.sourceCorner[0], c.sourceCorner[1], c.sourceCorner[2],
                                                c.sourceCorner[3], c.sourceCorner[0], c.sourceCorner[1],
                                                c.sourceCorner[2], c.sourceCorner[3]};
        EXPECT_EQ(filter.pixels, both) << "the whole source holds the camera's pixels";
    }
}
