#pragma once
// A mesh's geometry quantised and bit-packed, as meshes stored with a
// compression level keep it (n vertices):
//
//   m_Vertices     float  3n items: x, y, z of each position
//   m_UV           float  2n items of UV0, then 2n of UV1 when the mesh has both
//   m_BindPoses    float  16 items a matrix (the encoder leaves it empty)
//   m_Normals      float  2n items: x, y (z from the unit length and a sign)
//   m_Tangents     float  2n items: x, y
//   m_Weights      int    1 to 3 weight quanta (of 31) a vertex
//   m_NormalSigns  int    n items: 1 when z > 0
//   m_TangentSigns int    2n items: z > 0, then w > 0
//   m_BoneIndices  int    1 to 4 bone indices a vertex
//   m_Triangles    int    every index of the index buffer
//
// The record comes from files: Decompress checks every count against the
// vertex count (and the bit sizes and data lengths) before it writes.

#include "Runtime/Filters/Mesh/PackedBitVector.h"

#include <cstdint>
#include <string>

class Mesh;

struct CompressedMesh
{
    DECLARE_SERIALIZE_NO_PPTR(CompressedMesh)

    // Bit sizes by compression level 1 to 3 (0 for any other level).
    enum
    {
        kVertexBits = 20,
        kUVBits = 16, // grows with the UV range
        kNormalBits = 8,
        kTangentBits = 8,
    };
    // Limits of what Decompress takes: vertices, vertices whose positions
    // take 0 bits (all at one point), bind poses.
    static constexpr uint64_t kMaxVertices = 1u << 24;
    static constexpr uint64_t kMaxVerticesAtOnePoint = 1u << 16;
    static constexpr uint64_t kMaxBindPoses = 1u << 16;

    // Packs the mesh's geometry at the level. A mesh with UV1 but no UV0
    // loses its UVs (reported).
    void Compress(const Mesh& mesh, int level);
    // Replaces the mesh's index buffer, positions, UVs, normals, tangents,
    // skin and (when the record has them) bind poses. False, with the reason
    // in why and the mesh unchanged, when the record does not describe a
    // whole mesh.
    bool Decompress(Mesh& mesh, std::string& why) const;

    PackedFloatVector m_Vertices;
    PackedFloatVector m_UV;
    PackedFloatVector m_BindPoses;
    PackedFloatVector m_Normals;
    PackedFloatVector m_Tangents;
    PackedIntVector m_Weights;
    PackedIntVector m_NormalSigns;
    PackedIntVector m_TangentSigns;
    PackedIntVector m_BoneIndices;
    PackedIntVector m_Triangles;
};

template <class TransferFunction> void CompressedMesh::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(m_Vertices, "m_Vertices");
    transfer.Transfer(m_UV, "m_UV");
    transfer.Transfer(m_BindPoses, "m_BindPoses");
    transfer.Transfer(m_Normals, "m_Normals");
    transfer.Transfer(m_Tangents, "m_Tangents");
    transfer.Transfer(m_Weights, "m_Weights");
    transfer.Transfer(m_NormalSigns, "m_NormalSigns");
    transfer.Transfer(m_TangentSigns, "m_TangentSigns");
    transfer.Transfer(m_BoneIndices, "m_BoneIndices");
    transfer.Transfer(m_Triangles, "m_Triangles");
}
