#include "Runtime/GfxDevice/opengles/FrameFencesGLES.h"

#include "Runtime/GfxDevice/opengles/GLESFunctions.h"

#ifndef EGL_NO_X11
#define EGL_NO_X11 1
#endif
#include <EGL/egl.h>
#include <EGL/eglext.h>

namespace
{
// A display's fence functions, or none when it offers no fences.
struct FrameFenceFunctions
{
    PFNEGLCREATESYNCKHRPROC create = nullptr;
    PFNEGLCLIENTWAITSYNCKHRPROC wait = nullptr;
    PFNEGLDESTROYSYNCKHRPROC destroy = nullptr;
};

FrameFenceFunctions LoadFrameFenceFunctions(EGLDisplay display)
{
    FrameFenceFunctions fences;
    const char* extensions = display != EGL_NO_DISPLAY ? eglQueryString(display, EGL_EXTENSIONS) : nullptr;
    if (extensions == nullptr || !IsExtensionInList(extensions, "EGL_KHR_fence_sync"))
        return fences;
    fences.create = reinterpret_cast<PFNEGLCREATESYNCKHRPROC>(eglGetProcAddress("eglCreateSyncKHR"));
    fences.wait = reinterpret_cast<PFNEGLCLIENTWAITSYNCKHRPROC>(eglGetProcAddress("eglClientWaitSyncKHR"));
    fences.destroy = reinterpret_cast<PFNEGLDESTROYSYNCKHRPROC>(eglGetProcAddress("eglDestroySyncKHR"));
    if (fences.create == nullptr || fences.wait == nullptr || fences.destroy == nullptr)
        return FrameFenceFunctions();
    return fences;
}

// The entry points are the same for every display that offers fences; a
// display that offers none gets none.
const FrameFenceFunctions& GetFrameFenceFunctions(EGLDisplay display)
{
    static const FrameFenceFunctions s_None;
    static const FrameFenceFunctions s_Fences = LoadFrameFenceFunctions(display);
    if (s_Fences.create == nullptr)
        return s_None;
    const char* extensions = display != EGL_NO_DISPLAY ? eglQueryString(display, EGL_EXTENSIONS) : nullptr;
    return extensions != nullptr && IsExtensionInList(extensions, "EGL_KHR_fence_sync") ? s_Fences : s_None;
}
} // namespace

void* FrameFencesGLES::CreateFence()
{
    EGLDisplay display = eglGetCurrentDisplay();
    if (display == EGL_NO_DISPLAY || eglGetCurrentContext() == EGL_NO_CONTEXT)
        return nullptr;
    if (display != m_Display)
    {
        // Another display (not in use by one context): the old fences are
        // its own; its functions are looked up once.
        ReleaseAfterContext();
        m_Display = display;
        m_Functions = &GetFrameFenceFunctions(display);
    }
    const FrameFenceFunctions& fences = *static_cast<const FrameFenceFunctions*>(m_Functions);
    if (fences.create == nullptr)
        return nullptr;
    EGLSyncKHR fence = fences.create(display, EGL_SYNC_FENCE_KHR, nullptr);
    if (fence == EGL_NO_SYNC_KHR)
        return nullptr;
    ++m_Made;
    return fence;
}

void FrameFencesGLES::Wait(void* fence)
{
    if (fence != nullptr)
        static_cast<const FrameFenceFunctions*>(m_Functions)->wait(m_Display, fence, 0, EGL_FOREVER_KHR);
}

void FrameFencesGLES::Destroy(void*& fence)
{
    // A display terminated meanwhile has let go of its fences itself; the
    // call then only fails.
    if (fence != nullptr)
        static_cast<const FrameFenceFunctions*>(m_Functions)->destroy(m_Display, fence);
    fence = nullptr;
}

bool FrameFencesGLES::EndFrame()
{
    const GLESFunctions& gl = GetSystemGLESFunctions();
    if (eglGetCurrentContext() == EGL_NO_CONTEXT)
        return false; // no EGL context current: nothing of ours to fence
    void* fence = CreateFence();
    if (fence == nullptr)
    {
        if (gl.Finish != nullptr)
            gl.Finish();
        return false;
    }
    if (gl.Flush != nullptr)
        gl.Flush();
    // Once the frame before is complete, every worker has left the fence of
    // the frame before that.
    Wait(m_Newest);
    Destroy(m_Previous);
    m_Previous = m_Newest;
    m_Newest = fence;
    return true;
}

void FrameFencesGLES::Release()
{
    if (!HoldsFences())
        return;
    const GLESFunctions& gl = GetSystemGLESFunctions();
    const bool current = eglGetCurrentDisplay() == m_Display && eglGetCurrentContext() != EGL_NO_CONTEXT;
    // What was drawn since the last frame ended (a frame the run ended
    // after) goes with a fence first: the driver may send it on, without
    // one, for the commands below.
    if (current)
        EndFrame();
    Wait(m_Newest);
    Destroy(m_Previous);
    if (!current || gl.Clear == nullptr || gl.Scissor == nullptr || gl.Enable == nullptr)
        return; // the newest waits for ReleaseAfterContext
    // A command of its own behind the newest frame: once its fence is
    // complete, every worker has left the newest frame's fence.
    gl.Enable(GL_SCISSOR_TEST);
    gl.Scissor(0, 0, 1, 1);
    gl.ClearDepthf(1.0f);
    gl.DepthMask(GL_TRUE);
    gl.Clear(GL_DEPTH_BUFFER_BIT);
    void* last = CreateFence();
    if (last == nullptr)
        return;
    gl.Flush();
    Wait(last);
    Destroy(m_Newest);
    m_Newest = last;
}

void FrameFencesGLES::ReleaseAfterContext()
{
    Destroy(m_Previous);
    Destroy(m_Newest);
    m_Display = nullptr;
}
