// Vertex arrays of every draw, the device's vertex buffers and immediate mode.

#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/opengles/VBOGLES.h"
#include "Runtime/Utilities/LogAssert.h"

#include <algorithm>

namespace
{
// Targets whose GL arrays are enabled, bit n for target n (process-wide: GL's
// client state belongs to the context, not to a buffer).
uint32_t gEnabledArrays = 0;

// Targets 3 and 4 fall inside this mask although BindVertexArrays never lets them into its target
// set, so their bits stay clear in gEnabledArrays.
const uint32_t kFixedFunctionTargets = 0x1FFF; // targets 0..12
const uint32_t kTexCoordTargets = 0x1FE0;      // targets 5..12: units 0..7

// The target a source channel feeds when a pass binds nothing else.
int DefaultTargetOf(int channel)
{
    // Tangents have no default target. They reach GL only when a pass names them as the source of
    // a target.
    switch (channel)
    {
    case kShaderChannelVertex:
        return kVertexCompVertex;
    case kShaderChannelColor:
        return kVertexCompColor;
    case kShaderChannelNormal:
        return kVertexCompNormal;
    case kShaderChannelTexCoord0:
        return kVertexCompTexCoord0;
    case kShaderChannelTexCoord1:
        return kVertexCompTexCoord0 + 1;
    default:
        return -1;
    }
}

// Whether GL can read the channel's format for the target: normals need three
// floats, colours four components, coordinates and positions floats.
bool FitsTarget(int channel, int target)
{
    // The channel's stored format decides here. Colours are four bytes, so they can feed nothing
    // but the colour array, while tangents are four floats and may also stand in for a colour.
    switch (target)
    {
    case kVertexCompVertex:
        return channel != kShaderChannelColor;
    case kVertexCompColor:
        return channel == kShaderChannelColor || channel == kShaderChannelTangent;
    case kVertexCompNormal:
        return channel == kShaderChannelVertex || channel == kShaderChannelNormal;
    default:
        return channel != kShaderChannelColor;
    }
}

int ComponentsOf(int channel)
{
    // The default covers both colours and tangents, four components each.
    switch (channel)
    {
    case kShaderChannelVertex:
    case kShaderChannelNormal:
        return 3;
    case kShaderChannelTexCoord0:
    case kShaderChannelTexCoord1:
        return 2;
    default:
        return 4;
    }
}

GLenum ArrayOfTarget(int target)
{
    // Every target that is not position, colour or normal maps to the coordinate array, including
    // targets below kVertexCompTexCoord0, so a caller has to check the range before it derives a
    // unit from the target.
    switch (target)
    {
    case kVertexCompVertex:
        return GL_VERTEX_ARRAY;
    case kVertexCompColor:
        return GL_COLOR_ARRAY;
    case kVertexCompNormal:
        return GL_NORMAL_ARRAY;
    default:
        return GL_TEXTURE_COORD_ARRAY;
    }
}

uint8_t ClampToByte(float v)
{
    // std::clamp lets a NaN through because both of its comparisons are false, hence the separate
    // test below. Without it the cast to an integer would be undefined.
    float c = std::clamp(v, 0.0f, 1.0f);
    if (!(c == c))
        c = 0.0f; // NaN
    // The cast truncates rather than rounds: 0.5 gives 127.5 and is stored as 127, and only 1.0 or
    // more reaches 255.
    return static_cast<uint8_t>(c * 255.0f);
}
} // namespace

uint32_t GfxDeviceGLES::GetEnabledVertexArrays()
{
    return gEnabledArrays;
}

// Brings GL and gEnabledArrays back to a common state with everything off. Code that enables
// arrays without going through BindVertexArrays must end with this call, or the next bind computes
// its changes from a stale mask.
void GfxDeviceGLES::DisableClientArrays()
{
    m_GL.DisableClientState(GL_VERTEX_ARRAY);
    m_GL.DisableClientState(GL_NORMAL_ARRAY);
    m_GL.DisableClientState(GL_COLOR_ARRAY);
    int units = std::min<int>(gGraphicsCaps.textureUnitCount, kMaxSupportedTextureUnitsGLES);
    for (int i = 0; i < units; ++i)
    {
        // The coordinate array's enable flag is held per client texture unit, so each unit has to
        // be selected before it is switched off.
        m_GL.ClientActiveTexture(GL_TEXTURE0 + i);
        m_GL.DisableClientState(GL_TEXTURE_COORD_ARRAY);
    }
    if (units > 0)
        m_GL.ClientActiveTexture(GL_TEXTURE0);
    gEnabledArrays = 0;
}

