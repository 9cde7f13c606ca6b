// The window's frames end with fences of the player's own, made right before
// each swap so that the driver's wait inside the swap finds one the player
// holds, and before the second context reads a frame; they go only once the
// context has gone. Each present shows the frame just drawn, whole, at every
// window size, across the switches between drawing into the window and into
// renderbuffers, and paused; a frame that cannot be shown is said and not
// counted; nothing a context draws goes to the rasteriser without a fence of
// the player's, as a layer in front of the EGL and GLES libraries records
// (FrameFenceRecorder/). (tools/fence-probe.sh plays the game in windows of
// both kinds.)

#include "DisplayClient.h"
#include "MenuScreenImage.h"
#include "PlatformDependent/Linux/SDLWindowBackend.h"
#include "PlatformDependent/iPhonePlayer/EngineBridge.h"
#include "PlatformDependent/iPhonePlayer/WindowSurface.h"
#include "Runtime/GfxDevice/opengles/GLESFunctions.h"
#include "Tests/TestSupport/ConsoleCapture.h"
#include "Tests/TestSupport/IgnoredShellEvents.h"
#include "Tests/TestSupport/InOwnProcess.h"
#include "Tests/TestSupport/ScopedEnvironment.h"
#include "Tests/TestSupport/TestPaths.h"
#include "VirtualDisplay.h"

// Before the X library's headers (SDL_syswm.h), whose None is a macro.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_syswm.h>
#include <dlfcn.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>

namespace
{
// Puts back the main surface, the surface's host and the content scale that
// a test's window changes.
class RestoredSurfaceState
{
public:
    RestoredSurfaceState()
        : m_Surface(GetMainWindowSurface()), m_Host(GetSurfaceHost()), m_Scale(GetContentScale())
    {
    }
    ~RestoredSurfaceState()
    {
        SetSurfaceHost(m_Host);
        GetMainWindowSurface() = m_Surface;
        SetContentScale(m_Scale);
    }

private:
    WindowSurface m_Surface;
    SurfaceHost* m_Host;
    float m_Scale;
};

// The window's backend, the surface's host, on a display of the test's own
// with another client on it; what the surface was is put back when it goes.
struct BackendOnDisplay
{
    // False where the display's client or the backend cannot start (the
    // console says why).
    bool Open()
    {
        if (!other.IsConnected())
            return false;
        backend.emplace(1.0f);
        SetSurfaceHost(&*backend);
        return backend->IsReady();
    }

