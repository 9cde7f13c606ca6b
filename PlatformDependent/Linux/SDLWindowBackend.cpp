#include "PlatformDependent/Linux/SDLWindowBackend.h"

#include "PlatformDependent/Linux/PipeSignalHold.h"
#include "PlatformDependent/Linux/SDLLibrary.h"
#include "PlatformDependent/Linux/X11WindowState.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/Utilities/LogAssert.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <utility>

namespace
{
// Tilt of a full stick, in g: as much as a held key's.
constexpr float kTilt = KeyTilt::kFullTilt;

// The repaint context's quad: its viewport, whole.
const GLfloat kPictureCorners[] = {-1.0f, -1.0f, 1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f};

void SetGLAttributes(bool preferredFormat)
{
    SDL().GL_ResetAttributes();
    SDL().GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
    SDL().GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 1);
    SDL().GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
    SDL().GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL().GL_SetAttribute(SDL_GL_DEPTH_SIZE, 16);
    if (preferredFormat)
    {
        SDL().GL_SetAttribute(SDL_GL_RED_SIZE, 5);
        SDL().GL_SetAttribute(SDL_GL_GREEN_SIZE, 6);
        SDL().GL_SetAttribute(SDL_GL_BLUE_SIZE, 5);
    }
}

// Is the driver named in SDL_VIDEODRIVER (one name or a comma-separated list)?
bool AskedForVideoDriver(const char* name)
{
    const char* requested = std::getenv("SDL_VIDEODRIVER");
    if (requested == nullptr)
        return false;
    const std::string list = requested;
    size_t start = 0;
    while (start <= list.size())
    {
        const size_t comma = std::min(list.find(',', start), list.size());
        if (list.compare(start, comma - start, name) == 0)
            return true;
        start = comma + 1;
    }
    return false;
}

bool IsVideoDriver(const char* driver, const char* name)
{
    return driver != nullptr && std::strcmp(driver, name) == 0;
}

// The window systems the environment names, as SDL_VIDEODRIVER lists them.
std::string NamedWindowSystems()
{
    std::string names;
    for (const auto& [variable, driver] :
         {std::pair{"WAYLAND_DISPLAY", "wayland"}, std::pair{"DISPLAY", "x11"}})
    {
        const char* value = std::getenv(variable);
        if (value != nullptr && value[0] != '\0')
            names += (names.empty() ? "" : ",") + std::string(driver);
    }
    return names;
}

// SDL's drivers in its own order, but for Wayland where WAYLAND_DISPLAY names
// no compositor: asked anyway, its library prints an error line of its own
// (no XDG_RUNTIME_DIR) before the next driver opens. Given to SDL as its
// hint, to which a user's SDL_VIDEODRIVER is preferred.
std::string VideoDriverOrder()
{
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (wayland != nullptr && wayland[0] != '\0')
        return std::string();
    std::string order;
    for (int i = 0; i < SDL().GetNumVideoDrivers(); ++i)
    {
        const char* driver = SDL().GetVideoDriver(i);
        if (driver != nullptr && !IsVideoDriver(driver, "wayland"))
            order += (order.empty() ? "" : ",") + std::string(driver);
    }
    return order;
}

// Asks SDL again, by name, for the window systems the environment names, a
// few times over about two seconds; the driver it then has (offscreen again
// when none opened, with SDL's word on why put in why; none when not even
// that starts again, in the order given).
const char* RetryNamedWindowSystems(const std::string& order, std::string& why)
{
    constexpr int kAttempts = 40;
    constexpr useconds_t kPause = 50 * 1000;
    const std::string names = NamedWindowSystems();
    if (names.empty())
    {
        why = "no window system is named";
        return SDL().GetCurrentVideoDriver();
    }
    SDL().QuitSubSystem(SDL_INIT_VIDEO);
    SDL().SetHint(SDL_HINT_VIDEODRIVER, names.c_str());
    bool opened = false;
    for (int attempt = 0; attempt < kAttempts && !opened; ++attempt)
    {
        if (attempt > 0)
            usleep(kPause);
        opened = SDL().InitSubSystem(SDL_INIT_VIDEO) == 0;
        if (!opened)
            why = Format("SDL: %s, %d times over %.1f s", SDL().GetError(), attempt + 1,
                         attempt * kPause / 1e6);
    }
    SDL().SetHint(SDL_HINT_VIDEODRIVER, order.c_str());
    if (!opened && SDL().InitSubSystem(SDL_INIT_VIDEO) != 0)
        return nullptr;
    return SDL().GetCurrentVideoDriver();
}

// The direction key a scancode is: the arrow keys and WASD.
bool TiltKeyOf(int scancode, TiltKey& key)
{
    switch (scancode)
    {
    case SDL_SCANCODE_RIGHT:
    case SDL_SCANCODE_D:
        key = TiltKey::kRight;
        return true;
    case SDL_SCANCODE_LEFT:
    case SDL_SCANCODE_A:
        key = TiltKey::kLeft;
        return true;
    case SDL_SCANCODE_UP:
    case SDL_SCANCODE_W:
        key = TiltKey::kUp;
        return true;
    case SDL_SCANCODE_DOWN:
    case SDL_SCANCODE_S:
        key = TiltKey::kDown;
        return true;
    default:
        return false;
    }
}
} // namespace

void SDLWindowBackend::Services::SetIdleTimerDisabled(bool disabled)
{
    // Nothing more is said to a display the window has gone from.
    if (GetWindowLoss() != WindowLoss::kNone)
        return;
    CallOnWindowDisplay(
        [disabled]
        {
            if (disabled)
                SDL().DisableScreenSaver();
            else
                SDL().EnableScreenSaver();
        });
}

