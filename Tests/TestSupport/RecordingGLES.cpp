/*
 * Fills a GL function table with fakes that turn a call into a line of text and append it to the
 * live recorder's list. The table holds plain function pointers, so the fakes reach their recorder
 * through one file-wide pointer that the constructor sets and the destructor clears. A typical
 * call formats its arguments with the small string helpers, joins them through REC and hands the
 * text to Rec; texture uploads go on to KeepUpload, which copies the bytes. Queries answer from
 * the recorder's fields, or from fixed defaults when no recorder is live. Create the recorder
 * before calling through its table, or calls leave no trace.
 */
#include "Tests/TestSupport/RecordingGLES.h"

#include <cstdio>
#include <cstring>

namespace
{
// The recorder that receives calls; null when none is live, which the fakes check before they
// touch it. There is no locking, so GL calls and the recorder's lifetime belong on one thread.
RecordingGLES* gCurrent = nullptr;

struct EnumName
{
    GLenum value;
    const char* name;
};

// Pairs an enum's value with its spelling. The # operator takes the argument before macro
// expansion, so GL_BLEND yields the text "GL_BLEND" and not its number.
#define N(x)                                                                                                 \
    {                                                                                                        \
        x, #x                                                                                                \
    }
// Searched from the top, so where two enums share a value the earlier entry gives the name. An
// enum that is absent shows up as hex in the recorded text, and adding it here changes the strings
// that tests compare against.
const EnumName kEnumNames[] = {
    N(GL_ALPHA_TEST),
    N(GL_BLEND),
    N(GL_COLOR_MATERIAL),
    N(GL_CULL_FACE),
    N(GL_DEPTH_TEST),
    N(GL_FOG),
    N(GL_LIGHTING),
    N(GL_NORMALIZE),
    N(GL_RESCALE_NORMAL),
    N(GL_SCISSOR_TEST),
    N(GL_TEXTURE_2D),
    N(GL_POLYGON_OFFSET_FILL),
    N(GL_LIGHT0),
    N(GL_LIGHT1),
    N(GL_LIGHT2),
    N(GL_LIGHT3),
    N(GL_LIGHT4),
    N(GL_LIGHT5),
    N(GL_LIGHT6),
    N(GL_LIGHT7),
    N(GL_NEVER),
    N(GL_LESS),
    N(GL_EQUAL),
    N(GL_LEQUAL),
    N(GL_GREATER),
    N(GL_NOTEQUAL),
    N(GL_GEQUAL),
    N(GL_ALWAYS),
    N(GL_SRC_COLOR),
    N(GL_ONE_MINUS_SRC_COLOR),
    N(GL_SRC_ALPHA),
    N(GL_ONE_MINUS_SRC_ALPHA),
    N(GL_DST_ALPHA),
    N(GL_ONE_MINUS_DST_ALPHA),
    N(GL_DST_COLOR),
    N(GL_ONE_MINUS_DST_COLOR),
    N(GL_SRC_ALPHA_SATURATE),
    N(GL_FRONT),
    N(GL_BACK),
    N(GL_FRONT_AND_BACK),
    N(GL_CW),
    N(GL_CCW),
    N(GL_MODELVIEW),
    N(GL_PROJECTION),
    N(GL_TEXTURE),
    N(GL_FOG_MODE),
    N(GL_FOG_START),
    N(GL_FOG_END),
    N(GL_FOG_DENSITY),
    N(GL_FOG_COLOR),
    N(GL_LINEAR),
    N(GL_EXP),
    N(GL_EXP2),
    N(GL_FOG_HINT),
    N(GL_NICEST),
    N(GL_LIGHT_MODEL_TWO_SIDE),
    N(GL_LIGHT_MODEL_AMBIENT),
    N(GL_AMBIENT),
    N(GL_DIFFUSE),
    N(GL_SPECULAR),
    N(GL_EMISSION),
    N(GL_SHININESS),
    N(GL_POSITION),
    N(GL_SPOT_DIRECTION),
    N(GL_SPOT_CUTOFF),
    N(GL_SPOT_EXPONENT),
    N(GL_CONSTANT_ATTENUATION),
    N(GL_QUADRATIC_ATTENUATION),
    N(GL_TEXTURE0),
    N(GL_TEXTURE1),
    N(GL_TEXTURE2),
    N(GL_TEXTURE3),
    N(GL_TEXTURE4),
    N(GL_TEXTURE5),
    N(GL_TEXTURE6),
    N(GL_TEXTURE7),
    N(GL_TEXTURE_ENV),
    N(GL_TEXTURE_ENV_MODE),
    N(GL_TEXTURE_ENV_COLOR),
    N(GL_COMBINE),
    N(GL_COMBINE_RGB),
    N(GL_COMBINE_ALPHA),
    N(GL_RGB_SCALE),
    N(GL_ALPHA_SCALE),
    N(GL_SRC0_RGB),
    N(GL_SRC1_RGB),
    N(GL_SRC2_RGB),
    N(GL_SRC0_ALPHA),
    N(GL_SRC1_ALPHA),
    N(GL_SRC2_ALPHA),
    N(GL_OPERAND0_RGB),
    N(GL_OPERAND1_RGB),
    N(GL_OPERAND2_RGB),
    N(GL_OPERAND0_ALPHA),
    N(GL_OPERAND1_ALPHA),
    N(GL_OPERAND2_ALPHA),
    N(GL_REPLACE),
    N(GL_MODULATE),
    N(GL_ADD),
    N(GL_ADD_SIGNED),
    N(GL_SUBTRACT),
    N(GL_INTERPOLATE),
    N(GL_DOT3_RGB),
    N(GL_DOT3_RGBA),
    N(GL_PREVIOUS),
    N(GL_CONSTANT),
    N(GL_PRIMARY_COLOR),
    N(GL_TEXTURE_WRAP_S),
    N(GL_TEXTURE_WRAP_T),
    N(GL_TEXTURE_MAG_FILTER),
    N(GL_TEXTURE_MIN_FILTER),
    N(GL_REPEAT),
    N(GL_CLAMP_TO_EDGE),
    N(GL_NEAREST),
    N(GL_NEAREST_MIPMAP_NEAREST),
    N(GL_LINEAR_MIPMAP_NEAREST),
    N(GL_LINEAR_MIPMAP_LINEAR),
    N(GL_NEAREST_MIPMAP_LINEAR),
    N(GL_LINEAR_MIPMAP_NEAREST),
    N(GL_TEXTURE_MAX_ANISOTROPY_EXT),
    N(GL_TEXTURE_FILTER_CONTROL_EXT),
    N(GL_TEXTURE_LOD_BIAS_EXT),
    N(GL_VERTEX_ARRAY),
    N(GL_NORMAL_ARRAY),
    N(GL_COLOR_ARRAY),
    N(GL_TEXTURE_COORD_ARRAY),
    N(GL_RGBA),
    N(GL_RGB),
    N(GL_ALPHA),
    N(GL_UNSIGNED_SHORT_4_4_4_4),
    N(GL_UNSIGNED_SHORT_5_6_5),
    N(GL_COMPRESSED_RGB_S3TC_DXT1_EXT),
    N(GL_COMPRESSED_RGBA_S3TC_DXT3_EXT),
    N(GL_COMPRESSED_RGBA_S3TC_DXT5_EXT),
    N(GL_COMPRESSED_RGB_PVRTC_2BPPV1_IMG),
    N(GL_COMPRESSED_RGBA_PVRTC_2BPPV1_IMG),
    N(GL_COMPRESSED_RGB_PVRTC_4BPPV1_IMG),
    N(GL_COMPRESSED_RGBA_PVRTC_4BPPV1_IMG),
    N(GL_UNSIGNED_BYTE),
    N(GL_FLOAT),
    N(GL_TRIANGLES),
    N(GL_LINES),
    N(GL_UNSIGNED_INT),
    N(GL_ARRAY_BUFFER),
    N(GL_STATIC_DRAW),
    N(GL_TRIANGLE_STRIP),
    N(GL_UNSIGNED_SHORT),
    N(GL_FRAMEBUFFER_OES),
    N(GL_RENDERBUFFER_OES),
    N(GL_PACK_ALIGNMENT),
    N(GL_UNPACK_ALIGNMENT),
};
#undef N

// Pads to at least four digits, so 0xde1 becomes "0x0de1". The longest 32-bit result is ten
// characters and fits the buffer.
std::string Hex(unsigned v)
{
    char b[16];
    std::snprintf(b, sizeof(b), "0x%04x", v);
    return b;
}

// %g keeps six significant digits and drops trailing zeros: 1.0 gives "1" and 1/3 gives
// "0.333333". Values that differ only beyond that record as the same text.
std::string Num(double v)
{
    char b[32];
    std::snprintf(b, sizeof(b), "%g", v);
    return b;
}

std::string E(GLenum v)
{
    return GLEnumName(v);
}

// Blend factors 0 and 1 are GL_ZERO and GL_ONE.
std::string Factor(GLenum v)
{
    // These two must be caught before the table lookup: 1 is also the value of GL_LINES and would
    // be recorded under that name, and 0 would come out as "0x0000".
    if (v == GL_ZERO)
        return "GL_ZERO";
    if (v == GL_ONE)
        return "GL_ONE";
    return E(v);
}

std::string I(GLint v)
{
    return std::to_string(v);
}

// Any nonzero value prints as "1", not just GL_TRUE.
std::string B(GLboolean v)
{
    return v ? "1" : "0";
}

// Reads exactly n floats, so v must point to at least that many. The commas have no space after
// them, which sets a vector's elements apart from the ", " that Args puts between arguments:
// "1,0,0,1" is one argument.
std::string Vec(const GLfloat* v, int n)
{
    std::string s;
    for (int i = 0; i < n; ++i)
    {
        if (i)
            s += ",";
        s += Num(v[i]);
    }
    return s;
}

// Drops the call silently when no recorder is live.
void Rec(const std::string& call)
{
    if (gCurrent != nullptr)
        gCurrent->calls.push_back(call);
}

std::string Args(std::initializer_list<std::string> args)
{
    std::string s;
    for (const std::string& a : args)
    {
        // The separator depends on the text so far, not on the position. An empty last argument
        // therefore still gets one: {"0", ""} becomes "0, ".
        if (!s.empty())
            s += ", ";
        s += a;
    }
    return s;
}

// Bytes of w x h pixels as GL reads them with an unpack alignment of 1.
GLsizei PixelBytes(GLsizei w, GLsizei h, GLenum format, GLenum type)
{
    int bytes = 4;
    // The packed types are tested before the format because they fix the pixel size by themselves:
    // GL_RGB as GL_UNSIGNED_SHORT_5_6_5 takes 2 bytes, while GL_RGB in unsigned bytes takes 3. A
    // combination not listed here counts as 4.
    if (type == GL_UNSIGNED_SHORT_4_4_4_4 || type == GL_UNSIGNED_SHORT_5_6_5 ||
        type == GL_UNSIGNED_SHORT_5_5_5_1)
        bytes = 2;
    else if (format == GL_ALPHA || format == GL_LUMINANCE)
        bytes = 1;
    else if (format == GL_LUMINANCE_ALPHA)
        bytes = 2;
    else if (format == GL_RGB)
        bytes = 3;
    // A 4 x 2 GL_RGB image in unsigned bytes gives 4 * 2 * 3 = 24. A zero or negative side gives
    // 0, so nothing is read from the caller's pointer.
    return w > 0 && h > 0 ? w * h * bytes : 0;
}

void KeepUpload(const void* data, GLsizei size)
{
    if (gCurrent == nullptr)
        return;
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    // Copies the bytes, since GL callers may free or reuse their buffer once the call returns.
    // Null data or a size of 0 or less adds an empty entry instead of none, which keeps uploads in
    // step with the upload calls.
    gCurrent->uploads.emplace_back(bytes, bytes == nullptr || size <= 0 ? bytes : bytes + size);
    // Runs last, so the callback already finds the new entry at the back of uploads and the call's
    // text in calls.
    if (gCurrent->onUpload)
        gCurrent->onUpload();
}

// REC(glCullFace, E(m)) records "glCullFace(GL_BACK)", and with no arguments the result is
// "glFinish()". The text is built before Rec looks for a recorder, so pointer arguments are read
// even when none is live.
#define REC(name, ...) Rec(std::string(#name) + "(" + Args({__VA_ARGS__}) + ")")
} // namespace

