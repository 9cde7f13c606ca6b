/*
 * Checks how the main window's surface is made, presented, multisampled, read and destroyed by
 * comparing the calls it makes. A recording GL table and a fake window host write into one list,
 * with window calls in square brackets, so order can be checked across both. The surface and
 * bridge state is process-wide, so the fixture resets it around each test and installs the host.
 * Many tests make the window, clear the list, do one thing and compare what was recorded; flags on
 * the host make single steps fail.
 */
#include "PlatformDependent/iPhonePlayer/WindowSurface.h"

#include "PlatformDependent/iPhonePlayer/EngineBridge.h"
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/ManagerTable.h"
#include "Runtime/BaseClasses/Object.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Tests/TestSupport/ConsoleCapture.h"
#include "Tests/TestSupport/RecordingGLES.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace
{
// GL entry points are plain function pointers and carry no object, so the functions below reach
// the recorder's list through this global. The host's constructor sets it and its destructor
// clears it, so only one host's list is in use at a time.
std::vector<std::string>* gMultisampleCalls = nullptr;

// Leaves the target out of the text but keeps samples, format and size, which the multisampling
// test compares as one exact string.
void GL_APIENTRY StorageMultisample(GLenum, GLsizei samples, GLenum format, GLsizei w, GLsizei h)
{
    char text[128];
    std::snprintf(text, sizeof(text), "glRenderbufferStorageMultisampleAPPLE(%d, 0x%04x, %d, %d)", samples,
                  format, w, h);
    gMultisampleCalls->push_back(text);
}
void GL_APIENTRY ResolveMultisample()
{
    gMultisampleCalls->push_back("glResolveMultisampleFramebufferAPPLE()");
}
void GL_APIENTRY Discard(GLenum, GLsizei count, const GLenum*)
{
    gMultisampleCalls->push_back("glDiscardFramebufferEXT(" + std::to_string(count) + ")");
}

// A window system that records what the surface asks of it into the GL
// recorder's call list, so GL and window calls appear in one order.
class FakeSurfaceHost : public SurfaceHost
{
public:
    explicit FakeSurfaceHost(RecordingGLES& gl) : m_GL(gl)
    {
        multisample.RenderbufferStorageMultisampleAPPLE = &StorageMultisample;
        multisample.ResolveMultisampleFramebufferAPPLE = &ResolveMultisample;
        multisample.DiscardFramebufferEXT = &Discard;
        gMultisampleCalls = &gl.calls;
    }
    ~FakeSurfaceHost() override { gMultisampleCalls = nullptr; }

    const GLESFunctions& GetGL() override { return m_GL.Table(); }
    const MultisampleFunctionsGLES& GetMultisampleGL() override { return multisample; }
    // The screen measures 480 x 320 points. With the default scale of 2 this leads to the 960 x
    // 640 pixels expected throughout.
    void GetScreenBounds(float& w, float& h) override
    {
        w = 480.0f;
        h = 320.0f;
    }
    float GetScreenScale() override { return screenScale; }
    void* CreateWindowWithView(float, float) override
    {
        Record("window");
        // The address only serves as a handle that is not null.
        return canMakeWindow ? &m_View : nullptr;
    }
    void ShowWindow() override { Record("show"); }
    bool HasContext() override { return hasContext; }
    bool CreateContext(int api) override
    {
        Record("context " + std::to_string(api));
        // A refused context leaves hasContext false, so a later HasContext agrees with what was
        // returned here.
        hasContext = canMakeContext;
        return hasContext;
    }
    void DestroyContext() override
    {
        Record("destroy context");
        hasContext = false;
    }
    bool MakeContextCurrent() override
    {
        Record("make current");
        // The attempt is recorded even when it fails, but the current context changes only on
        // success.
        if (canMakeCurrent)
            current = &m_Shell;
        return canMakeCurrent;
    }
    void* GetCurrentContext() override { return current; }
    void* GetShellContext() override { return &m_Shell; }
    void RestoreContext(void* context) override
    {
        Record("restore");
        current = context;
    }
    void GetLayerBounds(void*, float& w, float& h) override
    {
        w = layerWidth;
        h = layerHeight;
    }
    bool CanScaleContent(void*) override { return true; }
    void SetContentScaleFactor(void*, float scale) override
    {
        Record("content scale " + std::to_string(scale));
    }
    // The answer can be changed between presents, which is how the tests imitate a window that is
    // resized and later put back to the surface's size.
    bool HasOwnFramebuffer(int, int) override { return ownFramebuffer; }
    bool AllocateLayerStorage(GLuint rb, GLenum format, int w, int h) override
    {
        char text[96];
        std::snprintf(text, sizeof(text), "layer storage %u 0x%04x %dx%d", rb, format, w, h);
        // Recorded before the answer is given, so a refused request can still be counted in the
        // list.
        Record(text);
        return canAllocate;
    }
    bool PresentRenderbuffer(GLuint rb) override
    {
        Record("present " + std::to_string(rb));
        return canPresent;
    }
    void PresentRenderbufferAgain(GLuint rb) override { Record("present again " + std::to_string(rb)); }

    void Record(const std::string& text) { m_GL.calls.push_back("[" + text + "]"); }

    MultisampleFunctionsGLES multisample;
    float screenScale = 2.0f;
    // Fractional on purpose. Rounding first and scaling second gives 480 x 320 and then 960 x 640;
    // scaling first would give 960.8 x 639.2, and the height could not come out as 640.
    float layerWidth = 480.4f;
    float layerHeight = 319.6f;
    bool canMakeWindow = true;
    bool canMakeContext = true;
    bool canMakeCurrent = true;
    bool hasContext = false;
    bool ownFramebuffer = false;
    bool canAllocate = true;
    bool canPresent = true;
    // Null until the surface makes its context current. A test may point it at something else to
    // imitate foreign code that switched contexts.
    void* current = nullptr;

private:
    RecordingGLES& m_GL;
    int m_View = 0;
    int m_Shell = 0;
};

// The calls that make the surface's own framebuffer (960 x 640, RGB565
// colour from the layer, 16-bit depth).
std::vector<std::string> OwnFramebufferCalls(const WindowSurface& surface)
{
    // The buffer names are taken from the finished surface, so this can be called only after the
    // surface has made its buffers.
    const std::string color = std::to_string(surface.colorBuffer);
    const std::string fb = std::to_string(surface.framebuffer);
    const std::string depth = std::to_string(surface.depthBuffer);
    // Colour storage is requested before a framebuffer is generated, so a layer that refuses
    // leaves no framebuffer to clean up. Depth comes last and takes the same size as the colour
    // buffer.
    return {
        "glGenRenderbuffersOES(1)",
        "glBindRenderbufferOES(GL_RENDERBUFFER_OES, " + color + ")",
        "[layer storage " + color + " 0x8d62 960x640]",
        "glGenFramebuffersOES(1)",
        "glBindFramebufferOES(GL_FRAMEBUFFER_OES, " + fb + ")",
        "glFramebufferRenderbufferOES(GL_FRAMEBUFFER_OES, 0x8ce0, GL_RENDERBUFFER_OES, " + color + ")",
        "glGenRenderbuffersOES(1)",
        "glBindRenderbufferOES(GL_RENDERBUFFER_OES, " + depth + ")",
        "glRenderbufferStorageOES(GL_RENDERBUFFER_OES, 0x81a5, 960, 640)",
        "glFramebufferRenderbufferOES(GL_FRAMEBUFFER_OES, 0x8d00, GL_RENDERBUFFER_OES, " + depth + ")",
    };
}

class WindowSurfaceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // State left by an earlier test is dropped before this test's host goes in.
        ResetWindowSurfaceForTests();
        ResetEngineBridgeForTests();
        SetSurfaceHost(&host);
    }
    void TearDown() override
    {
        // Runs while host and gl still exist, since members are destroyed after TearDown.
        ResetWindowSurfaceForTests();
        ResetEngineBridgeForTests();
    }

    bool Contains(const std::string& call) const
    {
        return std::find(gl.calls.begin(), gl.calls.end(), call) != gl.calls.end();
    }

    // Creates the main window with MSAA possible (max samples 4).
    void MakeMainWindow()
    {
        // The sample limit and the extension text are set before the window is made, so they are
        // in place whenever the surface looks at them.
        gl.integers[0x8D57] = 4;
        gl.extensions = "GL_OES_framebuffer_object GL_APPLE_framebuffer_multisample";
        void* window = nullptr;
        int w = 0, h = 0, api = 0;
        // A failed assertion in a helper leaves only the helper; the calling test goes on.
        ASSERT_TRUE(CreateMainWindow(window, w, h, api));
    }

    // Declared before the host, which keeps a reference to it, so the recorder is built first and
    // destroyed last.
    RecordingGLES gl;
    FakeSurfaceHost host{gl};
};
} // namespace

