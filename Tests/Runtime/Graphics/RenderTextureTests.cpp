// Render textures over the recording device: the size rules of awake and
// Create, the setters' guards, the device's surfaces and target switches,
// destroying the active target, the grab rectangle and a framebuffer GL
// refuses.

#include "Runtime/GfxDevice/GfxFrameStats.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Tests/Runtime/Graphics/TextureTestSupport.h"

#include <functional>

namespace
{
// Exercises render textures against a fake GL that records each call and answers queries from
// values set by the test. A test configures a texture while it has no surfaces, then creates or
// activates it, and compares the log, the texture's state and the exact GL calls. The active
// target is static state shared by all textures and mirrored in the device, so both sides are
// checked after a switch. Tests clear the call list or the log just before the step they examine.
class RenderTextureTest : public TextureTest
{
protected:
    void SetUp() override
    {
        TextureTest::SetUp();
        // Both values are set before the device is installed, so it finds them whenever it asks.
        // 1024 is the limit the Create cases are sized around.
        gl.integers[GL_MAX_RENDERBUFFER_SIZE_OES] = 1024;
        gl.integers[GL_FRAMEBUFFER_BINDING_OES] = 7; // the screen
        InstallDevice();
    }

    void TearDown() override
    {
        // The active target is static and would outlive this test's textures, so it is dropped
        // before the base fixture goes.
        RenderTexture::SetActive(nullptr);
        TextureTest::TearDown();
    }

    // Sets the flags and size without creating surfaces, because the setters are refused once
    // surfaces exist. Colour and depth format keep their defaults, ARGB32 and 24 bits.
    RenderTexture* MakeTarget(int width, int height, bool powerOfTwo = false, bool cube = false)
    {
        RenderTexture* texture = Make<RenderTexture>();
        texture->SetIsPowerOfTwo(powerOfTwo);
        texture->SetIsCubemap(cube);
        texture->SetWidth(width);
        texture->SetHeight(height);
        return texture;
    }

    GfxDeviceGLES& Device() { return *GetGfxDeviceGLES(); }
    // A running total, so tests compare it with an earlier reading.
    int Switches() { return Device().GetFrameStats().changes[kGfxStatRenderTarget]; }
};

TEST_F(RenderTextureTest, AwakeRoundsTheSize)
{
    // Nearest power of two: 300 is 44 from 256 and 212 from 512; 96 is 32 from both 64 and 128; 5
    // is nearer 4 than 8. 2000000000 is nearer 2^31, but that does not fit an int, so the result
    // stops at 1 << 30. Without the flag, sizes are only raised to at least 1.
    const struct
    {
        bool powerOfTwo, cube;
        int width, height, colorFormat;
        int awakeWidth, awakeHeight;
    } cases[] = {
        {true, false, 100, 300, kRTFormatARGB32, 128, 256}, // 100 is nearer 128, 300 nearer 256
        {true, false, 96, 96, kRTFormatARGB32, 128, 128},   // a tie goes up
        {true, true, 128, 64, kRTFormatARGB32, 128, 128},   // a cube is square
        {false, false, 0, -3, kRTFormatARGB32, 1, 1},
        {false, false, 100, 60, kRTFormatARGB32, 100, 60},
        {false, false, 2000000000, 5, kRTFormatDepth, 2000000000, 5},
        {true, false, 2000000000, 5, kRTFormatDepth, 1 << 30, 4},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << (c.powerOfTwo ? " pot" : "")
                                        << (c.cube ? " cube" : ""));
        RenderTexture* texture = MakeTarget(c.width, c.height, c.powerOfTwo, c.cube);
        texture->SetColorFormat(c.colorFormat);
        // Every case asks for mipmaps and repeat, so whatever is missing afterwards was taken away
        // by awake.
        texture->SetMipMap(true);
        texture->GetSettings().m_WrapMode = kTexWrapRepeat;
        texture->Awaken(kAwakenFromCode);
        EXPECT_EQ(texture->GetWidth(), c.awakeWidth);
        EXPECT_EQ(texture->GetHeight(), c.awakeHeight);
        // Follows the rounded width: a requested 100 that becomes 128 gives 1/128.
        EXPECT_FLOAT_EQ(texture->GetTexelSizeX(), 1.0f / static_cast<float>(c.awakeWidth));
        // Depth formats lose mipmaps; only power-of-two colour keeps repeat.
        EXPECT_EQ(texture->GetMipMap(), c.colorFormat == kRTFormatARGB32);
        // Mipmaps depend on the format alone, wrapping on format and size rule together: the 100 x
        // 60 colour case keeps its mipmaps but is clamped.
        EXPECT_EQ(texture->GetSettings().m_WrapMode,
                  c.powerOfTwo && c.colorFormat == kRTFormatARGB32 ? kTexWrapRepeat : kTexWrapClamp);
    }
}

