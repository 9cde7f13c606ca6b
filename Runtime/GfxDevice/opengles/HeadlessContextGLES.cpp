#include "Runtime/GfxDevice/opengles/HeadlessContextGLES.h"

#include "Runtime/GfxDevice/opengles/GLESFunctions.h"
#include "Runtime/Threads/Mutex.h"
#include "Runtime/Threads/Semaphore.h"
#include "Runtime/Utilities/CrashReport.h"
#include "Runtime/Utilities/LogAssert.h"

#ifndef EGL_NO_X11
#define EGL_NO_X11 1
#endif
#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <thread>

namespace
{
// The first context, made ahead of the first CreateContext.
struct EarlyDisplayInitialization
{
    ~EarlyDisplayInitialization() { Finish(); }
    void Finish()
    {
        Mutex::AutoLock lock(m_Mutex);
        if (m_Thread.joinable())
            m_Thread.join();
    }
    // Never destroyed: Finish runs during static destruction.
    Mutex& m_Mutex = *new Mutex();
    std::thread m_Thread;
    // Written by the helper thread; read only once it has been joined.
    EGLDisplay m_Display = EGL_NO_DISPLAY;
    EGLContext m_Context = EGL_NO_CONTEXT;
};

EarlyDisplayInitialization& EarlyDisplay()
{
    static EarlyDisplayInitialization s_Early;
    return s_Early;
}

// The surfaceless display is one per process, and terminating it ends every
// context made on it: it is terminated when the last context that
// initialised it goes, never once the process's start has initialised it.
Mutex& DisplayUsersMutex()
{
    static Mutex* s_Mutex = new Mutex();
    return *s_Mutex;
}
int gDisplayUsers = 0;

void ReportEGL(const char* what)
{
    ErrorString(Format("Headless GL context: %s failed (EGL error 0x%04x)", what,
                       static_cast<unsigned>(eglGetError())));
}

EGLDisplay GetSurfacelessDisplay()
{
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (getPlatformDisplay == nullptr)
        return EGL_NO_DISPLAY;
    return getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
}

// An OpenGL ES 1.x context on an initialised display, current nowhere. The
// calling thread has bound the OpenGL ES API.
EGLContext CreateES1Context(EGLDisplay display)
{
    // Surfaceless displays may offer no config with an ES 1 bit; a context
    // without a config is what they support then.
    EGLConfig config = EGL_NO_CONFIG_KHR;
    const EGLint configAttribs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES_BIT, EGL_NONE};
    EGLint count = 0;
    if (!eglChooseConfig(display, configAttribs, &config, 1, &count) || count < 1)
        config = EGL_NO_CONFIG_KHR;
    const EGLint contextAttribs[] = {EGL_CONTEXT_CLIENT_VERSION, 1, EGL_NONE};
    return eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttribs);
}

// The context made ahead for this display, once; none otherwise.
EGLContext TakeEarlyContext(EGLDisplay display)
{
    EarlyDisplayInitialization& early = EarlyDisplay();
    Mutex::AutoLock lock(early.m_Mutex);
    if (early.m_Context == EGL_NO_CONTEXT || early.m_Display != display)
        return EGL_NO_CONTEXT;
    EGLContext context = early.m_Context;
    early.m_Context = EGL_NO_CONTEXT;
    return context;
}
} // namespace

HeadlessContextGLES::~HeadlessContextGLES()
{
    Destroy();
}

void HeadlessContextGLES::BeginDisplayInitialization()
{
    EarlyDisplayInitialization& early = EarlyDisplay();
    Mutex::AutoLock lock(early.m_Mutex);
    static bool s_Started = false;
    if (s_Started)
        return;
    s_Started = true;
    // The driver loads on the calling thread while the helper sleeps: any
    // thread of the process running beside that load slows it by about as
    // long as it runs. The helper, started first while the process is
    // small, then makes the context while the caller goes on with its own
    // start. Initialising the display again later only answers true.
    static Semaphore s_DisplayInitialized;
    static EGLDisplay s_InitializedDisplay = EGL_NO_DISPLAY;
    early.m_Thread = std::thread(
        [&early]
        {
            CrashReportSignalStack signalStack;
            s_DisplayInitialized.Wait();
            // Read only once this thread has been joined (Finish joins under
            // the mutex, so this thread must not take it).
            if (s_InitializedDisplay != EGL_NO_DISPLAY && eglBindAPI(EGL_OPENGL_ES_API))
            {
                EGLContext context = CreateES1Context(s_InitializedDisplay);
                // A context's first making current is its costliest (about
                // a millisecond): done here, the taker's is almost free.
                if (context != EGL_NO_CONTEXT &&
                    eglMakeCurrent(s_InitializedDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, context))
                    eglMakeCurrent(s_InitializedDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
                early.m_Context = context;
                early.m_Display = s_InitializedDisplay;
            }
            eglReleaseThread();
        });
    EGLDisplay display = GetSurfacelessDisplay();
    EGLint major = 0, minor = 0;
    if (display != EGL_NO_DISPLAY && eglInitialize(display, &major, &minor))
    {
        s_InitializedDisplay = display;
        // Kept to the process's end: no context's end terminates it.
        Mutex::AutoLock users(DisplayUsersMutex());
        ++gDisplayUsers;
    }
    s_DisplayInitialized.Post();
}

void HeadlessContextGLES::FinishDisplayInitialization()
{
    EarlyDisplay().Finish();
}

bool HeadlessContextGLES::CreateContext()
{
    FinishDisplayInitialization();
    Destroy();
    if (eglGetProcAddress("eglGetPlatformDisplayEXT") == nullptr)
    {
        ErrorString("Headless GL context: eglGetPlatformDisplayEXT is not available");
        return false;
    }
    EGLDisplay display = GetSurfacelessDisplay();
    if (display == EGL_NO_DISPLAY)
    {
        ReportEGL("getting the surfaceless display");
        return false;
    }
    EGLint major = 0, minor = 0;
    if (!eglInitialize(display, &major, &minor))
    {
        ReportEGL("eglInitialize");
        return false;
    }
    {
        Mutex::AutoLock lock(DisplayUsersMutex());
        ++gDisplayUsers;
    }
    m_Display = display;
    if (!eglBindAPI(EGL_OPENGL_ES_API))
    {
        ReportEGL("eglBindAPI");
        Destroy();
        return false;
    }

    EGLContext context = TakeEarlyContext(display);
    if (context == EGL_NO_CONTEXT)
        context = CreateES1Context(display);
    if (context == EGL_NO_CONTEXT)
    {
        ReportEGL("creating an OpenGL ES 1.x context");
        Destroy();
        return false;
    }
    m_Context = context;
    if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context))
    {
        ReportEGL("eglMakeCurrent");
        Destroy();
        return false;
    }

    return true;
}

