/*
 * Records context and fence calls by standing in front of the EGL library. The functions defined
 * here under EGL's own names are found first by the linker and pass each call on to the library.
 * Fence functions are reached through eglGetProcAddress, which hands out recording wrappers and
 * keeps the real pointers for them. Entries go to the EGLCallRecording that is currently
 * registered; with none registered, calls pass through unrecorded.
 */
#include "EGLCallRecording.h"

#ifndef EGL_NO_X11
#define EGL_NO_X11 1
#endif
#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <atomic>
#include <cstring>
#include <dlfcn.h>

namespace
{
// Holds one recording at a time: a newer object replaces an older one, and the destructor of
// either clears the slot.
std::atomic<EGLCallRecording*> gEGLCallRecording{nullptr};

void RecordEGLCall(EGLCallRecording::Call call, const void* object)
{
    if (EGLCallRecording* recording = gEGLCallRecording.load())
        recording->calls.push_back({call, object});
}

// The library's own entry point of that name.
template <class Function> Function LibraryEGLFunction(const char* name)
{
    // RTLD_NEXT searches after the module holding this code. A plain lookup could find the wrapper
    // itself and make it call itself forever.
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

// The library's fence functions, as its eglGetProcAddress gave them.
std::atomic<PFNEGLCREATESYNCKHRPROC> gLibraryCreateSync{nullptr};
std::atomic<PFNEGLCLIENTWAITSYNCKHRPROC> gLibraryClientWaitSync{nullptr};
std::atomic<PFNEGLDESTROYSYNCKHRPROC> gLibraryDestroySync{nullptr};

EGLSyncKHR EGLAPIENTRY RecordedCreateSync(EGLDisplay display, EGLenum type, const EGLint* attributes)
{
    EGLSyncKHR fence = gLibraryCreateSync.load()(display, type, attributes);
    // A failed creation leaves no entry, so recorded fences are real handles.
    if (fence != EGL_NO_SYNC_KHR)
        RecordEGLCall(EGLCallRecording::Call::kCreateFence, fence);
    return fence;
}

EGLint EGLAPIENTRY RecordedClientWaitSync(EGLDisplay display, EGLSyncKHR fence, EGLint flags,
                                          EGLTimeKHR timeout)
{
    const EGLint result = gLibraryClientWaitSync.load()(display, fence, flags, timeout);
    // A wait that times out or fails is not recorded; an entry means the fence was seen as
    // signalled.
    if (result == EGL_CONDITION_SATISFIED_KHR)
        RecordEGLCall(EGLCallRecording::Call::kWaitFence, fence);
    return result;
}

EGLBoolean EGLAPIENTRY RecordedDestroySync(EGLDisplay display, EGLSyncKHR fence)
{
    // Recorded before the call and whatever its result, unlike creation and waiting.
    RecordEGLCall(EGLCallRecording::Call::kDestroyFence, fence);
    return gLibraryDestroySync.load()(display, fence);
}
} // namespace

EGLCallRecording::EGLCallRecording()
{
    gEGLCallRecording.store(this);
}

EGLCallRecording::~EGLCallRecording()
{
    gEGLCallRecording.store(nullptr);
}

extern "C" EGLBoolean EGLAPIENTRY eglDestroyContext(EGLDisplay display, EGLContext context)
{
    // Looked up once, on the first call, and kept for later ones.
    static const auto s_Library = LibraryEGLFunction<PFNEGLDESTROYCONTEXTPROC>("eglDestroyContext");
    RecordEGLCall(EGLCallRecording::Call::kDestroyContext, context);
    return s_Library(display, context);
}

extern "C" __eglMustCastToProperFunctionPointerType EGLAPIENTRY eglGetProcAddress(const char* name)
{
    static const auto s_Library = LibraryEGLFunction<PFNEGLGETPROCADDRESSPROC>("eglGetProcAddress");
    const __eglMustCastToProperFunctionPointerType found = s_Library(name);
    // An unknown function stays null for the caller to detect, and a null name must not reach
    // strcmp.
    if (found == nullptr || name == nullptr)
        return found;
    using Any = __eglMustCastToProperFunctionPointerType;
    if (std::strcmp(name, "eglCreateSyncKHR") == 0)
    {
        // Stored before the wrapper is returned, so the wrapper has a real function to call as
        // soon as anyone holds it.
        gLibraryCreateSync.store(reinterpret_cast<PFNEGLCREATESYNCKHRPROC>(found));
        return reinterpret_cast<Any>(&RecordedCreateSync);
    }
    if (std::strcmp(name, "eglClientWaitSyncKHR") == 0)
    {
        gLibraryClientWaitSync.store(reinterpret_cast<PFNEGLCLIENTWAITSYNCKHRPROC>(found));
        return reinterpret_cast<Any>(&RecordedClientWaitSync);
    }
    if (std::strcmp(name, "eglDestroySyncKHR") == 0)
    {
        gLibraryDestroySync.store(reinterpret_cast<PFNEGLDESTROYSYNCKHRPROC>(found));
        return reinterpret_cast<Any>(&RecordedDestroySync);
    }
    // Other names get the library's own pointer, unrecorded.
    return found;
}