TEST_F(RenderTextureTest, CreateMakesWhatFitsAndReportsTheRest)
{
    // Only a power-of-two texture is shrunk to the limit, by halving both sides: 2048 x 512
    // becomes 1024 x 256 in one step. 2000 x 500 without the flag is refused instead.
    const struct
    {
        bool powerOfTwo, cube;
        int width, height;
        const char* message; // null: made
        int madeWidth, madeHeight;
    } cases[] = {
        {true, false, 2048, 512, nullptr, 1024, 256}, // halved to fit the 1024 limit
        {false, false, 100, 60, nullptr, 100, 60},
        {false, false, 2000, 500,
         "RenderTexture.Create failed: width and height must be smaller than max Render Texture Size", 2000,
         500},
        {true, false, 100, 64, "RenderTexture.Create failed: width or height is not a power of two", 100, 64},
        {false, false, 0, 64, "RenderTexture.Create failed: width & height must be larger than 0", 0, 64},
        {false, true, 128, 128,
         "RenderTexture.Create failed: cube maps must be power of two and width must match height", 128, 128},
        // The device makes no cube colour surface; the depth surface alone
        // counts as made.
        {true, true, 128, 128, nullptr, 128, 128},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << (c.powerOfTwo ? " pot" : "")
                                        << (c.cube ? " cube" : ""));
        RenderTexture* texture = MakeTarget(c.width, c.height, c.powerOfTwo, c.cube);
        log.Clear();
        // Awaken is not called after the size is set, so 100 x 64 and 0 x 64 reach Create
        // unrounded and its own checks have to catch them.
        const bool made = texture->Create();
        if (c.message != nullptr)
        {
            EXPECT_FALSE(made);
            EXPECT_FALSE(texture->IsCreated());
            ASSERT_NE(log.Find(c.message), nullptr);
            // The entry carries the texture's ID, so the message can be traced to the object at
            // fault.
            EXPECT_EQ(log.Find(c.message)->contextInstanceID, texture->GetInstanceID());
        }
        else
        {
            EXPECT_TRUE(made);
            EXPECT_EQ(texture->GetColorSurface() != nullptr, !c.cube);
            EXPECT_NE(texture->GetDepthSurface(), nullptr);
        }
        // Checked for refusals too: a failed Create leaves the size alone, while a successful one
        // stores the reduced size in the texture.
        EXPECT_EQ(texture->GetWidth(), c.madeWidth);
        EXPECT_EQ(texture->GetHeight(), c.madeHeight);
    }
}

TEST_F(RenderTextureTest, SurfacesAreAColourTextureAndADepthRenderbuffer)
{
    RenderTexture* texture = MakeTarget(64, 32);
    texture->SetDepthFormat(kDepthFormat16);
    gl.Clear();
    ASSERT_TRUE(texture->Create());
    const std::string name = std::to_string(texture->GetTextureName());
    const RenderSurfaceGLES& color = *texture->GetColorSurface();
    const RenderSurfaceGLES& depth = *texture->GetDepthSurface();
    // Colour is drawn straight into the GL texture that materials sample, whereas depth lives in a
    // renderbuffer and has no texture name.
    EXPECT_EQ(color.textureName, texture->GetTextureName());
    EXPECT_EQ(depth.textureName, 0);
    EXPECT_NE(depth.renderbuffer, 0u);
    // Comparing the whole list also proves that there was a single upload, of level 0 only.
    EXPECT_EQ(CallsStartingWith("glTexImage2D"),
              std::vector<std::string>{"glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 64, 32, 0, GL_RGBA, "
                                       "GL_UNSIGNED_BYTE)"});
    EXPECT_EQ(CallsStartingWith("glRenderbufferStorageOES"),
              std::vector<std::string>{"glRenderbufferStorageOES(GL_RENDERBUFFER_OES, 0x81a5, 64, 32)"});

    // Without a depth buffer the depth surface has no GL object and
    // detaches the attachment.
    RenderTexture* noDepth = MakeTarget(16, 16);
    noDepth->SetDepthFormat(kDepthFormatNone);
    ASSERT_TRUE(noDepth->Create());
    // The surface object exists even so; only its GL name is 0.
    EXPECT_EQ(noDepth->GetDepthSurface()->renderbuffer, 0u);
    gl.Clear();
    RenderTexture::SetActive(noDepth);
    EXPECT_EQ(CallsStartingWith("glFramebufferRenderbufferOES"),
              std::vector<std::string>{"glFramebufferRenderbufferOES(GL_FRAMEBUFFER_OES, 0x8d00, "
                                       "GL_RENDERBUFFER_OES, 0)"});
}

