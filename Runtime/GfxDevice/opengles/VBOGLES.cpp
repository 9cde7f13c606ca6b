/*
 * Holds vertex data and draws it through OpenGL ES, for lasting meshes and for geometry rebuilt as
 * it is drawn. GLESVBO interleaves a mesh into a CPU copy, mirrors it in a GL buffer unless its
 * kind is client arrays, and checks the indices lazily, at the first draw after a change.
 * DynamicGLESVBO lends out reusable memory: GetChunk, then ReleaseChunk, then DrawChunk, in that
 * order. Both describe their vertices with a VertexStreamRecord and let the device bind the arrays
 * and record the draw. Between draws no array buffer stays bound, because client pointers would
 * otherwise be taken as buffer offsets.
 */
#include "Runtime/GfxDevice/opengles/VBOGLES.h"

#include "Runtime/GfxDevice/GfxCapabilities.h"
#include "Runtime/GfxDevice/GfxFrameStats.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/Utilities/LogAssert.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace
{
// An empty range gives 0, the same as a range that holds only index 0.
template <class T> uint32_t MaxIndex(const void* indices, size_t count)
{
    const T* p = static_cast<const T*>(indices);
    uint32_t m = 0;
    for (size_t i = 0; i < count; ++i)
        m = std::max<uint32_t>(m, p[i]);
    return m;
}

// Every size but 4 is read as 16-bit, so CheckIndices turns away sizes other than 2 and 4 before
// calling it.
uint32_t MaxIndexOf(const void* indices, int indexSize, size_t count)
{
    return indexSize == 4 ? MaxIndex<uint32_t>(indices, count) : MaxIndex<uint16_t>(indices, count);
}

// The stream with its channels pointing at base + offset, every present
// channel with the interleaved stride.
void LayOutStream(VertexStreamRecord& stream, uint32_t channels, uint8_t* base, int stride)
{
    // Offsets grow in channel order, which must be the order the vertices were interleaved in. If
    // channels 0 and 2 are present with 12 and 8 bytes, they land at offsets 0 and 12, both with
    // stride 20.
    size_t offset = 0;
    for (int c = 0; c < kShaderChannelCount; ++c)
    {
        if (channels & (1u << c))
        {
            // Kind 0 lays out offsets into the GL buffer: base is null there.
            stream.channel[c] = reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(base) + offset);
            stream.stride[c] = static_cast<uint16_t>(stride);
            offset += static_cast<size_t>(GetVertexChannelSize(c));
        }
        else
        {
            stream.channel[c] = nullptr;
            // With a null base the first present channel has a null pointer too, so there only the
            // stride tells it from an absent one.
            stream.stride[c] = 0;
        }
    }
}
} // namespace

// --- GLESVBO

GLESVBO::GLESVBO(GfxDeviceGLES& device, int kind) : VBO(kind), m_Device(&device)
{
    device.m_VBOs.PushBack(m_DeviceNode);
}

// After Detach the device pointer is null and the GL buffer already deleted, so nothing is done
// here.
GLESVBO::~GLESVBO()
{
    if (m_Device != nullptr && m_Buffer != 0)
        m_Device->GetGL().DeleteBuffers(1, &m_Buffer);
}

// Cuts the buffer loose from its device while the object lives on. The GL buffer has to go first,
// while the device is still known; afterwards updates and draws return early on the null device,
// and the CPU copy stays readable.
void GLESVBO::Detach()
{
    if (m_Device != nullptr && m_Buffer != 0)
        m_Device->GetGL().DeleteBuffers(1, &m_Buffer);
    m_Buffer = 0;
    m_Device = nullptr;
    m_Detached = true;
    m_DeviceNode.RemoveFromList();
}