// Works out which targets get data and from which channel, switches only the arrays whose state
// differs from the last bind, then sets the pointer of each enabled one. The stream's memory or
// buffer must stay valid until the draw that follows.
void GfxDeviceGLES::BindVertexArrays(const VertexChannelBindings& assigns, const VertexStreamRecord& stream,
                                     uint32_t missingChannels, uint32_t presentChannels)
{
    int units = std::min<int>(gGraphicsCaps.textureUnitCount, kMaxSupportedTextureUnitsGLES);
    // With two units this is ((1 << 2) - 1) << 5 = 0x60, targets 5 and 6. Coordinates for units
    // the device lacks are dropped here, so no later step selects such a unit.
    uint32_t unitTargets = (((1u << units) - 1u) << kVertexCompTexCoord0) & kTexCoordTargets;
    uint32_t targets = assigns.GetTargetMask() & ((1u << kVertexCompVertex) | (1u << kVertexCompColor) |
                                                  (1u << kVertexCompNormal) | unitTargets);
    for (int c = 0; c < kShaderChannelCount; ++c)
    {
        // A missing channel switches off its default target, whatever source the pass has bound to
        // that target. Generated coordinates are added further down and can switch a coordinate
        // target on again.
        int t = DefaultTargetOf(c);
        if ((missingChannels & (1u << c)) && t >= 0)
            targets &= ~(1u << t);
    }

    // The channel feeding each target: a channel the stream lacks feeds nothing.
    int sources[kVertexCompTexCoord7 + 1];
    for (int t = 0; t <= kVertexCompTexCoord7; ++t)
    {
        // From here on a bit stays set in targets exactly when sources holds a usable channel for
        // it. The pointer loop indexes the stream with sources[t] unchecked and relies on that.
        sources[t] = -1;
        if (!(targets & (1u << t)))
            continue;
        int c = assigns.GetSourceForTarget(t);
        if (c >= 0 && c < kShaderChannelCount && (presentChannels & (1u << c)) && FitsTarget(c, t))
            sources[t] = c;
        else
            targets &= ~(1u << t);
    }

    // Generated coordinates read positions or normals as three-float coordinates.
    uint32_t sourceMask = assigns.GetSourceMask();
    for (int u = 0; u < units; ++u)
    {
        // Generation overrides whatever the pass bound to the unit, and positions win over normals
        // when both apply. If the chosen channel is absent from the stream, the unit keeps the
        // source found above.
        int t = kVertexCompTexCoord0 + u;
        int c = -1;
        if ((sourceMask & kVertexChannelPosition) && IsTexGenActive(u))
            c = kShaderChannelVertex;
        else if ((sourceMask & kVertexChannelNormal) && IsSphereMapActive(u))
            c = kShaderChannelNormal;
        if (c >= 0 && (presentChannels & (1u << c)))
        {
            sources[t] = c;
            targets |= 1u << t;
        }
    }

    // The exclusive or leaves only the arrays that must flip. With 0x21 wanted and 0x23 enabled it
    // gives 0x02, so a single array is disabled and the other two are left alone.
    uint32_t changed = (targets ^ gEnabledArrays) & kFixedFunctionTargets;
    for (int t = 0; t <= kVertexCompTexCoord7; ++t)
    {
        if (!(changed & (1u << t)))
            continue;
        GLenum array = ArrayOfTarget(t);
        if (array == GL_TEXTURE_COORD_ARRAY)
        {
            if (t - kVertexCompTexCoord0 >= units || t < kVertexCompTexCoord0)
                continue; // never enabled on this device
            m_GL.ClientActiveTexture(GL_TEXTURE0 + (t - kVertexCompTexCoord0));
        }
        if (targets & (1u << t))
            m_GL.EnableClientState(array);
        else
            m_GL.DisableClientState(array);
    }

    for (int t = 0; t <= kVertexCompTexCoord7; ++t)
    {
        if (!(targets & (1u << t)))
            continue;
        // Pointers are set on every call, even when no array changed state, because the same set
        // of arrays may now read from another stream.
        int c = sources[t];
        // A stride of 0 in the record means tightly packed data, so the channel's own size is used
        // as the step.
        GLsizei stride = stream.stride[c] != 0 ? stream.stride[c] : GetVertexChannelSize(c);
        const void* pointer = stream.channel[c];
        // Only the colour channel holds bytes. Tangents bound as colours are therefore passed to
        // ColorPointer as four floats.
        GLenum type = c == kShaderChannelColor ? GL_UNSIGNED_BYTE : GL_FLOAT;
        switch (t)
        {
        case kVertexCompVertex:
            m_GL.VertexPointer(ComponentsOf(c), type, stride, pointer);
            break;
        case kVertexCompColor:
            m_GL.ColorPointer(4, type, stride, pointer);
            break;
        case kVertexCompNormal:
            m_GL.NormalPointer(GL_FLOAT, stride, pointer);
            break;
        default:
            m_GL.ClientActiveTexture(GL_TEXTURE0 + (t - kVertexCompTexCoord0));
            // The count follows the source, not the target: generated coordinates pass three
            // floats from positions or normals, ordinary ones two.
            m_GL.TexCoordPointer(ComponentsOf(c), type, stride, pointer);
            break;
        }
    }
    gEnabledArrays = targets;
}

