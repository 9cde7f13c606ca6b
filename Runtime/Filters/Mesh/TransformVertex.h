#pragma once
// Per-vertex transform routines for dynamic batching: positions (and
// normals and tangents) of interleaved source vertices go through a world
// matrix into a packed output, and the other wanted channels are copied.
//
// The 21 routines are plain C entry points, one per kind (XYZ: position;
// XYZN: position and normal, the normal read from the 12 bytes after the
// position; XYZNT: position, normal and tangent) and number of copied 32-bit
// words (0 to 5, or CUV2: the colour word, then the two words 12 bytes after
// it, skipping the 8-byte UV0 between them). Each handles at least one
// vertex and tests for the end after each vertex.
//
// Output, packed with no gaps, in channel order: position (3 floats), normal
// (3 floats, not renormalised), the copied words, tangent (3 transformed
// floats and w as it was). Its stride is the sum of the wanted channels'
// sizes (GetVertexStride).
//
// TransformVerticesStrided picks the routine once per call from the wanted
// channels. A routine is taken only when its reads match the source: the
// normal right after the position, the copied words contiguous from the first
// of them (or, for CUV2, UV1 exactly 12 bytes after the colour); any other
// layout, and tangents without normals, goes through a portable loop that
// reads each channel at its own pointer, so nothing is read past the source.

#include "Runtime/GfxDevice/VBO.h"

#include <cstdint>

class Matrix4x4f;

// Pointers to the first source vertex's channels in channel order (position,
// normal, colour, UV0, UV1, tangent); null for a channel that is not wanted.
struct VertexStreams
{
    const void* channel[kShaderChannelCount] = {};

    std::uint32_t GetChannelMask() const;
};

// The signature of the transform routines: first source position, end
// (first position + count * stride), source of the copied words, matrix,
// output, source stride; XYZNT routines take the first tangent last.
using TransformVerticesRoutine = void (*)(const void* begin, const void* end, const void* extra,
                                          const Matrix4x4f* matrix, void* out, int stride);
using TransformVerticesTangentRoutine = void (*)(const void* begin, const void* end, const void* extra,
                                                 const Matrix4x4f* matrix, void* out, int stride,
                                                 const void* tangent);

extern "C"
{
    void s_TransformVertices_Strided_XYZ_0_VFP(const void*, const void*, const void*, const Matrix4x4f*,
                                               void*, int);
    void s_TransformVertices_Strided_XYZ_1_VFP(const void*, const void*, const void*, const Matrix4x4f*,
                                               void*, int);
    void s_TransformVertices_Strided_XYZ_2_VFP(const void*, const void*, const void*, const Matrix4x4f*,
                                               void*, int);
    void s_TransformVertices_Strided_XYZ_3_VFP(const void*, const void*, const void*, const Matrix4x4f*,
                                               void*, int);
    void s_TransformVertices_Strided_XYZ_4_VFP(const void*, const void*, const void*, const Matrix4x4f*,
                                               void*, int);
    void s_TransformVertices_Strided_XYZ_5_VFP(const void*, const void*, const void*, const Matrix4x4f*,
                                               void*, int);
    void s_TransformVertices_Strided_XYZ_CUV2_VFP(const void*, const void*, const void*, const Matrix4x4f*,
                                                  void*, int);
    void s_TransformVertices_Strided_XYZN_0_VFP(const void*, const void*, const void*, const Matrix4x4f*,
                                                void*, int);
    void s_TransformVertices_Strided_XYZN_1_VFP(const void*, const void*, const void*, const Matrix4x4f*,
                                                void*, int);
    void s_TransformVertices_Strided_XYZN_2_VFP(const void*, const void*, const void*, const Matrix4x4f*,
                                                void*, int);
    void s_TransformVertices_Strided_XYZN_3_VFP(const void*, const void*, const void*, const Matrix4x4f*,
                                                void*, int);
    void s_TransformVertices_Strided_XYZN_4_VFP(const void*, const void*, const void*, const Matrix4x4f*,
                                                void*, int);
    void s_TransformVertices_Strided_XYZN_5_VFP(const void*, const void*, const void*, const Matrix4x4f*,
                                                void*, int);
    void s_TransformVertices_Strided_XYZN_CUV2_VFP(const void*, const void*, const void*, const Matrix4x4f*,
                                                   void*, int);
    void s_TransformVertices_Strided_XYZNT_0_VFP(const void*, const void*, const void*, const Matrix4x4f*,
                                                 void*, int, const void*);
    void s_TransformVertices_Strided_XYZNT_1_VFP(const void*, const void*, const void*, const Matrix4x4f*,
                                                 void*, int, const void*);
    void s_TransformVertices_Strided_XYZNT_2_VFP(const void*, const void*, const void*, const Matrix4x4f*,
                                                 void*, int, const void*);
    void s_TransformVertices_Strided_XYZNT_3_VFP(const void*, const void*, const void*, const Matrix4x4f*,
                                                 void*, int, const void*);
    void s_TransformVertices_Strided_XYZNT_4_VFP(const void*, const void*, const void*, const Matrix4x4f*,
                                                 void*, int, const void*);
    void s_TransformVertices_Strided_XYZNT_5_VFP(const void*, const void*, const void*, const Matrix4x4f*,
                                                 void*, int, const void*);
    void s_TransformVertices_Strided_XYZNT_CUV2_VFP(const void*, const void*, const void*, const Matrix4x4f*,
                                                    void*, int, const void*);
}

// What TransformVerticesStrided runs for a set of streams.
struct TransformVerticesChoice
{
    enum Kind
    {
        kNothing = -1, // no vertices, or no position
        kXYZ = 0,      // position
        kXYZN = 1,     // position and normal
        kXYZNT = 2,    // position, normal and tangent
        kPortable = 3, // the portable loop
    };
    Kind kind = kNothing;
    // Routine table index: copied words 0 to 5, or kCUV2.
    int wordsIndex = 0;
    // Routine name, or "portable" / "nothing".
    const char* name = "nothing";
};
constexpr int kTransformWordsCUV2 = 6;

// The routine the dispatcher takes for these streams (one stride for all).
TransformVerticesChoice ChooseTransformVertices(const VertexStreams& streams, int vertexCount, int stride);

// Transforms vertexCount interleaved vertices (every wanted channel with this
// stride) into out, packed as above. A count of zero writes nothing.
void TransformVerticesStrided(void* out, const VertexStreams& streams, int vertexCount, int stride,
                              const Matrix4x4f& matrix);

// The portable loop: each channel read at its own pointer and stride (a
// stride of 0 is the channel's size), written packed as above.
void TransformVerticesPortable(void* out, const VertexStreams& streams,
                               const int strides[kShaderChannelCount], int vertexCount,
                               const Matrix4x4f& matrix);