// Rebuilds the CPU copy from the source's channels, then the stream record that describes it, then
// the GL buffer. The source can be let go afterwards, since its vertices have been interleaved
// into m_Data.
void GLESVBO::UpdateVertexData(const VertexStreamRecord& source)
{
    if (m_Device == nullptr)
        return;
    VertexStreamRecord copy = source;
    // Tangents are dropped from a copy of the record before the mask is taken, so they count
    // neither in the stride nor in the size and the caller's record is unchanged.
    copy.channel[kShaderChannelTangent] = nullptr;
    copy.stride[kShaderChannelTangent] = 0;
    // A negative count would turn into a huge size in the cast below.
    if (copy.vertexCount < 0)
        copy.vertexCount = 0;

    uint32_t channels = copy.GetChannelMask();
    size_t size = static_cast<size_t>(GetVertexStride(channels)) * static_cast<size_t>(copy.vertexCount);
    if (size != m_Data.size())
    {
        // The old block is freed before the new one is allocated, so the two are never held
        // together and no stale vertices are copied. An unchanged size reuses the block.
        std::vector<uint8_t>().swap(m_Data);
        m_Data.resize(size);
    }
    m_Stride = InterleaveVertexChannels(copy, m_Data.data());
    // A stride of 0 means nothing was interleaved; Draw takes it as the sign to draw nothing.
    m_Channels = m_Stride != 0 ? channels : 0;

    m_Stream = VertexStreamRecord();
    m_Stream.vertexCount = copy.vertexCount;
    uint8_t* base = m_Kind == kKindClientArrays ? m_Data.data() : nullptr;
    LayOutStream(m_Stream, m_Channels, base, m_Stride);
    // The verdicts on the indices were made against the old vertex count, so they have to be made
    // again.
    m_IndexState = kIndicesUnchecked;
    Upload();
}

// Sends the whole CPU copy, creating the GL buffer if there is none. The caller must have made
// sure that m_Device is not null.
void GLESVBO::Upload()
{
    if (m_Buffer == 0)
    {
        if (m_Kind == kKindClientArrays)
            return;
        m_Device->GetGL().GenBuffers(1, &m_Buffer);
        // Without a GL buffer the object still works: Draw then reads the arrays from the CPU
        // copy.
        if (m_Buffer == 0)
            return;
    }
    const GLESFunctions& gl = m_Device->GetGL();
    gl.BindBuffer(GL_ARRAY_BUFFER, m_Buffer);
    gl.BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(m_Data.size()), m_Data.data(), GL_STATIC_DRAW);
    // Left bound, the buffer would make later client array pointers count as offsets into it.
    gl.BindBuffer(GL_ARRAY_BUFFER, 0);
    GfxFrameStats& stats = m_Device->GetFrameStats();
    stats.changes[kGfxStatVBOUpload] += 1;
    stats.changes[kGfxStatVBOBytes] += static_cast<int>(m_Data.size());
}

// Keeps the caller's pointer, not a copy: the indices must stay alive and unchanged for as long as
// they are drawn. Changing them in place without another call here would leave old verdicts in
// force.
void GLESVBO::StoreIndexData(const VertexStreamRecord& source)
{
    m_Indices = source.indices;
    m_IndexSize = source.indexSize;
    m_IndexCount = std::max(source.indexCount, 0);
    m_IndexState = kIndicesUnchecked;
}

// Scans all the indices once and sorts them into three states: undrawable, all valid, or in need
// of a check for each range. It also picks the index type that DrawVBO hands to GL.
void GLESVBO::CheckIndices()
{
    // Cached range verdicts and the 16-bit copy belong to the earlier indices or vertex count.
    m_RangeCheck.clear();
    std::vector<uint16_t>().swap(m_Indices16);
    m_IndexType = GL_UNSIGNED_SHORT;
    if (m_IndexSize != 2 && m_IndexSize != 4)
    {
        ErrorString(Format("Vertex buffer: indices of %d bytes cannot be drawn", m_IndexSize));
        m_IndexState = kIndicesUndrawable;
        return;
    }
    uint32_t maxIndex = MaxIndexOf(m_Indices, m_IndexSize, static_cast<size_t>(m_IndexCount));
    if (m_IndexSize == 4)
    {
        if (gGraphicsCaps.uint32Indices)
        {
            m_IndexType = GL_UNSIGNED_INT;
        }
        else if (maxIndex <= 0xFFFF)
        {
            const uint32_t* wide = static_cast<const uint32_t*>(m_Indices);
            m_Indices16.assign(wide, wide + m_IndexCount);
        }
        else
        {
            ErrorString(Format("Vertex buffer: index %u does not fit 16 bits and this device draws no 32-bit "
                               "indices; not drawn",
                               maxIndex));
            m_IndexState = kIndicesUndrawable;
            return;
        }
    }
    // With 100 vertices a highest index of 99 clears every range at once. A highest index of 100
    // does not condemn the mesh, as ranges without it can still be drawn.
    m_IndexState =
        maxIndex < static_cast<uint32_t>(m_Stream.vertexCount) ? kIndicesAllValid : kIndicesNeedRangeCheck;
}