void GfxDeviceGLES::RecordDraw(int triangles, int primitives, int vertices, uint64_t ticks)
{
    GfxDrawStats& d = m_Stats.draws;
    d.calls += 1;
    d.triangles += triangles;
    d.primitives += primitives;
    d.vertices += vertices;
    d.drawTicks += ticks;
}

// Draws four-vertex quads as two indexed triangles each and returns the number of triangles. Ten
// vertices are cut to 8, which gives 8 / 2 * 3 = 12 indices and a result of 4. The index table
// must cover the whole quads asked for.
int GfxDeviceGLES::DrawQuads(int vertexCount, const uint16_t* quadIndices)
{
    // Whole quads only: a partial quad would index past the vertices.
    int quadVertices = vertexCount & ~3;
    if (quadVertices <= 0)
        return 0;
    m_GL.DrawElements(GL_TRIANGLES, quadVertices / 2 * 3, GL_UNSIGNED_SHORT, quadIndices);
    return quadVertices / 2;
}

// The caller owns the result and gives it back through DeleteVBO or deletes it itself, as RenewVBO
// does.
VBO* GfxDeviceGLES::CreateVBO(int kind)
{
    return new GLESVBO(*this, kind);
}

void GfxDeviceGLES::DeleteVBO(VBO* vbo)
{
    delete vbo;
}

// Returns true only when a new buffer was just made, which tells the caller that it has to be
// filled. False means either that the old buffer is still usable or that there is no device, in
// which case vbo may have become null.
bool RenewVBO(VBO*& vbo, int kind)
{
    if (vbo != nullptr && vbo->IsDetached())
    {
        delete vbo;
        vbo = nullptr;
    }
    if (vbo != nullptr)
        return false;
    GfxDeviceGLES* device = GetGfxDeviceGLES();
    if (device == nullptr)
        return false;
    vbo = device->CreateVBO(kind);
    return true;
}

DynamicVBO* GfxDeviceGLES::GetDynamicVBO()
{
    // Made on first use and kept by the device, so callers must not delete it.
    if (!m_DynamicVBO)
        m_DynamicVBO = std::make_unique<DynamicGLESVBO>(*this);
    return m_DynamicVBO.get();
}

// --- Immediate mode

void GfxDeviceGLES::ImmediateBegin(int primitive)
{
    // The current colour, normal and coordinates are not reset, so they carry over from earlier
    // primitives. The split in ImmediateVertex depends on this.
    m_ImmediatePrimitive = primitive;
    m_ImmediateVertices.clear();
}

void GfxDeviceGLES::ImmediateColor(float r, float g, float b, float a)
{
    uint8_t* out = m_ImmediateCurrent.color;
    out[0] = ClampToByte(r);
    out[1] = ClampToByte(g);
    out[2] = ClampToByte(b);
    out[3] = ClampToByte(a);
}

void GfxDeviceGLES::ImmediateTexCoordEveryUnit(float s, float t)
{
    for (float* uv : m_ImmediateCurrent.texCoords)
    {
        uv[0] = s;
        uv[1] = t;
    }
}