TEST_F(WindowSurfaceTest, MainWindowMakesAnES1ContextAndAnRGB565SurfaceWithDepth)
{
    // Pretends that renderbuffer 77 was bound before the window is made. Creation binds its own
    // buffers and must put this one back, which shows up near the end of the expected calls.
    gl.integers[GL_RENDERBUFFER_BINDING_OES] = 77;
    void* window = nullptr;
    int width = 0, height = 0, api = 0;
    ASSERT_TRUE(CreateMainWindow(window, width, height, api));
    EXPECT_NE(window, nullptr);
    EXPECT_EQ(api, 1);
    // Target resolution 0 (no player settings): the screen's scale applies.
    EXPECT_EQ(width, 960);
    EXPECT_EQ(height, 640);
    EXPECT_EQ(GetContentScale(), 2.0f);

    const WindowSurface& surface = GetMainWindowSurface();
    std::vector<std::string> expected = {"[window]", "[context 1]", "[make current]",
                                         "[content scale 2.000000]"};
    const std::vector<std::string> made = OwnFramebufferCalls(surface);
    expected.insert(expected.end(), made.begin(), made.end());
    // The old binding comes back, the viewport covers the whole surface, and the window is shown
    // last, once there is something to draw into.
    expected.insert(expected.end(), {"glBindRenderbufferOES(GL_RENDERBUFFER_OES, 77)",
                                     "glViewport(0, 0, 960, 640)", "[show]"});
    EXPECT_EQ(gl.calls, expected);
    EXPECT_NE(surface.colorBuffer, 0u);
    EXPECT_NE(surface.depthBuffer, 0u);
    EXPECT_NE(surface.framebuffer, 0u);
    EXPECT_EQ(surface.colorFormat, kSurfaceColorRGB565);
    EXPECT_EQ(surface.depthFormat, kSurfaceDepth16);
    EXPECT_EQ(GetSurfaceDrawFramebuffer(surface), surface.framebuffer);
}