SDLWindowBackend::SDLWindowBackend(float scale) : m_Width(480.0f * scale), m_Height(320.0f * scale)
{
    // The display's connections open and the window is made here, before
    // the scripting runtime ignores SIGPIPE for the process. libxcb writes a
    // connection's setup right after connect(): where the server has closed
    // it by then, the write fails as a refused connection does; a later
    // write to a connection the server has closed fails too, and the player
    // takes the display's loss, instead of ending by the signal.
    const PipeSignalHold pipeSignal;
    m_VideoReady = StartVideo();
    // The desktop's questions start once the window holds its connection to
    // the display: the short-lived X clients they run (xdg-mime's xprop) are
    // then never the server's last, whose end makes a server that resets
    // (xvfb-run's) refuse connections for a moment.
    m_Services.emplace();
    if (!m_VideoReady)
        return;
    SDL_Rect usable{0, 0, 0, 0};
    if (SDL().GetDisplayUsableBounds(0, &usable) != 0)
        usable = SDL_Rect{0, 0, 0, 0};
    const float fits = static_cast<float>(WindowScaleForDisplay(usable.w, usable.h));
    if (scale <= 0.0f || (usable.w > 0 && usable.h > 0 && scale > fits))
    {
        if (scale > 0.0f)
            WarningString(Format("The display's usable area (%d x %d) has no room for a %d x %d window: it "
                                 "opens at %d x %d",
                                 usable.w, usable.h, static_cast<int>(m_Width), static_cast<int>(m_Height),
                                 static_cast<int>(480.0f * fits), static_cast<int>(320.0f * fits)));
        m_Width = 480.0f * fits;
        m_Height = 320.0f * fits;
    }
    if (!ServiceSlot<AudioKitServices>::IsInstalled())
    {
        ServiceSlot<AudioKitServices>::Install(&m_Audio);
        m_AudioInstalled = true;
    }
    if (!ServiceSlot<DialogPresenter>::IsInstalled())
    {
        ServiceSlot<DialogPresenter>::Install(&m_Dialogs);
        m_DialogsInstalled = true;
    }
    if (SDL().InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0)
        WarningString(Format("Game controllers are not available: %s", SDL().GetError()));
    // The screen may blank unless a script asks otherwise.
    SDL().EnableScreenSaver();
    // The window, hidden until the player shows it, is made before the
    // engine starts: from then on the display's loss is the window's, which
    // the run survives and takes as a quit (a loss before, the process's end:
    // WatchWindowLoss). Where it cannot be made here, the start tries again
    // and says why.
    if (!MakeWindow(true))
        MakeWindow(false);
}

bool SDLWindowBackend::StartVideo()
{
    if (!SDL().loaded)
    {
        ErrorString("The window system could not be started: " + SDL().error);
        return false;
    }
    // SDL's EGL path gives OpenGL ES contexts on X11 as well as Wayland.
    SDL().SetHint(SDL_HINT_VIDEO_X11_FORCE_EGL, "1");
    SDL().SetHint(SDL_HINT_OPENGL_ES_DRIVER, "1");
    SDL().SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
    SDL().SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
    // Xlib's own handlers end the process (exit(1)) at an error of the X
    // server or of the connection to it: the player's are in before SDL
    // opens the display.
    InstallDisplayErrorHandlers(LinuxApplication::kExitNoWindow);
    bool started = false;
    const char* driver = nullptr;
    std::string why;
    const std::string order = VideoDriverOrder();
    SDL().SetHint(SDL_HINT_VIDEODRIVER, order.c_str());
    started = SDL().Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) == 0;
    // SDL takes its offscreen driver when none before it in its list opens:
    // a window nobody sees is refused unless it was asked for. A display may
    // refuse a connection for a moment (an X server resetting as its last
    // client left), so the window systems the environment names are asked
    // again, by name, for SDL's own word on why they do not open.
    driver = started ? SDL().GetCurrentVideoDriver() : nullptr;
    if (IsVideoDriver(driver, "offscreen") && !AskedForVideoDriver("offscreen"))
        driver = RetryNamedWindowSystems(order, why);
    // Back to SDL's own order for a later start (tests start several).
    SDL().SetHint(SDL_HINT_VIDEODRIVER, "");
    if (!started)
    {
        ErrorString(Format("The window system could not be started: %s", SDL().GetError()));
        return false;
    }
    if (driver == nullptr)
    {
        ErrorString(Format("The window system could not be started: %s", SDL().GetError()));
        SDL().Quit();
        return false;
    }
    ConsolePrintf("Video driver: %s\n", driver);
    if (IsVideoDriver(driver, "offscreen") && !AskedForVideoDriver("offscreen"))
    {
        const char* display = std::getenv("DISPLAY");
        ErrorString(Format(
            "No window can be shown: the display (DISPLAY=%s) does not answer (%s) and SDL fell back to "
            "its offscreen video driver. Run with --headless, or set SDL_VIDEODRIVER=offscreen to ask "
            "for that driver.",
            display != nullptr ? display : "", why.c_str()));
        SDL().Quit();
        return false;
    }
    return true;
}

int SDLWindowBackend::WindowScaleForDisplay(int width, int height)
{
    return width >= 960 + kFrameWidth && height >= 640 + kFrameHeight ? 2 : 1;
}

SDLWindowBackend::~SDLWindowBackend()
{
    if (m_Controller != nullptr)
        SDL().GameControllerClose(static_cast<SDL_GameController*>(m_Controller));
    // A window gone from outside leaves SDL's window and video as they are:
    // their teardown talks to the display.
    const bool gone = IsWindowGone();
    DestroyContext();
    WatchWindowLoss(nullptr);
    if (m_Window != nullptr && !gone)
        CallOnWindowDisplay([this] { SDL().DestroyWindow(m_Window); });
    if (m_AudioInstalled)
        ServiceSlot<AudioKitServices>::Install(nullptr);
    if (m_DialogsInstalled)
        ServiceSlot<DialogPresenter>::Install(nullptr);
    if (m_VideoReady && !gone)
        SDL().Quit();
}

bool SDLWindowBackend::IsWindowGone()
{
    if (m_Gone || !m_VideoReady)
        return m_Gone;
    const WindowLoss loss = GetWindowLoss();
    if (loss == WindowLoss::kNone)
        return false;
    m_Gone = true;
    const char* display = std::getenv("DISPLAY");
    if (loss == WindowLoss::kDisplayClosed)
        ConsolePrintf(
            "The window is gone: its display (DISPLAY=%s) closed (the X server ended or the connection "
            "to it broke); the player quits\n",
            display != nullptr ? display : "");
    else
        ConsolePrintf("The window is gone: another program destroyed it; the player quits\n");
    return true;
}

const GLESFunctions& SDLWindowBackend::GetGL()
{
    return GetSystemGLESFunctions();
}

