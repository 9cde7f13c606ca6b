#pragma once
// Merging of consecutive mesh draws that share a pass (MeshRenderer::
// RenderMultiple, called by RenderBatch::Flush).
//
// Static runs: statically batched renderers of one combined mesh have their
// sub-meshes' indices concatenated into the process-wide static index buffer
// (24576 bytes, never grown) and drawn from that mesh's buffer in one call.
// Triangle strips are joined with two repeated indices, and a strip of odd
// length gets its last index once more so the next keeps its winding.
//
// Dynamic runs: small meshes (at most 900 attributes, channels x vertices)
// are transformed into world space on the CPU, vertices and rebased indices,
// into one chunk of the device's dynamic buffer that is drawn with the
// identity matrix (a uniform scale then asks for full renormalisation, since
// each object's scale is in its normals). A run ends before its vertices
// pass 65536, so the 16-bit indices never wrap; a run in which an instance's
// buffer lacks a channel of the chunk's layout is drawn one by one. With the
// build setting enableDynamicBatching off nothing is merged dynamically.
//
// Whatever cannot be merged is drawn one by one through its renderer.

#include <cstdint>

class Mesh;
class VertexChannelBindings;
struct RenderBatchEntry;
struct SubMesh;

// At most this many attributes (channel count x vertex count) per merged
// instance.
constexpr int kMaxDynamicBatchAttributes = 900;
// Vertices a dynamic chunk may address with 16-bit indices.
constexpr int kMaxDynamicBatchVertices = 65536;

struct StaticBatchIndexBuffer
{
    enum
    {
        kCapacityBytes = 0x6000
    };
    std::uint16_t* data = nullptr;
    int capacityBytes = 0;
    int indexCount = 0;
};

// The process-wide buffer, allocated on first use with kCapacityBytes.
StaticBatchIndexBuffer& GetStaticBatchIndexBuffer();

// Appends the sub-mesh's indices (source points at its first index), with
// strip joins and the odd-length repeat, and returns its vertex count; -1
// with nothing appended when they would not fit.
int AppendStaticBatchIndices(StaticBatchIndexBuffer& buffer, const SubMesh& subMesh,
                             const std::uint16_t* source);

// Writes one instance (entry's sub-mesh of mesh, through its world matrix)
// at the write positions and advances them and the counts. False, with
// nothing advanced, when the instance cannot be written as the chunk's
// layout needs (a channel its buffer lacks, which is also printed, or index
// data that does not fit its sub-mesh).
bool AppendDynamicBatchInstance(std::uint8_t*& vertexOut, std::uint16_t*& indexOut, int& verticesWritten,
                                int& indicesWritten, const RenderBatchEntry& entry, Mesh& mesh, int subMesh,
                                const VertexChannelBindings& pass, int outputStride);

// Triangles of an index run: count - 2 for a strip (none below three
// indices), count / 3 for a list.
int GetPrimitiveCount(int indexCount, bool strip);
