/*
 * Owns the drawing surface's GL objects and moves finished frames to the screen through the
 * SurfaceHost pointer in gHost. CreateMainWindow needs a host set first; it makes window, context
 * and gMainSurface in that order. Framebuffer name 0 stands throughout for the layer's own
 * framebuffer, any other value for buffers made here. With multisampling on, drawing goes to a
 * second framebuffer, which presents and pixel reads first resolve into the surface's. After a new
 * frame is presented, the host is asked again which kind of framebuffer to use, so the names in a
 * WindowSurface can change between frames.
 */
#include "PlatformDependent/iPhonePlayer/WindowSurface.h"

#include "PlatformDependent/iPhonePlayer/EngineBridge.h"
#include "Runtime/Utilities/LogAssert.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// Borrowed: SetSurfaceHost stores the pointer and nothing here deletes it, so the host must
// outlive its use or be replaced by null.
SurfaceHost* gHost = nullptr;
WindowSurface gMainSurface;

// Switches to the shell context for one operation and back afterwards.
class ShellContextScope
{
public:
    explicit ShellContextScope(SurfaceHost& host) : m_Host(host)
    {
        m_Previous = host.GetCurrentContext();
        // Remembering whether a switch took place makes nested scopes cheap: an inner one finds
        // the shell context current and its destructor leaves it so for the outer one.
        m_Switched = m_Previous != host.GetShellContext();
        if (m_Switched)
            host.MakeContextCurrent();
    }
    ~ShellContextScope()
    {
        if (m_Switched)
            m_Host.RestoreContext(m_Previous);
    }
    ShellContextScope(const ShellContextScope&) = delete;
    ShellContextScope& operator=(const ShellContextScope&) = delete;

private:
    SurfaceHost& m_Host;
    void* m_Previous = nullptr;
    bool m_Switched = false;
};

// GetError hands out one recorded error and clears it, so this reports a single error per call and
// further ones may stay pending.
void PrintPendingGLError(const GLESFunctions& gl, const char* where)
{
    const GLenum error = gl.GetError();
    if (error != GL_NO_ERROR)
        ConsolePrintf("OpenGLES error 0x%04X in %s\n", static_cast<unsigned>(error), where);
}

// Takes the name by reference and zeroes it, so a second call does nothing and tests such as
// `framebuffer == 0` stay true to what exists.
void DeleteRenderbuffer(const GLESFunctions& gl, GLuint& name)
{
    if (name != 0)
        gl.DeleteRenderbuffersOES(1, &name);
    name = 0;
}

void DeleteFramebuffer(const GLESFunctions& gl, GLuint& name)
{
    if (name != 0)
        gl.DeleteFramebuffersOES(1, &name);
    name = 0;
}

// Zero names are skipped, so this also works where no depth buffer was made or multisampling was
// never on.
void DeleteMultisampleBuffers(const GLESFunctions& gl, WindowSurface& surface)
{
    DeleteRenderbuffer(gl, surface.msaaColorBuffer);
    DeleteRenderbuffer(gl, surface.msaaDepthBuffer);
    DeleteFramebuffer(gl, surface.msaaFramebuffer);
}

bool HasMultisampleExtension(const GLESFunctions& gl, const MultisampleFunctionsGLES& ms)
{
    // GetString can return null, for example with no current context; an empty list then counts as
    // no extension. DiscardFramebufferEXT is not required here, because ResolveMultisample tests
    // that pointer itself.
    const GLubyte* text = gl.GetString(kGLExtensions);
    const char* extensions = text != nullptr ? reinterpret_cast<const char*>(text) : "";
    return IsExtensionInList(extensions, "GL_APPLE_framebuffer_multisample") &&
           ms.RenderbufferStorageMultisampleAPPLE != nullptr &&
           ms.ResolveMultisampleFramebufferAPPLE != nullptr;
}

