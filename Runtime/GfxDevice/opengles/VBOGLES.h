#pragma once
// The OpenGL ES vertex buffers: GLESVBO (static data of a mesh or a skinned
// renderer) and DynamicGLESVBO (the device's per-draw chunks). Both are made
// by GfxDeviceGLES (CreateVBO, GetDynamicVBO).
//
// Safety: nothing reaches GL that reads outside the buffer's data. A draw
// whose index range leaves the stored index data, or whose indices pass the
// vertex count, draws nothing and is reported once until the data changes
// (the indices are checked when they change, not per draw). 32-bit indices
// draw as GL_UNSIGNED_INT where the device has "GL_OES_element_index_uint",
// else from a 16-bit copy when every index fits, else not at all (reported).

#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/Utilities/LinkedList.h"

#include <GLES/gl.h>

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

class GfxDeviceGLES;

class GLESVBO final : public VBO
{
public:
    GLESVBO(GfxDeviceGLES& device, int kind);
    ~GLESVBO() override;

    void UpdateVertexData(const VertexStreamRecord& source) override;
    void StoreIndexData(const VertexStreamRecord& source) override;
    void DrawVBO(const VertexChannelBindings& assigns, size_t firstIndexByte, int indexCount, bool strip,
                 int triangleCount, int firstVertex, int vertexCount, uint32_t missingChannels) override;
    void DrawCustomIndexed(const VertexChannelBindings& assigns, const uint16_t* indices, int indexCount,
                           bool strip, int triangleCount, int firstVertex, int vertexCount,
                           uint32_t missingChannels) override;
    void ReleaseBuffer() override;
    void CreateBuffer() override;
    bool OpenVertexStream(VertexStreamRecord& out) override;
    void CloseVertexStream() override;
    bool IsBufferGone() const override;
    bool OpenVertexStreamForRead(VertexStreamRecord& out) override;
    bool CopyVertexStream(VertexStreamRecord& out) override;

    GLuint GetBufferName() const { return m_Buffer; }
    int GetStride() const { return m_Stride; }
    size_t GetDataSize() const { return m_Data.size(); }
    const VertexStreamRecord& GetStream() const { return m_Stream; }

    // The device is going away: the GL buffer is deleted and the buffer
    // draws nothing from now on.
    void Detach();

private:
    friend class GfxDeviceGLES;
    void Upload();
    // Works out how the stored indices can be drawn (after a change of the
    // vertices or the indices).
    void CheckIndices();
    // False (reported once per range) when the range cannot be drawn safely.
    bool CheckDrawRange(size_t firstIndexByte, int indexCount);
    void Draw(const VertexChannelBindings& assigns, const void* indices, GLenum indexType, int indexCount,
              bool strip, int triangleCount, int vertexCount, uint32_t missingChannels);

    GfxDeviceGLES* m_Device;
    ListNode<GLESVBO> m_DeviceNode{this};
    VertexStreamRecord m_Stream; // offsets (kind 0) or pointers into m_Data (kind 1)
    uint32_t m_Channels = 0;     // channels of the interleaved data
    GLuint m_Buffer = 0;
    int m_Stride = 0;
    std::vector<uint8_t> m_Data; // the interleaved CPU copy
    bool m_MappedForRead = false;

    // Index data as stored, and how it draws.
    const void* m_Indices = nullptr;
    int m_IndexSize = 2;
    int m_IndexCount = 0;
    enum IndexState
    {
        kIndicesUnchecked,      // changed since the last draw
        kIndicesAllValid,       // every index is below the vertex count
        kIndicesNeedRangeCheck, // some index is not: each drawn range is checked once
        kIndicesUndrawable,     // 32-bit indices this device cannot draw
    };
    IndexState m_IndexState = kIndicesUnchecked;
    GLenum m_IndexType = GL_UNSIGNED_SHORT;
    std::vector<uint16_t> m_Indices16;                   // 16-bit copy of 32-bit indices
    std::map<std::pair<size_t, int>, bool> m_RangeCheck; // (first byte, count) -> drawable
};

class DynamicGLESVBO final : public DynamicVBO
{
public:
    enum
    {
        kInitialVertexBytes = 32768,
        kInitialIndexBytes = 8096,
        kQuadTableQuads = 16380,
        kMaxQuadVertices = kQuadTableQuads * 4,
    };

    explicit DynamicGLESVBO(GfxDeviceGLES& device);
    ~DynamicGLESVBO() override;

    bool GetChunk(uint32_t channelMask, int maxVertices, int maxIndices, int primitive, void** outVertices,
                  uint16_t** outIndices) override;
    void ReleaseChunk(int vertexCount, int indexCount) override;
    void DrawChunk(const VertexChannelBindings& assigns) override;

    size_t GetVertexCapacity() const { return m_VertexCapacity; }
    size_t GetIndexCapacity() const { return m_IndexCapacity; }
    const VertexStreamRecord& GetStream() const { return m_Stream; }
    const uint16_t* GetQuadTable() const { return m_QuadIndices; }

private:
    GfxDeviceGLES& m_Device;
    VertexStreamRecord m_Stream;
    uint16_t* m_QuadIndices = nullptr;
    uint8_t* m_VertexArea = nullptr;
    size_t m_VertexCapacity = 0;
    uint16_t* m_IndexArea = nullptr;
    size_t m_IndexCapacity = 0;
    int m_Primitive = 0;
    // What the last GetChunk lent, to refuse counts that pass it.
    int m_LentVertices = 0;
    int m_LentIndices = 0;
};
