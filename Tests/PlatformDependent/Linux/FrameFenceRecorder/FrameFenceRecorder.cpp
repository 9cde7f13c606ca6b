// A libEGL and libGLESv1_CM layer for the window's fence tests: preloaded into
// a process of the test's own (LD_PRELOAD) and named to SDL as its EGL library
// (SDL_VIDEO_EGL_DRIVER), so that the player's calls, the engine's and SDL's
// all come here. Every function is the system library's; those below also
// record, per context, what was drawn since the player's last fence in it and
// what the driver does with that, as Mesa's software rasteriser does:
//
// - The driver sends a context's work on by itself, with a fence of its own
//   that nothing of the player's holds: when another context (or none) is
//   made current, at a swap, when a copy or a read of the pixels reads what it
//   drew, when a draw reads a texture another context wrote, when a texture is
//   deleted, when a renderbuffer or framebuffer is deleted (what it draws
//   into), and at a flush.
// - A context has queued work of its own as it is first made current (its
//   set-up), as if it had drawn.
// - A fence of the player's (eglCreateSyncKHR) sends what was drawn with a
//   fence it holds; with nothing drawn since the driver sent the context's
//   work on, it holds the driver's fence of that work instead.
// - The driver lets go of a context's last fence when it sends later work on,
//   and with the context.
//
// Two faults are named (FrameFenceRecorderFaults), one a line:
// - Work drawn since the player's last fence goes on as another context (or
//   none) is made current, at a swap, a copy, a read of the pixels, a draw of
//   another context's texture or a texture's deletion: the player ends what a
//   context drew with a fence of its own before any such call.
// - A fence of the driver's that no fence of the player's held is let go: a
//   worker of the rasteriser may still be inside its signal as it is freed.
//
// The window's calls come from one thread at a time.

#ifndef EGL_NO_X11
#define EGL_NO_X11 1
#endif
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES/gl.h>
#include <GLES/glext.h>

#include <cstring>
#include <dlfcn.h>
#include <map>
#include <string>