TEST_F(RenderTextureTest, SettersAreRefusedWhileSurfacesExist)
{
    RenderTexture* texture = MakeTarget(64, 64);
    ASSERT_TRUE(texture->Create());
    // Each value differs from the current one (32 against 64, depth against ARGB32, none against
    // 24 bits, cube against flat), so a setter that ignores equal values cannot hide a missing
    // refusal.
    const struct
    {
        std::function<void()> change;
        const char* message;
    } cases[] = {
        {[&] { texture->SetWidth(32); }, "Resizing of render texture that is loaded not supported!"},
        {[&] { texture->SetHeight(32); }, "Resizing of render texture that is loaded not supported!"},
        {[&] { texture->SetColorFormat(kRTFormatDepth); },
         "Changing format of render texture that is loaded not supported!"},
        {[&] { texture->SetDepthFormat(kDepthFormatNone); },
         "Setting depth of render texture that is loaded not supported!"},
        {[&] { texture->SetIsCubemap(true); },
         "Setting cubemap mode of render texture that is loaded not supported!"},
    };
    for (const auto& c : cases)
    {
        log.Clear();
        c.change();
        EXPECT_NE(log.Find(c.message), nullptr) << c.message;
    }
    // Read after all five attempts: a setter that logged but still stored its value would show up
    // here.
    EXPECT_EQ(texture->GetWidth(), 64);
    EXPECT_EQ(texture->GetHeight(), 64);
    EXPECT_EQ(texture->GetColorFormat(), kRTFormatARGB32);
    EXPECT_EQ(texture->GetDepthFormat(), kDepthFormat24);
    EXPECT_FALSE(texture->GetIsCubemap());

    // Released, the texture takes changes again.
    texture->Release();
    // Drops anything Release may have logged, so the empty log below speaks for SetWidth alone.
    log.Clear();
    texture->SetWidth(32);
    EXPECT_EQ(texture->GetWidth(), 32);
    EXPECT_TRUE(log.Entries().empty());
}

TEST_F(RenderTextureTest, TheSameTargetTwiceIssuesNothing)
{
    RenderTexture* texture = MakeTarget(64, 64);
    // Create has not been called: activating a texture must be enough to make it usable as a
    // target.
    RenderTexture::SetActive(texture);
    ASSERT_EQ(RenderTexture::GetActive(), texture);
    EXPECT_TRUE(Device().IsRenderTextureActive());
    int viewport[4];
    Device().GetViewport(viewport);
    // The viewport follows the target and covers all of it.
    EXPECT_EQ(std::vector<int>(viewport, viewport + 4), (std::vector<int>{0, 0, 64, 64}));

    // Taken after the first activation, which has already been counted.
    const int switches = Switches();
    gl.Clear();
    RenderTexture::SetActive(texture);
    // The streamed front() is evaluated only when the check fails, that is, when the list is not
    // empty.
    EXPECT_TRUE(gl.calls.empty()) << gl.calls.front();
    EXPECT_EQ(Switches(), switches);

    // Back to the screen: the framebuffer bound at the first switch.
    RenderTexture::SetActive(nullptr);
    // 7 is the binding SetUp reported, so the screen is not assumed to be framebuffer 0. The
    // repeated SetActive issued nothing, so this is the only bind since the clear.
    EXPECT_EQ(CallsStartingWith("glBindFramebufferOES"),
              std::vector<std::string>{"glBindFramebufferOES(GL_FRAMEBUFFER_OES, 7)"});
    EXPECT_EQ(RenderTexture::GetActive(), nullptr);
    // Returning to the screen counts as a switch as well.
    EXPECT_EQ(Switches(), switches + 1);
}