    VirtualDisplay display;
    CoveringClient other;
    ConsoleCapture console;
    RestoredSurfaceState restored;
    std::optional<SDLWindowBackend> backend;
};

TEST(PlayerWindow, EachSwapEndsItsFrameWithAFenceHeldUntilTheContextGoes)
{
    VirtualDisplay display;
    ASSERT_TRUE(display.IsRunning()) << "Xvfb did not start (tools/setup.sh installs it)";
    ConsoleCapture console;
    const WindowSurface savedSurface = GetMainWindowSurface();
    GetMainWindowSurface().width = 480.0f;
    GetMainWindowSurface().height = 320.0f;
    {
        SDLWindowBackend backend(1.0f);
        ASSERT_TRUE(backend.IsReady()) << console.Text();
        ASSERT_NE(backend.CreateWindowWithView(480.0f, 320.0f), nullptr) << console.Text();
        backend.ShowWindow();
        ASSERT_TRUE(backend.CreateContext(1)) << console.Text();
        ASSERT_TRUE(backend.MakeContextCurrent());
        const GLESFunctions& gl = backend.GetGL();
        auto presentFrames = [&](int frames)
        {
            for (int frame = 0; frame < frames; ++frame)
            {
                gl.ClearColor(0.2f, 0.4f, 0.6f, 1.0f);
                gl.Clear(GL_COLOR_BUFFER_BIT);
                ASSERT_TRUE(backend.PresentRenderbuffer(0));
            }
        };

        presentFrames(3);
        EXPECT_GE(backend.GetFrameFences().GetFencesMade(), 3) << "a fence before each swap";
        EXPECT_TRUE(backend.GetFrameFences().HoldsFences());

        backend.DestroyContext();
        EXPECT_FALSE(backend.GetFrameFences().HoldsFences());
        EXPECT_FALSE(backend.GetRepaintFences().HoldsFences());
    }
    GetMainWindowSurface() = savedSurface;
    EXPECT_FALSE(console.Contains("rror")) << console.Text();
}

// Where the player draws and how its frames are shown, at each present:
// drawn into the window itself while it has the picture's size (with no
// second context made), into renderbuffers shown centred and scaled while
// it has another, switching at the present where the size changes; the
// frame drawn before a switch shows whole, and so does the pause's last
// frame at any size, before and after a resize. Every present of a new
// frame ends it with the player's own fence first, the repaint context's
// read and swap included.
TEST(PlayerWindow, EachPresentShowsTheFrameJustDrawnAtEverySizeEndedByItsOwnFence)
{
    const struct
    {
        const char* name;
        int width, height; // the window's other size
        PictureRect shown; // where the picture shows at that size
    } cases[] = {
        {"its own size", 480, 320, {0, 0, 480, 320}},
        {"larger", 800, 600, {0, 33, 800, 533}},
        {"wider", 800, 320, {160, 0, 480, 320}},
        {"smaller", 300, 200, {0, 0, 300, 200}},
    };
    // RGB565 colours, one a frame.
    const std::uint8_t colours[][3] = {{255, 0, 0},   {0, 255, 0},     {0, 0, 255},  {255, 255, 0},
                                       {0, 255, 255}, {255, 255, 255}, {255, 0, 255}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        BackendOnDisplay run;
        ASSERT_TRUE(run.display.IsRunning()) << "Xvfb did not start (tools/setup.sh installs it)";
        ConsoleCapture& console = run.console;
        CoveringClient& other = run.other;
        ASSERT_TRUE(run.Open()) << console.Text();
        {
            SDLWindowBackend& backend = *run.backend;
            void* view = nullptr;
            int width = 0, height = 0, api = 0;
            ASSERT_TRUE(CreateMainWindow(view, width, height, api)) << console.Text();
            ASSERT_EQ(width, 480);
            const GLESFunctions& gl = backend.GetGL();
            const xcb_window_t window = other.FindWindow("Quelt");
            ASSERT_NE(window, 0u);
            IgnoredShellEvents sink;
            // Sizes the window from outside, at the screen's corner, and
            // waits until the window has seen it.
            auto size = [&](int w, int h)
            {
                other.Configure(window, 0, 0, w, h);
                for (int i = 0; i < 1000; ++i)
                {
                    backend.PumpEvents(sink);
                    int seenWidth = 0, seenHeight = 0;
                    SDL_GetWindowSize(backend.GetWindow(), &seenWidth, &seenHeight);
                    if (seenWidth == w && seenHeight == h)
                        return;
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
                ADD_FAILURE() << "the window did not take " << w << " x " << h;
            };
            int frame = 0;
            auto draw = [&]
            {
                ASSERT_LT(static_cast<size_t>(frame), std::size(colours)) << "a colour for each frame";
                const std::uint8_t* rgb = colours[frame++];
                gl.BindFramebufferOES(GL_FRAMEBUFFER_OES, GetSurfaceDrawFramebuffer(GetMainWindowSurface()));
                gl.Viewport(0, 0, 480, 320);
                gl.ClearColor(rgb[0] / 255.0f, rgb[1] / 255.0f, rgb[2] / 255.0f, 1.0f);
                gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            };
            // The window shows the frame drawn last at `shown` in a window of
            // w x h, with black margins (waited for: the display takes the
            // picture in its own time).
            auto expectShown = [&](const char* what, int w, int h, const PictureRect& shown)
            {
                SCOPED_TRACE(what);
                const std::uint8_t* rgb = colours[frame - 1];
                RGBAImage image;
                int wrong = 0;
                for (int attempt = 0; attempt < 500; ++attempt)
                {
                    backend.PumpEvents(sink);
                    image = other.Capture(0, 0, w, h);
                    wrong = image.width == w ? 0 : w * h;
                    for (int y = 0; y < image.height; ++y)
                        for (int x = 0; x < image.width; ++x)
                        {
                            const bool inside = x >= shown.x && x < shown.x + shown.width && y >= shown.y &&
                                                y < shown.y + shown.height;
                            const std::uint8_t* p = image.At(x, y);
                            for (int i = 0; i < 3; ++i)
                                if (std::abs(p[i] - (inside ? rgb[i] : 0)) > kRGB565Tolerance)
                                {
                                    ++wrong;
                                    break;
                                }
                        }
                    if (wrong == 0)
                        break;
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
                EXPECT_EQ(wrong, 0) << "pixels unlike frame " << frame;
            };
            // A present of a new frame ends it with the player's fence, and
            // one shown scaled, with the repaint context's too.
            auto present = [&](const char* what, bool scaled, const std::function<void()>& call)
            {
                SCOPED_TRACE(what);
                const int playerFences = backend.GetFrameFences().GetFencesMade();
                const int repaintFences = backend.GetRepaintFences().GetFencesMade();
                call();
                EXPECT_GT(backend.GetFrameFences().GetFencesMade(), playerFences);
                EXPECT_EQ(backend.GetRepaintFences().GetFencesMade() > repaintFences, scaled);
            };
            const bool resized = c.width != 480 || c.height != 320;
            size(480, 320);

            draw();
            present("at its own size", false, [] { PresentMainSurface(); });
            expectShown("at its own size", 480, 320, {0, 0, 480, 320});
            draw();
            size(c.width, c.height);
            present("the frame drawn before the size changed", resized, [] { PresentMainSurface(); });
            expectShown("the frame drawn before the size changed", c.width, c.height, c.shown);
            draw();
            present("drawn at the other size", resized, [] { PresentMainSurface(); });
            expectShown("drawn at the other size", c.width, c.height, c.shown);
            EXPECT_EQ(backend.HasRepaintContext(), resized) << "a second context only where it is needed";
            if (resized)
            {
                // Sized again (as a window manager may between the window's
                // events and its present): the frame is drawn for the size
                // the X server has, which the window's events have not told.
                const int w = c.width - 40, h = c.height - 20;
                other.Configure(window, 0, 0, w, h);
                draw();
                present("sized again, not yet heard", true, [] { PresentMainSurface(); });
                expectShown("sized again, not yet heard", w, h, FitPictureInWindow(480, 320, w, h));
                size(c.width, c.height);
            }

            // Paused at that size, uncovered back at its own, and resumed.
            draw();
            present("the pause's first present", true, [&] { backend.PresentLastFrame(); });
            expectShown("the pause's first present", c.width, c.height, c.shown);
            size(480, 320);
            backend.PresentLastFrame();
            expectShown("paused, at its own size again", 480, 320, {0, 0, 480, 320});
            present("resumed at its own size", resized, [] { PresentMainSurface(); });
            expectShown("resumed at its own size", 480, 320, {0, 0, 480, 320});

            // Paused at its own size, uncovered at the other, and resumed.
            draw();
            present("paused at its own size", true, [&] { backend.PresentLastFrame(); });
            expectShown("paused at its own size", 480, 320, {0, 0, 480, 320});
            size(c.width, c.height);
            backend.PresentLastFrame();
            expectShown("paused, at the other size", c.width, c.height, c.shown);
            present("resumed at the other size", resized, [] { PresentMainSurface(); });
            expectShown("resumed at the other size", c.width, c.height, c.shown);
            draw();
            present("running on", resized, [] { PresentMainSurface(); });
            expectShown("running on", c.width, c.height, c.shown);

            DestroyWindowSurface(GetMainWindowSurface());
            backend.DestroyContext();
            EXPECT_FALSE(backend.GetFrameFences().HoldsFences());
            EXPECT_FALSE(backend.GetRepaintFences().HoldsFences());
        }
        run.backend.reset();
        EXPECT_FALSE(console.Contains("rror")) << console.Text();
    }
}

// Until the window, sized from outside, has heard its size (a guard, not a
// timing check): another than the picture's, or the picture's again.
void WaitUntilTheWindowHasHeardItsSize(SDLWindowBackend& backend, bool thePictures = false)
{
    IgnoredShellEvents sink;
    for (int i = 0; i < 6000 && backend.HasOwnFramebuffer(480, 320) != thePictures; ++i)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        backend.PumpEvents(sink);
    }
}

// Draws a frame into the player's surface.
void DrawAFrame(const GLESFunctions& gl)
{
    gl.BindFramebufferOES(GL_FRAMEBUFFER_OES, GetSurfaceDrawFramebuffer(GetMainWindowSurface()));
    gl.ClearColor(0.0f, 0.5f, 1.0f, 1.0f);
    gl.Clear(GL_COLOR_BUFFER_BIT);
}

// Draws a frame into the player's surface and presents it.
void DrawAndPresentAFrame(const GLESFunctions& gl)
{
    DrawAFrame(gl);
    PresentMainSurface();
}

// Opens the backend on the run's display with the player's window and main
// surface (the picture's size, 480 x 320), then has the other client size the
// window to width x height and waits until the window has heard it. The
// window, or 0 after a failure.
xcb_window_t OpenWindowSizedFromOutside(BackendOnDisplay& run, int width, int height)
{
    if (!run.display.IsRunning())
    {
        ADD_FAILURE() << "Xvfb did not start (tools/setup.sh installs it)";
        return 0;
    }
    void* view = nullptr;
    int pictureWidth = 0, pictureHeight = 0, api = 0;
    if (!run.Open() || !CreateMainWindow(view, pictureWidth, pictureHeight, api))
    {
        ADD_FAILURE() << run.console.Text();
        return 0;
    }
    const xcb_window_t window = run.other.WaitForWindow("Quelt");
    if (window == 0)
    {
        ADD_FAILURE() << "the player's window never showed";
        return 0;
    }
    run.other.Configure(window, 0, 0, width, height);
    WaitUntilTheWindowHasHeardItsSize(*run.backend);
    return window;
}

// Counts the requests the player's own Xlib calls send on the window's
// connection while it lives (Xlib runs the display's after-function for each;
// the driver's requests go past Xlib).
class XlibRequests
{
public:
    explicit XlibRequests(SDL_Window* window)
    {
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        m_Xlib = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
        if (m_Xlib != nullptr && SDL_GetWindowWMInfo(window, &info) == SDL_TRUE &&
            info.subsystem == SDL_SYSWM_X11)
        {
            m_Display = info.info.x11.display;
            m_SetAfter = reinterpret_cast<SetAfter>(dlsym(m_Xlib, "XSetAfterFunction"));
        }
        s_Sent = 0;
        if (m_SetAfter != nullptr)
            m_Previous = m_SetAfter(m_Display, &Sent);
    }
    ~XlibRequests()
    {
        if (m_SetAfter != nullptr)
            m_SetAfter(m_Display, m_Previous);
        if (m_Xlib != nullptr)
            dlclose(m_Xlib);
    }
    bool IsCounting() const { return m_SetAfter != nullptr; }
    int Sent() const { return s_Sent; }

private:
    using AfterFunction = int (*)(Display*);
    using SetAfter = AfterFunction (*)(Display*, AfterFunction);
    static int Sent(Display*)
    {
        ++s_Sent;
        return 0;
    }

    static inline int s_Sent = 0;
    void* m_Xlib = nullptr;
    Display* m_Display = nullptr;
    SetAfter m_SetAfter = nullptr;
    AfterFunction m_Previous = nullptr;
};

// A frame shown scaled asks the X server nothing of the player's own while
// the window keeps its size: the size comes with the window's events (a
// frame drawn right after a size change not yet heard shows whole: above).
TEST(PlayerWindow, AScaledFrameSendsTheServerNoRequestOfItsOwnWhileTheSizeHolds)
{
    BackendOnDisplay run;
    ASSERT_NE(OpenWindowSizedFromOutside(run, 800, 600), 0u);
    SDLWindowBackend& backend = *run.backend;
    const auto drawAndPresent = [&] { DrawAndPresentAFrame(backend.GetGL()); };
    drawAndPresent();
    ASSERT_TRUE(backend.HasRepaintContext()) << "the frames show scaled";

    {
        XlibRequests requests(backend.GetWindow());
        ASSERT_TRUE(requests.IsCounting());
        const int presents = backend.GetPresentCount();
        for (int frame = 0; frame < 5; ++frame)
            drawAndPresent();
        EXPECT_EQ(backend.GetPresentCount(), presents + 5);
        EXPECT_EQ(requests.Sent(), 0);
    }

    DestroyWindowSurface(GetMainWindowSurface());
    backend.DestroyContext();
    run.backend.reset();
    EXPECT_FALSE(run.console.Contains("rror")) << run.console.Text();
}

// Where the second context cannot be made (SDL loads a libEGL that refuses
// every context sharing another's objects), a frame the player drew into its
// renderbuffer for a window of another size cannot be shown: its present
// says so and is not counted, and the player then draws into the window
// itself, whose frames show and count.
TEST(PlayerWindow, AFrameThatCannotBeShownScaledIsSaidAndNotCounted)
{
    const std::string library = TestBuildPath("Tests/PlatformDependent/Linux/libContextsShareNothingEGL.so");
    ScopedEnvironment egl("SDL_VIDEO_EGL_DRIVER", library.c_str());
    BackendOnDisplay run;
    ASSERT_TRUE(run.display.IsRunning()) << "Xvfb did not start (tools/setup.sh installs it)";
    ASSERT_TRUE(run.Open()) << run.console.Text();
    const ConsoleCapture& console = run.console;
    CoveringClient& other = run.other;
    SDLWindowBackend& backend = *run.backend;
    // The window is shown and made larger before the player's surface
    // is made: the player draws into renderbuffers from the first frame.
    void* view = backend.CreateWindowWithView(480.0f, 320.0f);
    ASSERT_NE(view, nullptr) << console.Text();
    backend.ShowWindow();
    const xcb_window_t window = other.WaitForWindow("Quelt");
    ASSERT_NE(window, 0u);
    other.Configure(window, 0, 0, 800, 600);
    WaitUntilTheWindowHasHeardItsSize(backend);
    ASSERT_TRUE(backend.CreateContext(1)) << console.Text();
    ASSERT_TRUE(backend.MakeContextCurrent());
    ASSERT_TRUE(CreateWindowSurface(view, kSurfaceColorRGB565, kSurfaceDepth16, GetMainWindowSurface()))
        << console.Text();
    ASSERT_NE(GetMainWindowSurface().colorBuffer, 0u) << "the player draws into a renderbuffer";
    const auto drawAndPresent = [&] { DrawAndPresentAFrame(backend.GetGL()); };

    drawAndPresent();
    EXPECT_EQ(backend.GetPresentCount(), 0) << "a frame that does not show is not counted";
    EXPECT_FALSE(backend.HasRepaintContext());
    const std::string said = console.Text();
    EXPECT_NE(said.find("The window cannot show its picture scaled"), std::string::npos) << said;
    EXPECT_NE(said.find("Failed to swap renderbuffer. Called from PresentSurface"), std::string::npos)
        << said;
    EXPECT_EQ(GetMainWindowSurface().colorBuffer, 0u) << "then the player draws into the window itself";

    drawAndPresent();
    EXPECT_EQ(backend.GetPresentCount(), 1);
    const std::string text = console.Text();
    EXPECT_EQ(text.find("Failed to swap renderbuffer", text.find("Failed to swap renderbuffer") + 1),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("cannot show its picture scaled", text.find("cannot show its picture scaled") + 1),
              std::string::npos)
        << "said once: " << text;

    DestroyWindowSurface(GetMainWindowSurface());
    backend.DestroyContext();
}

// What the layer in front of the EGL and GLES libraries
// (FrameFenceRecorder/, preloaded into the process) recorded so far; false
// where it is not there.
struct RecordedFences
{
    std::string faults;
    int contexts = 0;
    int fences = 0;
    int otherContextReads = 0;
    int driverSends = 0;
};

bool ReadFenceRecorder(RecordedFences& seen)
{
    using Faults = const char* (*)();
    using Counts = void (*)(int*, int*, int*, int*);
    const auto faults = reinterpret_cast<Faults>(dlsym(RTLD_DEFAULT, "FrameFenceRecorderFaults"));
    const auto counts = reinterpret_cast<Counts>(dlsym(RTLD_DEFAULT, "FrameFenceRecorderCounts"));
    if (faults == nullptr || counts == nullptr)
        return false;
    seen.faults = faults();
    counts(&seen.contexts, &seen.fences, &seen.otherContextReads, &seen.driverSends);
    return true;
}

// Nothing a context draws goes to the rasteriser before a fence of the
// player's holds it, and no fence of the driver's that none of the player's
// held is let go (the driver frees a fence as it sees it complete, while the
// rasteriser's last worker may still be inside its signal; tools/fence-probe.sh
// widens that race in real runs): the frames shown scaled through the second
// context, with margins, the pause's present, and the run's end, seen by a
// layer in front of the EGL and GLES libraries (FrameFenceRecorder/) in a
// process of the test's own, whatever the timing. The run ends
// - with the picture shown scaled, its last frame drawn into its renderbuffer
//   and never shown: the surface's deletion sends that frame on, and the
//   context's release holds the driver's fence of it;
// - back at the picture's size after frames shown scaled, its last frame drawn
//   into the window itself and never shown: the contexts' release sends it on
//   with a fence of the player's before the second context is made current.
TEST(PlayerWindow, NothingDrawnGoesToTheRasteriserWithoutAFenceOfThePlayers)
{
    const struct
    {
        const char* name;
        bool backAtItsOwnSize;
    } cases[] = {
        {"ended shown scaled", false},
        {"ended back at the picture's size", true},
    };
    const std::string recorder = TestBuildPath("Tests/PlatformDependent/Linux/libFrameFenceRecorderEGL.so");
    ScopedEnvironment preload("LD_PRELOAD", recorder.c_str());
    ScopedEnvironment egl("SDL_VIDEO_EGL_DRIVER", recorder.c_str());
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        InOwnProcess(
            [&]
            {
                // The display and the window manager run without it.
                unsetenv("LD_PRELOAD");
                RecordedFences seen;
                ASSERT_TRUE(ReadFenceRecorder(seen))
                    << "set-up: the recorder is not in front of the libraries";
                BackendOnDisplay run;
                // Wider than the picture: a margin on either side.
                const xcb_window_t window = OpenWindowSizedFromOutside(run, 800, 320);
                ASSERT_NE(window, 0u);
                SDLWindowBackend& backend = *run.backend;
                const GLESFunctions& gl = backend.GetGL();
                for (int frame = 0; frame < 3; ++frame)
                    DrawAndPresentAFrame(gl);
                backend.PresentLastFrame();
                ASSERT_TRUE(backend.HasRepaintContext()) << "the frames show scaled";
                if (c.backAtItsOwnSize)
                {
                    run.other.Configure(window, 0, 0, 480, 320);
                    WaitUntilTheWindowHasHeardItsSize(backend, true);
                    for (int frame = 0; frame < 2; ++frame)
                        DrawAndPresentAFrame(gl);
                    ASSERT_EQ(GetMainWindowSurface().colorBuffer, 0u) << "the player draws into the window";
                }
                // The frame the run ends after, never shown.
                DrawAFrame(gl);
                DestroyWindowSurface(GetMainWindowSurface());
                backend.DestroyContext();
                run.backend.reset();

                ASSERT_TRUE(ReadFenceRecorder(seen));
                EXPECT_EQ(seen.faults, "");
                EXPECT_EQ(seen.contexts, 2) << "the player's and the second";
                EXPECT_GT(seen.otherContextReads, 0) << "the second context never drew the picture";
                EXPECT_GT(seen.fences, 0);
                if (!c.backAtItsOwnSize)
                {
                    EXPECT_GT(seen.driverSends, 0) << "the surface's deletion did not send the last frame on";
                }
                EXPECT_FALSE(run.console.Contains("rror")) << run.console.Text();
            });
    }
}
} // namespace