const MultisampleFunctionsGLES& SDLWindowBackend::GetMultisampleGL()
{
    if (!m_MultisampleLoaded && m_Context != nullptr)
    {
        m_MultisampleLoaded = true;
        if (SDL().GL_ExtensionSupported("GL_APPLE_framebuffer_multisample"))
        {
            m_Multisample.RenderbufferStorageMultisampleAPPLE =
                reinterpret_cast<decltype(m_Multisample.RenderbufferStorageMultisampleAPPLE)>(
                    SDL().GL_GetProcAddress("glRenderbufferStorageMultisampleAPPLE"));
            m_Multisample.ResolveMultisampleFramebufferAPPLE =
                reinterpret_cast<decltype(m_Multisample.ResolveMultisampleFramebufferAPPLE)>(
                    SDL().GL_GetProcAddress("glResolveMultisampleFramebufferAPPLE"));
        }
        if (SDL().GL_ExtensionSupported("GL_EXT_discard_framebuffer"))
            m_Multisample.DiscardFramebufferEXT =
                reinterpret_cast<decltype(m_Multisample.DiscardFramebufferEXT)>(
                    SDL().GL_GetProcAddress("glDiscardFramebufferEXT"));
    }
    return m_Multisample;
}

void SDLWindowBackend::GetScreenBounds(float& width, float& height)
{
    width = m_Width;
    height = m_Height;
}

float SDLWindowBackend::GetScreenScale()
{
    if (m_Window == nullptr)
        return 1.0f;
    int points = 0, pixels = 0, h = 0;
    SDL().GetWindowSize(m_Window, &points, &h);
    SDL().GL_GetDrawableSize(m_Window, &pixels, &h);
    return points > 0 && pixels > 0 ? static_cast<float>(pixels) / static_cast<float>(points) : 1.0f;
}

bool SDLWindowBackend::MakeWindow(bool preferredFormat)
{
    SetGLAttributes(preferredFormat);
    // The picture keeps this size; the window may take any other (a window
    // manager's maximise, the user's resize), which shows it scaled.
    m_Window = nullptr;
    CallOnWindowDisplay(
        [this]
        {
            m_Window = SDL().CreateWindow("Quelt", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                          static_cast<int>(m_Width), static_cast<int>(m_Height),
                                          SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN |
                                              SDL_WINDOW_RESIZABLE);
        });
    m_PreferredFormat = preferredFormat;
    m_Dialogs.SetParentWindow(m_Window);
    m_FillsScreen = false;
    if (m_Window != nullptr)
    {
        WatchWindowLoss(m_Window);
        WatchWindowManagerState();
        // From here on, its ConfigureNotify events tell the size.
        m_SizeFromServer = ReadWindowSize(m_Window, m_WindowPixels[0], m_WindowPixels[1]);
    }
    return m_Window != nullptr;
}

void* SDLWindowBackend::CreateWindowWithView(float width, float height)
{
    if (!m_VideoReady || IsWindowGone())
        return nullptr;
    if (m_Window == nullptr)
    {
        m_Width = width;
        m_Height = height;
        if (!MakeWindow(true) && !MakeWindow(false))
        {
            ErrorString(Format("The player window could not be made: %s", SDL().GetError()));
            return nullptr;
        }
    }
    return m_Window;
}

void SDLWindowBackend::ShowWindow()
{
    if (m_Window == nullptr || IsWindowGone())
        return;
    CallOnWindowDisplay(
        [this]
        {
            SDL().ShowWindow(m_Window);
            SDL().RaiseWindow(m_Window);
        });
}

bool SDLWindowBackend::CreateContext(int api)
{
    if (api != 1 || m_Window == nullptr || IsWindowGone())
        return false;
    const auto makeContext = [this] { m_Context = SDL().GL_CreateContext(m_Window); };
    CallOnWindowDisplay(makeContext);
    if (m_Context == nullptr && m_PreferredFormat && !IsWindowGone())
    {
        // The display has no RGB565 configuration: its default one then.
        WatchWindowLoss(nullptr);
        CallOnWindowDisplay([this] { SDL().DestroyWindow(m_Window); });
        m_Window = nullptr;
        m_Dialogs.SetParentWindow(nullptr);
        if (MakeWindow(false))
            CallOnWindowDisplay(makeContext);
    }
    if (m_Context == nullptr)
    {
        // A window gone meanwhile has said so.
        if (!IsWindowGone())
            ErrorString(Format("No OpenGL ES 1.1 context for the player window: %s", SDL().GetError()));
        return false;
    }
    if (!IsCompleteGLESFunctions(GetGL()))
    {
        ErrorString("The OpenGL ES library lacks framebuffer objects");
        DestroyContext();
        return false;
    }
    // Frames are paced by the shell; presenting does not also wait.
    SDL().GL_SetSwapInterval(0);
    return true;
}

void SDLWindowBackend::DestroyContext()
{
    if (IsWindowGone())
    {
        // The contexts and their fences are left: their teardown would talk
        // to a display that is gone, and the process ends after the quit.
        m_RepaintContext = nullptr;
        m_Context = nullptr;
        m_PictureTexture = 0;
        m_TextureType = 0;
        m_LastFrameKept = false;
        return;
    }
    // Each context's fences go once a later command of its own is done,
    // the last once the context has gone. What the player's context drew
    // since its last present (a frame drawn as the run ended) goes with its
    // release, before anything else: making another context current, or
    // deleting a texture, sends it to the rasteriser without a fence of ours.
    void* previous = SDL().GL_GetCurrentContext();
    if (m_Context != nullptr && (m_FrameFences.HoldsFences() || m_PictureTexture != 0) &&
        MakeContextCurrent())
    {
        m_FrameFences.Release();
        if (m_PictureTexture != 0)
            GetGL().DeleteTextures(1, &m_PictureTexture);
    }
    if (m_RepaintContext != nullptr && m_RepaintFences.HoldsFences() &&
        SDL().GL_MakeCurrent(m_Window, static_cast<SDL_GLContext>(m_RepaintContext)) == 0)
        m_RepaintFences.Release();
    if (previous != m_Context && previous != m_RepaintContext)
        RestoreContext(previous);
    if (m_RepaintContext != nullptr)
    {
        SDL().GL_MakeCurrent(m_Window, nullptr);
        SDL().GL_DeleteContext(static_cast<SDL_GLContext>(m_RepaintContext));
        m_RepaintFences.ReleaseAfterContext();
    }
    m_RepaintContext = nullptr;
    m_RepaintFailed = false;
    m_PictureTexture = 0;
    m_TextureType = 0;
    m_LastFrameKept = false;
    if (m_Context != nullptr)
        SDL().GL_DeleteContext(static_cast<SDL_GLContext>(m_Context));
    m_FrameFences.ReleaseAfterContext();
    m_Context = nullptr;
    m_Multisample = MultisampleFunctionsGLES();
    m_MultisampleLoaded = false;
}

