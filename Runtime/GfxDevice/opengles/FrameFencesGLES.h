#pragma once
// The fences that bound the frames an EGL context has queued for the
// rasteriser, and keep the driver from freeing a frame's fence too early.
//
// A software rasteriser's workers signal a frame's fence under its lock
// (count up, wake the waiters, unlock), and a waiter sees the fence complete
// from the count alone: a fence whose last reference goes as soon as it is
// seen complete can be freed while its last worker is still inside the
// signal. The workers meet after each frame, so once a frame's fence is
// complete every worker has left the fences of the frames before it. A
// fence is therefore let go only once a later frame's fence has been seen
// complete. A driver that fences its own work (a swap, a read of the
// pixels) finds nothing new to draw right after EndFrame and waits on the
// frame's fence, which this keeps:
//
//   fences.EndFrame();          // after the frame's last command
//   eglSwapBuffers(...);        // the driver's wait finds the frame's fence
//   ...
//   fences.Release();           // before the context goes; it is current
//   eglDestroyContext(...);
//   fences.ReleaseAfterContext();
//
// One per context; all calls with that context current on the calling
// thread.

#include <GLES/gl.h>

class FrameFencesGLES
{
public:
    FrameFencesGLES() = default;
    FrameFencesGLES(const FrameFencesGLES&) = delete;
    FrameFencesGLES& operator=(const FrameFencesGLES&) = delete;
    ~FrameFencesGLES() = default;

    // Ends the frame drawn so far: its commands go to the rasteriser with a
    // fence of their own, the call waits for the frame before it (one frame
    // may wait behind the one being drawn) and lets go of the fence of the
    // frame before that. False where the display offers no fences: the frame
    // is then finished (glFinish) before the call returns. Does nothing
    // without a current EGL context.
    bool EndFrame();
    // Waits until the frame ended last is complete: another context is to
    // read what it drew (two contexts' drawing is ordered by nothing else).
    void WaitForFrame() { Wait(m_Newest); }

    // Before the context goes, with it current: ends what was drawn since
    // the last frame as a frame and waits for it, then puts one small
    // command of its own (a one-pixel depth clear, drawn nowhere the screen
    // shows) behind it with a fence and waits for that, so the frames'
    // fences can go. The context's depth buffer, scissor and clear depth are
    // left changed: nothing is drawn after it.
    void Release();
    // Once the context is gone: lets go of the last fence, which no worker
    // can be inside any more.
    void ReleaseAfterContext();

    // Fences made and waited for (tests).
    int GetFencesMade() const { return m_Made; }
    bool HoldsFences() const { return m_Newest != nullptr || m_Previous != nullptr; }

private:
    // Makes a fence after the commands so far on the current display; null
    // where fences are not offered.
    void* CreateFence();
    void Wait(void* fence);
    void Destroy(void*& fence);

    void* m_Display = nullptr;         // EGLDisplay the fences belong to
    const void* m_Functions = nullptr; // its fence functions, looked up once a display
    void* m_Newest = nullptr;          // EGLSyncKHR of the last ended frame
    void* m_Previous = nullptr;        // and of the frame before it
    int m_Made = 0;
};
