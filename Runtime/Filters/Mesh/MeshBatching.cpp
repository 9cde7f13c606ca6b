/*
 * Merges runs of neighbouring render entries into single draw calls, falling back to one draw per
 * entry where a run cannot be merged. MeshRenderer::RenderMultiple inspects the entry at the head
 * of what is left, and its static batch key picks the static or the dynamic path; the chosen path
 * draws a run from that entry on and returns its length. The static path gathers the indices of
 * sub-meshes that already share one vertex buffer into a process-wide index array. The dynamic
 * path transforms small meshes into world space on the CPU and writes them to the device's dynamic
 * chunk. Entries are consumed strictly in list order, so merging never reorders them.
 */
#include "Runtime/Filters/Mesh/MeshBatching.h"

#include "Runtime/Camera/RenderBatch.h"
#include "Runtime/Camera/RenderLoop.h"
#include "Runtime/Filters/Mesh/MeshRenderer.h"
#include "Runtime/Filters/Mesh/TransformVertex.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/Math/TransformType.h"
#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/Utilities/BitUtility.h"
#include "Runtime/Utilities/LogAssert.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>

// The array is allocated on first use and then kept. If the allocation fails, the capacity stays
// 0, which ends each static run at its first entry, and the next call tries again.
StaticBatchIndexBuffer& GetStaticBatchIndexBuffer()
{
    static StaticBatchIndexBuffer s_Buffer;
    static std::unique_ptr<std::uint16_t[]> s_Storage;
    if (s_Buffer.data == nullptr)
    {
        s_Storage.reset(new (std::nothrow) std::uint16_t[StaticBatchIndexBuffer::kCapacityBytes / 2]);
        s_Buffer.data = s_Storage.get();
        s_Buffer.capacityBytes = s_Buffer.data != nullptr ? StaticBatchIndexBuffer::kCapacityBytes : 0;
    }
    return s_Buffer;
}

// Copies the indices unchanged, which works only because all sub-meshes of a run address the same
// vertex buffer. Returns the sub-mesh's vertex count, or -1 with the buffer untouched when the
// indices do not fit; 0 is a valid result. The caller has checked that source holds indexCount
// indices.
int AppendStaticBatchIndices(StaticBatchIndexBuffer& buffer, const SubMesh& subMesh,
                             const std::uint16_t* source)
{
    const bool strip = subMesh.isTriStrip != 0;
    const int count = static_cast<int>(subMesh.indexCount);
    const bool join = strip && buffer.indexCount > 0 && count > 0;
    // Strips 0 1 2 and 5 6 7 8 become 0 1 2 2, then 2 5, then 5 6 7 8: the first needs 3 + 1
    // indices, the second 4 + 2, and the second strip's own indices begin at the even position 6.
    const int needed = count + (join ? 2 : 0) + (strip && (count & 1) != 0 ? 1 : 0);
    if ((buffer.indexCount + needed) * 2 > buffer.capacityBytes)
        return -1;
    std::uint16_t* out = buffer.data + buffer.indexCount;
    if (join)
    {
        // Two degenerate triangles join this strip to the one before.
        const std::uint16_t last = out[-1];
        *out++ = last;
        *out++ = source[0];
    }
    std::memcpy(out, source, static_cast<size_t>(count) * sizeof(std::uint16_t));
    out += count;
    if (strip && (count & 1) != 0)
    {
        // An even start for the next strip keeps its winding.
        const std::uint16_t last = out[-1];
        *out++ = last;
    }
    buffer.indexCount = static_cast<int>(out - buffer.data);
    return static_cast<int>(subMesh.vertexCount);
}

namespace
{
// The index data a buffer draws its sub-meshes from, when it is 16-bit.
const std::uint16_t* Indices16(VBO& buffer, int& indexCount)
{
    // Null stands for no stream, no indices or 32-bit indices; callers then give up merging, since
    // both merged forms are written as 16-bit indices.
    VertexStreamRecord record;
    if (!buffer.CopyVertexStream(record) || record.indices == nullptr || record.indexSize != 2)
        return nullptr;
    indexCount = record.indexCount;
    return static_cast<const std::uint16_t*>(record.indices);
}

// True when the sub-mesh's indices lie inside the index data.
bool SubMeshInside(const SubMesh& subMesh, int indexCount)
{
    if ((subMesh.firstByte & 1) != 0)
        return false;
    // The sum is taken in 64 bits so that a huge count cannot wrap round and pass. With firstByte
    // 12 and 6 indices, 6 + 6 = 12 fits index data of 12 but not of 11.
    return static_cast<std::uint64_t>(subMesh.firstByte / 2) + subMesh.indexCount <=
           static_cast<std::uint64_t>(indexCount);
}
} // namespace