bool SDLWindowBackend::MakeContextCurrent()
{
    if (m_Window == nullptr || m_Context == nullptr)
        return false;
    return SDL().GL_MakeCurrent(m_Window, static_cast<SDL_GLContext>(m_Context)) == 0;
}

void* SDLWindowBackend::GetCurrentContext()
{
    return SDL().GL_GetCurrentContext();
}

void SDLWindowBackend::RestoreContext(void* context)
{
    SDL().GL_MakeCurrent(context != nullptr ? m_Window : nullptr, static_cast<SDL_GLContext>(context));
}

void SDLWindowBackend::GetLayerBounds(void*, float& width, float& height)
{
    // The picture keeps the size the window was made with, whatever size
    // the window manager gives the window later.
    width = m_Window != nullptr ? m_Width : 0.0f;
    height = m_Window != nullptr ? m_Height : 0.0f;
}

void SDLWindowBackend::GetWindowPixels(int& width, int& height) const
{
    width = height = 0;
    if (m_Window == nullptr)
        return;
    if (m_SizeFromServer)
    {
        width = m_WindowPixels[0];
        height = m_WindowPixels[1];
    }
    else
        SDL().GL_GetDrawableSize(m_Window, &width, &height);
}

void SDLWindowBackend::GetWindowPoints(int& width, int& height) const
{
    // An X11 window's points are its pixels.
    width = height = 0;
    if (m_Window == nullptr || m_SizeFromServer)
        GetWindowPixels(width, height);
    else
        SDL().GetWindowSize(m_Window, &width, &height);
}

void SDLWindowBackend::FollowWindowSizeEvents()
{
    // The driver takes the window's size for the back buffer as the repaint
    // context is made current, asking the X server on the connection the
    // window's events come by: a size event the server sent before that
    // answer (a window manager that sized the window since the events were
    // read) has been received, and the frame is drawn for it. Nothing is
    // asked of the server here.
    int width = 0, height = 0;
    if (m_SizeFromServer && PeekWindowSizeChange(m_Window, width, height))
    {
        m_WindowPixels[0] = width;
        m_WindowPixels[1] = height;
    }
}

PictureRect SDLWindowBackend::GetShownPicture(int& drawableWidth, int& drawableHeight) const
{
    GetWindowPixels(drawableWidth, drawableHeight);
    const WindowSurface& surface = GetMainWindowSurface();
    return FitPictureInWindow(static_cast<int>(surface.width), static_cast<int>(surface.height),
                              drawableWidth, drawableHeight);
}

Rectf SDLWindowBackend::GetShownPictureInPoints() const
{
    int pixelsWide = 0, pixelsHigh = 0;
    const PictureRect shown = GetShownPicture(pixelsWide, pixelsHigh);
    int pointsWide = 0, pointsHigh = 0;
    GetWindowPoints(pointsWide, pointsHigh);
    if (pixelsWide <= 0 || pixelsHigh <= 0 || shown.width <= 0 || shown.height <= 0)
        return Rectf(0.0f, 0.0f, m_Width, m_Height);
    const float across = static_cast<float>(pointsWide) / static_cast<float>(pixelsWide);
    const float down = static_cast<float>(pointsHigh) / static_cast<float>(pixelsHigh);
    return Rectf(static_cast<float>(shown.x) * across, static_cast<float>(shown.y) * down,
                 static_cast<float>(shown.width) * across, static_cast<float>(shown.height) * down);
}

bool SDLWindowBackend::ToPicture(float x, float y, Vector2f& point) const
{
    return WindowPointToPicture(Vector2f(x, y), GetShownPictureInPoints(), m_Width, m_Height, point);
}

bool SDLWindowBackend::WindowHasPictureSize() const
{
    int width = 0, height = 0;
    GetWindowPixels(width, height);
    const WindowSurface& surface = GetMainWindowSurface();
    return width == static_cast<int>(surface.width) && height == static_cast<int>(surface.height);
}

bool SDLWindowBackend::HasOwnFramebuffer(int width, int height)
{
    int drawableWidth = 0, drawableHeight = 0;
    GetWindowPixels(drawableWidth, drawableHeight);
    return m_RepaintFailed || (drawableWidth == width && drawableHeight == height);
}

bool SDLWindowBackend::AllocateLayerStorage(GLuint, GLenum colorFormat, int width, int height)
{
    // Asked for only while the repaint context shows the picture: an
    // ordinary renderbuffer, whatever size the window has.
    return AllocateOwnColorStorage(GetGL(), colorFormat, width, height, "The window's picture");
}

bool SDLWindowBackend::PresentRenderbuffer(GLuint renderbuffer)
{
    if (m_Window == nullptr)
        return false;
    // The run is quitting: the frame goes nowhere, uncounted.
    if (IsWindowGone())
        return true;
    // The player drew into the window itself while it had the picture's
    // size; a frame drawn so before the size changed shows scaled, copied
    // from where it was drawn, as one drawn into the renderbuffer does.
    bool shown = true;
    if (renderbuffer == 0 && (m_RepaintFailed || WindowHasPictureSize()))
        SwapWindow(m_FrameFences);
    else
        shown = PresentScaled(renderbuffer);
    m_LastFrameKept = false;
    if (!shown)
        return false;
    ++m_Presents;
    if (m_PresentObserver)
        m_PresentObserver();
    return true;
}

bool SDLWindowBackend::MakeRepaintContextCurrent()
{
    if (m_RepaintFailed || m_Window == nullptr || m_Context == nullptr)
        return false;
    if (m_RepaintContext != nullptr)
    {
        if (SDL().GL_MakeCurrent(m_Window, static_cast<SDL_GLContext>(m_RepaintContext)) == 0)
        {
            // What the player's context changed of the texture (its
            // texels, its storage) shows here once it is bound again.
            GetGL().BindTexture(GL_TEXTURE_2D, m_PictureTexture);
            return true;
        }
    }
    else if (MakeContextCurrent())
    {
        // Made like the player's context, for the same window, sharing its
        // objects (the picture's texture); SDL makes it current.
        SetGLAttributes(m_PreferredFormat);
        SDL().GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 1);
        CallOnWindowDisplay([this] { m_RepaintContext = SDL().GL_CreateContext(m_Window); });
        SDL().GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 0);
        if (m_RepaintContext != nullptr)
        {
            SetUpRepaintContext();
            // What the new context queued as it was made has a fence.
            m_RepaintFences.EndFrame();
            return true;
        }
    }
    // Said once: the player then draws into the window itself, at its
    // lower left corner, and the window shows only what it draws.
    ErrorString(Format("The window cannot show its picture scaled: %s", SDL().GetError()));
    m_RepaintFailed = true;
    return false;
}