namespace fakegl
{

void GL_APIENTRY ActiveTexture(GLenum t)
{
    REC(glActiveTexture, E(t));
}
void GL_APIENTRY AlphaFunc(GLenum f, GLclampf r)
{
    REC(glAlphaFunc, E(f), Num(r));
}
void GL_APIENTRY BindBuffer(GLenum t, GLuint n)
{
    REC(glBindBuffer, E(t), I(static_cast<GLint>(n)));
}
// The contents are neither read nor kept; uploads holds texture data only.
void GL_APIENTRY BufferData(GLenum t, GLsizeiptr size, const void*, GLenum usage)
{
    REC(glBufferData, E(t), I(static_cast<GLint>(size)), E(usage));
}
// Names 3 and 5 record as "glDeleteBuffers(2, 3,5)". Names that are not in liveBuffers, 0
// included, are recorded too, and erasing them does nothing.
void GL_APIENTRY DeleteBuffers(GLsizei n, const GLuint* b)
{
    std::string s;
    for (GLsizei i = 0; i < n; ++i)
    {
        s += (i ? "," : "") + I(static_cast<GLint>(b[i]));
        if (gCurrent != nullptr)
            gCurrent->liveBuffers.erase(b[i]);
    }
    REC(glDeleteBuffers, I(n), s);
}
// Starts at 1 because 0 means no buffer. It runs on across recorders, so a test should not expect
// particular names.
GLuint gNextBuffer = 1;
void GL_APIENTRY GenBuffers(GLsizei n, GLuint* b)
{
    for (GLsizei i = 0; i < n; ++i)
    {
        // A forced failure leaves the counter alone and adds nothing to liveBuffers, but the call
        // is still recorded. Its text holds just the count, which keeps it independent of the
        // running counter.
        b[i] = (gCurrent != nullptr && gCurrent->failBufferCreation) ? 0 : gNextBuffer++;
        if (gCurrent != nullptr && b[i] != 0)
            gCurrent->liveBuffers.insert(b[i]);
    }
    REC(glGenBuffers, I(n));
}
void GL_APIENTRY BindTexture(GLenum t, GLuint n)
{
    REC(glBindTexture, E(t), I(static_cast<GLint>(n)));
    // Binding a new name makes it a texture.
    if (gCurrent != nullptr && n != 0)
        gCurrent->liveTextures.insert(n);
}
void GL_APIENTRY BlendFunc(GLenum s, GLenum d)
{
    REC(glBlendFunc, Factor(s), Factor(d));
}
// Names are joined in a fixed order, whatever order the caller combined them in: colour and depth
// give "GL_COLOR_BUFFER_BIT|GL_DEPTH_BUFFER_BIT". Other bits are left out, and a mask with none of
// the three gives "0".
void GL_APIENTRY Clear(GLbitfield m)
{
    std::string s;
    if (m & GL_COLOR_BUFFER_BIT)
        s += "GL_COLOR_BUFFER_BIT";
    if (m & GL_DEPTH_BUFFER_BIT)
        s += s.empty() ? "GL_DEPTH_BUFFER_BIT" : "|GL_DEPTH_BUFFER_BIT";
    if (m & GL_STENCIL_BUFFER_BIT)
        s += s.empty() ? "GL_STENCIL_BUFFER_BIT" : "|GL_STENCIL_BUFFER_BIT";
    REC(glClear, s.empty() ? "0" : s);
}
void GL_APIENTRY ClearColor(GLclampf r, GLclampf g, GLclampf b, GLclampf a)
{
    REC(glClearColor, Num(r), Num(g), Num(b), Num(a));
}
void GL_APIENTRY ClearDepthf(GLclampf d)
{
    REC(glClearDepthf, Num(d));
}
void GL_APIENTRY ClearStencil(GLint s)
{
    REC(glClearStencil, I(s));
}
void GL_APIENTRY ClientActiveTexture(GLenum t)
{
    REC(glClientActiveTexture, E(t));
}
void GL_APIENTRY Color4f(GLfloat r, GLfloat g, GLfloat b, GLfloat a)
{
    REC(glColor4f, Num(r), Num(g), Num(b), Num(a));
}
void GL_APIENTRY ColorMask(GLboolean r, GLboolean g, GLboolean b, GLboolean a)
{
    REC(glColorMask, B(r), B(g), B(b), B(a));
}
// The pointer is left out of the text, as an address would differ from run to run. Two calls that
// differ only in it record alike; the other array pointer fakes do the same.
void GL_APIENTRY ColorPointer(GLint s, GLenum t, GLsizei st, const void*)
{
    REC(glColorPointer, I(s), E(t), I(st));
}
void GL_APIENTRY CompressedTexImage2D(GLenum t, GLint l, GLenum i, GLsizei w, GLsizei h, GLint b,
                                      GLsizei size, const void* data)
{
    REC(glCompressedTexImage2D, E(t), I(l), E(i), I(w), I(h), I(b), I(size));
    KeepUpload(data, size);
}
void GL_APIENTRY CullFace(GLenum m)
{
    REC(glCullFace, E(m));
}
// Deleted names leave liveTextures, so IsTexture answers GL_FALSE for them until they are bound
// again.
void GL_APIENTRY DeleteTextures(GLsizei n, const GLuint* t)
{
    std::string s;
    for (GLsizei i = 0; i < n; ++i)
    {
        s += (i ? "," : "") + I(static_cast<GLint>(t[i]));
        if (gCurrent != nullptr)
            gCurrent->liveTextures.erase(t[i]);
    }
    REC(glDeleteTextures, I(n), s);
}
void GL_APIENTRY DepthFunc(GLenum f)
{
    REC(glDepthFunc, E(f));
}
void GL_APIENTRY DepthMask(GLboolean f)
{
    REC(glDepthMask, B(f));
}
void GL_APIENTRY Disable(GLenum c)
{
    REC(glDisable, E(c));
}
void GL_APIENTRY DisableClientState(GLenum a)
{
    REC(glDisableClientState, E(a));
}
void GL_APIENTRY DrawArrays(GLenum m, GLint f, GLsizei c)
{
    REC(glDrawArrays, E(m), I(f), I(c));
}
void GL_APIENTRY DrawElements(GLenum m, GLsizei c, GLenum t, const void* indices)
{
    REC(glDrawElements, E(m), I(c), E(t));
    if (gCurrent == nullptr)
        return;
    // Replaces the previous draw's indices, so a draw with null indices leaves the list empty.
    gCurrent->lastDrawIndices.clear();
    for (GLsizei i = 0; indices != nullptr && i < c; ++i)
    {
        // Every type but GL_UNSIGNED_INT is read as 16-bit. indices is read as client memory
        // holding c entries, not as an offset into a bound buffer.
        if (t == GL_UNSIGNED_INT)
            gCurrent->lastDrawIndices.push_back(static_cast<const GLuint*>(indices)[i]);
        else
            gCurrent->lastDrawIndices.push_back(static_cast<const GLushort*>(indices)[i]);
    }
}
void GL_APIENTRY Enable(GLenum c)
{
    REC(glEnable, E(c));
}
void GL_APIENTRY EnableClientState(GLenum a)
{
    REC(glEnableClientState, E(a));
}
void GL_APIENTRY Finish()
{
    REC(glFinish);
}
void GL_APIENTRY Flush()
{
    REC(glFlush);
}
void GL_APIENTRY Fogf(GLenum p, GLfloat v)
{
    REC(glFogf, E(p), Num(v));
}
// Reads four floats whatever p is, so even a single-valued parameter needs an array of four here.
// LightModelfv, Materialfv and TexEnvfv do the same.
void GL_APIENTRY Fogfv(GLenum p, const GLfloat* v)
{
    REC(glFogfv, E(p), Vec(v, 4));
}
// The value is printed as an enum, which suits GL_FOG_MODE; it is not converted from fixed point.
void GL_APIENTRY Fogx(GLenum p, GLfixed v)
{
    REC(glFogx, E(p), E(static_cast<GLenum>(v)));
}
void GL_APIENTRY FrontFace(GLenum m)
{
    REC(glFrontFace, E(m));
}
GLenum GL_APIENTRY GetError()
{
    if (gCurrent == nullptr || gCurrent->pendingErrors.empty())
        return GL_NO_ERROR;
    // Errors come back oldest first, one per call. With two queued, the third call returns
    // GL_NO_ERROR, so a loop that drains errors ends.
    GLenum e = gCurrent->pendingErrors.front();
    gCurrent->pendingErrors.pop_front();
    return e;
}
void GL_APIENTRY GetIntegerv(GLenum p, GLint* v)
{
    if (gCurrent == nullptr)
        return;
    auto it = gCurrent->integers.find(p);
    // Writes a single GLint, even for names where GL returns several, such as GL_VIEWPORT. For an
    // unknown name *v keeps what the caller put there.
    if (it != gCurrent->integers.end())
        *v = it->second;
}
const GLubyte* GL_APIENTRY GetString(GLenum name)
{
    if (gCurrent == nullptr || name != GL_EXTENSIONS)
        return nullptr;
    // Points into the recorder's own string, so the result is valid until extensions is changed or
    // the recorder is destroyed.
    return reinterpret_cast<const GLubyte*>(gCurrent->extensions.c_str());
}
void GL_APIENTRY Hint(GLenum t, GLenum m)
{
    REC(glHint, E(t), E(m));
}
GLboolean GL_APIENTRY IsTexture(GLuint t)
{
    return (gCurrent != nullptr && gCurrent->liveTextures.count(t)) ? GL_TRUE : GL_FALSE;
}
void GL_APIENTRY LightModelf(GLenum p, GLfloat v)
{
    REC(glLightModelf, E(p), Num(v));
}
void GL_APIENTRY LightModelfv(GLenum p, const GLfloat* v)
{
    REC(glLightModelfv, E(p), Vec(v, 4));
}
void GL_APIENTRY Lightf(GLenum l, GLenum p, GLfloat v)
{
    REC(glLightf, E(l), E(p), Num(v));
}
void GL_APIENTRY Lightfv(GLenum l, GLenum p, const GLfloat* v)
{
    // A spot direction has three components; reading four would run past the end of the caller's
    // array.
    REC(glLightfv, E(l), E(p), Vec(v, p == GL_SPOT_DIRECTION ? 3 : 4));
}
void GL_APIENTRY LoadIdentity()
{
    REC(glLoadIdentity);
}
void GL_APIENTRY LoadMatrixf(const GLfloat* m)
{
    REC(glLoadMatrixf, Vec(m, 16));
}
void GL_APIENTRY Materialf(GLenum f, GLenum p, GLfloat v)
{
    REC(glMaterialf, E(f), E(p), Num(v));
}
void GL_APIENTRY Materialfv(GLenum f, GLenum p, const GLfloat* v)
{
    REC(glMaterialfv, E(f), E(p), Vec(v, 4));
}
void GL_APIENTRY MatrixMode(GLenum m)
{
    REC(glMatrixMode, E(m));
}
void GL_APIENTRY MultMatrixf(const GLfloat* m)
{
    REC(glMultMatrixf, Vec(m, 16));
}
void GL_APIENTRY NormalPointer(GLenum t, GLsizei s, const void*)
{
    REC(glNormalPointer, E(t), I(s));
}
void GL_APIENTRY PixelStorei(GLenum p, GLint v)
{
    REC(glPixelStorei, E(p), I(v));
}
void GL_APIENTRY PolygonOffset(GLfloat f, GLfloat u)
{
    REC(glPolygonOffset, Num(f), Num(u));
}
void GL_APIENTRY ReadPixels(GLint x, GLint y, GLsizei w, GLsizei h, GLenum f, GLenum t, void* p)
{
    REC(glReadPixels, I(x), I(y), I(w), I(h), E(f), E(t));
    if (gCurrent != nullptr && p != nullptr && w > 0 && h > 0)
    {
        // Writes four bytes per pixel, tightly packed, whatever f and t say: a 2 x 2 read fills 16
        // bytes, and p must have room for them.
        unsigned char* out = static_cast<unsigned char*>(p);
        for (long i = 0; i < static_cast<long>(w) * h; ++i)
            std::memcpy(out + 4 * i, gCurrent->readValue, 4);
    }
}
void GL_APIENTRY Rotatef(GLfloat a, GLfloat x, GLfloat y, GLfloat z)
{
    REC(glRotatef, Num(a), Num(x), Num(y), Num(z));
}
void GL_APIENTRY Scissor(GLint x, GLint y, GLsizei w, GLsizei h)
{
    REC(glScissor, I(x), I(y), I(w), I(h));
}
void GL_APIENTRY TexCoordPointer(GLint s, GLenum t, GLsizei st, const void*)
{
    REC(glTexCoordPointer, I(s), E(t), I(st));
}
void GL_APIENTRY TexEnvf(GLenum t, GLenum p, GLfloat v)
{
    REC(glTexEnvf, E(t), E(p), Num(v));
}
void GL_APIENTRY TexEnvfv(GLenum t, GLenum p, const GLfloat* v)
{
    REC(glTexEnvfv, E(t), E(p), Vec(v, 4));
}
void GL_APIENTRY TexEnvi(GLenum t, GLenum p, GLint v)
{
    // The value is looked up as an enum, so a plain number comes out as hex or as the name that
    // shares its value: 2 gives "0x0002" and 4 gives "GL_TRIANGLES". TexEnvf prints numbers
    // instead.
    REC(glTexEnvi, E(t), E(p), E(static_cast<GLenum>(v)));
}
void GL_APIENTRY TexImage2D(GLenum t, GLint l, GLint i, GLsizei w, GLsizei h, GLint b, GLenum f, GLenum ty,
                            const void* pixels)
{
    REC(glTexImage2D, E(t), I(l), E(static_cast<GLenum>(i)), I(w), I(h), I(b), E(f), E(ty));
    // pixels must hold the full tightly packed image, or be null to reserve storage without data,
    // which keeps an empty entry.
    KeepUpload(pixels, PixelBytes(w, h, f, ty));
}
void GL_APIENTRY TexSubImage2D(GLenum t, GLint l, GLint x, GLint y, GLsizei w, GLsizei h, GLenum f, GLenum ty,
                               const void* pixels)
{
    REC(glTexSubImage2D, E(t), I(l), I(x), I(y), I(w), I(h), E(f), E(ty));
    KeepUpload(pixels, PixelBytes(w, h, f, ty));
}
// The source is the framebuffer, so there are no client bytes to keep and uploads gets no entry.
void GL_APIENTRY CopyTexSubImage2D(GLenum t, GLint l, GLint xo, GLint yo, GLint x, GLint y, GLsizei w,
                                   GLsizei h)
{
    REC(glCopyTexSubImage2D, E(t), I(l), I(xo), I(yo), I(x), I(y), I(w), I(h));
}
void GL_APIENTRY TexParameteri(GLenum t, GLenum p, GLint v)
{
    // Anisotropy is a count, not an enum; looked up by name, a value of 4 would read
    // "GL_TRIANGLES".
    REC(glTexParameteri, E(t), E(p), p == GL_TEXTURE_MAX_ANISOTROPY_EXT ? I(v) : E(static_cast<GLenum>(v)));
}
void GL_APIENTRY VertexPointer(GLint s, GLenum t, GLsizei st, const void*)
{
    REC(glVertexPointer, I(s), E(t), I(st));
}
void GL_APIENTRY Viewport(GLint x, GLint y, GLsizei w, GLsizei h)
{
    REC(glViewport, I(x), I(y), I(w), I(h));
}
// Shared by framebuffers and renderbuffers, so the two kinds do not get the same name while it
// counts up: a framebuffer that takes 1 is followed by a renderbuffer with 2. It is not reset for
// a new recorder.
GLuint gNextName = 1;
void GL_APIENTRY GenFramebuffersOES(GLsizei n, GLuint* f)
{
    for (GLsizei i = 0; i < n; ++i)
        f[i] = gNextName++;
    REC(glGenFramebuffersOES, I(n));
}
void GL_APIENTRY DeleteFramebuffersOES(GLsizei n, const GLuint*)
{
    REC(glDeleteFramebuffersOES, I(n));
}
void GL_APIENTRY BindFramebufferOES(GLenum t, GLuint f)
{
    REC(glBindFramebufferOES, E(t), I(static_cast<GLint>(f)));
}
GLenum GL_APIENTRY CheckFramebufferStatusOES(GLenum)
{
    // Without a recorder the framebuffer counts as complete.
    return gCurrent != nullptr ? gCurrent->framebufferStatus : GL_FRAMEBUFFER_COMPLETE_OES;
}
void GL_APIENTRY GenRenderbuffersOES(GLsizei n, GLuint* r)
{
    for (GLsizei i = 0; i < n; ++i)
        r[i] = gNextName++;
    REC(glGenRenderbuffersOES, I(n));
}
void GL_APIENTRY DeleteRenderbuffersOES(GLsizei n, const GLuint*)
{
    REC(glDeleteRenderbuffersOES, I(n));
}
void GL_APIENTRY BindRenderbufferOES(GLenum t, GLuint r)
{
    REC(glBindRenderbufferOES, E(t), I(static_cast<GLint>(r)));
}
void GL_APIENTRY RenderbufferStorageOES(GLenum t, GLenum f, GLsizei w, GLsizei h)
{
    // The format skips the name table and is recorded as hex, so GL_DEPTH_COMPONENT16_OES reads
    // "0x81a5". The attachment points in the two attach calls below are treated the same way.
    REC(glRenderbufferStorageOES, E(t), Hex(f), I(w), I(h));
}
void GL_APIENTRY FramebufferRenderbufferOES(GLenum t, GLenum a, GLenum rt, GLuint r)
{
    REC(glFramebufferRenderbufferOES, E(t), Hex(a), E(rt), I(static_cast<GLint>(r)));
}
void GL_APIENTRY FramebufferTexture2DOES(GLenum t, GLenum a, GLenum tt, GLuint tex, GLint l)
{
    REC(glFramebufferTexture2DOES, E(t), Hex(a), E(tt), I(static_cast<GLint>(tex)), I(l));
}
#undef REC
} // namespace fakegl