// Adds one instance to the chunk and moves the caller's two cursors and two counts past it. When
// it returns false, nothing has been written and none of them has moved. The caller must have
// reserved the sub-mesh's vertices and up to three indices more than it has.
bool AppendDynamicBatchInstance(std::uint8_t*& vertexOut, std::uint16_t*& indexOut, int& verticesWritten,
                                int& indicesWritten, const RenderBatchEntry& entry, Mesh& mesh,
                                int subMeshIndex, const VertexChannelBindings& pass, int outputStride)
{
    const std::uint32_t wanted = pass.GetSourceMask();
    std::uint32_t missing = 0;
    VBO* buffer = mesh.GetSharedVBO(wanted, missing);
    // A mesh without a buffer has nothing to draw, so it adds nothing and the run goes on.
    if (buffer == nullptr)
        return true;
    const SubMesh& subMesh = mesh.GetSubMeshes()[static_cast<size_t>(subMeshIndex)];
    int indexCount = 0;
    const std::uint16_t* indices = Indices16(*buffer, indexCount);
    if (indices == nullptr || !SubMeshInside(subMesh, indexCount))
        return false;

    VertexStreamRecord read;
    // Once the stream is open, each way out below has to close it.
    if (!buffer->OpenVertexStreamForRead(read))
        return false;
    const int firstVertex = static_cast<int>(subMesh.firstVertex);
    const int vertexCount = static_cast<int>(subMesh.vertexCount);
    bool ok = static_cast<std::int64_t>(firstVertex) + vertexCount <= read.vertexCount;
    for (int c = 0; c < kShaderChannelCount; ++c)
    {
        if ((wanted & (1u << c)) != 0 && read.channel[c] == nullptr)
        {
            // The chunk's layout has this channel: the instance cannot fill it.
            ConsolePrintf("chns: %d req: %d\n", 1 << c, static_cast<int>(wanted));
            ok = false;
        }
    }

    // Indices, rebased onto the vertices written so far. Each must lie in
    // the sub-mesh's vertex range, or the rebased one would address another
    // instance's vertices or none.
    const std::uint16_t* source = indices + subMesh.firstByte / 2;
    const int count = static_cast<int>(subMesh.indexCount);
    const bool strip = subMesh.isTriStrip != 0;
    // With 100 vertices written and a sub-mesh starting at vertex 20, delta is 80 and index 25
    // becomes 105. For the first instance delta is zero or negative: -20 turns 25 into 5.
    const int delta = verticesWritten - firstVertex;
    std::uint16_t* out = indexOut;
    for (int i = 0; ok && i < count; ++i)
        ok = source[i] >= firstVertex && source[i] < firstVertex + vertexCount;
    if (!ok)
    {
        buffer->CloseVertexStream();
        return false;
    }
    if (strip && verticesWritten > 0 && indicesWritten > 0 && count > 0)
    {
        // The index before out is already rebased, so only the new strip's first index gets delta.
        const std::uint16_t last = out[-1];
        *out++ = last;
        *out++ = static_cast<std::uint16_t>(source[0] + delta);
    }
    for (int i = 0; i < count; ++i)
        *out++ = static_cast<std::uint16_t>(source[i] + delta);
    if (strip && (count & 1) != 0)
    {
        // Padding to an even count does the same job here as in AppendStaticBatchIndices: a strip
        // of 5 takes 6 places, so after the two joining indices the next one starts at 8.
        const std::uint16_t last = out[-1];
        *out++ = last;
    }

    // Vertices.
    VertexStreams streams;
    int strides[kShaderChannelCount] = {};
    // A stride of 0 is read as tightly packed, which for positions means three floats.
    const int positionStride =
        read.stride[kShaderChannelVertex] != 0 ? read.stride[kShaderChannelVertex] : 12;
    // Data counts as interleaved when the position stride is not the packed 12 and each wanted
    // channel shares it: position and normal both at 24 qualify, while positions at 12 are handled
    // as separate arrays.
    bool interleaved = positionStride != 12;
    for (int c = 0; c < kShaderChannelCount; ++c)
    {
        if ((wanted & (1u << c)) == 0)
            continue;
        const int stride = read.stride[c] != 0 ? read.stride[c] : GetVertexChannelSize(c);
        strides[c] = stride;
        // Starting at firstVertex makes the sub-mesh's first vertex the first one written, which
        // is what delta assumes for the indices.
        streams.channel[c] = static_cast<const std::uint8_t*>(read.channel[c]) +
                             static_cast<std::ptrdiff_t>(stride) * firstVertex;
        interleaved = interleaved && stride == positionStride;
    }
    if (interleaved)
        TransformVerticesStrided(vertexOut, streams, vertexCount, positionStride, entry.world);
    else
        TransformVerticesPortable(vertexOut, streams, strides, vertexCount, entry.world);

    // Includes the joining and padding indices, so the next instance continues right behind them.
    const int written = static_cast<int>(out - indexOut);
    indexOut = out;
    indicesWritten += written;
    vertexOut += static_cast<std::ptrdiff_t>(vertexCount) * outputStride;
    verticesWritten += vertexCount;
    buffer->CloseVertexStream();
    return true;
}