void SDLWindowBackend::SwapWindow(FrameFencesGLES& fences)
{
    fences.EndFrame();
    // Gone during the present (its display closed as the size was read).
    if (!IsWindowGone())
        SDL().GL_SwapWindow(m_Window);
}

bool SDLWindowBackend::PresentScaled(GLuint renderbuffer)
{
    void* previous = SDL().GL_GetCurrentContext();
    // The player's context copies its frame into the texture, before any
    // other context is made current: that would give a window resized since
    // the frame was drawn a new back buffer, without it. The copy is
    // complete (its fence waited for) before the repaint context reads it.
    if (renderbuffer != 0 || !m_LastFrameKept)
        CopyPicture(renderbuffer);
    m_FrameFences.EndFrame();
    m_FrameFences.WaitForFrame();
    if (!MakeRepaintContextCurrent())
    {
        RestoreContext(previous);
        // What the player drew into the window shows as it is; a
        // renderbuffer's frame does not show.
        if (renderbuffer == 0)
            SwapWindow(m_FrameFences);
        return renderbuffer == 0;
    }
    FollowWindowSizeEvents();
    int width = 0, height = 0;
    const PictureRect shown = GetShownPicture(width, height);
    DrawFrameTexture(shown, width, height);
    // The swap waits for the repaint context's drawing: the player's next
    // copy can go into the texture.
    SwapWindow(m_RepaintFences);
    RestoreContext(previous);
    return true;
}

void SDLWindowBackend::PresentLastFrame()
{
    PresentSurfaceLastFrame(GetMainWindowSurface());
}

void SDLWindowBackend::PresentRenderbufferAgain(GLuint renderbuffer)
{
    if (m_Window == nullptr || m_Context == nullptr || m_Presents == 0 || IsWindowGone())
        return;
    // The player's renderbuffer keeps the last frame it drew.
    if (renderbuffer != 0)
    {
        PresentScaled(renderbuffer);
        return;
    }
    void* previous = SDL().GL_GetCurrentContext();
    if (!m_LastFrameKept)
    {
        CopyPicture(0);
        m_FrameFences.EndFrame();
        m_FrameFences.WaitForFrame();
    }
    if (!MakeRepaintContextCurrent())
    {
        RestoreContext(previous);
        return;
    }
    m_LastFrameKept = true;
    FollowWindowSizeEvents();
    int width = 0, height = 0;
    const PictureRect shown = GetShownPicture(width, height);
    DrawFrameTexture(shown, width, height);
    SwapWindow(m_RepaintFences);
    // What the back buffer holds after a swap is undefined: the frame goes
    // back where the player drew it, complete before the player's context
    // reads it or presents it as it resumes.
    PictureRect own;
    own.width = m_FrameSize[0];
    own.height = m_FrameSize[1];
    own.y = height - own.height;
    DrawFrameTexture(own, width, height);
    m_RepaintFences.EndFrame();
    m_RepaintFences.WaitForFrame();
    RestoreContext(previous);
}

void SDLWindowBackend::CopyPicture(GLuint renderbuffer)
{
    // What the player's context drew so far is read here, and the driver
    // sends it to the rasteriser for that, without a fence: it goes with one
    // of ours first, held until a later frame is complete.
    m_FrameFences.EndFrame();
    // The player's context, whose device keeps its texture bindings: the
    // unit's binding is put back.
    const GLESFunctions& gl = GetGL();
    GLint bound = 0;
    gl.GetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    const WindowSurface& surface = GetMainWindowSurface();
    gl.BindFramebufferOES(kGLFramebuffer, renderbuffer != 0 ? surface.framebuffer : 0);
    if (m_PictureTexture == 0)
    {
        // The device counts out the texture names the contexts share.
        m_PictureTexture = static_cast<GLuint>(GfxDeviceGLES::CreateTextureID());
        gl.BindTexture(GL_TEXTURE_2D, m_PictureTexture);
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        // The window's colours, for copies from it.
        GLint green = 0;
        gl.BindFramebufferOES(kGLFramebuffer, 0);
        gl.GetIntegerv(GL_GREEN_BITS, &green);
        m_WindowTexelType = green == 6 ? GL_UNSIGNED_SHORT_5_6_5 : GL_UNSIGNED_BYTE;
        gl.BindFramebufferOES(kGLFramebuffer, renderbuffer != 0 ? surface.framebuffer : 0);
    }
    else
        gl.BindTexture(GL_TEXTURE_2D, m_PictureTexture);
    // Texels of the source's format (the renderbuffer's is RGB565): copied
    // without a conversion.
    const int width = static_cast<int>(surface.width);
    const int height = static_cast<int>(surface.height);
    SizeFrameTexture(renderbuffer != 0 ? GL_UNSIGNED_SHORT_5_6_5 : m_WindowTexelType, width, height);
    gl.CopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, width, height);
    gl.BindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
}

void SDLWindowBackend::SizeFrameTexture(GLenum type, int width, int height)
{
    const GLESFunctions& gl = GetGL();
    // The smallest power-of-two texture the frame fits in (OpenGL ES 1.1
    // may have no other sizes).
    int textureWidth = 1, textureHeight = 1;
    while (textureWidth < width)
        textureWidth *= 2;
    while (textureHeight < height)
        textureHeight *= 2;
    if (type != m_TextureType || textureWidth != m_TextureSize[0] || textureHeight != m_TextureSize[1])
    {
        gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGB, textureWidth, textureHeight, 0, GL_RGB, type, nullptr);
        m_TextureType = type;
        m_TextureSize[0] = textureWidth;
        m_TextureSize[1] = textureHeight;
    }
    m_FrameSize[0] = width;
    m_FrameSize[1] = height;
}

void SDLWindowBackend::SetUpRepaintContext()
{
    // The repaint context is these functions' alone: the state set here
    // stays from one call to the next. Its texture is the one the player's
    // context copies the picture into (made before the first repaint).
    const GLESFunctions& gl = GetGL();
    gl.Disable(GL_DITHER);
    gl.BindTexture(GL_TEXTURE_2D, m_PictureTexture);
    gl.Enable(GL_TEXTURE_2D);
    gl.EnableClientState(GL_VERTEX_ARRAY);
    gl.EnableClientState(GL_TEXTURE_COORD_ARRAY);
    // The arrays are read at each draw: the texels change in place.
    gl.VertexPointer(2, GL_FLOAT, 0, kPictureCorners);
    gl.TexCoordPointer(2, GL_FLOAT, 0, m_Texels);
    gl.ClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    m_Filter = 0;
    m_Viewport = PictureRect();
}

