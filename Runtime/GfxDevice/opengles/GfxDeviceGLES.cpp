/*
 * Creates and resets the fixed-function device and handles clearing, viewport, scissor, pixel
 * read-back and error checks. Creation validates the function table, probes the capabilities and
 * then constructs the device, whose constructor brings GL and the cache to a common starting
 * point. From then on m_State and m_Fog mirror what GL was last given, so code that changes GL
 * state here must update the record as well. InvalidateState resets both sides, while
 * ForgetStateCache resets only the record.
 */
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"

#include "Runtime/GfxDevice/opengles/GfxDeviceGLESInternal.h"
#include "Runtime/GfxDevice/opengles/VBOGLES.h"
#include "Runtime/Utilities/LogAssert.h"

#include <atomic>
#include <cstdlib>

using namespace gles_detail;

namespace
{
std::atomic<int> gTextureNameCounter{0};

int DefaultOrientation()
{
    return 1;
}

std::uint64_t NextDeviceSerial()
{
    // The increment comes before the return, so the first device gets 1 and 0 can stand for no
    // device.
    static std::atomic<std::uint64_t> counter{0};
    return ++counter;
}
} // namespace

GfxTexEnvSource::~GfxTexEnvSource() = default;

// The marks for "unknown" differ by field: -1 for the ids, all bits set for the combiner words and
// a huge number for the bias. The matrix is recorded as identity but not as loaded, since GL may
// still hold another one.
void TextureUnitStateGLES::Invalidate()
{
    texID = -1;
    color = 0xFFFFFFFFu;
    alpha = 0xFFFFFFFFu;
    texGen = -1;
    SetIdentity(matrix);
    bias = 1000000.0f;
    identityMatrix = true;
    identityLoaded = false;
    enabled = false;
}

void BuildQuadIndices(uint16_t* indices, int quads)
{
    // Quad q (vertices 4q..4q+3) is drawn as the triangles (1, 2, 0) and (2, 3, 0).
    for (int q = 0; q < quads; ++q)
    {
        // Indices are 16 bits wide, so at most 16384 quads fit before the base wraps. Quad 2 has
        // base 8 and fills entries 12 to 17 with 9, 10, 8, 10, 11, 8.
        uint16_t base = static_cast<uint16_t>(q * 4);
        uint16_t* out = &indices[q * 6];
        out[0] = base + 1;
        out[1] = base + 2;
        out[2] = base;
        out[3] = base + 2;
        out[4] = base + 3;
        out[5] = base;
    }
}

// The framebuffer name is set here because Reset leaves it alone. The quad table is also built
// only once, as no reset touches it.
DeviceStateGLES::DeviceStateGLES() : framebuffer(0)
{
    BuildQuadIndices(quadIndices, kQuadIndexTableQuads);
    Reset();
}

// The maps of state objects are not cleared, so pointers handed out earlier stay valid across a
// reset; only the current selections are dropped.
void DeviceStateGLES::Reset()
{
    depthFunc = -1;
    depthWrite = -1;
    blending = -1;
    // Zero cannot mean unknown here, because GL_ZERO is itself a blend factor with the value 0.
    srcBlend = destBlend = srcBlendAlpha = destBlendAlpha = -1;
    alphaFunc = -1;
    alphaValue = -1.0f;
    culling = -1;
    appBackfaceMode = userBackfaceMode = invertProjMatrix = false;
    normalization = -1;
    scissor = -1;
    lighting = -1;
    Set4(matDiffuse, -1.0f);
    Set4(matAmbient, -1.0f);
    Set4(matSpecular, -1.0f);
    Set4(matEmissive, -1.0f);
    Set4(ambient, -1.0f);
    matShininess = -1.0f;
    colorMaterial = -1;
    offsetFactor = offsetUnits = -1000.0f;
    colorWriteMask = -1;
    Set4(color, -1.0f);
    for (TextureUnitStateGLES& t : textures)
        t.Invalidate();
    activeTextureUnit = -1;
    for (LightStateGLES& l : lights)
    {
        l.enabled = -1;
        l.attenQuad = -1.0f;
        l.spotAngle = -1000.0f;
    }
    // These have no unknown mark: GetViewport and GetScissorRect return zeros after a reset until
    // the next set call.
    for (int i = 0; i < 4; ++i)
        viewport[i] = scissorRect[i] = 0;
    lastCombiner = nullptr;
    lastSheet = nullptr;
    currentBlend = nullptr;
    currentDepth = nullptr;
    currentRaster = nullptr;
    SetIdentity(viewMatrix);
    SetIdentity(worldMatrix);
    SetIdentity(projectionMatrix);
}