// Decides whether a range can be drawn, at the cost of a scan only when needed. Ranges within
// indices known to be valid pass at once; others are judged once and remembered.
bool GLESVBO::CheckDrawRange(size_t firstIndexByte, int indexCount)
{
    if (indexCount <= 0)
        return false;
    if (m_IndexState == kIndicesUnchecked)
        CheckIndices();
    if (m_IndexState == kIndicesUndrawable)
        return false;
    size_t size = static_cast<size_t>(m_IndexSize);
    size_t first = firstIndexByte / size;
    // The start is compared before the subtraction, which could wrap otherwise. With 12 two-byte
    // indices and a start at byte 6, first is 3: a count of 9 fits and 10 does not.
    bool inside = firstIndexByte % size == 0 && first <= static_cast<size_t>(m_IndexCount) &&
                  static_cast<size_t>(indexCount) <= static_cast<size_t>(m_IndexCount) - first;
    if (inside && m_IndexState == kIndicesAllValid)
        return true;

    // Remembering refusals as well means that a bad range drawn every frame is reported once,
    // until the indices or vertices change.
    auto key = std::make_pair(firstIndexByte, indexCount);
    auto found = m_RangeCheck.find(key);
    if (found != m_RangeCheck.end())
        return found->second;
    bool drawable = false;
    if (!inside)
    {
        ErrorString(Format("Vertex buffer: %d indices from byte %zu leave the %d indices stored; not drawn",
                           indexCount, firstIndexByte, m_IndexCount));
    }
    else
    {
        const uint8_t* start = static_cast<const uint8_t*>(m_Indices) + firstIndexByte;
        // Only the range itself is scanned, so a bad index elsewhere in the mesh does not stop it.
        uint32_t maxIndex = MaxIndexOf(start, m_IndexSize, static_cast<size_t>(indexCount));
        drawable = maxIndex < static_cast<uint32_t>(m_Stream.vertexCount);
        if (!drawable)
        {
            ErrorString(
                Format("Vertex buffer: index %u passes the %d vertices (%d indices from byte %zu); not "
                       "drawn",
                       maxIndex, m_Stream.vertexCount, indexCount, firstIndexByte));
        }
    }
    m_RangeCheck[key] = drawable;
    return drawable;
}

void GLESVBO::DrawVBO(const VertexChannelBindings& assigns, size_t firstIndexByte, int indexCount, bool strip,
                      int triangleCount, int firstVertex, int vertexCount, uint32_t missingChannels)
{
    // The null test must come before CheckDrawRange, which reads the indices, and that call must
    // come before m_IndexType is used, since it may set it.
    if (m_Device == nullptr || m_Indices == nullptr || !CheckDrawRange(firstIndexByte, indexCount))
        return;
    const void* indices;
    // The offset counts bytes of the stored 32-bit indices, and the narrowed copy has the same
    // order: byte 24 is index 6 in both.
    if (m_IndexSize == 4 && m_IndexType == GL_UNSIGNED_SHORT)
        indices = m_Indices16.data() + firstIndexByte / 4;
    else
        indices = static_cast<const uint8_t*>(m_Indices) + firstIndexByte;
    Draw(assigns, indices, m_IndexType, indexCount, strip, triangleCount, vertexCount, missingChannels);
}

// Draws with the caller's own 16-bit indices in place of the stored ones. Their values are not
// compared with the vertex count here, so the caller must keep them below it.
void GLESVBO::DrawCustomIndexed(const VertexChannelBindings& assigns, const uint16_t* indices, int indexCount,
                                bool strip, int triangleCount, int firstVertex, int vertexCount,
                                uint32_t missingChannels)
{
    if (m_Device == nullptr || indices == nullptr || indexCount <= 0)
        return;
    Draw(assigns, indices, GL_UNSIGNED_SHORT, indexCount, strip, triangleCount, vertexCount, missingChannels);
}

