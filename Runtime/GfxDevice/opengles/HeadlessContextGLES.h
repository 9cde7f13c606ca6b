#pragma once
// An OpenGL ES 1.1 context without a window: EGL on Mesa's surfaceless
// platform, drawing into a framebuffer object that stands for the screen
// (RGBA8 colour, 24-bit depth where offered, else 16-bit). Tests and the
// headless player make their context here; the device is then told which
// framebuffer is the screen:
//
//   HeadlessContextGLES context;
//   if (!context.Create(480, 320)) ...            // error already reported
//   GfxDeviceGLES* device = CreateGfxDeviceGLES();
//   device->SetScreenFramebuffer(context.GetFramebuffer());
//   SetGfxDevice(device);
//
// The context stays current on the creating thread until Destroy().

#include "Runtime/GfxDevice/opengles/FrameFencesGLES.h"

#include <GLES/gl.h>

class HeadlessContextGLES
{
public:
    HeadlessContextGLES() = default;
    HeadlessContextGLES(const HeadlessContextGLES&) = delete;
    HeadlessContextGLES& operator=(const HeadlessContextGLES&) = delete;
    ~HeadlessContextGLES();

    // False, with the reason reported, when EGL, the context or a complete
    // framebuffer cannot be made; nothing is left behind then.
    bool Create(int width, int height);
    // Only the context, current on this thread with no framebuffer; the
    // caller makes the framebuffer that stands for the screen.
    bool CreateContext();
    void Destroy();
    // Makes the context current again on this thread.
    bool MakeCurrent();
    // The EGLContext, as an opaque handle.
    void* GetContextHandle() const { return m_Context; }

    // Ends a frame drawn with the context current: its commands go to the
    // rasteriser, and the call returns once the frame before it has been
    // drawn, so at most one frame waits behind the one being drawn, as with a
    // display's presents. The rasteriser works beside the caller; without a
    // bound its queue grows while the caller draws faster than it rasterises,
    // and a later command then waits for the whole queue at once. Without
    // fence support the frame is finished before the call returns.
    void EndFrame();

    // Initialises the surfaceless display (loading the driver, the larger
    // part of a context's cost) on the calling thread; a helper thread then
    // makes a context, beside the rest of start-up. The next CreateContext
    // waits for that context and takes it; a second call does nothing. The
    // process entry calls it first, before its other threads start. The
    // display stays initialised to the process's end, whatever contexts
    // end: terminating it waits for the driver's own threads (its shader
    // cache writer runs at the lowest priority), which a process that ends
    // anyway need not do.
    static void BeginDisplayInitialization();
    // Waits until the helper thread begun above has ended. A process that
    // exits before its first context calls it first: the exit's clean-up
    // must not run while the helper is still in the driver.
    static void FinishDisplayInitialization();

    bool IsCreated() const { return m_Context != nullptr; }
    GLuint GetFramebuffer() const { return m_Framebuffer; }
    int GetWidth() const { return m_Width; }
    int GetHeight() const { return m_Height; }

    // The frames' fences (tests).
    const FrameFencesGLES& GetFrameFences() const { return m_Fences; }

private:
    void* m_Display = nullptr; // EGLDisplay
    void* m_Context = nullptr; // EGLContext
    // Bound the frames queued for the rasteriser; let go of each only once
    // the workers have surely left it.
    FrameFencesGLES m_Fences;
    GLuint m_Framebuffer = 0;
    GLuint m_ColorBuffer = 0;
    GLuint m_DepthBuffer = 0;
    int m_Width = 0;
    int m_Height = 0;
};
