/*
 * Skins vertices on the CPU: SkinMesh builds one palette matrix per bone, then each vertex is
 * transformed by a blend of the matrices its influences select, and its remaining data is copied.
 * Suitable jobs go through SkinWithVectorRoutine to a routine chosen by PickRoutine; the rest run
 * in the portable SkinLoop. Jobs that want bounds or tangents always take the portable loop.
 * SkinByBones and SkinByKind turn run-time choices into template arguments, which keeps those
 * branches out of the per-vertex work.
 */
#include "Runtime/Filters/Mesh/MeshSkinning.h"

#include "Runtime/Filters/Mesh/SkinKernel.h"
#include "Runtime/Filters/Mesh/SkinVertices.h"

#include <algorithm>
#include <memory>

namespace
{
// Read at each SkinMesh call; when false, every job runs in the portable loop.
bool gSkinningRoutinesEnabled = true;

// The fixed kinds copy 8 bytes at offset 24, which is where a block lands behind a 12-byte
// position and a 12-byte normal. The generic kinds and kPositionOnly take the offset and size from
// the job.
enum DataKind
{
    kNormalsTangentsFixed,
    kNormalsFixed,
    kNormalsTangentsGeneric,
    kNormalsGeneric,
    kPositionOnly,
};

// One portable loop per bone count, data kind and bounds gathering.
template <int BONES, DataKind KIND, bool BOUNDS> void SkinLoop(const SkinMeshInfo& job, MinMaxAABB& bounds)
{
    constexpr bool kNormals = KIND != kPositionOnly;
    constexpr bool kTangents = KIND == kNormalsTangentsFixed || KIND == kNormalsTangentsGeneric;
    constexpr bool kFixed = KIND == kNormalsTangentsFixed || KIND == kNormalsFixed;
    const auto* in = static_cast<const unsigned char*>(job.inVertices);
    auto* out = static_cast<unsigned char*>(job.outVertices);
    // The copy works in 32-bit words, so copySize should be a multiple of 4: 16 bytes give 4
    // words.
    const int words = job.copySize / 4;
    SkinKernel::Matrix3x4 m;
    for (int i = 0; i < job.vertexCount; ++i, in += job.inStride, out += job.outStride)
    {
        SkinKernel::Blend<BONES>(job.palette, job.influences, i, m);
        float* position = reinterpret_cast<float*>(out);
        // The position sits at offset 0 of both the input and the output vertex; the other offsets
        // are shared by the two layouts, while the strides may differ.
        SkinKernel::TransformPoint(m, reinterpret_cast<const float*>(in), position);
        if constexpr (kNormals)
            SkinKernel::TransformDirection(m, reinterpret_cast<const float*>(in + job.normalOffset),
                                           reinterpret_cast<float*>(out + job.normalOffset));
        // A constant size lets the compiler turn this into a plain load and store instead of a
        // counted loop.
        if constexpr (kFixed)
            std::memcpy(out + 24, in + 24, 8);
        else
            SkinKernel::CopyWords(in + job.copyOffset, out + job.copyOffset, words);
        if constexpr (kTangents)
        {
            const float* t = reinterpret_cast<const float*>(in + job.tangentOffset);
            float* to = reinterpret_cast<float*>(out + job.tangentOffset);
            SkinKernel::TransformDirection(m, t, to);
            // The fourth component is the handedness of the tangent frame, not part of the
            // direction, so it passes through unrotated.
            to[3] = t[3];
        }
        // Uses the skinned position, so the box is in the space of the output vertices.
        if constexpr (BOUNDS)
            bounds.Encapsulate(Vector3f(position[0], position[1], position[2]));
    }
}

template <int BONES, bool BOUNDS> void SkinByKind(const SkinMeshInfo& job, MinMaxAABB& bounds, DataKind kind)
{
    switch (kind)
    {
    case kNormalsTangentsFixed:
        return SkinLoop<BONES, kNormalsTangentsFixed, BOUNDS>(job, bounds);
    case kNormalsFixed:
        return SkinLoop<BONES, kNormalsFixed, BOUNDS>(job, bounds);
    case kNormalsTangentsGeneric:
        return SkinLoop<BONES, kNormalsTangentsGeneric, BOUNDS>(job, bounds);
    case kNormalsGeneric:
        return SkinLoop<BONES, kNormalsGeneric, BOUNDS>(job, bounds);
    case kPositionOnly:
        return SkinLoop<BONES, kPositionOnly, BOUNDS>(job, bounds);
    }
}

// The last branch takes any count other than 1 or 2; SkinMesh lets only 1, 2 and 4 get here.
template <bool BOUNDS> void SkinByBones(const SkinMeshInfo& job, MinMaxAABB& bounds, DataKind kind)
{
    if (job.bonesPerVertex == 1)
        SkinByKind<1, BOUNDS>(job, bounds, kind);
    else if (job.bonesPerVertex == 2)
        SkinByKind<2, BOUNDS>(job, bounds, kind);
    else
        SkinByKind<4, BOUNDS>(job, bounds, kind);
}

// Null means that no routine fits and the portable loop must do the job. Four bones with normals
// and 4 words give s_SkinVertices4Bones_Copy4Ints, while four bones without normals give null, as
// does one bone with normals and 4 words.
SkinVerticesRoutine PickRoutine(int bones, bool normals, int words)
{
    if (words != 2 && words != 4)
        return nullptr;
    const bool two = words == 2;
    if (normals)
    {
        if (bones == 1)
            return two ? &s_SkinVertices : nullptr;
        if (bones == 2)
            return two ? &s_SkinVertices2Bones : &s_SkinVertices2Bones_Copy4Ints;
        if (bones == 4)
            return two ? &s_SkinVertices4Bones : &s_SkinVertices4Bones_Copy4Ints;
        return nullptr;
    }
    if (bones == 2)
        return two ? &s_SkinVertices2Bones_NoNormals : &s_SkinVertices2Bones_NoNormals_Copy4Ints;
    return nullptr;
}
} // namespace

