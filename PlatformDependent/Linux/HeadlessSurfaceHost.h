#pragma once
// The window system of a headless player: an OpenGL ES 1 context on Mesa's
// surfaceless EGL platform, with no window. The main surface's colour storage
// is an ordinary renderbuffer, so the framebuffer the surface makes is the
// screen; presenting shows nothing.

#include "PlatformDependent/iPhonePlayer/WindowSurface.h"
#include "Runtime/GfxDevice/opengles/HeadlessContextGLES.h"

#include <functional>
#include <utility>

class HeadlessSurfaceHost : public SurfaceHost
{
public:
    // The screen the player pretends to have: bounds in points and scale.
    HeadlessSurfaceHost(float widthPoints, float heightPoints, float scale);

    const GLESFunctions& GetGL() override;
    const MultisampleFunctionsGLES& GetMultisampleGL() override;
    void GetScreenBounds(float& width, float& height) override;
    float GetScreenScale() override { return m_Scale; }
    void* CreateWindowWithView(float width, float height) override;
    void ShowWindow() override {}
    bool HasContext() override { return m_Context.IsCreated(); }
    bool CreateContext(int api) override;
    void DestroyContext() override;
    bool MakeContextCurrent() override;
    void* GetCurrentContext() override;
    void* GetShellContext() override { return m_Context.GetContextHandle(); }
    void RestoreContext(void* context) override;
    void GetLayerBounds(void* view, float& width, float& height) override;
    bool CanScaleContent(void* view) override { return true; }
    void SetContentScaleFactor(void* view, float scale) override {}
    bool HasOwnFramebuffer(int, int) override { return false; }
    bool AllocateLayerStorage(GLuint renderbuffer, GLenum colorFormat, int width, int height) override;
    bool PresentRenderbuffer(GLuint renderbuffer) override;
    void FenceFrame() override { m_Context.EndFrame(); }

    int GetPresentCount() const { return m_Presents; }
    // Called right after each present.
    void SetPresentObserver(std::function<void()> observer) { m_PresentObserver = std::move(observer); }

private:
    HeadlessContextGLES m_Context;
    MultisampleFunctionsGLES m_Multisample;
    bool m_MultisampleLoaded = false;
    float m_Width;
    float m_Height;
    float m_Scale;
    int m_View = 0; // the view handle points here
    int m_Presents = 0;
    std::function<void()> m_PresentObserver;
};