void GfxDeviceGLES::ImmediateVertex(float x, float y, float z)
{
    // Tested before adding, so a primitive of exactly the batch size is drawn once by ImmediateEnd
    // and never leaves an empty or repeated batch behind.
    if (m_ImmediateVertices.size() >= kImmediateBatchVertices)
    {
        // A strip goes on from the last two vertices drawn; the batch size
        // is even, so the next batch keeps the strip's winding.
        static_assert(kImmediateBatchVertices % 2 == 0, "strip batches keep their winding");
        const int primitive = m_ImmediatePrimitive;
        const bool strip = primitive == kImmediateTriangleStrip;
        ImmediateVertexGLES carried[2];
        if (strip)
        {
            // Copied out first because ImmediateEnd clears the vector.
            carried[0] = m_ImmediateVertices[kImmediateBatchVertices - 2];
            carried[1] = m_ImmediateVertices[kImmediateBatchVertices - 1];
        }
        ImmediateEnd();
        ImmediateBegin(primitive);
        if (strip)
            m_ImmediateVertices.insert(m_ImmediateVertices.end(), carried, carried + 2);
    }
    m_ImmediateCurrent.position[0] = x;
    m_ImmediateCurrent.position[1] = y;
    m_ImmediateCurrent.position[2] = z;
    // Stores the position together with the colour, normal and coordinates in force now, so those
    // have to be set before the vertex they belong to.
    m_ImmediateVertices.push_back(m_ImmediateCurrent);
}

void GfxDeviceGLES::ImmediateEnd()
{
    if (m_ImmediateVertices.empty())
        return;
    int n = static_cast<int>(m_ImmediateVertices.size());
    const GLsizei stride = sizeof(ImmediateVertexGLES);
    // GL is given addresses inside the vector, so nothing may be added or cleared until the draw
    // call has been made.
    const ImmediateVertexGLES* v = m_ImmediateVertices.data();
    m_GL.EnableClientState(GL_VERTEX_ARRAY);
    m_GL.VertexPointer(3, GL_FLOAT, stride, v->position);
    m_GL.EnableClientState(GL_NORMAL_ARRAY);
    m_GL.NormalPointer(GL_FLOAT, stride, v->normal);
    m_GL.EnableClientState(GL_COLOR_ARRAY);
    m_GL.ColorPointer(4, GL_UNSIGNED_BYTE, stride, v->color);
    int units = std::min<int>(gGraphicsCaps.textureUnitCount, kMaxSupportedTextureUnitsGLES);
    for (int u = 0; u < units; ++u)
    {
        m_GL.ClientActiveTexture(GL_TEXTURE0 + u);
        m_GL.EnableClientState(GL_TEXTURE_COORD_ARRAY);
        m_GL.TexCoordPointer(2, GL_FLOAT, stride, v->texCoords[u]);
    }
    ApplyTextureMatrices();

    int triangles = 0;
    switch (m_ImmediatePrimitive)
    {
    case kImmediateTriangles:
        m_GL.DrawArrays(GL_TRIANGLES, 0, n);
        triangles = n / 3;
        break;
    case kImmediateTriangleStrip:
        m_GL.DrawArrays(GL_TRIANGLE_STRIP, 0, n);
        // Each vertex after the first two adds a triangle: 5 vertices give 3. The clamp keeps one
        // lone vertex from counting as -1.
        triangles = std::max(n - 2, 0);
        break;
    case kImmediateQuads:
        triangles = DrawQuads(n, m_State.quadIndices);
        // Fewer than four vertices drew nothing, and zeroing n keeps the draw out of the
        // statistics.
        if (triangles == 0)
            n = 0;
        break;
    case kImmediateLines:
        m_GL.DrawArrays(GL_LINES, 0, n);
        // For lines the counters carry segments, two vertices each.
        triangles = n / 2;
        break;
    default:
        n = 0; // an unknown primitive draws nothing
        break;
    }
    if (n > 0)
        RecordDraw(triangles, triangles, n, 0);
    // The arrays were enabled above without touching gEnabledArrays. Switching them all off makes
    // that mask true again for the next BindVertexArrays.
    DisableClientArrays();
    m_ImmediateVertices.clear();
}