TEST_F(WindowSurfaceTest, TargetResolutionDecidesWhetherTheScreenScaleApplies)
{
    // Classes have to be registered and initialised before PlayerSettings can be created from
    // code, and the manager table must be ready before the settings are put into it.
    RegisterAllClasses();
    Object::InitializeAllClasses();
    ManagerTable::InitializeClassIDs();
    PlayerSettings* settings = CreateObjectFromCode<PlayerSettings>();
    SetManagerPtrInTable(kManagerPlayerSettings, settings);
    struct Case
    {
        int target;
        int width, height;
        float scale;
    };
    // The layer is 480.4 x 319.6 points: sizes are taken to whole numbers.
    const Case cases[] = {{0, 960, 640, 2.0f}, {1, 480, 320, 1.0f}, {2, 960, 640, 2.0f}, {3, 480, 320, 1.0f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.target);
        ResetWindowSurfaceForTests();
        ResetEngineBridgeForTests();
        SetSurfaceHost(&host);
        // Set before the window is made, because the choice of scale is checked on a new window in
        // every round.
        settings->targetResolution = c.target;
        void* window = nullptr;
        int w = 0, h = 0, api = 0;
        ASSERT_TRUE(CreateMainWindow(window, w, h, api));
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(h, c.height);
        EXPECT_EQ(GetContentScale(), c.scale);
    }
    DeleteObject(settings);
}