void GLESVBO::Draw(const VertexChannelBindings& assigns, const void* indices, GLenum indexType,
                   int indexCount, bool strip, int triangleCount, int vertexCount, uint32_t missingChannels)
{
    // True before the first update and after ReleaseBuffer.
    if (m_Stride == 0)
        return;
    const GLESFunctions& gl = m_Device->GetGL();
    if (m_Buffer != 0)
    {
        // GL ties an array pointer to the buffer bound when the pointer is set, so the bind has to
        // come first.
        gl.BindBuffer(GL_ARRAY_BUFFER, m_Buffer);
        m_Device->BindVertexArrays(assigns, m_Stream, missingChannels, m_Channels);
    }
    else
    {
        // Kind 1, or a kind-0 buffer without its GL buffer: the arrays are
        // read from the CPU copy (a kind-0 stream holds buffer offsets).
        VertexStreamRecord client = m_Stream;
        LayOutStream(client, m_Channels, m_Data.data(), m_Stride);
        m_Device->BindVertexArrays(assigns, client, missingChannels, m_Channels);
    }
    m_Device->ApplyTextureMatrices();
    // Only the draw call itself is timed, not the binding of arrays and matrices.
    uint64_t start = GetGfxTicks();
    gl.DrawElements(strip ? GL_TRIANGLE_STRIP : GL_TRIANGLES, indexCount, indexType, indices);
    uint64_t ticks = GetGfxTicks() - start;
    // Worked out from the indices, apart from the caller's triangleCount: 10 indices make 8
    // triangles as a strip and 3 as a list, the odd one being dropped.
    int primitives = strip ? std::max(indexCount - 2, 0) : indexCount / 3;
    m_Device->RecordDraw(triangleCount, primitives, vertexCount, ticks);
    if (m_Buffer != 0)
        gl.BindBuffer(GL_ARRAY_BUFFER, 0);
}

// Frees the GL buffer and the CPU copy alike, so CreateBuffer cannot bring the vertices back; that
// takes a new UpdateVertexData. The index pointer is kept, but its verdict is void now that the
// vertex count is 0.
void GLESVBO::ReleaseBuffer()
{
    if (m_Device != nullptr && m_Buffer != 0)
        m_Device->GetGL().DeleteBuffers(1, &m_Buffer);
    m_Buffer = 0;
    std::vector<uint8_t>().swap(m_Data);
    m_Stream = VertexStreamRecord();
    m_Channels = 0;
    m_Stride = 0;
    m_IndexState = kIndicesUnchecked;
}

// Fills the GL buffer again from the CPU copy, making a new one if it is gone. Client arrays have
// none to create.
void GLESVBO::CreateBuffer()
{
    if (m_Device == nullptr || m_Kind != kKindBufferObject)
        return;
    Upload();
}

// Lends the CPU copy for writing. The buffer stays bound until CloseVertexStream, which uploads to
// whatever is bound, so no draw or other array buffer bind may come in between.
bool GLESVBO::OpenVertexStream(VertexStreamRecord& out)
{
    if (m_Device != nullptr)
        m_Device->GetGL().BindBuffer(GL_ARRAY_BUFFER, m_Buffer);
    m_Mapped = true;
    // Always pointers into the CPU copy: a kind-0 stream holds buffer offsets.
    out = m_Stream;
    LayOutStream(out, m_Channels, m_Data.data(), m_Stride);
    return true;
}

void GLESVBO::CloseVertexStream()
{
    m_Mapped = false;
    // A stream opened for reading bound no buffer and changed nothing, so it ends without a GL
    // call.
    if (m_MappedForRead)
    {
        m_MappedForRead = false;
        return;
    }
    if (m_Device == nullptr)
        return;
    const GLESFunctions& gl = m_Device->GetGL();
    if (m_Buffer != 0)
    {
        // The whole copy is sent again, however few vertices were written.
        gl.BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(m_Data.size()), m_Data.data(), GL_STATIC_DRAW);
        GfxFrameStats& stats = m_Device->GetFrameStats();
        stats.changes[kGfxStatVBOUpload] += 1;
        stats.changes[kGfxStatVBOBytes] += static_cast<int>(m_Data.size());
    }
    gl.BindBuffer(GL_ARRAY_BUFFER, 0);
}

// Client arrays have no GL buffer by design and so never count as gone. For other kinds this also
// holds before the first upload.
bool GLESVBO::IsBufferGone() const
{
    return m_Buffer == 0 && m_Kind != kKindClientArrays;
}

// Makes no GL call, so it also works after Detach. The flag tells CloseVertexStream to skip the
// upload.
bool GLESVBO::OpenVertexStreamForRead(VertexStreamRecord& out)
{
    m_Mapped = true;
    m_MappedForRead = true;
    out = m_Stream;
    LayOutStream(out, m_Channels, m_Data.data(), m_Stride);
    return true;
}