// Copies the multisample picture into the surface framebuffer. A present
// drops the multisample contents then (`discard`); a read or the pause's
// present keeps them, for the present that resolves the frame again.
void ResolveMultisample(const GLESFunctions& gl, const MultisampleFunctionsGLES& ms,
                        const WindowSurface& surface, bool discard)
{
    // The resolve call has no arguments: it reads from the framebuffer bound for reading and
    // writes to the one bound for drawing, so both bindings must be set first. A
    // surface.framebuffer of 0 sends the picture to the layer's own framebuffer.
    gl.BindFramebufferOES(kGLReadFramebuffer, surface.msaaFramebuffer);
    gl.BindFramebufferOES(kGLDrawFramebuffer, surface.framebuffer);
    ms.ResolveMultisampleFramebufferAPPLE();
    if (discard && ms.DiscardFramebufferEXT != nullptr)
    {
        const GLenum attachments[] = {kGLColorAttachment0, kGLDepthAttachment, kGLStencilAttachment};
        // The discard must follow the resolve, since it makes the multisample contents undefined.
        // The count of 3 has to match the array above.
        ms.DiscardFramebufferEXT(kGLReadFramebuffer, 3, attachments);
    }
    // Binding the plain framebuffer target replaces the read and draw bindings together. Callers
    // that go on drawing must bind the multisample framebuffer again, which they do through
    // GetSurfaceDrawFramebuffer.
    gl.BindFramebufferOES(kGLFramebuffer, surface.framebuffer);
}

// Makes the surface's own framebuffer: a colour renderbuffer with storage
// from the layer and a depth renderbuffer, of the surface's size. False
// (reported, nothing left made) when it cannot be drawn into. Leaves it bound.
bool MakeOwnFramebuffer(SurfaceHost& host, const GLESFunctions& gl, WindowSurface& surface, int width,
                        int height)
{
    gl.GenRenderbuffersOES(1, &surface.colorBuffer);
    // The colour renderbuffer has to be bound before the host is called, because storage goes to
    // the bound one. This function leaves another renderbuffer binding behind, so its callers save
    // the old one and put it back.
    gl.BindRenderbufferOES(kGLRenderbuffer, surface.colorBuffer);
    if (!host.AllocateLayerStorage(surface.colorBuffer, surface.colorFormat, width, height))
    {
        // No framebuffer or depth buffer has been generated yet, so the colour name is all there
        // is to release.
        DeleteRenderbuffer(gl, surface.colorBuffer);
        return false;
    }
    gl.GenFramebuffersOES(1, &surface.framebuffer);
    gl.BindFramebufferOES(kGLFramebuffer, surface.framebuffer);
    gl.FramebufferRenderbufferOES(kGLFramebuffer, kGLColorAttachment0, kGLRenderbuffer, surface.colorBuffer);
    if (surface.depthFormat != 0)
    {
        gl.GenRenderbuffersOES(1, &surface.depthBuffer);
        gl.BindRenderbufferOES(kGLRenderbuffer, surface.depthBuffer);
        // Width and height must equal those of the colour storage: OpenGL ES 1 framebuffer objects
        // are incomplete when attachments differ in size.
        gl.RenderbufferStorageOES(kGLRenderbuffer, surface.depthFormat, static_cast<GLsizei>(width),
                                  static_cast<GLsizei>(height));
        gl.FramebufferRenderbufferOES(kGLFramebuffer, kGLDepthAttachment, kGLRenderbuffer,
                                      surface.depthBuffer);
    }
    // Drawing into an incomplete framebuffer would silently show nothing.
    const GLenum status = gl.CheckFramebufferStatusOES(kGLFramebuffer);
    if (status != GL_FRAMEBUFFER_COMPLETE_OES)
    {
        ErrorString(
            Format("The window surface's framebuffer is incomplete (0x%04x)", static_cast<unsigned>(status)));
        // Unbinds before deleting, so a failed attempt leaves framebuffer 0 bound and the three
        // names 0, the same state as a surface that uses the layer's framebuffer.
        gl.BindFramebufferOES(kGLFramebuffer, 0);
        DeleteRenderbuffer(gl, surface.depthBuffer);
        DeleteRenderbuffer(gl, surface.colorBuffer);
        DeleteFramebuffer(gl, surface.framebuffer);
        return false;
    }
    return true;
}

