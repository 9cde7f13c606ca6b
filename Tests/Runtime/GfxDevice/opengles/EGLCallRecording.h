#pragma once
// The EGL calls that end a context's frames and the context itself, in the
// order the engine makes them. This program's own eglDestroyContext and
// eglGetProcAddress stand in front of the library's and pass every call on;
// the fence functions they hand out record each call while a recording is
// live. One recording at a time, on the thread that draws.

#include <vector>

class EGLCallRecording
{
public:
    enum class Call
    {
        kCreateFence,
        kWaitFence, // recorded once the wait has seen the fence complete
        kDestroyFence,
        kDestroyContext,
    };
    struct Entry
    {
        Call call;
        const void* object; // the fence, or the context
    };

    EGLCallRecording();
    ~EGLCallRecording();
    EGLCallRecording(const EGLCallRecording&) = delete;
    EGLCallRecording& operator=(const EGLCallRecording&) = delete;

    std::vector<Entry> calls;
};