TEST_F(WindowSurfaceTest, EachFailingStepFailsTheWindow)
{
    struct Case
    {
        const char* name;
        // True means that the step succeeds. Each case turns off exactly one step, so the failure
        // can be traced to it.
        bool window, context, current, storage, complete;
    };
    const Case cases[] = {
        {"no window", false, true, true, true, true},
        {"no context", true, false, true, true, true},
        {"not current", true, true, false, true, true},
        {"no layer storage", true, true, true, false, true},
        {"incomplete framebuffer", true, true, true, true, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ResetWindowSurfaceForTests();
        // A new host per case starts without a context, so one left by an earlier case cannot hide
        // a failure to create it.
        FakeSurfaceHost failing(gl);
        SetSurfaceHost(&failing);
        failing.canMakeWindow = c.window;
        failing.canMakeContext = c.context;
        failing.canMakeCurrent = c.current;
        failing.canAllocate = c.storage;
        // Written in every round because gl is shared by all cases; a status left from one would
        // spoil the next.
        gl.framebufferStatus = c.complete ? GL_FRAMEBUFFER_COMPLETE_OES : 0x8CD6;
        gl.Clear();
        void* window = nullptr;
        int w = 0, h = 0, api = 0;
        EXPECT_FALSE(CreateMainWindow(window, w, h, api));
        if (!c.current)
        {
            EXPECT_FALSE(failing.hasContext) << "a context that cannot be made current is forgotten";
        }
        // The storage request comes after the colour buffer is bound, so the failure path has to
        // undo that binding, here back to 0, and must stop before generating a framebuffer.
        if (!c.storage)
        {
            EXPECT_TRUE(Contains("glBindRenderbufferOES(GL_RENDERBUFFER_OES, 0)")) << "binding restored";
            EXPECT_FALSE(Contains("glGenFramebuffersOES(1)"));
        }
        // Whatever step fails, a window that cannot be drawn into is never shown.
        EXPECT_FALSE(Contains("[show]"));
    }
}

TEST_F(WindowSurfaceTest, WindowWithItsOwnFramebufferMakesNoRenderbuffers)
{
    host.ownFramebuffer = true;
    void* window = nullptr;
    int w = 0, h = 0, api = 0;
    ASSERT_TRUE(CreateMainWindow(window, w, h, api));
    EXPECT_FALSE(Contains("glGenRenderbuffersOES(1)"));
    EXPECT_TRUE(Contains("glBindFramebufferOES(GL_FRAMEBUFFER_OES, 0)"));
    // Framebuffer 0 is a real target here, the window's own, and does not mean that something is
    // missing.
    EXPECT_EQ(GetSurfaceDrawFramebuffer(GetMainWindowSurface()), 0u);
}

TEST_F(WindowSurfaceTest, PendingGLErrorsArePrintedAtCreationAndPresent)
{
    ConsoleCapture console;
    // The error is waiting before the window is made. It is printed with the name of the
    // operation, but creation still succeeds, as MakeMainWindow asserts.
    gl.pendingErrors = {GL_INVALID_ENUM};
    MakeMainWindow();
    EXPECT_TRUE(console.Contains("OpenGLES error 0x0500 in CreateWindowSurface\n"));
    gl.pendingErrors = {GL_OUT_OF_MEMORY};
    PresentMainSurface();
    EXPECT_TRUE(console.Contains("OpenGLES error 0x0505 in PresentSurface\n"));
}

TEST_F(WindowSurfaceTest, PresentShowsTheColourBufferAndRebindsTheDrawFramebuffer)
{
    MakeMainWindow();
    gl.Clear();
    PresentMainSurface();
    const WindowSurface& surface = GetMainWindowSurface();
    const std::string color = std::to_string(surface.colorBuffer);
    const std::vector<std::string> expected = {
        "glBindRenderbufferOES(GL_RENDERBUFFER_OES, " + color + ")",
        "[present " + color + "]",
        "glBindFramebufferOES(GL_FRAMEBUFFER_OES, " + std::to_string(surface.framebuffer) + ")",
    };
    // The draw framebuffer is bound again at the end, so the next frame lands in the surface
    // whatever the present left bound. Without multisampling there is nothing to resolve or
    // discard.
    EXPECT_EQ(gl.calls, expected);

    ConsoleCapture console;
    // Presenting returns nothing, so the printed line is how a failure becomes visible.
    host.canPresent = false;
    PresentMainSurface();
    EXPECT_TRUE(console.Contains("Failed to swap renderbuffer. Called from PresentSurface\n"));
}

TEST_F(WindowSurfaceTest, PresentSwitchesToTheShellContextAndBack)
{
    MakeMainWindow();
    // Any address other than the shell context's can play the foreign context.
    int other = 0;
    host.current = &other;
    gl.Clear();
    PresentMainSurface();
    ASSERT_GE(gl.calls.size(), 2u);
    EXPECT_EQ(gl.calls.front(), "[make current]");
    EXPECT_TRUE(Contains("[restore]"));
    // The exact context that was current before must come back, or the code that owns it would go
    // on drawing into the shell's.
    EXPECT_EQ(host.current, &other);
}

TEST_F(WindowSurfaceTest, MultisamplingTakesAtMostTheContextsMaximum)
{
    MakeMainWindow();
    ConsoleCapture console;
    gl.Clear();
    // Asks for 8 samples where the limit is 4, so 4 are used, and both the multisample colour and
    // depth storage are made with that number.
    SetSurfaceMSAA(true, 8);
    const WindowSurface& surface = GetMainWindowSurface();
    EXPECT_TRUE(surface.msaaEnabled);
    EXPECT_EQ(surface.sampleCount, 4);
    EXPECT_TRUE(console.Contains("device supports a max MSAA sample size of: 4\n"));
    EXPECT_TRUE(console.Contains("enabled MSAA 4x\n"));
    EXPECT_TRUE(Contains("glRenderbufferStorageMultisampleAPPLE(4, 0x8d62, 960, 640)"));
    EXPECT_TRUE(Contains("glRenderbufferStorageMultisampleAPPLE(4, 0x81a5, 960, 640)"));
    // From here on drawing goes to the multisample framebuffer; the surface's own one only
    // receives the resolved picture.
    EXPECT_EQ(GetSurfaceDrawFramebuffer(surface), surface.msaaFramebuffer);

    // Presenting resolves into the surface and draws into the multisample buffer again.
    gl.Clear();
    PresentMainSurface();
    const std::string fb = std::to_string(surface.framebuffer);
    const std::string color = std::to_string(surface.colorBuffer);
    // The order matters. The resolve reads the multisample buffers, so they may be discarded only
    // afterwards, and the colour buffer may be presented only once the resolve has filled it.
    const std::vector<std::string> expected = {
        "glBindFramebufferOES(0x8ca8, " + std::to_string(surface.msaaFramebuffer) + ")",
        "glBindFramebufferOES(0x8ca9, " + fb + ")",
        "glResolveMultisampleFramebufferAPPLE()",
        "glDiscardFramebufferEXT(3)",
        "glBindFramebufferOES(GL_FRAMEBUFFER_OES, " + fb + ")",
        "glBindRenderbufferOES(GL_RENDERBUFFER_OES, " + color + ")",
        "[present " + color + "]",
        "glBindFramebufferOES(GL_FRAMEBUFFER_OES, " + std::to_string(surface.msaaFramebuffer) + ")",
    };
    EXPECT_EQ(gl.calls, expected);
}

// The pause's present shows the frame drawn last: its multisample picture
// is resolved first, as at a present, and kept for the present that follows
// the pause (which resolves the same frame again, and drops it).
TEST_F(WindowSurfaceTest, ThePausesPresentResolvesTheLastFrameFirstAndKeepsIt)
{
    MakeMainWindow();
    SetSurfaceMSAA(true, 4);
    const WindowSurface& surface = GetMainWindowSurface();
    const std::string msaa = std::to_string(surface.msaaFramebuffer);
    const std::string fb = std::to_string(surface.framebuffer);
    const std::string color = std::to_string(surface.colorBuffer);
    const std::vector<std::string> resolve = {
        "glBindFramebufferOES(0x8ca8, " + msaa + ")",
        "glBindFramebufferOES(0x8ca9, " + fb + ")",
        "glResolveMultisampleFramebufferAPPLE()",
    };
    // The second pass must record exactly the same calls. That works because the first did not
    // discard the multisample picture, so it can be resolved again.
    for (int exposes = 0; exposes < 2; ++exposes)
    {
        SCOPED_TRACE(exposes == 0 ? "as the pause begins" : "again, exposed");
        gl.Clear();
        PresentSurfaceLastFrame(GetMainWindowSurface());
        std::vector<std::string> expected = resolve;
        expected.insert(expected.end(), {"glBindFramebufferOES(GL_FRAMEBUFFER_OES, " + fb + ")",
                                         "[present again " + color + "]",
                                         "glBindFramebufferOES(GL_FRAMEBUFFER_OES, " + msaa + ")"});
        EXPECT_EQ(gl.calls, expected);
    }
    gl.Clear();
    PresentMainSurface();
    std::vector<std::string> expected = resolve;
    expected.push_back("glDiscardFramebufferEXT(3)");
    // A multisampled present makes eight calls. The last four bind, present and rebind, so they
    // are cut off and only the resolve and the discard are compared.
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), gl.calls.begin(), gl.calls.end() - 4))
        << "the present after the pause resolves the frame again";

    // Without multisampling: the host shows what the surface holds.
    SetSurfaceMSAA(false, 0);
    gl.Clear();
    PresentSurfaceLastFrame(GetMainWindowSurface());
    EXPECT_EQ(gl.calls, (std::vector<std::string>{"[present again " + color + "]",
                                                  "glBindFramebufferOES(GL_FRAMEBUFFER_OES, " + fb + ")"}));
}