// After a present: the next frame goes where the host now answers, into the
// layer's own framebuffer or renderbuffers of the surface's own. The
// multisample framebuffer, where there is one, stays the one drawn into.
void FollowHostFramebuffer(SurfaceHost& host, const GLESFunctions& gl, WindowSurface& surface)
{
    const int width = static_cast<int>(surface.width);
    const int height = static_cast<int>(surface.height);
    const bool own = host.HasOwnFramebuffer(width, height);
    // Nothing to do while the answer matches what is in use: own with name 0, or not own with a
    // name such as 5. Not own with name 0 means buffers must be made, unless that failed before;
    // the flag stops a new attempt and a new error message at each present, until
    // CreateWindowSurface clears it.
    if (own == (surface.framebuffer == 0) || (!own && surface.ownStorageFailed))
        return;
    if (own)
    {
        // Dropping the buffers sets colorBuffer to 0, which is also what tells the next
        // PresentRenderbuffer call to show the layer's own framebuffer.
        gl.BindFramebufferOES(kGLFramebuffer, 0);
        DeleteRenderbuffer(gl, surface.depthBuffer);
        DeleteRenderbuffer(gl, surface.colorBuffer);
        DeleteFramebuffer(gl, surface.framebuffer);
        return;
    }
    GLint savedRenderbuffer = 0;
    // MakeOwnFramebuffer changes the renderbuffer binding whether it succeeds or fails, so the old
    // binding is put back on both paths.
    gl.GetIntegerv(kGLRenderbufferBinding, &savedRenderbuffer);
    // Without them, the frames go on into the layer's own framebuffer.
    surface.ownStorageFailed = !MakeOwnFramebuffer(host, gl, surface, width, height);
    gl.BindRenderbufferOES(kGLRenderbuffer, static_cast<GLuint>(savedRenderbuffer));
}
// Shows the frame drawn last: a new one (its multisample picture resolved
// and dropped, then the next frame goes where the host answers), or, for a
// paused player, the same once more (resolved and kept, for the present
// after the pause).
void PresentSurfaceFrame(WindowSurface& surface, bool again)
{
    if (gHost == nullptr || !gHost->HasContext())
        return;
    SurfaceHost& host = *gHost;
    const GLESFunctions& gl = host.GetGL();
    {
        ShellContextScope scope(host);
        // Reports errors from the frame's drawing before the resolve and present below can add
        // their own.
        if (!again)
            PrintPendingGLError(gl, "PresentSurface");
        // The resolve has to come before either present, because the host shows the surface's
        // buffer and knows nothing of the multisample one. Its last argument is true for a new
        // frame and false for a repeat.
        if (surface.msaaEnabled)
            ResolveMultisample(gl, host.GetMultisampleGL(), surface, !again);
        if (again)
            host.PresentRenderbufferAgain(surface.colorBuffer);
        else
        {
            if (surface.colorBuffer != 0)
                gl.BindRenderbufferOES(kGLRenderbuffer, surface.colorBuffer);
            // A failed present is logged and the surface carries on, so one lost frame does not
            // stop the player.
            if (!host.PresentRenderbuffer(surface.colorBuffer))
                ConsolePrintf("Failed to %s. Called from %s\n", "swap renderbuffer", "PresentSurface");
            // Runs after the present because the switch may delete the buffers that hold the frame
            // just shown. The repeat path skips it: that frame must survive for later presents.
            FollowHostFramebuffer(host, gl, surface);
        }
    }
    gl.BindFramebufferOES(kGLFramebuffer, GetSurfaceDrawFramebuffer(surface));
}
} // namespace

void SetSurfaceHost(SurfaceHost* host)
{
    gHost = host;
}

SurfaceHost* GetSurfaceHost()
{
    return gHost;
}

WindowSurface& GetMainWindowSurface()
{
    return gMainSurface;
}

