// The floor under the player's start-up: a process that does nothing but
// what the headless player cannot avoid before its first frame. It opens
// Mesa's surfaceless EGL display, creates an OpenGL ES 1.1 context, makes a
// 480 x 320 framebuffer like the player's headless screen, clears it,
// presents it (a flush, as the headless surface does) and prints the same
// report line as the player's --startup-report. No engine code is linked.

#ifndef EGL_NO_X11
#define EGL_NO_X11 1
#endif
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES/gl.h>
#include <GLES/glext.h>

#include <chrono>
#include <cstdio>

namespace
{
// Returns 1 so that main can pass the failure straight on as its exit status. eglGetError
// describes the latest EGL call of this thread and clears it, so call Fail before any other EGL
// function runs.
int Fail(const char* what)
{
    std::fprintf(stderr, "BareContextPresent: %s failed (EGL error 0x%04x)\n", what,
                 static_cast<unsigned>(eglGetError()));
    return 1;
}
} // namespace

int main()
{
    // Taken first in main, so the time to load the program and its libraries is outside the
    // measured span.
    const auto start = std::chrono::steady_clock::now();

    // A platform extension's functions are looked up at run time, since the EGL library need not
    // export them for linking.
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (getPlatformDisplay == nullptr)
        return Fail("eglGetPlatformDisplayEXT lookup");
    EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major = 0, minor = 0;
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, &major, &minor))
        return Fail("opening the surfaceless display");
    if (!eglBindAPI(EGL_OPENGL_ES_API))
        return Fail("eglBindAPI");
    // Stays EGL_NO_CONFIG_KHR when no config matches ES 1.x. The context is then created without a
    // config, which is enough here because no EGL surface is made from it.
    EGLConfig config = EGL_NO_CONFIG_KHR;
    const EGLint configAttribs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES_BIT, EGL_NONE};
    EGLint count = 0;
    if (!eglChooseConfig(display, configAttribs, &config, 1, &count) || count < 1)
        config = EGL_NO_CONFIG_KHR;
    const EGLint contextAttribs[] = {EGL_CONTEXT_CLIENT_VERSION, 1, EGL_NONE};
    EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttribs);
    if (context == EGL_NO_CONTEXT)
        return Fail("creating an OpenGL ES 1.x context");
    // Both surfaces are absent, so there is no default framebuffer to draw into; the framebuffer
    // object made below takes its place.
    if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context))
        return Fail("eglMakeCurrent");

    auto genFramebuffers =
        reinterpret_cast<PFNGLGENFRAMEBUFFERSOESPROC>(eglGetProcAddress("glGenFramebuffersOES"));
    auto bindFramebuffer =
        reinterpret_cast<PFNGLBINDFRAMEBUFFEROESPROC>(eglGetProcAddress("glBindFramebufferOES"));
    auto genRenderbuffers =
        reinterpret_cast<PFNGLGENRENDERBUFFERSOESPROC>(eglGetProcAddress("glGenRenderbuffersOES"));
    auto bindRenderbuffer =
        reinterpret_cast<PFNGLBINDRENDERBUFFEROESPROC>(eglGetProcAddress("glBindRenderbufferOES"));
    auto renderbufferStorage =
        reinterpret_cast<PFNGLRENDERBUFFERSTORAGEOESPROC>(eglGetProcAddress("glRenderbufferStorageOES"));
    auto framebufferRenderbuffer = reinterpret_cast<PFNGLFRAMEBUFFERRENDERBUFFEROESPROC>(
        eglGetProcAddress("glFramebufferRenderbufferOES"));
    if (genFramebuffers == nullptr || bindFramebuffer == nullptr || genRenderbuffers == nullptr ||
        bindRenderbuffer == nullptr || renderbufferStorage == nullptr || framebufferRenderbuffer == nullptr)
        return Fail("looking up the framebuffer-object functions");

    const GLsizei width = 480, height = 320;
    GLuint framebuffer = 0, color = 0;
    // The order matters: each name must be bound before storage or an attachment is given to it,
    // and the clear reaches the renderbuffer only once it is attached to the bound framebuffer.
    genFramebuffers(1, &framebuffer);
    bindFramebuffer(GL_FRAMEBUFFER_OES, framebuffer);
    genRenderbuffers(1, &color);
    bindRenderbuffer(GL_RENDERBUFFER_OES, color);
    renderbufferStorage(GL_RENDERBUFFER_OES, GL_RGBA8_OES, width, height);
    framebufferRenderbuffer(GL_FRAMEBUFFER_OES, GL_COLOR_ATTACHMENT0_OES, GL_RENDERBUFFER_OES, color);
    glViewport(0, 0, width, height);
    glClearColor(1.0f, 0.5f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    // A flush submits the commands without waiting for them, so the time below does not include
    // the wait for the clear to finish, as glFinish would.
    glFlush();

    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("Startup: first frame presented after %.1f ms\n", ms);
    std::fflush(stdout);

    // The context is released first, because EGL puts off destroying a context for as long as it
    // is current.
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(display, context);
    eglTerminate(display);
    return 0;
}
