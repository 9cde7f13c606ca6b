/*
 * Skins tightly packed vertices by a bone palette, one template instance for each combination of
 * bone count, normals and copied words. Every entry point only picks its instance; SkinPacked
 * walks input and output in step and leaves the arithmetic to SkinKernel, blending one matrix per
 * vertex.
 */
#include "Runtime/Filters/Mesh/SkinVertices.h"

#include "Runtime/Filters/Mesh/SkinKernel.h"

namespace
{
// Packed vertices: position, normal when NORMALS, then WORDS words.
template <int BONES, bool NORMALS, int WORDS>
void SkinPacked(const Matrix4x4f* palette, const void* begin, const void* end, const void* influences,
                void* out)
{
    // The stride follows from the template arguments: normals and 2 words make 32 bytes, no
    // normals and 4 words make 28. A caller's buffers must have exactly this stride.
    constexpr int kStride = (NORMALS ? 24 : 12) + 4 * WORDS;
    const auto* in = static_cast<const unsigned char*>(begin);
    auto* dst = static_cast<unsigned char*>(out);
    SkinKernel::Matrix3x4 m;
    // The end pointer alone sets the vertex count, so it must lie a whole number of strides after
    // begin; i only selects the influence.
    for (int i = 0; in < static_cast<const unsigned char*>(end); ++i, in += kStride, dst += kStride)
    {
        SkinKernel::Blend<BONES>(palette, influences, i, m);
        SkinKernel::TransformPoint(m, reinterpret_cast<const float*>(in), reinterpret_cast<float*>(dst));
        if constexpr (NORMALS)
            SkinKernel::TransformDirection(m, reinterpret_cast<const float*>(in + 12),
                                           reinterpret_cast<float*>(dst + 12));
        SkinKernel::CopyWords(in + (NORMALS ? 24 : 12), dst + (NORMALS ? 24 : 12), WORDS);
    }
}
} // namespace

// These share one signature, so a caller can hold any of them in a SkinVerticesRoutine; the last
// argument is unused.
extern "C"
{
    void s_SkinVertices(const Matrix4x4f* palette, const void* begin, const void* end, const void* influences,
                        void* out, int)
    {
        SkinPacked<1, true, 2>(palette, begin, end, influences, out);
    }
    void s_SkinVertices2Bones(const Matrix4x4f* palette, const void* begin, const void* end,
                              const void* influences, void* out, int)
    {
        SkinPacked<2, true, 2>(palette, begin, end, influences, out);
    }
    // 40-byte vertices: position, normal and 4 words.
    void s_SkinVertices2Bones_Copy4Ints(const Matrix4x4f* palette, const void* begin, const void* end,
                                        const void* influences, void* out, int)
    {
        SkinPacked<2, true, 4>(palette, begin, end, influences, out);
    }
    // 20-byte vertices: position, then 2 words at byte 12.
    void s_SkinVertices2Bones_NoNormals(const Matrix4x4f* palette, const void* begin, const void* end,
                                        const void* influences, void* out, int)
    {
        SkinPacked<2, false, 2>(palette, begin, end, influences, out);
    }
    void s_SkinVertices2Bones_NoNormals_Copy4Ints(const Matrix4x4f* palette, const void* begin,
                                                  const void* end, const void* influences, void* out, int)
    {
        SkinPacked<2, false, 4>(palette, begin, end, influences, out);
    }
    void s_SkinVertices4Bones(const Matrix4x4f* palette, const void* begin, const void* end,
                              const void* influences, void* out, int)
    {
        SkinPacked<4, true, 2>(palette, begin, end, influences, out);
    }
    // Same vertex layout as the two-bone Copy4Ints routine; only the influence type differs.
    void s_SkinVertices4Bones_Copy4Ints(const Matrix4x4f* palette, const void* begin, const void* end,
                                        const void* influences, void* out, int)
    {
        SkinPacked<4, true, 4>(palette, begin, end, influences, out);
    }
}