// The four outputs are written at the very end, so on failure the caller's variables keep their
// values.
bool CreateMainWindow(void*& window, int& width, int& height, int& api)
{
    if (gHost == nullptr)
    {
        ErrorString("No window system to create the main window with");
        return false;
    }
    float screenWidth = 0.0f, screenHeight = 0.0f;
    gHost->GetScreenBounds(screenWidth, screenHeight);
    void* view = gHost->CreateWindowWithView(screenWidth, screenHeight);
    if (view == nullptr)
        return false;

    // A context that already exists is reused, so a second call makes a new window view but no
    // second context.
    if (!gHost->HasContext())
    {
        // Only OpenGL ES 1 contexts are made; API 2 is asked for and refused.
        int chosen = 0;
        if (IsGLESAPISupported(2))
            chosen = 2;
        else if (IsGLESAPISupported(1))
            chosen = 1;
        if (chosen == 0 || !gHost->CreateContext(chosen))
            return false;
    }
    if (!gHost->MakeContextCurrent())
    {
        // Dropped so that HasContext does not go on reporting a context that cannot be used; the
        // other functions here rely on that test.
        gHost->DestroyContext();
        return false;
    }
    // CreateWindowSurface issues GL calls without switching contexts itself, which is why the
    // shell context had to be made current above.
    if (!CreateWindowSurface(view, kSurfaceColorRGB565, kSurfaceDepth16, gMainSurface))
        return false;

    const GLESFunctions& gl = gHost->GetGL();
    gl.Viewport(0, 0, static_cast<GLsizei>(gMainSurface.width), static_cast<GLsizei>(gMainSurface.height));
    gHost->ShowWindow();

    window = view;
    width = static_cast<int>(gMainSurface.width);
    height = static_cast<int>(gMainSurface.height);
    api = 1;
    return true;
}

// Expects the shell context to be current. A surface that still holds buffers should go through
// DestroyWindowSurface first, because the names are overwritten here without being deleted.
bool CreateWindowSurface(void* view, GLenum colorFormat, GLenum depthFormat, WindowSurface& surface)
{
    if (gHost == nullptr)
        return false;
    SurfaceHost& host = *gHost;
    const GLESFunctions& gl = host.GetGL();

    surface.colorFormat = colorFormat;
    surface.depthFormat = depthFormat;
    surface.framebuffer = surface.colorBuffer = surface.depthBuffer = 0;
    surface.ownStorageFailed = false;

    float width = 0.0f, height = 0.0f;
    host.GetLayerBounds(view, width, height);
    // Rounded to whole pixels because later casts to int cut off the fraction: 479.6 gives 480
    // here, where a bare cast would give 479.
    width = std::round(width);
    height = std::round(height);

    const int target = GetTargetResolution();
    // Here points become pixels: a 320 x 480 layer at scale 2 gives a 640 x 960 surface. For other
    // targets, or a view that takes no scale, the size in points is used as the size in pixels.
    if ((target == 0 || target == 2) && host.CanScaleContent(view))
    {
        const float scale = host.GetScreenScale();
        host.SetContentScaleFactor(view, scale);
        width = std::round(width * scale);
        height = std::round(height * scale);
        SetContentScale(scale);
    }
    // Tested after rounding, so a width of 0.4 has become 0 and is refused, while 0.6 has become 1
    // and passes.
    if (width < 1.0f || height < 1.0f)
    {
        ErrorString(Format("The window surface has no area (%g x %g pixels)", width, height));
        return false;
    }

    GLint savedRenderbuffer = 0;
    gl.GetIntegerv(kGLRenderbufferBinding, &savedRenderbuffer);

    // When the host brings a framebuffer, the names zeroed above stay 0, and that is how the other
    // functions recognise this case.
    if (host.HasOwnFramebuffer(static_cast<int>(width), static_cast<int>(height)))
        gl.BindFramebufferOES(kGLFramebuffer, 0);
    else if (!MakeOwnFramebuffer(host, gl, surface, static_cast<int>(width), static_cast<int>(height)))
    {
        gl.BindRenderbufferOES(kGLRenderbuffer, static_cast<GLuint>(savedRenderbuffer));
        return false;
    }
    // The size is stored once the framebuffer stands, so a failed call leaves the earlier size in
    // place.
    surface.width = width;
    surface.height = height;
    gl.BindRenderbufferOES(kGLRenderbuffer, static_cast<GLuint>(savedRenderbuffer));
    PrintPendingGLError(gl, "CreateWindowSurface");
    return true;
}