// Copies the record and not the data behind it: the indices are the caller's pointer, and the
// channels of a kind-0 stream are buffer offsets, not addresses to read from.
bool GLESVBO::CopyVertexStream(VertexStreamRecord& out)
{
    out = m_Stream;
    out.indices = m_Indices;
    out.indexSize = m_IndexSize;
    out.indexCount = m_IndexCount;
    return true;
}

// --- DynamicGLESVBO

DynamicGLESVBO::DynamicGLESVBO(GfxDeviceGLES& device) : m_Device(device)
{
    m_VertexArea = static_cast<uint8_t*>(std::malloc(kInitialVertexBytes));
    // A failed allocation leaves a null area of capacity 0; GetChunk then tries again, as realloc
    // on null acts as malloc.
    m_VertexCapacity = m_VertexArea != nullptr ? kInitialVertexBytes : 0;
    m_IndexArea = static_cast<uint16_t*>(std::malloc(kInitialIndexBytes));
    m_IndexCapacity = m_IndexArea != nullptr ? kInitialIndexBytes : 0;
}

DynamicGLESVBO::~DynamicGLESVBO()
{
    std::free(m_VertexArea);
    std::free(m_IndexArea);
    std::free(m_QuadIndices);
}

namespace
{
// Grows area to exactly bytes when it is smaller; false (area unchanged) when
// the memory cannot be had.
template <class T> bool GrowArea(T*& area, size_t& capacity, size_t bytes)
{
    if (bytes <= capacity)
        return true;
    // The result goes into a variable of its own because realloc leaves the old block alive on
    // failure; assigning it straight to area would lose that block.
    void* grown = std::realloc(area, bytes);
    if (grown == nullptr)
        return false;
    area = static_cast<T*>(grown);
    capacity = bytes;
    return true;
}
} // namespace

// Lends memory for one chunk and notes how much, for ReleaseChunk to check against. The pointers
// hold until the next call, which may move the areas. After a refusal the channel mask is 0, so a
// DrawChunk that follows draws nothing.
bool DynamicGLESVBO::GetChunk(uint32_t channelMask, int maxVertices, int maxIndices, int primitive,
                              void** outVertices, uint16_t** outIndices)
{
    m_Locked = true;
    m_Primitive = primitive;
    m_ChannelMask = channelMask & kVertexChannelsAll;
    m_Stride = GetVertexStride(m_ChannelMask);
    m_LentVertices = 0;
    m_LentIndices = 0;
    if (outVertices != nullptr)
        *outVertices = nullptr;
    if (outIndices != nullptr)
        *outIndices = nullptr;

    auto refuse = [&](const char* why)
    {
        ErrorString(Format("Dynamic vertex buffer: chunk of %d vertices and %d indices refused (%s)",
                           maxVertices, maxIndices, why));
        m_ChannelMask = 0;
        return false;
    };
    if (maxVertices < 0 || maxIndices < 0)
        return refuse("negative size");
    if (primitive == kDynamicQuads && maxVertices > kMaxQuadVertices)
        return refuse("more quads than the quad table holds");
    // A request for no vertices still gets room for eight, and up to eight may then be released.
    int vertices = maxVertices == 0 ? 8 : maxVertices;
    // Byte counts are kept within a 32-bit int, as GL's sizes are.
    uint64_t vertexBytes = static_cast<uint64_t>(m_Stride) * static_cast<uint64_t>(vertices);
    uint64_t indexBytes = 2ull * static_cast<uint64_t>(maxIndices);
    // The products are 64-bit so that this test sees their true size: 200,000,000 vertices of 32
    // bytes are 6,400,000,000 bytes, which would wrap in 32 bits to 2,105,032,704 and pass.
    if (vertexBytes > INT_MAX || indexBytes > INT_MAX)
        return refuse("size overflows");
    if (!GrowArea(m_VertexArea, m_VertexCapacity, static_cast<size_t>(vertexBytes)))
        return refuse("out of memory");
    if (outVertices != nullptr)
        *outVertices = m_VertexArea;
    m_LentVertices = vertices;
    // Strips are drawn without indices and quads from the shared table, so neither gets index
    // memory and the index pointer stays null.
    if (maxIndices == 0 || primitive == kDynamicTriangleStrip || primitive == kDynamicQuads)
        return true;
    if (!GrowArea(m_IndexArea, m_IndexCapacity, static_cast<size_t>(indexBytes)))
    {
        m_LentVertices = 0;
        return refuse("out of memory");
    }
    if (outIndices != nullptr)
        *outIndices = m_IndexArea;
    m_LentIndices = maxIndices;
    return true;
}

