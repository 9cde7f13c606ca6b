/*
 * Gives the player a GL context and a main surface without a window. One context object does the
 * GL work, and the sizes are plain numbers that CreateWindowWithView may replace. The context has
 * to exist before the multisample functions can be looked up, and they are forgotten together with
 * it. Presenting ends the frame on the context, counts it and then tells the observer.
 */
#include "PlatformDependent/Linux/HeadlessSurfaceHost.h"

#include "Runtime/Utilities/LogAssert.h"

#ifndef EGL_NO_X11
#define EGL_NO_X11 1
#endif
#include <EGL/egl.h>

HeadlessSurfaceHost::HeadlessSurfaceHost(float widthPoints, float heightPoints, float scale)
    : m_Width(widthPoints), m_Height(heightPoints), m_Scale(scale)
{
}

const GLESFunctions& HeadlessSurfaceHost::GetGL()
{
    return GetSystemGLESFunctions();
}

const MultisampleFunctionsGLES& HeadlessSurfaceHost::GetMultisampleGL()
{
    // Extensions can be asked only of a live context. Before there is one the flag stays unset, so
    // a later call tries again; afterwards the lookup runs once, even when it finds neither
    // extension.
    if (!m_MultisampleLoaded && m_Context.IsCreated())
    {
        m_MultisampleLoaded = true;
        const GLubyte* text = GetGL().GetString(GL_EXTENSIONS);
        const char* extensions = text != nullptr ? reinterpret_cast<const char*>(text) : "";
        // The list decides, not the returned pointer: eglGetProcAddress may give a non-null
        // address for a function the context does not support.
        if (IsExtensionInList(extensions, "GL_APPLE_framebuffer_multisample"))
        {
            m_Multisample.RenderbufferStorageMultisampleAPPLE =
                reinterpret_cast<decltype(m_Multisample.RenderbufferStorageMultisampleAPPLE)>(
                    eglGetProcAddress("glRenderbufferStorageMultisampleAPPLE"));
            m_Multisample.ResolveMultisampleFramebufferAPPLE =
                reinterpret_cast<decltype(m_Multisample.ResolveMultisampleFramebufferAPPLE)>(
                    eglGetProcAddress("glResolveMultisampleFramebufferAPPLE"));
        }
        if (IsExtensionInList(extensions, "GL_EXT_discard_framebuffer"))
            m_Multisample.DiscardFramebufferEXT =
                reinterpret_cast<decltype(m_Multisample.DiscardFramebufferEXT)>(
                    eglGetProcAddress("glDiscardFramebufferEXT"));
    }
    return m_Multisample;
}

void HeadlessSurfaceHost::GetScreenBounds(float& width, float& height)
{
    width = m_Width;
    height = m_Height;
}

void* HeadlessSurfaceHost::CreateWindowWithView(float width, float height)
{
    // The window's size takes the place of the constructor's, so the screen bounds and the layer
    // bounds both answer it from here on.
    m_Width = width;
    m_Height = height;
    return &m_View;
}

bool HeadlessSurfaceHost::CreateContext(int api)
{
    if (api != 1)
        return false;
    if (!m_Context.CreateContext())
        return false;
    // This check needs the context that was just created. On failure the context is destroyed
    // again, so HasContext does not answer true after a false return.
    if (!IsCompleteGLESFunctions(GetGL()))
    {
        ErrorString("Headless GL context: the OpenGL ES library lacks framebuffer objects");
        m_Context.Destroy();
        return false;
    }
    return true;
}

void HeadlessSurfaceHost::DestroyContext()
{
    m_Context.Destroy();
    // The pointers were looked up for the context that is gone; with the flag cleared, the next
    // context has its own extension list read.
    m_Multisample = MultisampleFunctionsGLES();
    m_MultisampleLoaded = false;
}

bool HeadlessSurfaceHost::MakeContextCurrent()
{
    return m_Context.MakeCurrent();
}

void* HeadlessSurfaceHost::GetCurrentContext()
{
    return eglGetCurrentContext();
}

void HeadlessSurfaceHost::RestoreContext(void* context)
{
    // The only contexts on this thread are the shell's or none.
    if (context == m_Context.GetContextHandle())
        m_Context.MakeCurrent();
    else if (context == nullptr)
        eglMakeCurrent(eglGetCurrentDisplay(), EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

void HeadlessSurfaceHost::GetLayerBounds(void*, float& width, float& height)
{
    width = m_Width;
    height = m_Height;
}

bool HeadlessSurfaceHost::AllocateLayerStorage(GLuint, GLenum colorFormat, int width, int height)
{
    return AllocateOwnColorStorage(GetGL(), colorFormat, width, height, "Headless surface");
}

bool HeadlessSurfaceHost::PresentRenderbuffer(GLuint)
{
    m_Context.EndFrame();
    // Counted before the observer runs, so an observer that asks for the count finds this present
    // included.
    ++m_Presents;
    if (m_PresentObserver)
        m_PresentObserver();
    return true;
}