void PresentMainSurface()
{
    PresentSurface(gMainSurface);
}

void PresentSurface(WindowSurface& surface)
{
    PresentSurfaceFrame(surface, false);
}

void PresentSurfaceLastFrame(WindowSurface& surface)
{
    PresentSurfaceFrame(surface, true);
}

void SetSurfaceMSAA(bool enable, int samples)
{
    if (gHost == nullptr || !gHost->HasContext())
        return;
    WindowSurface& surface = gMainSurface;
    SurfaceHost& host = *gHost;
    const GLESFunctions& gl = host.GetGL();
    const MultisampleFunctionsGLES& ms = host.GetMultisampleGL();

    // Both branches compare with msaaEnabled, so repeating a request does nothing. Changing the
    // sample count therefore takes a call to turn it off and another to turn it on. Enabling with
    // zero or fewer samples is ignored.
    if (enable && !surface.msaaEnabled && samples > 0)
    {
        ShellContextScope scope(host);
        surface.msaaSupported = false;
        surface.sampleCount = 1;
        if (HasMultisampleExtension(gl, ms))
        {
            surface.msaaSupported = true;
            GLint maxSamples = 0;
            gl.GetIntegerv(kGLMaxSamples, &maxSamples);
            ConsolePrintf("device supports a max MSAA sample size of: %i\n", static_cast<int>(maxSamples));
            // The request is capped by the context: 8 asked with a maximum of 4 gives 4. A maximum
            // of 0 gives 0, which the test below turns into "not supported".
            surface.sampleCount = std::min(samples, static_cast<int>(maxSamples));
        }
        // A context that offers no samples at all cannot multisample either.
        if (!surface.msaaSupported || surface.sampleCount < 1)
        {
            surface.msaaSupported = false;
            surface.sampleCount = 1;
            ConsolePrintf("MSAA is not supported on this device\n");
            return;
        }

        // The buffers take the surface's size and formats as they are now, since the resolve
        // writes into the surface's framebuffer.
        const GLsizei w = static_cast<GLsizei>(surface.width);
        const GLsizei h = static_cast<GLsizei>(surface.height);
        gl.GenFramebuffersOES(1, &surface.msaaFramebuffer);
        gl.BindFramebufferOES(kGLFramebuffer, surface.msaaFramebuffer);
        gl.GenRenderbuffersOES(1, &surface.msaaColorBuffer);
        gl.BindRenderbufferOES(kGLRenderbuffer, surface.msaaColorBuffer);
        gl.FramebufferRenderbufferOES(kGLFramebuffer, kGLColorAttachment0, kGLRenderbuffer,
                                      surface.msaaColorBuffer);
        ms.RenderbufferStorageMultisampleAPPLE(kGLRenderbuffer, surface.sampleCount, surface.colorFormat, w,
                                               h);
        if (surface.depthFormat != 0)
        {
            gl.GenRenderbuffersOES(1, &surface.msaaDepthBuffer);
            gl.BindRenderbufferOES(kGLRenderbuffer, surface.msaaDepthBuffer);
            // Depth uses the same sample count as colour; attachments with differing counts would
            // make the framebuffer incomplete.
            ms.RenderbufferStorageMultisampleAPPLE(kGLRenderbuffer, surface.sampleCount, surface.depthFormat,
                                                   w, h);
            gl.FramebufferRenderbufferOES(kGLFramebuffer, kGLDepthAttachment, kGLRenderbuffer,
                                          surface.msaaDepthBuffer);
        }
        ConsolePrintf("enabled MSAA %ix\n", surface.sampleCount);
        // Set last, because this flag switches presents, reads and GetSurfaceDrawFramebuffer over
        // to the multisample buffers. The new framebuffer is still bound, so drawing goes there at
        // once.
        surface.msaaEnabled = true;
    }
    else if (!enable && surface.msaaEnabled)
    {
        ShellContextScope scope(host);
        ConsolePrintf("tearing down MSAA buffers\n");
        DeleteMultisampleBuffers(gl, surface);
        surface.msaaEnabled = false;
        // Deleting the bound framebuffer leaves framebuffer 0 bound; the
        // surface's own is where drawing goes on.
        gl.BindFramebufferOES(kGLFramebuffer, surface.framebuffer);
    }
}