bool HeadlessContextGLES::MakeCurrent()
{
    if (m_Context == nullptr)
        return false;
    if (!eglMakeCurrent(m_Display, EGL_NO_SURFACE, EGL_NO_SURFACE, m_Context))
    {
        ReportEGL("eglMakeCurrent");
        return false;
    }
    return true;
}

bool HeadlessContextGLES::Create(int width, int height)
{
    Destroy();
    if (width <= 0 || height <= 0)
    {
        ErrorString(Format("Headless GL context: invalid size %d x %d", width, height));
        return false;
    }
    if (!CreateContext())
        return false;

    const GLESFunctions& gl = GetSystemGLESFunctions();
    if (!IsCompleteGLESFunctions(gl))
    {
        ErrorString("Headless GL context: the OpenGL ES library lacks framebuffer objects");
        Destroy();
        return false;
    }
    const GLubyte* ext = gl.GetString(GL_EXTENSIONS);
    const char* extensions = ext != nullptr ? reinterpret_cast<const char*>(ext) : "";
    auto hasExtension = [extensions](const char* name) { return IsExtensionInList(extensions, name); };

    gl.GenFramebuffersOES(1, &m_Framebuffer);
    gl.BindFramebufferOES(GL_FRAMEBUFFER_OES, m_Framebuffer);
    gl.GenRenderbuffersOES(1, &m_ColorBuffer);
    gl.BindRenderbufferOES(GL_RENDERBUFFER_OES, m_ColorBuffer);
    gl.RenderbufferStorageOES(
        GL_RENDERBUFFER_OES, hasExtension("GL_OES_rgb8_rgba8") ? GL_RGBA8_OES : GL_RGB565_OES, width, height);
    gl.FramebufferRenderbufferOES(GL_FRAMEBUFFER_OES, GL_COLOR_ATTACHMENT0_OES, GL_RENDERBUFFER_OES,
                                  m_ColorBuffer);
    gl.GenRenderbuffersOES(1, &m_DepthBuffer);
    gl.BindRenderbufferOES(GL_RENDERBUFFER_OES, m_DepthBuffer);
    gl.RenderbufferStorageOES(
        GL_RENDERBUFFER_OES,
        hasExtension("GL_OES_depth24") ? GL_DEPTH_COMPONENT24_OES : GL_DEPTH_COMPONENT16_OES, width, height);
    gl.FramebufferRenderbufferOES(GL_FRAMEBUFFER_OES, GL_DEPTH_ATTACHMENT_OES, GL_RENDERBUFFER_OES,
                                  m_DepthBuffer);
    GLenum status = gl.CheckFramebufferStatusOES(GL_FRAMEBUFFER_OES);
    if (status != GL_FRAMEBUFFER_COMPLETE_OES)
    {
        ErrorString(Format("Headless GL context: screen framebuffer incomplete (0x%04x)",
                           static_cast<unsigned>(status)));
        Destroy();
        return false;
    }
    gl.Viewport(0, 0, width, height);
    m_Width = width;
    m_Height = height;
    return true;
}

void HeadlessContextGLES::EndFrame()
{
    if (m_Context != nullptr)
        m_Fences.EndFrame();
}

void HeadlessContextGLES::Destroy()
{
    if (m_Context != nullptr)
    {
        const GLESFunctions& gl = GetSystemGLESFunctions();
        if (eglGetCurrentContext() == m_Context)
            m_Fences.Release();
        if (IsCompleteGLESFunctions(gl) && eglGetCurrentContext() == m_Context)
        {
            gl.BindFramebufferOES(GL_FRAMEBUFFER_OES, 0);
            if (m_Framebuffer != 0)
                gl.DeleteFramebuffersOES(1, &m_Framebuffer);
            if (m_ColorBuffer != 0)
                gl.DeleteRenderbuffersOES(1, &m_ColorBuffer);
            if (m_DepthBuffer != 0)
                gl.DeleteRenderbuffersOES(1, &m_DepthBuffer);
        }
        eglMakeCurrent(m_Display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(m_Display, m_Context);
        m_Fences.ReleaseAfterContext();
    }
    if (m_Display != nullptr)
    {
        Mutex::AutoLock lock(DisplayUsersMutex());
        if (--gDisplayUsers == 0)
            eglTerminate(m_Display);
    }
    m_Display = nullptr;
    m_Context = nullptr;
    m_Framebuffer = m_ColorBuffer = m_DepthBuffer = 0;
    m_Width = m_Height = 0;
}