void SDLWindowBackend::DrawFrameTexture(const PictureRect& shown, int width, int height)
{
    const GLESFunctions& gl = GetGL();
    // Drawn at its own size, texel for pixel; scaled, smoothed. A scaled
    // frame's far edges stop half a texel short of the texels beyond it.
    const bool own = shown.width == m_FrameSize[0] && shown.height == m_FrameSize[1];
    const GLint filter = own ? GL_NEAREST : GL_LINEAR;
    if (filter != m_Filter)
    {
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
        m_Filter = filter;
    }
    const float inset = own ? 0.0f : 0.5f;
    const GLfloat s =
        (static_cast<float>(m_FrameSize[0]) - inset) / static_cast<float>(std::max(m_TextureSize[0], 1));
    const GLfloat t =
        (static_cast<float>(m_FrameSize[1]) - inset) / static_cast<float>(std::max(m_TextureSize[1], 1));
    const GLfloat texels[] = {0.0f, 0.0f, s, 0.0f, 0.0f, t, s, t};
    std::copy(std::begin(texels), std::end(texels), std::begin(m_Texels));
    PictureRect viewport = shown;
    viewport.y = height - shown.y - shown.height; // from the bottom
    if (viewport.x != m_Viewport.x || viewport.y != m_Viewport.y || viewport.width != m_Viewport.width ||
        viewport.height != m_Viewport.height)
    {
        gl.Viewport(viewport.x, viewport.y, viewport.width, viewport.height);
        m_Viewport = viewport;
    }
    // The picture first: the driver sends this context's commands so far to
    // the rasteriser, without a fence of ours, when the draw reads a texture
    // the other context has written; nothing is drawn before it.
    gl.DrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    ClearMargins(viewport, width, height);
    const GLenum error = gl.GetError();
    if (error != GL_NO_ERROR)
        ErrorString(Format("Showing the picture in the window failed (GL error 0x%04x)",
                           static_cast<unsigned>(error)));
}

void SDLWindowBackend::ClearMargins(const PictureRect& picture, int width, int height)
{
    // The margins are black. What the back buffer holds after a swap is
    // undefined: they are cleared each time, around the picture.
    const PictureRect margins[] = {
        {0, 0, picture.x, height},
        {picture.x + picture.width, 0, width - picture.x - picture.width, height},
        {picture.x, 0, picture.width, picture.y},
        {picture.x, picture.y + picture.height, picture.width, height - picture.y - picture.height}};
    const GLESFunctions& gl = GetGL();
    bool scissored = false;
    for (const PictureRect& margin : margins)
    {
        if (margin.width <= 0 || margin.height <= 0)
            continue;
        if (!scissored)
            gl.Enable(GL_SCISSOR_TEST);
        scissored = true;
        gl.Scissor(margin.x, margin.y, margin.width, margin.height);
        gl.Clear(GL_COLOR_BUFFER_BIT);
    }
    if (scissored)
        gl.Disable(GL_SCISSOR_TEST);
}

void SDLWindowBackend::BeginTextInput(const KeyboardInputView&)
{
    if (!IsWindowGone())
        CallOnWindowDisplay([] { SDL().StartTextInput(); });
    m_TextInput = true;
    // Typing happens on the desktop's keyboard; the engine lays its text
    // entry out above where an on-screen keyboard would be on its screen.
    ViewRect frame;
    frame.width = m_Width;
    frame.height = std::min(162.0f, m_Height * 0.5f);
    frame.y = m_Height - frame.height;
    OnScreenKeyboardDidShow(&frame);
}

void SDLWindowBackend::EndTextInput()
{
    if (!IsWindowGone())
        CallOnWindowDisplay([] { SDL().StopTextInput(); });
    m_TextInput = false;
}

int SDLWindowBackend::FingerFor(long long touchFinger, bool create)
{
    auto it = m_Fingers.find(touchFinger);
    if (it != m_Fingers.end())
        return it->second;
    if (!create)
        return -1;
    const int finger = m_NextFinger++;
    if (m_NextFinger > 9999)
        m_NextFinger = 1;
    m_Fingers[touchFinger] = finger;
    return finger;
}