// After each present the surface draws where the host now answers: into the
// layer's own framebuffer (a window of the surface's size) or into
// renderbuffers of its own (a window resized), made and deleted as the
// answer changes; multisampling resolves into whichever it is.
TEST_F(WindowSurfaceTest, AfterEachPresentTheSurfaceDrawsWhereTheHostAnswers)
{
    ConsoleCapture console;
    host.ownFramebuffer = true;
    MakeMainWindow();
    // A reference, so the checks below see the buffer names change as the surface switches between
    // targets.
    WindowSurface& surface = GetMainWindowSurface();
    ASSERT_EQ(surface.framebuffer, 0u);
    ASSERT_EQ(surface.colorBuffer, 0u);
    const auto count = [this](const std::string& call)
    { return std::count(gl.calls.begin(), gl.calls.end(), call); };

    // Resized: the frame drawn into the window is presented, then the next
    // goes into renderbuffers of the surface's size.
    host.ownFramebuffer = false;
    gl.Clear();
    PresentMainSurface();
    ASSERT_NE(surface.framebuffer, 0u);
    ASSERT_NE(surface.colorBuffer, 0u);
    ASSERT_NE(surface.depthBuffer, 0u);
    const std::string fb = std::to_string(surface.framebuffer);
    const std::string color = std::to_string(surface.colorBuffer);
    // The finished frame lies in the window's framebuffer, so it is presented from there before
    // any buffer is made. Switching first would show an empty buffer instead.
    std::vector<std::string> expected = {"[present 0]"};
    const std::vector<std::string> made = OwnFramebufferCalls(surface);
    expected.insert(expected.end(), made.begin(), made.end());
    // Making the buffers puts the renderbuffer binding back to 0, and then the new framebuffer is
    // bound for the next frame.
    expected.insert(expected.end(), {"glBindRenderbufferOES(GL_RENDERBUFFER_OES, 0)",
                                     "glBindFramebufferOES(GL_FRAMEBUFFER_OES, " + fb + ")"});
    EXPECT_EQ(gl.calls, expected);

    // The same answer: nothing made again.
    gl.Clear();
    PresentMainSurface();
    EXPECT_EQ(gl.calls, (std::vector<std::string>{"glBindRenderbufferOES(GL_RENDERBUFFER_OES, " + color + ")",
                                                  "[present " + color + "]",
                                                  "glBindFramebufferOES(GL_FRAMEBUFFER_OES, " + fb + ")"}));

    // Multisampled, the frame resolves into the renderbuffers; back at the
    // window's size, into the window.
    SetSurfaceMSAA(true, 4);
    const std::string msaa = std::to_string(surface.msaaFramebuffer);
    host.ownFramebuffer = true;
    gl.Clear();
    PresentMainSurface();
    // This frame still resolves into the old framebuffer, because the host's new answer takes
    // effect only after the present. The next present is the first to resolve into 0.
    EXPECT_EQ(gl.calls[1], "glBindFramebufferOES(0x8ca9, " + fb + ")");
    // The surface's own colour and depth buffers go. The multisample buffers stay, since they are
    // resolved into either target.
    EXPECT_EQ(count("glDeleteRenderbuffersOES(1)"), 2);
    EXPECT_EQ(count("glDeleteFramebuffersOES(1)"), 1);
    EXPECT_EQ(gl.calls.back(), "glBindFramebufferOES(GL_FRAMEBUFFER_OES, " + msaa + ")");
    EXPECT_EQ(surface.framebuffer, 0u);
    EXPECT_EQ(surface.colorBuffer, 0u);
    EXPECT_EQ(surface.depthBuffer, 0u);
    EXPECT_EQ(GetSurfaceDrawFramebuffer(surface), surface.msaaFramebuffer);
    gl.Clear();
    PresentMainSurface();
    EXPECT_EQ(gl.calls[1], "glBindFramebufferOES(0x8ca9, 0)");
    EXPECT_EQ(count("[present 0]"), 1);
    SetSurfaceMSAA(false, 0);

    // Renderbuffers that cannot be made: the frames go on into the window,
    // said once.
    host.ownFramebuffer = false;
    host.canAllocate = false;
    // The first present asks for storage and is refused; the second must not ask again, so a
    // lasting failure does not cost an attempt per frame.
    for (int i = 0; i < 2; ++i)
    {
        gl.Clear();
        PresentMainSurface();
        // Counts by prefix because the rest of the text holds the buffer's name, which is not
        // known here. rfind with position 0 matches only at the start.
        const auto asked =
            std::count_if(gl.calls.begin(), gl.calls.end(),
                          [](const std::string& call) { return call.rfind("[layer storage ", 0) == 0; });
        EXPECT_EQ(asked, i == 0 ? 1 : 0);
        EXPECT_EQ(count("glGenFramebuffersOES(1)"), 0);
        EXPECT_EQ(surface.framebuffer, 0u);
        EXPECT_EQ(gl.calls.back(), "glBindFramebufferOES(GL_FRAMEBUFFER_OES, 0)");
    }
}