void SetSkinningRoutinesEnabled(bool enabled)
{
    gSkinningRoutinesEnabled = enabled;
}

// A false result means no vertex has been written, so the caller can run the whole job in the
// portable loop.
bool SkinWithVectorRoutine(const SkinMeshInfo& job, int words)
{
    if (job.bonesPerVertex == 1 && job.skinNormals && words != 2)
        return false;
    const auto* palette = reinterpret_cast<const char*>(job.palette);
    // A matrix takes 64 bytes, so the cap covers the first 64 bones; 10 bones make 640 bytes and
    // 20 prefetches. Prefetching is only a hint and does not change the result.
    const int paletteBytes = std::min(job.boneCount * 64, 4096);
    for (int offset = 0; offset < paletteBytes; offset += 32)
        __builtin_prefetch(palette + offset);
    const auto* input = static_cast<const char*>(job.inVertices);
    // Only the start of the input is fetched ahead: at a stride of 32 bytes the cap covers 32
    // vertices.
    const long inputBytes = std::min(static_cast<long>(job.vertexCount) * job.inStride, 1024L);
    for (long offset = 0; offset < inputBytes; offset += 32)
        __builtin_prefetch(input + offset);
    const SkinVerticesRoutine routine = PickRoutine(job.bonesPerVertex, job.skinNormals, words);
    if (routine == nullptr || job.vertexCount <= 0)
        return false;
    // The routine takes the end of the input instead of a vertex count: 100 vertices of 32 bytes
    // put it 3200 bytes after the start.
    routine(job.palette, job.inVertices, input + static_cast<long>(job.vertexCount) * job.inStride,
            job.influences, job.outVertices, words);
    return true;
}

void SkinMesh(const SkinMeshInfo& original)
{
    // A local copy, because the palette pointer is filled in below and the caller's job is const.
    // The palette lives only until this call returns.
    SkinMeshInfo job = original;
    const int boneCount = std::max(job.boneCount, 0);
    // The extra element keeps the array non-empty for a job without bones. If the allocation
    // fails, the function returns with the output vertices and bounds untouched.
    std::unique_ptr<Matrix4x4f[]> palette(new (std::nothrow) Matrix4x4f[static_cast<size_t>(boneCount) + 1]);
    if (palette == nullptr)
        return;
    // Without bind poses, each palette entry is just the base matrix times the bone's matrix.
    if (job.bindPoses != nullptr)
        MultiplyMatrixArrayWithBase4x4(job.baseMatrix, job.boneMatrices, job.bindPoses, palette.get(),
                                       boneCount);
    else
        for (int i = 0; i < boneCount; ++i)
            palette[static_cast<size_t>(i)] = job.baseMatrix * job.boneMatrices[i];
    job.palette = palette.get();

    MinMaxAABB bounds;
    // Any other bone count, or a job without vertices, skips the skinning and leaves the output
    // vertices as they were.
    const bool knownBones = job.bonesPerVertex == 1 || job.bonesPerVertex == 2 || job.bonesPerVertex == 4;
    if (knownBones && job.vertexCount > 0)
    {
        const bool fixed = job.copyOffset == 24 && job.copySize == 8;
        DataKind kind = kPositionOnly;
        if (job.skinNormals)
        {
            if (job.skinTangents)
                kind = fixed ? kNormalsTangentsFixed : kNormalsTangentsGeneric;
            else
                kind = fixed ? kNormalsFixed : kNormalsGeneric;
        }
        if (job.boundsOutput != nullptr)
            SkinByBones<true>(job, bounds, kind);
        else
        {
            bool done = false;
            const bool routines = gSkinningRoutinesEnabled;
            // Tangents rule out the routines. One bone without normals is left out as well, since
            // PickRoutine has nothing for it. A fixed copy of 8 bytes is 2 words, and a 16-byte
            // copy asks for the 4-word variants.
            if (routines && job.skinNormals && !job.skinTangents)
                done = SkinWithVectorRoutine(job, fixed ? 2 : job.copySize / 4);
            else if (routines && !job.skinNormals && job.bonesPerVertex != 1)
                done = SkinWithVectorRoutine(job, job.copySize / 4);
            // Also reached when a routine was tried but refused, for instance for a copy of 3
            // words.
            if (!done)
                SkinByBones<false>(job, bounds, kind);
        }
    }
    if (job.boundsOutput != nullptr)
        *job.boundsOutput = AABB(bounds);
}
