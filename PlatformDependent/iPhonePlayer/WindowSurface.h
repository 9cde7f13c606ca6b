#pragma once
// The one on-screen drawing surface: the main window and its view, the shell's
// OpenGL ES 1 context, and the framebuffer (colour and depth renderbuffers)
// the graphics device draws into, optionally through a multisample
// framebuffer that is resolved before presenting.
//
// The window system is reached through SurfaceHost: a desktop window (whose
// own framebuffer is the colour storage while it has the surface's size) or
// a headless context whose layer storage is an ordinary renderbuffer. GL
// calls go through the host's function tables, so tests run the surface on a
// recording table.
//
// Main thread only; the shell context is made current around each operation
// and the previous one restored.

#include "Runtime/GfxDevice/opengles/GLESFunctions.h"

#include <cstdint>
#include <vector>

// GL names of the surface's formats and targets.
enum : GLenum
{
    kSurfaceColorRGB565 = 0x8D62,
    kSurfaceDepth16 = 0x81A5,
    kGLFramebuffer = 0x8D40,
    kGLRenderbuffer = 0x8D41,
    kGLColorAttachment0 = 0x8CE0,
    kGLDepthAttachment = 0x8D00,
    kGLStencilAttachment = 0x8D20,
    kGLReadFramebuffer = 0x8CA8,
    kGLDrawFramebuffer = 0x8CA9,
    kGLRenderbufferBinding = 0x8CA7,
    kGLExtensions = 0x1F03,
    kGLMaxSamples = 0x8D57,
};

// The multisample entry points, present only with the extensions.
struct MultisampleFunctionsGLES
{
    void(GL_APIENTRY* RenderbufferStorageMultisampleAPPLE)(GLenum target, GLsizei samples,
                                                           GLenum internalformat, GLsizei width,
                                                           GLsizei height) = nullptr;
    void(GL_APIENTRY* ResolveMultisampleFramebufferAPPLE)() = nullptr;
    void(GL_APIENTRY* DiscardFramebufferEXT)(GLenum target, GLsizei count,
                                             const GLenum* attachments) = nullptr;
};

struct WindowSurface
{
    GLenum colorFormat = 0;
    GLenum depthFormat = 0; // 0: none
    GLuint framebuffer = 0;
    GLuint colorBuffer = 0;
    GLuint depthBuffer = 0;
    float width = 0.0f; // pixels
    float height = 0.0f;

    bool msaaSupported = false;
    int sampleCount = 0;
    bool msaaEnabled = false;
    GLuint msaaFramebuffer = 0;
    GLuint msaaColorBuffer = 0;
    GLuint msaaDepthBuffer = 0;

    bool ownStorageFailed = false; // no renderbuffers could be made (said once)
};

// The window system under the surface (UIWindow, the view's layer and the
// context on the device; SDL or headless EGL on the desktop).
class SurfaceHost
{
public:
    virtual ~SurfaceHost() = default;

    virtual const GLESFunctions& GetGL() = 0;
    // Entries stay null when the context lacks them.
    virtual const MultisampleFunctionsGLES& GetMultisampleGL() = 0;

    // The main screen: its bounds in points and its pixels per point.
    virtual void GetScreenBounds(float& width, float& height) = 0;
    virtual float GetScreenScale() = 0;

    // Creates the main window with a view of the given size in points; the
    // view handle, or null when no window could be made.
    virtual void* CreateWindowWithView(float width, float height) = 0;
    // Makes the window key and visible.
    virtual void ShowWindow() = 0;

    // The shell context: created once, for an OpenGL ES API number.
    virtual bool HasContext() = 0;
    virtual bool CreateContext(int api) = 0;
    // Releases the context (also used to forget one that cannot be made
    // current).
    virtual void DestroyContext() = 0;
    virtual bool MakeContextCurrent() = 0;
    // Opaque handles of the current context and of the shell's.
    virtual void* GetCurrentContext() = 0;
    virtual void* GetShellContext() = 0;
    virtual void RestoreContext(void* context) = 0;

    // The view's layer: its bounds in points, and whether it takes a content
    // scale factor.
    virtual void GetLayerBounds(void* view, float& width, float& height) = 0;
    virtual bool CanScaleContent(void* view) = 0;
    virtual void SetContentScaleFactor(void* view, float scale) = 0;

    // True when the layer brings its own framebuffer (name 0, a desktop
    // window's back buffer with its depth buffer) of the surface's size,
    // width x height pixels: the surface then draws there and makes no
    // renderbuffers of its own. Asked as the surface is made and after each
    // present; the answer may change (a window resized), and the surface's
    // next frame follows it.
    virtual bool HasOwnFramebuffer(int width, int height) = 0;
    // Gives the bound colour renderbuffer its storage from the layer.
    virtual bool AllocateLayerStorage(GLuint renderbuffer, GLenum colorFormat, int width, int height) = 0;
    // Shows the renderbuffer (0: the layer's own framebuffer).
    virtual bool PresentRenderbuffer(GLuint renderbuffer) = 0;
    // Shows the frame drawn last into the renderbuffer (0: the layer's own
    // framebuffer) once more, whether it has been presented or not: the
    // player draws none meanwhile (paused).
    virtual void PresentRenderbufferAgain(GLuint renderbuffer) {}
    // Ends what the shell context has drawn so far with a fence the host
    // holds, before the driver waits on that work itself (a read of the
    // pixels), which then finds the host's fence (FrameFencesGLES).
    virtual void FenceFrame() {}
};

// The window system in use (null: none, and CreateMainWindow fails).
void SetSurfaceHost(SurfaceHost* host);
SurfaceHost* GetSurfaceHost();

WindowSurface& GetMainWindowSurface();

// Creates the main window, the context and the main surface (RGB565 colour,
// 16-bit depth). Outputs the view handle, the surface size in pixels and the
// context's API number.
bool CreateMainWindow(void*& window, int& width, int& height, int& api);
bool CreateWindowSurface(void* view, GLenum colorFormat, GLenum depthFormat, WindowSurface& surface);

// Shows the frame drawn (multisampling resolved) and then draws into the
// layer's own framebuffer or renderbuffers of the surface's own, as the host
// answers HasOwnFramebuffer for the next frame.
void PresentMainSurface();
void PresentSurface(WindowSurface& surface);
// Shows the frame drawn last once more (a paused player draws none), its
// multisampling resolved as a present does.
void PresentSurfaceLastFrame(WindowSurface& surface);

// Turns multisampling of the main surface on (with at most the requested
// sample count, limited by the context's maximum) or off.
void SetSurfaceMSAA(bool enable, int samples);

void DestroyWindowSurface(WindowSurface& surface);

// The framebuffer the device draws into: the multisample one while it is on,
// else the surface's.
GLuint GetSurfaceDrawFramebuffer(const WindowSurface& surface);

// Reads the surface's current picture (resolving multisampling first) as
// rows of RGBA bytes, bottom row first. False (reported) when there is no
// surface or the read fails.
bool ReadSurfacePixels(WindowSurface& surface, std::vector<std::uint8_t>& rgba, int& width, int& height);

// Gives the bound renderbuffer colour storage of its own, for a host whose
// layer is an ordinary renderbuffer. False (reported with `host`'s name)
// when the context cannot.
bool AllocateOwnColorStorage(const GLESFunctions& gl, GLenum colorFormat, int width, int height,
                             const char* host);

// Back to the state at process start; does not touch GL (tests).
void ResetWindowSurfaceForTests();