std::string GLEnumName(GLenum value)
{
    for (const EnumName& e : kEnumNames)
    {
        if (e.value == value)
            return e.name;
    }
    return Hex(value);
}

std::vector<std::string> CallsStartingWith(const std::vector<std::string>& calls, const std::string& prefix)
{
    std::vector<std::string> out;
    for (const std::string& call : calls)
    {
        // A call shorter than the prefix does not match, and an empty prefix matches every call.
        // "glClear" also finds glClearColor and glClearDepthf; add the bracket, "glClear(", to get
        // the one function.
        if (call.compare(0, prefix.size(), prefix) == 0)
            out.push_back(call);
    }
    return out;
}

// Expands the function list into one assignment per entry, which is why the fakes carry the
// table's member names. An entry without a fake of the same name and signature does not compile. A
// recorder made while another lives takes over all further calls.
RecordingGLES::RecordingGLES()
{
#define QUELT_FAKE_ENTRY(ret, name, args) m_Table.name = &fakegl::name;
    QUELT_GLES_FUNCTIONS(QUELT_FAKE_ENTRY)
#undef QUELT_FAKE_ENTRY
    gCurrent = this;
}

RecordingGLES::~RecordingGLES()
{
    // Clears the pointer only if it is still this recorder's, so destroying an older one does not
    // cut off a newer one. The older one does not become current again when the newer goes.
    if (gCurrent == this)
        gCurrent = nullptr;
}

RecordingGLES* RecordingGLES::Current()
{
    return gCurrent;
}