void SDLWindowBackend::HandleEvent(const SDL_Event& event, ShellEventSink& sink)
{
    switch (event.type)
    {
    case SDL_QUIT:
        sink.LifeCycle(LifeCycleEvent::kTerminate);
        break;
    case SDL_WINDOWEVENT:
        switch (event.window.event)
        {
        case SDL_WINDOWEVENT_FOCUS_LOST:
            m_TiltKeys.clear();
            SendTiltKeys(sink);
            m_Focused = false;
            SendFocus(sink);
            break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            m_Focused = true;
            SendFocus(sink);
            break;
        case SDL_WINDOWEVENT_MINIMIZED:
            sink.LifeCycle(LifeCycleEvent::kEnterBackground);
            break;
        case SDL_WINDOWEVENT_RESTORED:
            sink.LifeCycle(LifeCycleEvent::kEnterForeground);
            break;
        case SDL_WINDOWEVENT_CLOSE:
            sink.LifeCycle(LifeCycleEvent::kTerminate);
            break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            // The picture keeps its size and is shown centred and scaled
            // (on X11 in the size the X server tells, below).
            sink.WindowExposed();
            break;
        case SDL_WINDOWEVENT_EXPOSED:
            sink.WindowExposed();
            break;
        default:
            break;
        }
        break;
    case SDL_SYSWMEVENT:
    {
        int width = 0, height = 0;
        // The window's destruction is its loss (IsWindowGone).
        if (event.syswm.msg == nullptr || IsWatchedWindowDestroyed(*event.syswm.msg))
            break;
        if (IsWindowManagerStateChange(*event.syswm.msg))
            FollowWindowManagerFullScreen();
        else if (m_SizeFromServer && IsWindowSizeChange(*event.syswm.msg, m_Window, width, height) &&
                 (width != m_WindowPixels[0] || height != m_WindowPixels[1]))
        {
            m_WindowPixels[0] = width;
            m_WindowPixels[1] = height;
            sink.WindowExposed();
        }
        break;
    }
    // Touches are the picture's points; one that begins on the margins
    // around a scaled picture is not the picture's, and one that goes
    // there stops at its edge.
    case SDL_MOUSEBUTTONDOWN:
    {
        Vector2f point;
        if (event.button.which != SDL_TOUCH_MOUSEID && event.button.button == SDL_BUTTON_LEFT &&
            !m_MouseDown &&
            ToPicture(static_cast<float>(event.button.x), static_cast<float>(event.button.y), point))
        {
            m_MouseDown = true;
            sink.Touch(kTouchBegan, 0, point.x, point.y);
        }
        break;
    }
    case SDL_MOUSEMOTION:
    {
        if (event.motion.which == SDL_TOUCH_MOUSEID)
            break;
        ToPicture(static_cast<float>(event.motion.x), static_cast<float>(event.motion.y), m_MousePoint);
        if (m_MouseDown)
            sink.Touch(kTouchMoved, 0, m_MousePoint.x, m_MousePoint.y);
        break;
    }
    case SDL_MOUSEBUTTONUP:
        if (event.button.which != SDL_TOUCH_MOUSEID && event.button.button == SDL_BUTTON_LEFT && m_MouseDown)
        {
            m_MouseDown = false;
            Vector2f point;
            ToPicture(static_cast<float>(event.button.x), static_cast<float>(event.button.y), point);
            sink.Touch(kTouchEnded, 0, point.x, point.y);
        }
        break;
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP:
    {
        // A finger's place is a fraction of the window's size, as SDL has
        // it (back to the window's points).
        int width = 0, height = 0;
        if (m_Window != nullptr)
            SDL().GetWindowSize(m_Window, &width, &height);
        Vector2f point;
        const bool inside = ToPicture(event.tfinger.x * static_cast<float>(width),
                                      event.tfinger.y * static_cast<float>(height), point);
        const bool down = event.type == SDL_FINGERDOWN;
        const int finger = FingerFor(static_cast<long long>(event.tfinger.fingerId), down && inside);
        if (finger < 0)
            break;
        if (event.type == SDL_FINGERUP)
        {
            m_Fingers.erase(static_cast<long long>(event.tfinger.fingerId));
            sink.Touch(kTouchEnded, finger, point.x, point.y);
        }
        else
            sink.Touch(down ? kTouchBegan : kTouchMoved, finger, point.x, point.y);
        break;
    }
    case SDL_TEXTINPUT:
        if (m_TextInput)
            sink.KeyboardText(event.text.text);
        break;
    case SDL_KEYDOWN:
        if (event.key.keysym.sym == SDLK_F11 && event.key.repeat == 0 && m_Window != nullptr)
            ToggleFullScreen();
        else if (m_TextInput)
        {
            if (event.key.keysym.sym == SDLK_BACKSPACE)
                sink.KeyboardKeyPressed(KeyboardKey::kBackspace);
            else if (event.key.keysym.sym == SDLK_RETURN || event.key.keysym.sym == SDLK_KP_ENTER)
                sink.KeyboardKeyPressed(KeyboardKey::kReturn);
            else if (event.key.keysym.sym == SDLK_ESCAPE)
                sink.KeyboardKeyPressed(KeyboardKey::kDismiss);
        }
        else if ((event.key.keysym.sym == SDLK_ESCAPE || event.key.keysym.sym == SDLK_p) &&
                 event.key.repeat == 0)
            sink.BackKeyPressed();
        else if (event.key.keysym.sym == SDLK_t && event.key.repeat == 0)
        {
            m_MouseTilt = !m_MouseTilt;
            if (m_MouseTilt)
            {
                int x = 0, y = 0;
                SDL().GetMouseState(&x, &y);
                ToPicture(static_cast<float>(x), static_cast<float>(y), m_MousePoint);
            }
        }
        else
        {
            TiltKey key = TiltKey::kRight;
            if (TiltKeyOf(event.key.keysym.scancode, key))
                m_TiltKeys.insert(event.key.keysym.scancode);
        }
        SendTiltKeys(sink);
        break;
    case SDL_KEYUP:
        m_TiltKeys.erase(event.key.keysym.scancode);
        SendTiltKeys(sink);
        break;
    case SDL_CONTROLLERAXISMOTION:
        if (event.caxis.axis == SDL_CONTROLLER_AXIS_LEFTX)
            m_Stick.x = static_cast<float>(event.caxis.value) / 32767.0f;
        else if (event.caxis.axis == SDL_CONTROLLER_AXIS_LEFTY)
            m_Stick.y = static_cast<float>(event.caxis.value) / 32767.0f;
        break;
    case SDL_AUDIODEVICEADDED:
    case SDL_AUDIODEVICEREMOVED:
        if (event.adevice.iscapture == 0)
            m_Audio.NoteDeviceListChanged();
        break;
    case SDL_CONTROLLERDEVICEADDED:
        if (m_Controller == nullptr)
            m_Controller = SDL().GameControllerOpen(event.cdevice.which);
        break;
    case SDL_CONTROLLERDEVICEREMOVED:
        if (m_Controller != nullptr &&
            SDL().JoystickInstanceID(SDL().GameControllerGetJoystick(
                static_cast<SDL_GameController*>(m_Controller))) == event.cdevice.which)
        {
            SDL().GameControllerClose(static_cast<SDL_GameController*>(m_Controller));
            m_Controller = nullptr;
            m_Stick = Vector2f(0.0f, 0.0f);
        }
        break;
    default:
        break;
    }
}

void SDLWindowBackend::ToggleFullScreen()
{
    if (m_FillsScreen)
    {
        FillScreen(false);
        return;
    }
    if ((SDL().GetWindowFlags(m_Window) & SDL_WINDOW_FULLSCREEN_DESKTOP) == SDL_WINDOW_FULLSCREEN_DESKTOP)
    {
        SetFullScreen(false);
        return;
    }
    // SDL asks the window manager, and takes the screen's size for the
    // window's whether or not anybody carries that out.
    switch (HowWindowFillsScreen(m_Window))
    {
    case ScreenFilling::kWindowSystem:
        SetFullScreen(true);
        break;
    case ScreenFilling::kWindow:
        FillScreen(true);
        break;
    case ScreenFilling::kNobody:
        if (!m_NoFullScreenSaid)
            WarningString("The window cannot go full screen: the window manager offers no full screen "
                          "(_NET_WM_STATE_FULLSCREEN), and the window keeps its size");
        m_NoFullScreenSaid = true;
        break;
    }
}