GfxDeviceGLES::GfxDeviceGLES(const GLESFunctions& gl)
    : m_GL(gl), m_Renderer(7), m_UprightRenderTextures(true), m_HalfTexelOffset(false), m_TexEnvParamCount(0),
      m_ScreenFramebuffer(0), m_RenderTextureActive(false), m_ActiveTargetHasColor(true),
      m_InsideRenderLoop(false),
#if QUELT_DEBUG
      m_CheckGLErrors(true),
#else
      m_CheckGLErrors(false),
#endif
      m_Serial(NextDeviceSerial()), m_Orientation(&DefaultOrientation), m_ImmediateCurrent(),
      m_ImmediatePrimitive(kImmediateTriangles)
{
    ConsolePrintf("Creating OpenGLES1.x graphics device\n");
    ImmediateColor(1.0f, 1.0f, 1.0f, 1.0f);
    for (TexEnvParamGLES& p : m_TexEnvParams)
        p = TexEnvParamGLES{{0, 0}, -1, {0, 0, 0, 0}};
    // Issues GL calls, so the context must be current and gGraphicsCaps already filled when a
    // device is constructed.
    InvalidateState();
    ResetFrameStats();
}

GfxDeviceGLES::~GfxDeviceGLES()
{
    // Buffers that outlive the device lose their GL buffers and draw nothing.
    while (!m_VBOs.IsEmpty())
        m_VBOs.front()->Detach();
    // The buffer is raw C memory, so no member destructor would release it; free accepts null if
    // no upload ever needed one.
    std::free(m_UploadScratch);
}

GfxDeviceGLES* CreateGfxDeviceGLES(const GLESFunctions& gl)
{
    // Checked before anything else, since the probe already calls through the table. On failure
    // gGraphicsCaps is left as it was.
    if (!IsCompleteGLESFunctions(gl))
    {
        ErrorString("OpenGLES device: the GL function table is incomplete");
        return nullptr;
    }
    // Has to precede the constructor, which reads textureUnitCount to decide how many units to
    // switch off.
    ProbeGLESCapabilities(gl, gGraphicsCaps);
    return new GfxDeviceGLES(gl);
}

GfxDeviceGLES* CreateGfxDeviceGLES()
{
    return CreateGfxDeviceGLES(GetSystemGLESFunctions());
}

void GfxDeviceGLES::PresentFrame()
{
    CallGfxPresentHandler(m_Stats.Snapshot());
}

void GfxDeviceGLES::EndFrame()
{
    CheckGLErrors("EndFrame");
}

void GfxDeviceGLES::SetOrientationSource(OrientationSource source)
{
    // Null restores the default, so GetScreenOrientation can call the pointer without testing it.
    m_Orientation = source != nullptr ? source : &DefaultOrientation;
}

bool GfxDeviceGLES::CheckGLErrors(const char* operation)
{
    // With checks off, true means only that nobody looked; pending errors stay in GL.
    if (!m_CheckGLErrors)
        return true;
    bool ok = true;
    // GL keeps one flag per error kind; a bounded loop drains them.
    for (int i = 0; i < 8; ++i)
    {
        GLenum err = m_GL.GetError();
        if (err == GL_NO_ERROR)
            break;
        ErrorString(Format("OpenGLES error 0x%04x after %s", static_cast<unsigned>(err), operation));
        ok = false;
    }
    return ok;
}