namespace
{
// What a run needs to know of one entry.
struct BatchItem
{
    // Null when the renderer is not a mesh renderer or its mesh has no sub-meshes. The pointers
    // here are borrowed; subMesh points into the mesh's own list and holds only while that list is
    // not resized.
    Mesh* mesh = nullptr;
    VBO* buffer = nullptr;
    const SubMesh* subMesh = nullptr;
    int subMeshIndex = 0;
    // Requested channels the mesh lacks. Entries of a static run must agree on them; a dynamic run
    // accepts none missing, because each instance has to fill the chunk's whole layout.
    std::uint32_t missing = 0;
    int staticBatchKey = 0;
    int transformType = 0;
    bool strip = false;

    bool Usable() const { return mesh != nullptr && buffer != nullptr && subMesh != nullptr; }
};

// Fills in the key and transform type even for an entry that cannot be merged, since
// RenderMultiple picks the path by the key. Asking for the shared buffer may also create or
// refresh it, so this is more than a lookup.
BatchItem Inspect(const RenderBatchEntry& entry, std::uint32_t wanted)
{
    BatchItem item;
    item.transformType = entry.transformType;
    item.staticBatchKey = entry.renderer->GetStaticBatchKey();
    // Only mesh renderers have a mesh to merge; other renderers draw alone.
    auto* renderer = dynamic_cast<MeshRenderer*>(entry.renderer);
    item.mesh = renderer != nullptr ? renderer->GetRenderMesh() : nullptr;
    if (item.mesh == nullptr || item.mesh->GetSubMeshCount() == 0)
    {
        item.mesh = nullptr;
        return item;
    }
    // An entry asking for sub-mesh 5 of 3 gets the last one, 2. The early return above keeps the
    // upper bound from being -1, for which std::clamp is undefined.
    item.subMeshIndex = std::clamp(entry.subMesh, 0, item.mesh->GetSubMeshCount() - 1);
    item.subMesh = &item.mesh->GetSubMeshes()[static_cast<size_t>(item.subMeshIndex)];
    item.strip = item.subMesh->isTriStrip != 0;
    item.buffer = item.mesh->GetSharedVBO(wanted, item.missing);
    return item;
}

// The fallback of both paths. Each entry gets its own matrix before it renders, so it needs no
// state from a merge that was given up.
void DrawIndividually(const RenderBatchEntry* entries, int count, const VertexChannelBindings& pass)
{
    for (int i = 0; i < count; ++i)
    {
        SetupObjectMatrix(entries[i].world, entries[i].transformType);
        entries[i].renderer->Render(entries[i].subMesh, pass);
    }
}

// Without build settings, batching counts as enabled.
bool DynamicBatchingEnabled()
{
    const BuildSettings* settings = GetBuildSettingsPtr();
    return settings == nullptr || settings->enableDynamicBatching;
}

// Draws the static run that starts at entries[0]; returns its length.
int RenderStaticRun(const RenderBatchEntry* entries, int count, const VertexChannelBindings& pass,
                    const BatchItem& first)
{
    const std::uint32_t wanted = pass.GetSourceMask();
    StaticBatchIndexBuffer& buffer = GetStaticBatchIndexBuffer();
    buffer.indexCount = 0;
    // Starts at 1 so that even an unusable entry is consumed and RenderMultiple moves on.
    int length = 1;
    if (first.Usable())
    {
        // Reserves the worst case: one padding index for the first strip, and two joining plus one
        // padding index for each later one. Strips of 5 and 4 indices reserve 6 + 7 = 13 and use
        // 12.
        int reserved = static_cast<int>(first.subMesh->indexCount) + 1;
        for (; length < count; ++length)
        {
            const BatchItem item = Inspect(entries[length], wanted);
            if (!item.Usable())
                break;
            const int next = reserved + static_cast<int>(item.subMesh->indexCount) + 3;
            // One draw has one buffer, one topology and one object matrix, so the run ends at the
            // first entry that differs. World matrices are not compared: entries with the same key
            // are expected to share one.
            if (next * 2 >= buffer.capacityBytes || item.staticBatchKey != first.staticBatchKey ||
                item.strip != first.strip || item.buffer != first.buffer ||
                item.transformType != first.transformType || item.missing != first.missing)
                break;
            reserved = next;
        }
    }
    if (!first.Usable() || length == 1)
    {
        DrawIndividually(entries, length, pass);
        return length;
    }

    const std::uint64_t start = GetGfxTicks();
    int indexCount = 0;
    const std::uint16_t* indices = Indices16(*first.buffer, indexCount);
    VertexStreamRecord stream;
    first.buffer->CopyVertexStream(stream);
    int firstVertex = INT_MAX;
    int vertexTotal = 0;
    int triangleTotal = 0;
    bool ok = indices != nullptr;
    const std::vector<SubMesh>& subMeshes = first.mesh->GetSubMeshes();
    for (int i = 0; ok && i < length; ++i)
    {
        // Every entry's sub-mesh is looked up in the first entry's mesh: the
        // run shares one combined mesh.
        const int index = std::clamp(entries[i].subMesh, 0, static_cast<int>(subMeshes.size()) - 1);
        const SubMesh& subMesh = subMeshes[static_cast<size_t>(index)];
        ok = SubMeshInside(subMesh, indexCount) &&
             static_cast<std::int64_t>(subMesh.firstVertex) + subMesh.vertexCount <= stream.vertexCount;
        // The pointer is formed only after the range check has passed.
        const std::uint16_t* source = ok ? indices + subMesh.firstByte / 2 : nullptr;
        // The drawn indices are not range-checked by the buffer: each must
        // address one of its vertices.
        for (std::uint32_t k = 0; ok && k < subMesh.indexCount; ++k)
            ok = source[k] < stream.vertexCount;
        const int vertices = ok ? AppendStaticBatchIndices(buffer, subMesh, source) : -1;
        // Folds a failed check and a full index array into one failure.
        ok = vertices >= 0;
        firstVertex = std::min(firstVertex, static_cast<int>(subMesh.firstVertex));
        vertexTotal += vertices;
        triangleTotal += static_cast<int>(subMesh.triangleCount);
    }
    if (!ok)
    {
        // Nothing has been submitted yet, so the partial merge can be dropped and the whole run
        // drawn singly without drawing anything twice.
        buffer.indexCount = 0;
        DrawIndividually(entries, length, pass);
        return length;
    }
    // Measures the merging only; the draw comes after.
    const std::uint64_t ticks = GetGfxTicks() - start;

    const RenderBatchEntry& last = entries[length - 1];
    SetupObjectMatrix(last.world, last.transformType);
    first.buffer->DrawCustomIndexed(pass, buffer.data, buffer.indexCount, first.strip, triangleTotal,
                                    firstVertex, vertexTotal, first.missing);
    if (GfxDevice* device = GetGfxDevicePtr())
        device->GetFrameStats().draws.AddBatch(length, GetPrimitiveCount(buffer.indexCount, first.strip),
                                               vertexTotal, ticks);
    return length;
}

// Draws the dynamic run that starts at entries[0]; returns its length.
int RenderDynamicRun(const RenderBatchEntry* entries, int count, const VertexChannelBindings& pass,
                     const BatchItem& first)
{
    const std::uint32_t wanted = pass.GetSourceMask();
    const int channels = CountBits(wanted);
    // The limit is on channels times vertices, so richer layouts allow smaller meshes: 3 channels
    // and 100 vertices count as 300.
    auto small = [channels](const BatchItem& item)
    { return channels * static_cast<std::int64_t>(item.subMesh->vertexCount) <= kMaxDynamicBatchAttributes; };
    // Positions are required because the merge moves them into world space. Only this one entry is
    // consumed, so the next can still start a run.
    if (!first.Usable() || first.missing != 0 || (wanted & kVertexChannelPosition) == 0 ||
        !DynamicBatchingEnabled() || !small(first))
    {
        DrawIndividually(entries, 1, pass);
        return 1;
    }
    int vertexReserve = static_cast<int>(first.subMesh->vertexCount);
    int indexReserve = static_cast<int>(first.subMesh->indexCount) + 1;
    int length = 1;
    for (; length < count; ++length)
    {
        const BatchItem item = Inspect(entries[length], wanted);
        // World matrices may differ here, since each instance is transformed by its own. An entry
        // with a static key ends the run and is left for the static path.
        if (!item.Usable() || item.staticBatchKey != 0 || !small(item) || item.strip != first.strip ||
            item.transformType != first.transformType || item.missing != 0)
            break;
        const int vertices = static_cast<int>(item.subMesh->vertexCount);
        // 16-bit indices address at most 65536 vertices.
        if (vertexReserve + vertices > kMaxDynamicBatchVertices)
            break;
        vertexReserve += vertices;
        indexReserve += static_cast<int>(item.subMesh->indexCount) + 3;
    }
    if (length == 1)
    {
        DrawIndividually(entries, 1, pass);
        return 1;
    }

    GfxDeviceGLES* device = GetGfxDeviceGLES();
    DynamicVBO* chunk = device != nullptr ? device->GetDynamicVBO() : nullptr;
    const std::uint64_t start = GetGfxTicks();
    const int outputStride = GetVertexStride(wanted);
    void* vertices = nullptr;
    std::uint16_t* indices = nullptr;
    if (chunk == nullptr ||
        !chunk->GetChunk(wanted, vertexReserve, indexReserve,
                         first.strip ? kDynamicIndexedStrip : kDynamicTriangles, &vertices, &indices) ||
        vertices == nullptr || indices == nullptr)
    {
        if (chunk != nullptr)
            chunk->ReleaseChunk(0, 0);
        DrawIndividually(entries, length, pass);
        return length;
    }
    auto* vertexOut = static_cast<std::uint8_t*>(vertices);
    std::uint16_t* indexOut = indices;
    int verticesWritten = 0;
    int indicesWritten = 0;
    for (int i = 0; i < length; ++i)
    {
        // Inspected again because the measuring loop kept only the totals.
        const BatchItem item = Inspect(entries[i], wanted);
        if (!item.Usable())
            continue;
        if (!AppendDynamicBatchInstance(vertexOut, indexOut, verticesWritten, indicesWritten, entries[i],
                                        *item.mesh, item.subMeshIndex, pass, outputStride))
        {
            // The chunk cannot hold this run as one draw.
            chunk->ReleaseChunk(0, 0);
            // The chunk has not been drawn, so instances already appended must be drawn here as
            // well.
            DrawIndividually(entries, length, pass);
            return length;
        }
    }
    // Passes on what was really written, which may be less than reserved: two lists of 36 indices
    // reserve 37 + 39 = 76 and write 72.
    chunk->ReleaseChunk(verticesWritten, indicesWritten);
    const std::uint64_t ticks = GetGfxTicks() - start;

    // The normals carry each object's scale: a uniform scale asks for full
    // renormalisation.
    int type = first.transformType;
    if ((type & kUniformScaleTransform) != 0)
        type = (type & ~kUniformScaleTransform) | kNonUniformScaleTransform;
    // The vertices are already in world space; an object's matrix would transform them a second
    // time.
    SetupObjectMatrix(Matrix4x4f::identity, type);
    chunk->DrawChunk(pass);
    device->GetFrameStats().draws.AddBatch(length, GetPrimitiveCount(indicesWritten, first.strip),
                                           verticesWritten, ticks);
    return length;
}
} // namespace

// Both paths return at least 1, so the loop always ends. Keys 7, 7, 0, 0, 7 give at best a static
// run of two, a dynamic run of two and a static run of one.
void MeshRenderer::RenderMultiple(const RenderBatchEntry* entries, int count,
                                  const VertexChannelBindings& pass)
{
    const std::uint32_t wanted = pass.GetSourceMask();
    int start = 0;
    while (start < count)
    {
        const BatchItem first = Inspect(entries[start], wanted);
        const int rest = count - start;
        start += first.staticBatchKey != 0 ? RenderStaticRun(entries + start, rest, pass, first)
                                           : RenderDynamicRun(entries + start, rest, pass, first);
    }
}

// A list of 36 indices gives 12 triangles, a strip of 6 gives 4, and a strip shorter than 3 gives
// 0. For merged strips the degenerate joining triangles are counted too.
int GetPrimitiveCount(int indexCount, bool strip)
{
    return strip ? std::max(indexCount - 2, 0) : indexCount / 3;
}