// Takes the chunk back with the counts really written, which may be lower than those lent. The
// stream laid out here points into the areas, so DrawChunk can be called repeatedly until the next
// GetChunk.
void DynamicGLESVBO::ReleaseChunk(int vertexCount, int indexCount)
{
    m_Locked = false;
    m_VertexCount = vertexCount;
    m_IndexCount = indexCount;
    bool indexed = m_Primitive != kDynamicTriangleStrip && m_Primitive != kDynamicQuads;
    if (vertexCount < 0 || vertexCount > m_LentVertices || indexCount < 0 ||
        (indexed && indexCount > m_LentIndices))
    {
        // A mask of 0 means that GetChunk has already reported a refusal, so it is not reported
        // twice.
        if (m_ChannelMask != 0)
        {
            ErrorString(
                Format("Dynamic vertex buffer: released %d vertices and %d indices of %d and %d lent; "
                       "not drawn",
                       vertexCount, indexCount, m_LentVertices, m_LentIndices));
        }
        m_ChannelMask = 0;
        return;
    }
    // An empty chunk is no error; clearing the mask makes DrawChunk pass over it.
    if (vertexCount == 0 || (indexed && indexCount == 0))
    {
        m_ChannelMask = 0;
        return;
    }
    m_Stream = VertexStreamRecord();
    m_Stream.vertexCount = vertexCount;
    m_Stream.indices = indexed ? m_IndexArea : nullptr;
    m_Stream.indexCount = indexed ? indexCount : 0;
    LayOutStream(m_Stream, m_ChannelMask, m_VertexArea, m_Stride);
}

void DynamicGLESVBO::DrawChunk(const VertexChannelBindings& assigns)
{
    if (m_ChannelMask == 0)
        return;
    const GLESFunctions& gl = m_Device.GetGL();
    // Channels the bindings read but the chunk lacks: a source mask of binary 1011 with a chunk
    // mask of 0011 leaves 1000.
    uint32_t missing = assigns.GetSourceMask() & ~m_ChannelMask;
    // The stream holds CPU addresses, so no array buffer may be bound at this point.
    m_Device.BindVertexArrays(assigns, m_Stream, missing, m_ChannelMask);
    m_Device.ApplyTextureMatrices();
    uint64_t start = GetGfxTicks();
    int triangles = 0;
    switch (m_Primitive)
    {
    case kDynamicTriangles:
        gl.DrawElements(GL_TRIANGLES, m_IndexCount, GL_UNSIGNED_SHORT, m_IndexArea);
        triangles = m_IndexCount / 3;
        break;
    case kDynamicTriangleStrip:
        // The vertices are taken in the order they were written, so six of them make four
        // triangles.
        gl.DrawArrays(GL_TRIANGLE_STRIP, 0, m_VertexCount);
        triangles = std::max(m_VertexCount - 2, 0);
        break;
    case kDynamicQuads:
    {
        if (m_VertexCount < 4)
            return; // no whole quad
        // Built at the first quad draw and kept until destruction, with six indices for each quad.
        // If the allocation fails the pointer stays null and the next quad draw tries again.
        if (m_QuadIndices == nullptr)
        {
            m_QuadIndices = static_cast<uint16_t*>(std::malloc(sizeof(uint16_t) * 6 * kQuadTableQuads));
            if (m_QuadIndices == nullptr)
            {
                ErrorString("Dynamic vertex buffer: no memory for the quad index table");
                return;
            }
            BuildQuadIndices(m_QuadIndices, kQuadTableQuads);
        }
        triangles = m_Device.DrawQuads(m_VertexCount, m_QuadIndices);
        break;
    }
    case kDynamicIndexedStrip:
        gl.DrawElements(GL_TRIANGLE_STRIP, m_IndexCount, GL_UNSIGNED_SHORT, m_IndexArea);
        triangles = std::max(m_IndexCount - 2, 0);
        break;
    default:
        // An unknown primitive leaves without recording a draw, as none was made.
        return;
    }
    uint64_t ticks = GetGfxTicks() - start;
    m_Device.RecordDraw(triangles, triangles, m_VertexCount, ticks);
}
