#pragma once
// The per-vertex skinning arithmetic shared by the portable loops and the
// skinning routines: the blended 3x4 matrix of a vertex and the point and
// direction transforms by it.

#include "Runtime/Filters/Mesh/LodMesh.h"
#include "Runtime/Math/Matrix4x4.h"

#include <cstring>

namespace SkinKernel
{
// Rows 0..2 of the four columns: m[4c + r].
struct Matrix3x4
{
    float m[12];
};

inline void Load(const Matrix4x4f& a, Matrix3x4& out)
{
    const float* s = a.GetPtr();
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 3; ++r)
            out.m[c * 3 + r] = s[c * 4 + r];
}

inline void AddScaled(const Matrix4x4f& a, float w, Matrix3x4& out)
{
    const float* s = a.GetPtr();
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 3; ++r)
            out.m[c * 3 + r] += w * s[c * 4 + r];
}

inline void Scaled(const Matrix4x4f& a, float w, Matrix3x4& out)
{
    const float* s = a.GetPtr();
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 3; ++r)
            out.m[c * 3 + r] = w * s[c * 4 + r];
}

// The vertex matrix for BONES influences of vertex i.
template <int BONES>
inline void Blend(const Matrix4x4f* palette, const void* influences, int i, Matrix3x4& out)
{
    if constexpr (BONES == 1)
        Load(palette[static_cast<const int*>(influences)[i]], out);
    else if constexpr (BONES == 2)
    {
        const BoneInfluence2& b = static_cast<const BoneInfluence2*>(influences)[i];
        Scaled(palette[b.boneIndex[0]], b.weight[0], out);
        AddScaled(palette[b.boneIndex[1]], b.weight[1], out);
    }
    else
    {
        const BoneInfluence& b = static_cast<const BoneInfluence*>(influences)[i];
        Scaled(palette[b.boneIndex[0]], b.weight[0], out);
        for (int k = 1; k < 4; ++k)
            AddScaled(palette[b.boneIndex[k]], b.weight[k], out);
    }
}

inline void TransformPoint(const Matrix3x4& m, const float* in, float* out)
{
    const float x = in[0], y = in[1], z = in[2];
    for (int r = 0; r < 3; ++r)
        out[r] = m.m[9 + r] + m.m[r] * x + m.m[3 + r] * y + m.m[6 + r] * z;
}

inline void TransformDirection(const Matrix3x4& m, const float* in, float* out)
{
    const float x = in[0], y = in[1], z = in[2];
    for (int r = 0; r < 3; ++r)
        out[r] = m.m[r] * x + m.m[3 + r] * y + m.m[6 + r] * z;
}

inline void CopyWords(const void* in, void* out, int words)
{
    std::memcpy(out, in, static_cast<size_t>(words) * 4);
}
} // namespace SkinKernel