namespace
{
// What the recorder knows of a context.
struct ContextRecord
{
    int number = 0;              // in the order the contexts were made, from 1
    bool made = false;           // made current once
    const char* drawn = nullptr; // the first work drawn since the context's work last went on
    // The call that sent its work on last, with a fence of the driver's that
    // no fence of the player's holds yet.
    const char* sentBy = nullptr;
};

std::map<EGLContext, ContextRecord> gContexts;
std::map<GLuint, EGLContext> gWrittenBy; // textures a copy wrote, and the context that did
std::string gFaults;
int gContextsMade = 0;
int gPlayerFences = 0;
int gOtherContextReads = 0;
int gDriverSends = 0;

template <class Function> Function Next(const char* name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

ContextRecord& RecordOf(EGLContext context)
{
    ContextRecord& record = gContexts[context];
    if (record.number == 0)
        record.number = ++gContextsMade;
    return record;
}

ContextRecord* CurrentRecord()
{
    const EGLContext context = eglGetCurrentContext();
    return context != EGL_NO_CONTEXT ? &RecordOf(context) : nullptr;
}

void Fault(const ContextRecord& record, const std::string& what)
{
    gFaults += "context " + std::to_string(record.number) + ": " + what + "\n";
}

// What the context drew since the player's last fence went on at call.
void FaultUnfencedWork(const ContextRecord& record, const char* call)
{
    Fault(record, std::string("what it drew since the player's last fence (") + record.drawn +
                      ") went on at " + call + ", without a fence of the player's");
}

// The driver's fence of the work record.sentBy sent on went, as how says.
void FaultUnheldFence(const ContextRecord& record, const std::string& how)
{
    Fault(record, std::string("the driver's fence of what ") + record.sentBy + " sent on went " + how +
                      ", held by no fence of the player's");
}

void Drew(const char* what)
{
    if (ContextRecord* record = CurrentRecord())
        if (record->drawn == nullptr)
            record->drawn = what;
}

// The driver sends the context's work on with a fence of its own, letting go
// of the one before.
void DriverSends(ContextRecord& record, const char* call)
{
    if (record.drawn == nullptr)
        return;
    if (record.sentBy != nullptr)
        FaultUnheldFence(record, std::string("as ") + call + " sent later work (" + record.drawn + ")");
    record.sentBy = call;
    record.drawn = nullptr;
    ++gDriverSends;
}

// A call before which the player has ended the context's work with a fence.
void SendsWhatWasFenced(ContextRecord& record, const char* call)
{
    if (record.drawn != nullptr)
        FaultUnfencedWork(record, call);
    DriverSends(record, call);
}

void SendsWhatWasFencedInCurrent(const char* call)
{
    if (ContextRecord* record = CurrentRecord())
        SendsWhatWasFenced(*record, call);
}

void DriverSendsInCurrent(const char* call)
{
    if (ContextRecord* record = CurrentRecord())
        DriverSends(*record, call);
}

// Whether the current context's next draw reads a texture another context
// wrote (on the active unit).
bool DrawReadsAnotherContextsTexture()
{
    if (!glIsEnabled(GL_TEXTURE_2D))
        return false;
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    const auto written = gWrittenBy.find(static_cast<GLuint>(bound));
    return written != gWrittenBy.end() && written->second != eglGetCurrentContext();
}

void BeforeDraw()
{
    if (DrawReadsAnotherContextsTexture())
    {
        ++gOtherContextReads;
        SendsWhatWasFencedInCurrent("a draw of a texture another context wrote (glDraw*)");
    }
}

PFNEGLCREATESYNCKHRPROC gCreateSync = nullptr;
PFNGLDELETERENDERBUFFERSOESPROC gDeleteRenderbuffers = nullptr;
PFNGLDELETEFRAMEBUFFERSOESPROC gDeleteFramebuffers = nullptr;

EGLSyncKHR EGLAPIENTRY RecordedCreateSync(EGLDisplay display, EGLenum type, const EGLint* attributes)
{
    const EGLSyncKHR sync = gCreateSync(display, type, attributes);
    ContextRecord* record = CurrentRecord();
    if (sync == EGL_NO_SYNC_KHR || type != EGL_SYNC_FENCE_KHR || record == nullptr)
        return sync;
    ++gPlayerFences;
    // New work goes with this fence, and the driver lets go of its own.
    if (record->drawn != nullptr && record->sentBy != nullptr)
        FaultUnheldFence(*record,
                         std::string("as the player's fence sent later work (") + record->drawn + ")");
    record->drawn = nullptr;
    record->sentBy = nullptr;
    return sync;
}

bool AnyName(GLsizei count, const GLuint* names)
{
    for (GLsizei i = 0; names != nullptr && i < count; ++i)
        if (names[i] != 0)
            return true;
    return false;
}

void GL_APIENTRY RecordedDeleteRenderbuffers(GLsizei count, const GLuint* names)
{
    if (AnyName(count, names))
        DriverSendsInCurrent("glDeleteRenderbuffersOES");
    gDeleteRenderbuffers(count, names);
}

void GL_APIENTRY RecordedDeleteFramebuffers(GLsizei count, const GLuint* names)
{
    if (AnyName(count, names))
        DriverSendsInCurrent("glDeleteFramebuffersOES");
    gDeleteFramebuffers(count, names);
}
} // namespace

extern "C"
{
    // What the recorder found wrong, one fault a line; empty when nothing.
    const char* FrameFenceRecorderFaults()
    {
        return gFaults.c_str();
    }

    // What it saw: the contexts made, the player's fences, the draws of a
    // texture another context wrote, and the times the driver sent work on.
    void FrameFenceRecorderCounts(int* contexts, int* fences, int* otherContextReads, int* driverSends)
    {
        *contexts = gContextsMade;
        *fences = gPlayerFences;
        *otherContextReads = gOtherContextReads;
        *driverSends = gDriverSends;
    }

    EGLContext EGLAPIENTRY eglCreateContext(EGLDisplay display, EGLConfig config, EGLContext share,
                                            const EGLint* attributes)
    {
        static const auto s_Next = Next<PFNEGLCREATECONTEXTPROC>("eglCreateContext");
        const EGLContext context = s_Next(display, config, share, attributes);
        if (context != EGL_NO_CONTEXT)
            RecordOf(context);
        return context;
    }

    EGLBoolean EGLAPIENTRY eglDestroyContext(EGLDisplay display, EGLContext context)
    {
        static const auto s_Next = Next<PFNEGLDESTROYCONTEXTPROC>("eglDestroyContext");
        const auto found = gContexts.find(context);
        if (found != gContexts.end())
        {
            ContextRecord& record = found->second;
            if (record.drawn != nullptr)
                FaultUnfencedWork(record, "the context's destruction");
            if (record.sentBy != nullptr)
                FaultUnheldFence(record, "with the context");
            gContexts.erase(found);
        }
        return s_Next(display, context);
    }

    EGLBoolean EGLAPIENTRY eglMakeCurrent(EGLDisplay display, EGLSurface draw, EGLSurface read,
                                          EGLContext context)
    {
        static const auto s_Next = Next<PFNEGLMAKECURRENTPROC>("eglMakeCurrent");
        const EGLContext before = eglGetCurrentContext();
        if (before != EGL_NO_CONTEXT && before != context)
            SendsWhatWasFenced(RecordOf(before), context != EGL_NO_CONTEXT
                                                     ? "eglMakeCurrent (another context)"
                                                     : "eglMakeCurrent (no context)");
        const EGLBoolean made = s_Next(display, draw, read, context);
        if (made == EGL_TRUE && context != EGL_NO_CONTEXT)
        {
            ContextRecord& record = RecordOf(context);
            if (!record.made)
            {
                record.made = true;
                record.drawn = "its set-up as it was made";
            }
        }
        return made;
    }

    EGLBoolean EGLAPIENTRY eglSwapBuffers(EGLDisplay display, EGLSurface surface)
    {
        static const auto s_Next = Next<PFNEGLSWAPBUFFERSPROC>("eglSwapBuffers");
        SendsWhatWasFencedInCurrent("eglSwapBuffers");
        return s_Next(display, surface);
    }

    __eglMustCastToProperFunctionPointerType EGLAPIENTRY eglGetProcAddress(const char* name)
    {
        static const auto s_Next = Next<PFNEGLGETPROCADDRESSPROC>("eglGetProcAddress");
        const auto function = s_Next(name);
        if (function == nullptr || name == nullptr)
            return function;
        if (std::strcmp(name, "eglCreateSyncKHR") == 0)
        {
            gCreateSync = reinterpret_cast<PFNEGLCREATESYNCKHRPROC>(function);
            return reinterpret_cast<__eglMustCastToProperFunctionPointerType>(&RecordedCreateSync);
        }
        if (std::strcmp(name, "glDeleteRenderbuffersOES") == 0)
        {
            gDeleteRenderbuffers = reinterpret_cast<PFNGLDELETERENDERBUFFERSOESPROC>(function);
            return reinterpret_cast<__eglMustCastToProperFunctionPointerType>(&RecordedDeleteRenderbuffers);
        }
        if (std::strcmp(name, "glDeleteFramebuffersOES") == 0)
        {
            gDeleteFramebuffers = reinterpret_cast<PFNGLDELETEFRAMEBUFFERSOESPROC>(function);
            return reinterpret_cast<__eglMustCastToProperFunctionPointerType>(&RecordedDeleteFramebuffers);
        }
        return function;
    }

    GL_API void GL_APIENTRY glClear(GLbitfield mask)
    {
        static const auto s_Next = Next<void (*)(GLbitfield)>("glClear");
        s_Next(mask);
        Drew("glClear");
    }

    GL_API void GL_APIENTRY glDrawArrays(GLenum mode, GLint first, GLsizei count)
    {
        static const auto s_Next = Next<void (*)(GLenum, GLint, GLsizei)>("glDrawArrays");
        BeforeDraw();
        s_Next(mode, first, count);
        Drew("glDrawArrays");
    }

    GL_API void GL_APIENTRY glDrawElements(GLenum mode, GLsizei count, GLenum type, const void* indices)
    {
        static const auto s_Next = Next<void (*)(GLenum, GLsizei, GLenum, const void*)>("glDrawElements");
        BeforeDraw();
        s_Next(mode, count, type, indices);
        Drew("glDrawElements");
    }

    GL_API void GL_APIENTRY glCopyTexSubImage2D(GLenum target, GLint level, GLint xoffset, GLint yoffset,
                                                GLint x, GLint y, GLsizei width, GLsizei height)
    {
        static const auto s_Next =
            Next<void (*)(GLenum, GLint, GLint, GLint, GLint, GLint, GLsizei, GLsizei)>(
                "glCopyTexSubImage2D");
        SendsWhatWasFencedInCurrent("glCopyTexSubImage2D");
        s_Next(target, level, xoffset, yoffset, x, y, width, height);
        GLint bound = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        gWrittenBy[static_cast<GLuint>(bound)] = eglGetCurrentContext();
        Drew("glCopyTexSubImage2D");
    }

    GL_API void GL_APIENTRY glReadPixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format,
                                         GLenum type, void* pixels)
    {
        static const auto s_Next =
            Next<void (*)(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*)>("glReadPixels");
        SendsWhatWasFencedInCurrent("glReadPixels");
        s_Next(x, y, width, height, format, type, pixels);
    }

    GL_API void GL_APIENTRY glDeleteTextures(GLsizei count, const GLuint* textures)
    {
        static const auto s_Next = Next<void (*)(GLsizei, const GLuint*)>("glDeleteTextures");
        if (AnyName(count, textures))
            SendsWhatWasFencedInCurrent("glDeleteTextures");
        for (GLsizei i = 0; textures != nullptr && i < count; ++i)
            gWrittenBy.erase(textures[i]);
        s_Next(count, textures);
    }

    GL_API void GL_APIENTRY glFlush()
    {
        static const auto s_Next = Next<void (*)()>("glFlush");
        DriverSendsInCurrent("glFlush");
        s_Next();
    }

    GL_API void GL_APIENTRY glFinish()
    {
        static const auto s_Next = Next<void (*)()>("glFinish");
        DriverSendsInCurrent("glFinish");
        s_Next();
    }
}