// Call it while the context still exists: without one it returns early and the names stay set.
// Calling it twice is harmless, as deleted names are 0.
void DestroyWindowSurface(WindowSurface& surface)
{
    if (gHost == nullptr || !gHost->HasContext())
        return;
    const GLESFunctions& gl = gHost->GetGL();
    ShellContextScope scope(*gHost);
    DeleteRenderbuffer(gl, surface.depthBuffer);
    DeleteRenderbuffer(gl, surface.colorBuffer);
    DeleteFramebuffer(gl, surface.framebuffer);
    DeleteMultisampleBuffers(gl, surface);
    // With the flag off and the names 0, GetSurfaceDrawFramebuffer answers 0 instead of a deleted
    // framebuffer. Width and height are kept.
    surface.msaaEnabled = false;
}

// A result of 0 is valid and means the layer's own framebuffer.
GLuint GetSurfaceDrawFramebuffer(const WindowSurface& surface)
{
    return surface.msaaEnabled ? surface.msaaFramebuffer : surface.framebuffer;
}

bool ReadSurfacePixels(WindowSurface& surface, std::vector<std::uint8_t>& rgba, int& width, int& height)
{
    // Width and height are written even when the read then fails.
    width = static_cast<int>(surface.width);
    height = static_cast<int>(surface.height);
    if (gHost == nullptr || !gHost->HasContext() || width <= 0 || height <= 0)
    {
        ErrorString("No window surface to read the picture from");
        return false;
    }
    const GLESFunctions& gl = gHost->GetGL();
    ShellContextScope scope(*gHost);
    if (surface.msaaEnabled)
        ResolveMultisample(gl, gHost->GetMultisampleGL(), surface, false);
    // Needed without multisampling too, so that the read does not depend on whatever was bound
    // before.
    gl.BindFramebufferOES(kGLFramebuffer, surface.framebuffer);
    // Errors left by earlier drawing are not the read's.
    for (int i = 0; i < 8 && gl.GetError() != GL_NO_ERROR; ++i)
    {
    }
    // Four bytes per pixel, so 640 x 960 takes 2,457,600 bytes. The factors are widened before
    // multiplying, so the product is not computed in int.
    rgba.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 4u, 0);
    gHost->FenceFrame();
    // Alignment 1 means rows follow each other without padding, matching the buffer size computed
    // above.
    gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
    gl.ReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    // Read before the framebuffer is bound again, so the error belongs to the pixel read; the
    // binding is then restored on success and failure alike.
    const GLenum error = gl.GetError();
    gl.BindFramebufferOES(kGLFramebuffer, GetSurfaceDrawFramebuffer(surface));
    if (error != GL_NO_ERROR)
    {
        ErrorString(
            Format("Reading the window surface failed (GL error 0x%04x)", static_cast<unsigned>(error)));
        return false;
    }
    return true;
}

// The target renderbuffer must be bound already, as MakeOwnFramebuffer does before it calls the
// host's AllocateLayerStorage.
bool AllocateOwnColorStorage(const GLESFunctions& gl, GLenum colorFormat, int width, int height,
                             const char* host)
{
    // Clears older errors so that the check below judges this allocation alone. The limit of 8
    // keeps the loop finite if the context goes on reporting errors.
    for (int i = 0; i < 8 && gl.GetError() != GL_NO_ERROR; ++i)
    {
    }
    gl.RenderbufferStorageOES(kGLRenderbuffer, colorFormat, width, height);
    const GLenum error = gl.GetError();
    if (error != GL_NO_ERROR)
    {
        ErrorString(Format("%s: no %d x %d colour storage (GL error 0x%04x)", host, width, height,
                           static_cast<unsigned>(error)));
        return false;
    }
    return true;
}

// GL names in the main surface are forgotten, not deleted, so a test that wants them released
// calls DestroyWindowSurface first.
void ResetWindowSurfaceForTests()
{
    gHost = nullptr;
    gMainSurface = WindowSurface();
}
