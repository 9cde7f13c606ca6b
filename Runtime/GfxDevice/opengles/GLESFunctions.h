/*
 * Declares a table of GL function pointers whose members all come from one macro list, with
 * functions to fetch the system's table, test a table for gaps and search an extension string. The
 * struct and the completeness check both expand the list, while the loader in GLESFunctions.cpp
 * names its entries itself. A new entry therefore needs a row here and a line there; with the row
 * alone it compiles, but the pointer stays null and the check fails. Code that may run on an
 * incomplete table tests a pointer first, as FrameFencesGLES::EndFrame does with Finish and Flush.
 */
#pragma once
// Every OpenGL ES 1.1 entry point the engine calls, gathered in one table.
// The device calls GL only through it, so a test can hand the device a
// recording table and check call order and skipped calls without a context.

#include <GLES/gl.h>
#include <GLES/glext.h>

// The S3TC formats of GL_EXT_texture_compression_s3tc, which the ES headers
// leave out.
#ifndef GL_COMPRESSED_RGBA_S3TC_DXT3_EXT
#define GL_COMPRESSED_RGBA_S3TC_DXT3_EXT 0x83F2
#endif
#ifndef GL_COMPRESSED_RGBA_S3TC_DXT5_EXT
// Each name has a guard of its own, so a header that defines just one of them causes no
// redefinition. The values are internal formats for CompressedTexImage2D and are valid only where
// the driver offers the extension, which core ES 1.1 does not promise. Both formats store a 4x4
// block in 16 bytes, and imageSize has to count whole blocks: a 64x64 level is 16 * 16 blocks, or
// 4096 bytes, and a 2x2 level still takes one full block of 16.
#define GL_COMPRESSED_RGBA_S3TC_DXT5_EXT 0x83F3
#endif

// One row per function: return type, name without its gl prefix, and the parameter list. The
// parentheses around the parameters keep their commas inside a single macro argument. The prefix
// is left off because the loader adds it, both when it pastes a symbol name and when it builds the
// string for eglGetProcAddress. Rows carry no semicolon, so whatever is passed as X must supply
// its own. Every row but the last needs its closing backslash, and a // comment inside the list
// would swallow the rows after it, because lines are joined before comments are removed.
#define QUELT_GLES_FUNCTIONS(X)                                                                              \
    X(void, ActiveTexture, (GLenum texture))                                                                 \
    X(void, AlphaFunc, (GLenum func, GLclampf ref))                                                          \
    X(void, BindBuffer, (GLenum target, GLuint buffer))                                                      \
    X(void, BindTexture, (GLenum target, GLuint texture))                                                    \
    X(void, BlendFunc, (GLenum sfactor, GLenum dfactor))                                                     \
    X(void, BufferData, (GLenum target, GLsizeiptr size, const void* data, GLenum usage))                    \
    X(void, Clear, (GLbitfield mask))                                                                        \
    X(void, ClearColor, (GLclampf red, GLclampf green, GLclampf blue, GLclampf alpha))                       \
    X(void, ClearDepthf, (GLclampf depth))                                                                   \
    X(void, ClearStencil, (GLint s))                                                                         \
    X(void, ClientActiveTexture, (GLenum texture))                                                           \
    X(void, Color4f, (GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha))                              \
    X(void, ColorMask, (GLboolean red, GLboolean green, GLboolean blue, GLboolean alpha))                    \
    X(void, ColorPointer, (GLint size, GLenum type, GLsizei stride, const void* pointer))                    \
    X(void, CompressedTexImage2D,                                                                            \
      (GLenum target, GLint level, GLenum internalformat, GLsizei width, GLsizei height, GLint border,       \
       GLsizei imageSize, const void* data))                                                                 \
    X(void, CopyTexSubImage2D,                                                                               \
      (GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint x, GLint y, GLsizei width,            \
       GLsizei height))                                                                                      \
    X(void, CullFace, (GLenum mode))                                                                         \
    X(void, DeleteBuffers, (GLsizei n, const GLuint* buffers))                                               \
    X(void, DeleteTextures, (GLsizei n, const GLuint* textures))                                             \
    X(void, DepthFunc, (GLenum func))                                                                        \
    X(void, DepthMask, (GLboolean flag))                                                                     \
    X(void, Disable, (GLenum cap))                                                                           \
    X(void, DisableClientState, (GLenum array))                                                              \
    X(void, DrawArrays, (GLenum mode, GLint first, GLsizei count))                                           \
    X(void, DrawElements, (GLenum mode, GLsizei count, GLenum type, const void* indices))                    \
    X(void, Enable, (GLenum cap))                                                                            \
    X(void, EnableClientState, (GLenum array))                                                               \
    X(void, Finish, (void))                                                                                  \
    X(void, Flush, (void))                                                                                   \
    X(void, Fogf, (GLenum pname, GLfloat param))                                                             \
    X(void, Fogfv, (GLenum pname, const GLfloat* params))                                                    \
    X(void, Fogx, (GLenum pname, GLfixed param))                                                             \
    X(void, FrontFace, (GLenum mode))                                                                        \
    X(void, GenBuffers, (GLsizei n, GLuint * buffers))                                                       \
    X(GLenum, GetError, (void))                                                                              \
    X(void, GetIntegerv, (GLenum pname, GLint * params))                                                     \
    X(const GLubyte*, GetString, (GLenum name))                                                              \
    X(void, Hint, (GLenum target, GLenum mode))                                                              \
    X(GLboolean, IsTexture, (GLuint texture))                                                                \
    X(void, LightModelf, (GLenum pname, GLfloat param))                                                      \
    X(void, LightModelfv, (GLenum pname, const GLfloat* params))                                             \
    X(void, Lightf, (GLenum light, GLenum pname, GLfloat param))                                             \
    X(void, Lightfv, (GLenum light, GLenum pname, const GLfloat* params))                                    \
    X(void, LoadIdentity, (void))                                                                            \
    X(void, LoadMatrixf, (const GLfloat* m))                                                                 \
    X(void, Materialf, (GLenum face, GLenum pname, GLfloat param))                                           \
    X(void, Materialfv, (GLenum face, GLenum pname, const GLfloat* params))                                  \
    X(void, MatrixMode, (GLenum mode))                                                                       \
    X(void, MultMatrixf, (const GLfloat* m))                                                                 \
    X(void, NormalPointer, (GLenum type, GLsizei stride, const void* pointer))                               \
    X(void, PixelStorei, (GLenum pname, GLint param))                                                        \
    X(void, PolygonOffset, (GLfloat factor, GLfloat units))                                                  \
    X(void, ReadPixels,                                                                                      \
      (GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type, void* pixels))           \
    X(void, Rotatef, (GLfloat angle, GLfloat x, GLfloat y, GLfloat z))                                       \
    X(void, Scissor, (GLint x, GLint y, GLsizei width, GLsizei height))                                      \
    X(void, TexCoordPointer, (GLint size, GLenum type, GLsizei stride, const void* pointer))                 \
    X(void, TexEnvf, (GLenum target, GLenum pname, GLfloat param))                                           \
    X(void, TexEnvfv, (GLenum target, GLenum pname, const GLfloat* params))                                  \
    X(void, TexEnvi, (GLenum target, GLenum pname, GLint param))                                             \
    X(void, TexImage2D,                                                                                      \
      (GLenum target, GLint level, GLint internalformat, GLsizei width, GLsizei height, GLint border,        \
       GLenum format, GLenum type, const void* pixels))                                                      \
    X(void, TexParameteri, (GLenum target, GLenum pname, GLint param))                                       \
    X(void, TexSubImage2D,                                                                                   \
      (GLenum target, GLint level, GLint xoffset, GLint yoffset, GLsizei width, GLsizei height,              \
       GLenum format, GLenum type, const void* pixels))                                                      \
    X(void, VertexPointer, (GLint size, GLenum type, GLsizei stride, const void* pointer))                   \
    X(void, Viewport, (GLint x, GLint y, GLsizei width, GLsizei height))                                     \
    X(void, GenFramebuffersOES, (GLsizei n, GLuint * framebuffers))                                          \
    X(void, DeleteFramebuffersOES, (GLsizei n, const GLuint* framebuffers))                                  \
    X(void, BindFramebufferOES, (GLenum target, GLuint framebuffer))                                         \
    X(GLenum, CheckFramebufferStatusOES, (GLenum target))                                                    \
    X(void, GenRenderbuffersOES, (GLsizei n, GLuint * renderbuffers))                                        \
    X(void, DeleteRenderbuffersOES, (GLsizei n, const GLuint* renderbuffers))                                \
    X(void, BindRenderbufferOES, (GLenum target, GLuint renderbuffer))                                       \
    X(void, RenderbufferStorageOES, (GLenum target, GLenum internalformat, GLsizei width, GLsizei height))   \
    X(void, FramebufferRenderbufferOES,                                                                      \
      (GLenum target, GLenum attachment, GLenum renderbuffertarget, GLuint renderbuffer))                    \
    X(void, FramebufferTexture2DOES,                                                                         \
      (GLenum target, GLenum attachment, GLenum textarget, GLuint texture, GLint level))