void SDLWindowBackend::FillScreen(bool full)
{
    if (!full)
    {
        m_FillsScreen = false;
        const SDL_Rect place{m_PlaceBeforeFilling[0], m_PlaceBeforeFilling[1], m_PlaceBeforeFilling[2],
                             m_PlaceBeforeFilling[3]};
        if (!PlaceWindow(m_Window, place))
            WarningString("The window cannot leave full screen: it cannot be moved back");
        return;
    }
    SDL_Rect screen{0, 0, 0, 0}, place{0, 0, 0, 0};
    const int display = SDL().GetWindowDisplayIndex(m_Window);
    if (display < 0 || SDL().GetDisplayBounds(display, &screen) != 0)
    {
        WarningString(Format("The window cannot go full screen: %s", SDL().GetError()));
        return;
    }
    if (!ReadWindowPlace(m_Window, place) || !PlaceWindow(m_Window, screen))
    {
        WarningString("The window cannot go full screen: the X server does not tell its place");
        return;
    }
    m_PlaceBeforeFilling[0] = place.x;
    m_PlaceBeforeFilling[1] = place.y;
    m_PlaceBeforeFilling[2] = place.w;
    m_PlaceBeforeFilling[3] = place.h;
    m_FillsScreen = true;
}

void SDLWindowBackend::SetFullScreen(bool full)
{
    // SDL lets the window fill the screen through the window
    // manager; the picture is then shown centred and scaled.
    int failed = 0;
    if (!CallOnWindowDisplay(
            [&] { failed = SDL().SetWindowFullscreen(m_Window, full ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0); }))
        return;
    if (failed != 0)
        WarningString(
            Format("The window cannot %s full screen: %s", full ? "go" : "leave", SDL().GetError()));
}

void SDLWindowBackend::FollowWindowManagerFullScreen()
{
    // Only a change of the window manager's own state is followed: its
    // other changes (focus) may come while it has not yet taken one SDL
    // asked for.
    const bool byManager = IsFullScreenByWindowManager(m_Window);
    if (m_Window == nullptr || byManager == m_ManagerFullScreen)
        return;
    m_ManagerFullScreen = byManager;
    const bool isFull =
        (SDL().GetWindowFlags(m_Window) & SDL_WINDOW_FULLSCREEN_DESKTOP) == SDL_WINDOW_FULLSCREEN_DESKTOP;
    if (byManager != isFull)
        SetFullScreen(byManager);
}

void SDLWindowBackend::SendTiltKeys(ShellEventSink& sink)
{
    // A direction is held while any of its keys is, and none while typing.
    bool held[4] = {false, false, false, false};
    if (!m_TextInput)
        for (int scancode : m_TiltKeys)
        {
            TiltKey key = TiltKey::kRight;
            if (TiltKeyOf(scancode, key))
                held[static_cast<int>(key)] = true;
        }
    for (int i = 0; i < 4; ++i)
        if (held[i] != m_TiltKeysSent[i])
        {
            m_TiltKeysSent[i] = held[i];
            sink.TiltKeyChanged(static_cast<TiltKey>(i), held[i]);
        }
}

void SDLWindowBackend::SendTilt(ShellEventSink& sink)
{
    SendTiltKeys(sink);
    float right = 0.0f, up = 0.0f;
    // The stick's y and the window's y grow downwards. A small dead zone
    // keeps a resting stick from drifting the ball.
    if (std::fabs(m_Stick.x) > 0.15f)
        right += m_Stick.x * kTilt;
    if (std::fabs(m_Stick.y) > 0.15f)
        up -= m_Stick.y * kTilt;
    if (m_MouseTilt && m_Window != nullptr && m_Width > 0.0f && m_Height > 0.0f)
    {
        // Full tilt at the picture's edges.
        right += (m_MousePoint.x / m_Width - 0.5f) * 2.0f * kTilt;
        up -= (m_MousePoint.y / m_Height - 0.5f) * 2.0f * kTilt;
    }
    sink.WindowTilt(right, up);
}

void SDLWindowBackend::SendFocus(ShellEventSink& sink)
{
    // The box takes the focus from the window, and the player stays paused
    // while it is up, whatever has the focus.
    if (m_BoxUp || m_Focused == m_FocusSent)
        return;
    m_FocusSent = m_Focused;
    sink.LifeCycle(m_Focused ? LifeCycleEvent::kBecomeActive : LifeCycleEvent::kResignActive);
}

bool SDLWindowBackend::HoldForBox(const SDL_Event& event)
{
    switch (event.type)
    {
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    case SDL_MOUSEMOTION:
    case SDL_MOUSEWHEEL:
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP:
    case SDL_KEYDOWN:
    case SDL_KEYUP:
    case SDL_TEXTINPUT:
    case SDL_TEXTEDITING:
        return true;
    default:
        return false;
    }
}

void SDLWindowBackend::LetGoOfInput(ShellEventSink& sink)
{
    m_TiltKeys.clear();
    SendTiltKeys(sink);
    if (m_MouseDown)
    {
        m_MouseDown = false;
        sink.Touch(kTouchCanceled, 0, m_MousePoint.x, m_MousePoint.y);
    }
    for (const auto& [touchFinger, finger] : m_Fingers)
        sink.Touch(kTouchCanceled, finger, 0.0f, 0.0f);
    m_Fingers.clear();
}

void SDLWindowBackend::PumpEvents(ShellEventSink& sink)
{
    // No events are read from a display the window has gone from.
    if (!m_VideoReady || IsWindowGone())
        return;
    // A box that came up since (asked for in a frame) holds the input.
    if (m_Dialogs.IsBoxShown() && !m_BoxUp)
    {
        m_BoxUp = true;
        LetGoOfInput(sink);
    }
    // A display that closes inside SDL's reading of its events leaves it
    // there (CallOnWindowDisplay).
    SDL_Event event;
    bool polled = false;
    const auto poll = [&] { polled = SDL().PollEvent(&event) != 0; };
    while (!IsWindowGone() && CallOnWindowDisplay(poll) && polled)
        if (!m_BoxUp || !HoldForBox(event))
            HandleEvent(event, sink);
    // Errors that came with the window's loss are part of it.
    if (IsWindowGone())
        return;
    const std::string ignored = TakeIgnoredXError();
    if (!ignored.empty())
        WarningString("The X server reported an error, which the player passes over (later ones are not "
                      "said): " +
                      ignored);
    m_Dialogs.Pump(m_Presents);
    if (m_Dialogs.IsBoxShown() != m_BoxUp)
    {
        m_BoxUp = !m_BoxUp;
        if (m_BoxUp)
            LetGoOfInput(sink);
        else
            SendFocus(sink); // what changed while the box was up
    }
    m_Services->ReapFinished();
    if (m_Window != nullptr)
        SendTilt(sink);
}