bool GfxDeviceGLES::CheckUnit(int unit, const char* operation) const
{
    // Both limits matter: the capability count is what the context offers, and the constant is the
    // size of the unit array in the state record.
    if (unit >= 0 && unit < gGraphicsCaps.textureUnitCount && unit < kMaxSupportedTextureUnitsGLES)
        return true;
    ErrorString(Format("%s: texture unit %d out of range", operation, unit));
    return false;
}

void GfxDeviceGLES::InitState()
{
    // The record is cleared first so that the steps below do not compare against values from
    // before the reset.
    m_State.Reset();
    m_GL.Hint(GL_FOG_HINT, GL_NICEST);
    m_GL.LightModelf(GL_LIGHT_MODEL_TWO_SIDE, 0.0f);
    ApplyFrontFace();
    // Units are recorded as disabled; make GL agree, so a unit left enabled
    // before the reset cannot feed a later draw.
    int units = gGraphicsCaps.textureUnitCount;
    for (int i = 0; i < units && i < kMaxSupportedTextureUnitsGLES; ++i)
    {
        ActiveTextureUnit(i);
        m_GL.Disable(GL_TEXTURE_2D);
    }
    DisableClientArrays();
    // A pointer obtained from GetDynamicVBO earlier is dangling after this, so callers must fetch
    // it again.
    m_DynamicVBO.reset();
}

void GfxDeviceGLES::InvalidateState()
{
    m_Fog.mode = -1;
    Set4(m_Fog.color, -1.0f);
    m_Fog.start = m_Fog.end = m_Fog.density = -1.0f;
    InitState();
    for (GfxAppliedObject& s : m_AppliedTextures)
        s = GfxAppliedObject();
    for (GfxAppliedObject& s : m_AppliedLights)
        s = GfxAppliedObject();
    m_GL.Fogf(GL_FOG_DENSITY, 0.0f);
    m_GL.Disable(GL_FOG);
    // Only the two values just sent to GL are recorded as known. Fog colour, start and end keep
    // their unknown marks.
    m_Fog.mode = kFogDisabled;
    m_Fog.density = 0.0f;
    CheckGLErrors("InvalidateState");
}

// Unlike InvalidateState, this leaves GL and the dynamic buffer untouched.
void GfxDeviceGLES::ForgetStateCache()
{
    m_State.Reset();
    m_Fog.mode = -1;
    Set4(m_Fog.color, -1.0f);
    m_Fog.start = m_Fog.end = m_Fog.density = -1.0f;
    for (GfxAppliedObject& s : m_AppliedTextures)
        s = GfxAppliedObject();
    for (GfxAppliedObject& s : m_AppliedLights)
        s = GfxAppliedObject();
}

void GfxDeviceGLES::Clear(int flags, const float color[4], float depth, int stencil)
{
    GLbitfield bits = 0;
    // The colour request is dropped for a target without a colour buffer, while depth and stencil
    // are still cleared.
    if ((flags & kGfxClearColor) && m_ActiveTargetHasColor)
    {
        // glClear obeys the colour mask, so a mask left by a blend state would keep channels from
        // being cleared. currentBlend is forgotten because its mask no longer matches GL.
        if (m_State.colorWriteMask != kColorWriteAll)
        {
            m_GL.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
            m_State.colorWriteMask = kColorWriteAll;
            m_State.currentBlend = nullptr;
        }
        static const float kBlack[4] = {0, 0, 0, 0};
        const float* c = color != nullptr ? color : kBlack;
        m_GL.ClearColor(c[0], c[1], c[2], c[3]);
        bits |= GL_COLOR_BUFFER_BIT;
    }
    if (flags & kGfxClearDepth)
    {
        // The depth mask also limits glClear. It is opened without a comparison, and the record
        // and the current depth object are corrected to match.
        m_GL.DepthMask(GL_TRUE);
        m_State.depthWrite = 1;
        m_State.currentDepth = nullptr;
        m_GL.ClearDepthf(depth);
        bits |= GL_DEPTH_BUFFER_BIT;
    }
    if (flags & kGfxClearStencil)
    {
        m_GL.ClearStencil(stencil);
        bits |= GL_STENCIL_BUFFER_BIT;
    }
    m_GL.Clear(bits);
    CheckGLErrors("Clear");
}