// A plain set of pointers that owns nothing and can be copied freely. A default-made table is
// entirely null, so a test can fill in just the entries its code path reaches, but calling one
// left null is undefined behaviour. For the OES entries, a pointer that is not null does not prove
// support: eglGetProcAddress may return an address for a function the current context does not
// offer. The extension string has to settle that, in the way LoadFrameFenceFunctions checks for
// EGL_KHR_fence_sync before it looks up its functions.
struct GLESFunctions
{
// This looks like a call but declares a pointer: the CullFace row becomes void (GL_APIENTRY*
// CullFace)(GLenum mode) = nullptr;. GL_APIENTRY has to stay, because it carries the platform's
// calling convention, and without it the pointer type would not match the library's functions
// where that convention differs from the default. The initialiser is what makes an unfilled entry
// null rather than indeterminate, and the null tests here and in the callers depend on that.
#define QUELT_GLES_MEMBER(ret, name, args) ret(GL_APIENTRY* name) args = nullptr;
    // Members follow the order of the rows. The loader and the check reach them by name, so rows
    // can be moved, but any change to the list alters the struct's layout and calls for a rebuild
    // of all code that includes this header. Removing a row is caught by the compiler, since the
    // loader's line then names a member that does not exist; adding one without a loader line
    // shows up only at run time, when IsCompleteGLESFunctions returns false.
    QUELT_GLES_FUNCTIONS(QUELT_GLES_MEMBER)
#undef QUELT_GLES_MEMBER
};

// The entry points of the system's GLES 1.1 library (the OES framebuffer
// functions come from eglGetProcAddress). Resolved on first use; an entry the
// library lacks stays null and IsComplete() says so.
const GLESFunctions& GetSystemGLESFunctions();

// True when no entry of the table is null.
bool IsCompleteGLESFunctions(const GLESFunctions& gl);

// True when name occurs in the space-separated extension list as a whole
// word. Names that are empty or contain a space never match.
bool IsExtensionInList(const char* extensions, const char* name);
