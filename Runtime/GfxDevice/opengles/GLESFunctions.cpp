/*
 * Fills the table of GL entry points and checks it for gaps. The table is built once, on the first
 * call of GetSystemGLESFunctions, from two places: core functions by their linked address,
 * framebuffer functions by a name lookup through EGL. The loader lists its entries by hand, while
 * the completeness check expands the header's list, so the check also catches a row that was given
 * no loader line.
 */
#include "Runtime/GfxDevice/opengles/GLESFunctions.h"

#include <EGL/egl.h>

namespace
{
GLESFunctions LoadSystemFunctions()
{
    // Both macros below write to this variable by its name, gl. Its members start out null, so an
    // entry that is not assigned here stays null.
    GLESFunctions gl;
    // Core ES 1.1 functions are exported by the library we link; the OES
    // extension functions are looked up through EGL.
#define QUELT_GLES_CORE(name) gl.name = &gl##name;
    // This line becomes gl.ActiveTexture = &glActiveTexture; and the compiler checks the signature
    // against the header's row. The extension lines further down cast to the member's own type
    // instead, so a wrong signature in one of those rows would compile unnoticed.
    QUELT_GLES_CORE(ActiveTexture)
    QUELT_GLES_CORE(AlphaFunc)
    QUELT_GLES_CORE(BindBuffer)
    QUELT_GLES_CORE(BindTexture)
    QUELT_GLES_CORE(BlendFunc)
    QUELT_GLES_CORE(BufferData)
    QUELT_GLES_CORE(Clear)
    QUELT_GLES_CORE(ClearColor)
    QUELT_GLES_CORE(ClearDepthf)
    QUELT_GLES_CORE(ClearStencil)
    QUELT_GLES_CORE(ClientActiveTexture)
    QUELT_GLES_CORE(Color4f)
    QUELT_GLES_CORE(ColorMask)
    QUELT_GLES_CORE(ColorPointer)
    QUELT_GLES_CORE(CompressedTexImage2D)
    QUELT_GLES_CORE(CopyTexSubImage2D)
    QUELT_GLES_CORE(CullFace)
    QUELT_GLES_CORE(DeleteBuffers)
    QUELT_GLES_CORE(DeleteTextures)
    QUELT_GLES_CORE(DepthFunc)
    QUELT_GLES_CORE(DepthMask)
    QUELT_GLES_CORE(Disable)
    QUELT_GLES_CORE(DisableClientState)
    QUELT_GLES_CORE(DrawArrays)
    QUELT_GLES_CORE(DrawElements)
    QUELT_GLES_CORE(Enable)
    QUELT_GLES_CORE(EnableClientState)
    QUELT_GLES_CORE(Finish)
    QUELT_GLES_CORE(Flush)
    QUELT_GLES_CORE(Fogf)
    QUELT_GLES_CORE(Fogfv)
    QUELT_GLES_CORE(Fogx)
    QUELT_GLES_CORE(FrontFace)
    QUELT_GLES_CORE(GenBuffers)
    QUELT_GLES_CORE(GetError)
    QUELT_GLES_CORE(GetIntegerv)
    QUELT_GLES_CORE(GetString)
    QUELT_GLES_CORE(Hint)
    QUELT_GLES_CORE(IsTexture)
    QUELT_GLES_CORE(LightModelf)
    QUELT_GLES_CORE(LightModelfv)
    QUELT_GLES_CORE(Lightf)
    QUELT_GLES_CORE(Lightfv)
    QUELT_GLES_CORE(LoadIdentity)
    QUELT_GLES_CORE(LoadMatrixf)
    QUELT_GLES_CORE(Materialf)
    QUELT_GLES_CORE(Materialfv)
    QUELT_GLES_CORE(MatrixMode)
    QUELT_GLES_CORE(MultMatrixf)
    QUELT_GLES_CORE(NormalPointer)
    QUELT_GLES_CORE(PixelStorei)
    QUELT_GLES_CORE(PolygonOffset)
    QUELT_GLES_CORE(ReadPixels)
    QUELT_GLES_CORE(Rotatef)
    QUELT_GLES_CORE(Scissor)
    QUELT_GLES_CORE(TexCoordPointer)
    QUELT_GLES_CORE(TexEnvf)
    QUELT_GLES_CORE(TexEnvfv)
    QUELT_GLES_CORE(TexEnvi)
    QUELT_GLES_CORE(TexImage2D)
    QUELT_GLES_CORE(TexParameteri)
    QUELT_GLES_CORE(TexSubImage2D)
    QUELT_GLES_CORE(VertexPointer)
    QUELT_GLES_CORE(Viewport)
#undef QUELT_GLES_CORE
#define QUELT_GLES_EXT(name) gl.name = reinterpret_cast<decltype(gl.name)>(eglGetProcAddress("gl" #name));
    QUELT_GLES_EXT(GenFramebuffersOES)
    QUELT_GLES_EXT(DeleteFramebuffersOES)
    QUELT_GLES_EXT(BindFramebufferOES)
    QUELT_GLES_EXT(CheckFramebufferStatusOES)
    QUELT_GLES_EXT(GenRenderbuffersOES)
    QUELT_GLES_EXT(DeleteRenderbuffersOES)
    QUELT_GLES_EXT(BindRenderbufferOES)
    QUELT_GLES_EXT(RenderbufferStorageOES)
    QUELT_GLES_EXT(FramebufferRenderbufferOES)
    QUELT_GLES_EXT(FramebufferTexture2DOES)
#undef QUELT_GLES_EXT
    return gl;
}
} // namespace

const GLESFunctions& GetSystemGLESFunctions()
{
    // The language runs this initialiser once, even when several threads arrive together. Later
    // calls return the same const object, so pointers looked up by the first call stay in use for
    // the life of the process.
    static const GLESFunctions table = LoadSystemFunctions();
    return table;
}

bool IsCompleteGLESFunctions(const GLESFunctions& gl)
{
// The Scissor row turns into a null test of gl.Scissor that returns false, so the first gap ends
// the check. A new row in the header's list is covered without a change here.
#define QUELT_GLES_CHECK(ret, name, args)                                                                    \
    if (gl.name == nullptr)                                                                                  \
        return false;
    QUELT_GLES_FUNCTIONS(QUELT_GLES_CHECK)
#undef QUELT_GLES_CHECK
    return true;
}