void GfxDeviceGLES::SetViewport(int x, int y, int width, int height)
{
    m_State.viewport[0] = x;
    m_State.viewport[1] = y;
    m_State.viewport[2] = width;
    m_State.viewport[3] = height;
    m_GL.Viewport(x, y, width, height);
}

void GfxDeviceGLES::GetViewport(int out[4]) const
{
    for (int i = 0; i < 4; ++i)
        out[i] = m_State.viewport[i];
}

void GfxDeviceGLES::SetScissorRect(int x, int y, int width, int height)
{
    m_State.scissorRect[0] = x;
    m_State.scissorRect[1] = y;
    m_State.scissorRect[2] = width;
    m_State.scissorRect[3] = height;
    m_GL.Scissor(x, y, width, height);
}

void GfxDeviceGLES::GetScissorRect(int out[4]) const
{
    for (int i = 0; i < 4; ++i)
        out[i] = m_State.scissorRect[i];
}

void GfxDeviceGLES::EnableScissor(bool on)
{
    int v = on ? 1 : 0;
    // After a reset the record is -1, which equals neither 0 nor 1, so the first call reaches GL
    // whichever way it switches.
    if (m_State.scissor == v)
        return;
    if (on)
        m_GL.Enable(GL_SCISSOR_TEST);
    else
        m_GL.Disable(GL_SCISSOR_TEST);
    m_State.scissor = v;
}

bool GfxDeviceGLES::ReadPixels(int x, int y, int width, int height, uint8_t* out)
{
    if (out == nullptr || width <= 0 || height <= 0)
    {
        ErrorString(Format("ReadPixels: invalid request (%d x %d into %s)", width, height,
                           out != nullptr ? "a buffer" : "no buffer"));
        return false;
    }
    GLenum status = m_GL.CheckFramebufferStatusOES(GL_FRAMEBUFFER_OES);
    if (status != GL_FRAMEBUFFER_COMPLETE_OES)
    {
        ErrorString(Format("ReadPixels: framebuffer incomplete (0x%04x)", static_cast<unsigned>(status)));
        return false;
    }
    // Errors left by earlier calls must not be blamed on the read.
    for (int i = 0; i < 8 && m_GL.GetError() != GL_NO_ERROR; ++i)
    {
    }
    // Each row is width * 4 bytes, so the default pack alignment of 4 adds no padding: a width of
    // 3 gives 12-byte rows.
    m_GL.ReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, out);
    // Queried directly and not through CheckGLErrors, so a failed read is noticed even when error
    // checks are switched off.
    GLenum err = m_GL.GetError();
    if (err != GL_NO_ERROR)
    {
        ErrorString(Format("ReadPixels failed (GL error 0x%04x)", static_cast<unsigned>(err)));
        return false;
    }
    return true;
}

int GfxDeviceGLES::CreateTextureID()
{
    // fetch_add returns the old value, so names start at 1; GL reserves 0 for the default texture.
    // The counter is shared by all devices in the process.
    return gTextureNameCounter.fetch_add(1) + 1;
}

void GfxDeviceGLES::SetRenderTextureActive(bool active, bool hasColorBuffer)
{
    // Only records the target's properties and binds nothing; Clear relies on the colour flag.
    m_RenderTextureActive = active;
    m_ActiveTargetHasColor = hasColorBuffer;
}

void GfxDeviceGLES::ClearAppliedLightSlots()
{
    // Zeroes the instance ID alone, whereas InvalidateState replaces the whole record.
    for (GfxAppliedObject& s : m_AppliedLights)
        s.instanceID = 0;
}

void GfxDeviceGLES::SetTexEnvScaleOffsetByID(int nameIndex, float x, float y, float z, float w)
{
    // The constructor marks unused entries with -1, so that value cannot name a property.
    if (nameIndex == -1)
        return;
    for (int i = 0; i < m_TexEnvParamCount; ++i)
    {
        TexEnvParamGLES& p = m_TexEnvParams[i];
        if (p.nameIndex == nameIndex)
        {
            p.value[0] = x;
            p.value[1] = y;
            p.value[2] = z;
            p.value[3] = w;
        }
    }
}