// The graphics device draws the frames after a present into the
// framebuffer the surface switched to (where it goes back to after drawing
// into a render texture).
TEST_F(WindowSurfaceTest, TheDeviceDrawsWhereTheSurfaceSwitchedTo)
{
    host.ownFramebuffer = true;
    MakeMainWindow();
    SetGfxDevice(CreateGfxDeviceGLES(gl.Table()));
    GfxDeviceGLES* device = GetGfxDeviceGLES();
    ASSERT_NE(device, nullptr);
    // The device is told the starting framebuffer by hand; after that, presenting has to keep it
    // up to date.
    device->SetScreenFramebuffer(GetSurfaceDrawFramebuffer(GetMainWindowSurface()));
    // The window starts with its own framebuffer, so beginning with false makes every round a real
    // switch, in both directions.
    for (bool own : {false, true, false})
    {
        SCOPED_TRACE(own ? "the window's own" : "the surface's own");
        host.ownFramebuffer = own;
        iPhonePresentFrame();
        const GLuint drawn = GetSurfaceDrawFramebuffer(GetMainWindowSurface());
        // The drawn framebuffer is 0 exactly when the host says the window has its own.
        EXPECT_EQ(drawn == 0, own);
        EXPECT_EQ(device->GetScreenFramebuffer(), drawn);
    }
    // The device was built on gl's function table, so it is destroyed while gl still lives.
    DestroyGfxDevice();
}