TEST_F(RenderTextureTest, DestroyingTheActiveTargetSwitchesToTheScreen)
{
    RenderTexture* texture = MakeTarget(64, 64);
    RenderTexture::SetActive(texture);
    ASSERT_EQ(RenderTexture::GetActive(), texture);
    gl.Clear();
    log.Clear();
    // Releasing the active target is allowed but reported twice: once for the release and once for
    // the forced switch to the screen.
    texture->Release();
    EXPECT_NE(log.Find("Releasing render texture that is set to be RenderTexture.active!"), nullptr);
    EXPECT_NE(log.Find("RenderTexture warning: Destroying active render texture. Switching to main context."),
              nullptr);
    EXPECT_EQ(CallsStartingWith("glBindFramebufferOES"),
              std::vector<std::string>{"glBindFramebufferOES(GL_FRAMEBUFFER_OES, 7)"});
    EXPECT_EQ(RenderTexture::GetActive(), nullptr);
    // The device keeps its own record of the current surfaces. If it were not reset, it would go
    // on pointing at surfaces that have been destroyed.
    EXPECT_EQ(Device().GetActiveColorSurface(), nullptr);
    EXPECT_EQ(Device().GetActiveDepthSurface(), nullptr);
    EXPECT_FALSE(Device().IsRenderTextureActive());
    EXPECT_FALSE(texture->IsCreated());
}

TEST_F(RenderTextureTest, ReleaseAllLeavesEveryTextureWithoutSurfaces)
{
    RenderTexture* a = MakeTarget(32, 32);
    RenderTexture* b = MakeTarget(16, 16);
    ASSERT_TRUE(b->Create());
    // a is never created explicitly and is the active target, while b has surfaces without being
    // active; ReleaseAll has to handle both.
    RenderTexture::SetActive(a);
    log.Clear();
    RenderTexture::ReleaseAll();
    // Releasing an active texture by itself logs warnings; ReleaseAll must get through the same
    // situation silently.
    EXPECT_TRUE(log.Entries().empty()) << log.Entries().front().message;
    EXPECT_FALSE(a->IsCreated());
    EXPECT_FALSE(b->IsCreated());
    EXPECT_EQ(RenderTexture::GetActive(), nullptr);
}

TEST_F(RenderTextureTest, GrabPixelsCutsTheRectangleToTheTexture)
{
    // First case: x from -10 to 90 loses its negative part and is then cut to 64 wide, and the
    // height of 100 is cut to 64. Second case: y from -4 to 6 leaves 6 rows starting at 0. The
    // destination offset stays 0, 0, so a cut rectangle moves to the texture's corner.
    const struct
    {
        int x, y, width, height;
        const char* copy;
    } cases[] = {
        {-10, 5, 100, 100, "glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 5, 64, 64)"},
        {3, -4, 10, 10, "glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 3, 0, 10, 6)"},
    };
    RenderTexture* texture = MakeTarget(64, 64, true);
    for (const auto& c : cases)
    {
        gl.Clear();
        texture->GrabPixels(c.x, c.y, c.width, c.height);
        EXPECT_EQ(CallsStartingWith("glCopyTexSubImage2D"), std::vector<std::string>{c.copy});
    }
    // A texture that is not a power of two reads back and writes its corner.
    RenderTexture* odd = MakeTarget(60, 40);
    gl.Clear();
    // The requested 100 x 100 is cut to 60 x 40 before the read, so the read and the write cover
    // the same area.
    odd->GrabPixels(0, 0, 100, 100);
    EXPECT_EQ(CallsStartingWith("glReadPixels"),
              std::vector<std::string>{"glReadPixels(0, 0, 60, 40, GL_RGBA, GL_UNSIGNED_BYTE)"});
    EXPECT_EQ(CallsStartingWith("glTexSubImage2D"),
              std::vector<std::string>{"glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 60, 40, GL_RGBA, "
                                       "GL_UNSIGNED_BYTE)"});
}

TEST_F(RenderTextureTest, AnIncompleteFramebufferLeavesTheScreenAsTarget)
{
    RenderTexture* texture = MakeTarget(64, 64);
    // From here the fake reports every framebuffer as incomplete, so the switch fails although the
    // texture itself is valid.
    gl.framebufferStatus = GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT_OES;
    log.Clear();
    gl.Clear();
    RenderTexture::SetActive(texture);
    EXPECT_NE(log.Find("do not make a complete framebuffer"), nullptr);
    EXPECT_EQ(RenderTexture::GetActive(), nullptr);
    EXPECT_FALSE(Device().IsRenderTextureActive());
    // The failed attempt may bind other framebuffers on the way. What matters is the last bind,
    // since that one stays in force.
    const std::vector<std::string> binds = CallsStartingWith("glBindFramebufferOES");
    // back() on an empty vector is undefined, so the test has to stop here if nothing was bound.
    ASSERT_FALSE(binds.empty());
    EXPECT_EQ(binds.back(), "glBindFramebufferOES(GL_FRAMEBUFFER_OES, 7)");
    // Restored before TearDown, which calls SetActive once more.
    gl.framebufferStatus = GL_FRAMEBUFFER_COMPLETE_OES;
}
} // namespace
