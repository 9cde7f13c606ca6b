// A libEGL for SDL to load in front of the system's (SDL_VIDEO_EGL_DRIVER
// names it): every function is the system library's but eglCreateContext,
// which refuses a context that would share another's objects, as a driver
// may. The window's tests make its second context fail with it.

#ifndef EGL_NO_X11
#define EGL_NO_X11 1
#endif
#include <EGL/egl.h>

#include <dlfcn.h>

extern "C" EGLContext EGLAPIENTRY eglCreateContext(EGLDisplay display, EGLConfig config, EGLContext share,
                                                   const EGLint* attributes)
{
    if (share != EGL_NO_CONTEXT)
        return EGL_NO_CONTEXT;
    static const auto s_Library =
        reinterpret_cast<PFNEGLCREATECONTEXTPROC>(dlsym(RTLD_NEXT, "eglCreateContext"));
    return s_Library != nullptr ? s_Library(display, config, share, attributes) : EGL_NO_CONTEXT;
}