TEST_F(WindowSurfaceTest, MultisamplingRequestsThatChangeNothing)
{
    MakeMainWindow();
    ConsoleCapture console;
    gl.Clear();
    // Enabling with zero samples is ignored: no GL call, no printed line.
    SetSurfaceMSAA(true, 0);
    SetSurfaceMSAA(false, 4); // off while off
    EXPECT_FALSE(GetMainWindowSurface().msaaEnabled);
    EXPECT_TRUE(gl.calls.empty());
    EXPECT_TRUE(console.Text().empty());

    SetSurfaceMSAA(true, 2);
    const GLuint first = GetMainWindowSurface().msaaFramebuffer;
    gl.Clear();
    // Asking for 4 samples while 2 are in use keeps the existing buffers and the old count.
    // Multisampling has to be turned off before another count can take effect.
    SetSurfaceMSAA(true, 4); // on while on
    EXPECT_TRUE(gl.calls.empty());
    EXPECT_EQ(GetMainWindowSurface().msaaFramebuffer, first);
    EXPECT_EQ(GetMainWindowSurface().sampleCount, 2);

    console.Clear();
    SetSurfaceMSAA(false, 0);
    EXPECT_TRUE(console.Contains("tearing down MSAA buffers\n"));
    const WindowSurface& surface = GetMainWindowSurface();
    EXPECT_FALSE(surface.msaaEnabled);
    // The names are set to 0 along with the deletion, so a stale name cannot be bound or deleted
    // later.
    EXPECT_EQ(surface.msaaFramebuffer, 0u);
    EXPECT_EQ(surface.msaaColorBuffer, 0u);
    EXPECT_EQ(surface.msaaDepthBuffer, 0u);
    // Drawing goes on into the surface's own framebuffer.
    EXPECT_EQ(gl.calls.back(),
              "glBindFramebufferOES(GL_FRAMEBUFFER_OES, " + std::to_string(surface.framebuffer) + ")");
}

