#pragma once
// CPU skinning: one job deforms a skinned mesh's vertices into an output
// buffer. SkinMesh builds the palette (base * bone * bind pose per bone),
// blends each vertex's palette matrices by its one, two or four influences,
// transforms the position and, when asked, the normal and tangent (tangent
// w kept; nothing renormalised), copies the copy region word by word and,
// when asked, writes the bounds of the deformed positions.
//
// Input and output share one layout (only the strides may differ): the
// position at byte 0, the normal and tangent at their offsets, the copy
// region at copy offset. Jobs without bounds that suit a packed layout go
// to the skinning routines (SkinVertices.h) first; the portable loops give
// the same results. Bone indices are not checked here: the caller does it.
// Influences: int32 bone indices, BoneInfluence2 or BoneInfluence
// (LodMesh.h), as Mesh::GetBoneInfluences gives them.

#include "Runtime/Math/AABB.h"
#include "Runtime/Math/Matrix4x4.h"

#include <cstdint>

struct SkinMeshInfo
{
    Matrix4x4f baseMatrix;
    const Matrix4x4f* boneMatrices = nullptr;
    const Matrix4x4f* bindPoses = nullptr; // null: identity
    int bonesPerVertex = 1;
    const void* influences = nullptr;
    int boneCount = 0;
    const void* inVertices = nullptr;
    void* outVertices = nullptr;
    int inStride = 0;
    int outStride = 0;
    int copyOffset = 0;
    int copySize = 0; // bytes, a multiple of 4
    int normalOffset = 12;
    int tangentOffset = 0;
    bool skinNormals = false;
    bool skinTangents = false;
    bool outputMapped = false;
    AABB* boundsOutput = nullptr;
    int vertexCount = 0;
    Matrix4x4f* palette = nullptr; // SkinMesh's, for one job
    void* renderer = nullptr;
};

void SkinMesh(const SkinMeshInfo& job);

// True when a skinning routine did the whole job (the palette filled);
// words: 32-bit words copied per vertex after the position and normal.
bool SkinWithVectorRoutine(const SkinMeshInfo& job, int words);

// Whether SkinMesh tries the skinning routines first (on by default); off,
// every job runs the portable loops, as on a processor without the routines.
void SetSkinningRoutinesEnabled(bool enabled);
