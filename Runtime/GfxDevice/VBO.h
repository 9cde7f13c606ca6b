#pragma once
// Vertex buffers: how a mesh's separate channel arrays reach the device.
//
// Vertex channels, in this fixed order (a channel mask has bit n for
// channel n): 0 position (3 floats), 1 normal (3 floats), 2 colour (4 bytes),
// 3 first texture coordinate (2 floats), 4 second texture coordinate
// (2 floats), 5 tangent (4 floats). Interleaved vertices hold the present
// channels in this order.
//
// A VBO is made by the device (GfxDeviceGLES::CreateVBO) and deleted by it
// (DeleteVBO). Kind 0 uploads into a GL buffer object; kind 1 draws from its
// CPU copy with client-side arrays. The DynamicVBO is the device's one buffer
// for geometry rebuilt every draw (GfxDeviceGLES::GetDynamicVBO): GetChunk,
// write the vertices (and indices), ReleaseChunk with the counts written,
// DrawChunk.

#include "Runtime/GfxDevice/VertexChannelBindings.h"

#include <cstddef>
#include <cstdint>

enum VertexChannelMask
{
    kVertexChannelPosition = 1 << kShaderChannelVertex,
    kVertexChannelNormal = 1 << kShaderChannelNormal,
    kVertexChannelColor = 1 << kShaderChannelColor,
    kVertexChannelTexCoord0 = 1 << kShaderChannelTexCoord0,
    kVertexChannelTexCoord1 = 1 << kShaderChannelTexCoord1,
    kVertexChannelTangent = 1 << kShaderChannelTangent,
    kVertexChannelsAll = 0x3F,
};

// Primitive codes of dynamic-buffer chunks.
enum DynamicPrimitive
{
    kDynamicTriangles = 0,     // indexed triangle list
    kDynamicTriangleStrip = 1, // strip of the vertices, no indices
    kDynamicQuads = 2,         // four vertices a quad, indices from the quad table
    kDynamicIndexedStrip = 3,  // indexed triangle strip
};

// Immediate-mode primitive codes.
enum ImmediatePrimitive
{
    kImmediateTriangles = 0,
    kImmediateTriangleStrip = 1,
    kImmediateQuads = 2,
    kImmediateLines = 3,
};

// Vertex data passed from a mesh to a buffer. A null channel is absent; a
// stride of 0 means tightly packed (the channel's element size).
struct VertexStreamRecord
{
    void* channel[kShaderChannelCount] = {};
    uint16_t stride[kShaderChannelCount] = {};
    const void* indices = nullptr;
    int indexSize = 2; // bytes per index: 2 or 4
    int vertexCount = 0;
    int indexCount = 0;

    uint32_t GetChannelMask() const;
};

// Element size of a channel in bytes (12, 12, 4, 8, 8, 16); 0 out of range.
int GetVertexChannelSize(int channel);
// Sum of the present channels' sizes (the interleaved stride of the mask).
int GetVertexStride(uint32_t channelMask);
// Bytes of the present channels laid one after the other: the sum of each
// present channel's size times the vertex count.
size_t CountUsedVertexChannels(const VertexStreamRecord& stream);

// Interleaves the source's present channels into dest (vertex count times
// the returned stride bytes) and returns the stride. Only sequences of
// channel sizes that a mesh or a skinned buffer produces are accepted (every
// set of position, normal, colour and the two texture coordinates that holds
// position, and most with tangents); any other set returns 0 and writes
// nothing.
int InterleaveVertexChannels(const VertexStreamRecord& source, void* dest);

class VBO
{
public:
    enum Kind
    {
        kKindBufferObject = 0, // uploads into a GL buffer object
        kKindClientArrays = 1, // draws from the CPU copy
    };

    explicit VBO(int kind) : m_Kind(kind) {}
    VBO(const VBO&) = delete;
    VBO& operator=(const VBO&) = delete;
    virtual ~VBO() = default;

    // Takes a copy of the vertex channels (tangents are dropped).
    virtual void UpdateVertexData(const VertexStreamRecord& source) = 0;
    // Keeps the source's index pointer, size and count: the indices stay in
    // the caller's memory, which must outlive the draws.
    virtual void StoreIndexData(const VertexStreamRecord& source) = 0;
    // Draws indexCount indices from the stored index data starting at
    // firstIndexByte. missingChannels are source channels the caller lacks:
    // the arrays they would feed stay off.
    virtual void DrawVBO(const VertexChannelBindings& assigns, size_t firstIndexByte, int indexCount,
                         bool strip, int triangleCount, int firstVertex, int vertexCount,
                         uint32_t missingChannels) = 0;
    // As DrawVBO with caller-owned 16-bit indices.
    virtual void DrawCustomIndexed(const VertexChannelBindings& assigns, const uint16_t* indices,
                                   int indexCount, bool strip, int triangleCount, int firstVertex,
                                   int vertexCount, uint32_t missingChannels) = 0;
    // Frees the GL buffer and the CPU copy.
    virtual void ReleaseBuffer() = 0;
    // Kind 0: makes the GL buffer from the CPU copy.
    virtual void CreateBuffer() = 0;
    // Maps the interleaved vertices for writing; CloseVertexStream uploads them.
    virtual bool OpenVertexStream(VertexStreamRecord& out) = 0;
    virtual void CloseVertexStream() = 0;
    // True when a kind-0 buffer has lost (or never got) its GL buffer.
    virtual bool IsBufferGone() const = 0;
    // The vertices for reading (pointers into the CPU copy); close with
    // CloseVertexStream.
    virtual bool OpenVertexStreamForRead(VertexStreamRecord& out) = 0;
    // The stream record as drawn, with the stored index data.
    virtual bool CopyVertexStream(VertexStreamRecord& out) = 0;

    int GetKind() const { return m_Kind; }
    bool IsMapped() const { return m_Mapped; }
    // Set by the skinned-mesh renderer on the buffers it writes.
    bool m_SkinFlag = false;

    // The device that made the buffer is gone: the buffer draws nothing and
    // its owner should make a new one.
    bool IsDetached() const { return m_Detached; }

protected:
    bool m_Mapped = false;
    bool m_Detached = false;
    int m_Kind;
};

class DynamicVBO
{
public:
    DynamicVBO() = default;
    DynamicVBO(const DynamicVBO&) = delete;
    DynamicVBO& operator=(const DynamicVBO&) = delete;
    virtual ~DynamicVBO() = default;

    // Lends room for maxVertices vertices of the masked channels (interleaved,
    // stride = sum of the masked channels' sizes) and, for indexed primitives,
    // maxIndices 16-bit indices. False (nothing lent) when the sizes overflow,
    // a quad chunk passes the quad table or the memory cannot grow.
    virtual bool GetChunk(uint32_t channelMask, int maxVertices, int maxIndices, int primitive,
                          void** outVertices, uint16_t** outIndices) = 0;
    // The counts actually written.
    virtual void ReleaseChunk(int vertexCount, int indexCount) = 0;
    virtual void DrawChunk(const VertexChannelBindings& assigns) = 0;

    bool IsLocked() const { return m_Locked; }
    uint32_t GetChannelMask() const { return m_ChannelMask; }
    int GetStride() const { return m_Stride; }
    int GetVertexCount() const { return m_VertexCount; }
    int GetIndexCount() const { return m_IndexCount; }

protected:
    uint32_t m_ChannelMask = 0; // 0: nothing to draw
    int m_Stride = 0;
    int m_VertexCount = 0;
    int m_IndexCount = 0;
    bool m_Locked = false;
};