TEST_F(WindowSurfaceTest, WithoutTheExtensionMultisamplingStaysOff)
{
    // The host still supplies the multisample functions, so having the function pointers is not
    // enough to turn multisampling on.
    gl.extensions = "GL_OES_framebuffer_object";
    void* window = nullptr;
    int w = 0, h = 0, api = 0;
    ASSERT_TRUE(CreateMainWindow(window, w, h, api));
    ConsoleCapture console;
    gl.Clear();
    SetSurfaceMSAA(true, 4);
    EXPECT_TRUE(console.Contains("MSAA is not supported on this device\n"));
    EXPECT_FALSE(GetMainWindowSurface().msaaEnabled);
    // The refused request leaves drawing where it was, in the surface's own framebuffer.
    EXPECT_EQ(GetSurfaceDrawFramebuffer(GetMainWindowSurface()), GetMainWindowSurface().framebuffer);
    EXPECT_FALSE(Contains("glGenFramebuffersOES(1)"));
}

TEST_F(WindowSurfaceTest, DestroyDeletesEveryBufferOnce)
{
    MakeMainWindow();
    SetSurfaceMSAA(true, 4);
    gl.Clear();
    DestroyWindowSurface(GetMainWindowSurface());
    const auto count = [this](const std::string& call)
    { return std::count(gl.calls.begin(), gl.calls.end(), call); };
    // Four renderbuffers are colour and depth, once for the surface and once for multisampling;
    // the two framebuffers are one of each.
    EXPECT_EQ(count("glDeleteRenderbuffersOES(1)"), 4);
    EXPECT_EQ(count("glDeleteFramebuffersOES(1)"), 2);
    gl.Clear();
    // Destroying twice is allowed. The first call has to clear the names, or this one would delete
    // them again.
    DestroyWindowSurface(GetMainWindowSurface());
    EXPECT_EQ(count("glDeleteRenderbuffersOES(1)"), 0);
}

TEST_F(WindowSurfaceTest, ReadingPixelsResolvesFirstAndReportsFailures)
{
    MakeMainWindow();
    SetSurfaceMSAA(true, 4);
    // The recorder fills this into the pixels it returns, so the first byte shows that the data
    // read really reaches the caller.
    gl.readValue[0] = 10;
    gl.Clear();
    std::vector<std::uint8_t> rgba;
    int w = 0, h = 0;
    ASSERT_TRUE(ReadSurfacePixels(GetMainWindowSurface(), rgba, w, h));
    EXPECT_EQ(w, 960);
    EXPECT_EQ(h, 640);
    // Four bytes for each pixel, 2,457,600 in all, without padding between rows.
    EXPECT_EQ(rgba.size(), 960u * 640u * 4u);
    EXPECT_EQ(rgba[0], 10);
    const auto resolve =
        std::find(gl.calls.begin(), gl.calls.end(), "glResolveMultisampleFramebufferAPPLE()");
    const auto read = std::find(gl.calls.begin(), gl.calls.end(),
                                "glReadPixels(0, 0, 960, 640, GL_RGBA, GL_UNSIGNED_BYTE)");
    // Both calls must be found before their positions are compared: a missing read would give the
    // end position, which also lies after the resolve.
    ASSERT_NE(resolve, gl.calls.end());
    ASSERT_NE(read, gl.calls.end());
    EXPECT_LT(resolve, read);
    EXPECT_FALSE(Contains("glDiscardFramebufferEXT(3)")) << "the frame's present resolves it again";

    ConsoleCapture console;
    // After the reset there is no surface to read, so the call returns false and prints why.
    ResetWindowSurfaceForTests();
    EXPECT_FALSE(ReadSurfacePixels(GetMainWindowSurface(), rgba, w, h));
    EXPECT_TRUE(console.Contains("No window surface"));
}

TEST_F(WindowSurfaceTest, OnlyOpenGLES1IsSupported)
{
    // Besides newer versions the list holds 0 and -1, so numbers that are no version at all are
    // refused too.
    for (int api : {0, 2, 3, -1})
        EXPECT_FALSE(IsGLESAPISupported(api)) << api;
    EXPECT_TRUE(IsGLESAPISupported(1));
}
