/*
 * Transforms interleaved vertices by a matrix into a tightly packed output, copying colour and UV
 * bytes unchanged. TransformVerticesStrided asks ChooseTransformVertices which path suits the
 * source pointers, then calls one entry of the routine tables or falls back to
 * TransformVerticesPortable. The table entries are C functions stamped out by macros over the
 * TransformStrided template, so kind and word count are fixed at compile time and not tested per
 * vertex. Both paths use Columns for the arithmetic and write the channels in the same order, so a
 * caller sees the same layout whichever path ran. The tables, their names and the choice's kind
 * and wordsIndex share one numbering and must change together.
 */
#include "Runtime/Filters/Mesh/TransformVertex.h"

#include "Runtime/Math/Matrix4x4.h"

#include <cstring>

// The routines are portable C++: one template instantiated per kind and word
// count, with the matrix columns kept in locals for the whole loop. Source
// and output are read and written with memcpy, so any alignment serves.

namespace
{
// These values are template arguments and match the first three values of
// TransformVerticesChoice::Kind, which index the tables. Their order matters too: the loop tests
// kKind >= kKindXYZN to include normals for the tangent kind.
enum
{
    kKindXYZ = 0,
    kKindXYZN = 1,
    kKindXYZNT = 2,
};

// The upper three rows of a column-major matrix. The fourth row is dropped, so the matrix is taken
// as affine and there is no divide by w.
struct Columns
{
    float c0[3], c1[3], c2[3], c3[3];

    // Elements 3, 7, 11 and 15 are skipped; 12 to 14 hold the translation.
    explicit Columns(const float* m)
        : c0{m[0], m[1], m[2]}, c1{m[4], m[5], m[6]}, c2{m[8], m[9], m[10]}, c3{m[12], m[13], m[14]}
    {
    }

    // Includes the translation: with an identity rotation and c3 = (5, 0, 0), the point (1, 0, 0)
    // becomes (6, 0, 0). All three inputs are read before anything is written.
    void Point(const std::uint8_t* source, std::uint8_t* dest) const
    {
        float v[3];
        std::memcpy(v, source, sizeof(v));
        const float o[3] = {c3[0] + c0[0] * v[0] + c1[0] * v[1] + c2[0] * v[2],
                            c3[1] + c0[1] * v[0] + c1[1] * v[1] + c2[1] * v[2],
                            c3[2] + c0[2] * v[0] + c1[2] * v[1] + c2[2] * v[2]};
        std::memcpy(dest, o, sizeof(o));
    }

    // Leaves c3 out, so moving an object does not change its normals or tangents. Scale does carry
    // through: a uniform scale of 2 turns (0, 0, 1) into (0, 0, 2).
    void Direction(const std::uint8_t* source, std::uint8_t* dest) const
    {
        float v[3];
        std::memcpy(v, source, sizeof(v));
        const float o[3] = {c0[0] * v[0] + c1[0] * v[1] + c2[0] * v[2],
                            c0[1] * v[0] + c1[1] * v[1] + c2[1] * v[2],
                            c0[2] * v[0] + c1[2] * v[1] + c2[2] * v[2]};
        std::memcpy(dest, o, sizeof(o));
    }
};

// kWords: copied words 0 to 5, or kTransformWordsCUV2.
template <int kKind, int kWords>
void TransformStrided(const void* begin, const void* end, const void* extra, const Matrix4x4f* matrix,
                      void* out, int stride, const void* tangent)
{
    const Columns m(matrix->GetPtr());
    const auto* first = static_cast<const std::uint8_t*>(begin);
    const auto* last = static_cast<const std::uint8_t*>(end);
    const auto* words = static_cast<const std::uint8_t*>(extra);
    const auto* tangents = static_cast<const std::uint8_t*>(tangent);
    auto* o = static_cast<std::uint8_t*>(out);
    const std::ptrdiff_t step = stride;
    // One offset serves the position, copied words and tangent pointers, which is why every
    // channel must share the same stride.
    std::ptrdiff_t offset = 0;
    // At least one vertex; the end is tested after each.
    do
    {
        const std::uint8_t* p = first + offset;
        m.Point(p, o);
        o += 12;
        if constexpr (kKind >= kKindXYZN)
        {
            m.Direction(p + 12, o);
            o += 12;
        }
        // This case has to be tested before kWords > 0, because kTransformWordsCUV2 is 6 and would
        // otherwise copy 24 contiguous bytes, UV0 included.
        if constexpr (kWords == kTransformWordsCUV2)
        {
            // Colour, then UV1 past the 8 bytes of UV0.
            std::memcpy(o, words + offset, 4);
            std::memcpy(o + 4, words + offset + 12, 8);
            o += 12;
        }
        else if constexpr (kWords > 0)
        {
            std::memcpy(o, words + offset, 4 * kWords);
            o += 4 * kWords;
        }
        // The tangent comes last in the output, after the copied words. Its fourth float is copied
        // as it is, since only the first three form a direction.
        if constexpr (kKind == kKindXYZNT)
        {
            m.Direction(tangents + offset, o);
            std::memcpy(o + 12, tangents + offset + 12, 4);
            o += 16;
        }
        // The step must be positive or the end is never reached. With 3 vertices and a stride of
        // 24, last is 72 bytes on; the offset becomes 24, 48, then 72, and the loop stops after
        // the third vertex.
        offset += step;
    } while (first + offset < last);
}

// Indexed by kind, then wordsIndex, with CUV2 in column 6. The order must match kRoutines and
// kTangentRoutines, or the reported name will differ from the routine that runs.
const char* const kRoutineNames[3][7] = {
    {"s_TransformVertices_Strided_XYZ_0_VFP", "s_TransformVertices_Strided_XYZ_1_VFP",
     "s_TransformVertices_Strided_XYZ_2_VFP", "s_TransformVertices_Strided_XYZ_3_VFP",
     "s_TransformVertices_Strided_XYZ_4_VFP", "s_TransformVertices_Strided_XYZ_5_VFP",
     "s_TransformVertices_Strided_XYZ_CUV2_VFP"},
    {"s_TransformVertices_Strided_XYZN_0_VFP", "s_TransformVertices_Strided_XYZN_1_VFP",
     "s_TransformVertices_Strided_XYZN_2_VFP", "s_TransformVertices_Strided_XYZN_3_VFP",
     "s_TransformVertices_Strided_XYZN_4_VFP", "s_TransformVertices_Strided_XYZN_5_VFP",
     "s_TransformVertices_Strided_XYZN_CUV2_VFP"},
    {"s_TransformVertices_Strided_XYZNT_0_VFP", "s_TransformVertices_Strided_XYZNT_1_VFP",
     "s_TransformVertices_Strided_XYZNT_2_VFP", "s_TransformVertices_Strided_XYZNT_3_VFP",
     "s_TransformVertices_Strided_XYZNT_4_VFP", "s_TransformVertices_Strided_XYZNT_5_VFP",
     "s_TransformVertices_Strided_XYZNT_CUV2_VFP"},
};
} // namespace

// Passes a null tangent, which is harmless because the XYZ and XYZN instantiations discard the
// tangent branch at compile time.
#define QUELT_TRANSFORM_ROUTINE(KIND, NAME, WORDS)                                                           \
    extern "C" void s_TransformVertices_Strided_##NAME##_VFP(const void* begin, const void* end,             \
                                                             const void* extra, const Matrix4x4f* matrix,    \
                                                             void* out, int stride)                          \
    {                                                                                                        \
        TransformStrided<KIND, WORDS>(begin, end, extra, matrix, out, stride, nullptr);                      \
    }
// Separate from the macro above because these routines take the first tangent as an extra last
// parameter.
#define QUELT_TRANSFORM_TANGENT_ROUTINE(NAME, WORDS)                                                         \
    extern "C" void s_TransformVertices_Strided_##NAME##_VFP(const void* begin, const void* end,             \
                                                             const void* extra, const Matrix4x4f* matrix,    \
                                                             void* out, int stride, const void* tangent)     \
    {                                                                                                        \
        TransformStrided<kKindXYZNT, WORDS>(begin, end, extra, matrix, out, stride, tangent);                \
    }

// The name and the word count are independent arguments, and nothing checks that they agree, so
// each line must pair them correctly.
QUELT_TRANSFORM_ROUTINE(kKindXYZ, XYZ_0, 0)
QUELT_TRANSFORM_ROUTINE(kKindXYZ, XYZ_1, 1)
QUELT_TRANSFORM_ROUTINE(kKindXYZ, XYZ_2, 2)
QUELT_TRANSFORM_ROUTINE(kKindXYZ, XYZ_3, 3)
QUELT_TRANSFORM_ROUTINE(kKindXYZ, XYZ_4, 4)
QUELT_TRANSFORM_ROUTINE(kKindXYZ, XYZ_5, 5)
QUELT_TRANSFORM_ROUTINE(kKindXYZ, XYZ_CUV2, kTransformWordsCUV2)
QUELT_TRANSFORM_ROUTINE(kKindXYZN, XYZN_0, 0)
QUELT_TRANSFORM_ROUTINE(kKindXYZN, XYZN_1, 1)
QUELT_TRANSFORM_ROUTINE(kKindXYZN, XYZN_2, 2)
QUELT_TRANSFORM_ROUTINE(kKindXYZN, XYZN_3, 3)
QUELT_TRANSFORM_ROUTINE(kKindXYZN, XYZN_4, 4)
QUELT_TRANSFORM_ROUTINE(kKindXYZN, XYZN_5, 5)
QUELT_TRANSFORM_ROUTINE(kKindXYZN, XYZN_CUV2, kTransformWordsCUV2)
QUELT_TRANSFORM_TANGENT_ROUTINE(XYZNT_0, 0)
QUELT_TRANSFORM_TANGENT_ROUTINE(XYZNT_1, 1)
QUELT_TRANSFORM_TANGENT_ROUTINE(XYZNT_2, 2)
QUELT_TRANSFORM_TANGENT_ROUTINE(XYZNT_3, 3)
QUELT_TRANSFORM_TANGENT_ROUTINE(XYZNT_4, 4)
QUELT_TRANSFORM_TANGENT_ROUTINE(XYZNT_5, 5)
QUELT_TRANSFORM_TANGENT_ROUTINE(XYZNT_CUV2, kTransformWordsCUV2)

#undef QUELT_TRANSFORM_ROUTINE
#undef QUELT_TRANSFORM_TANGENT_ROUTINE

namespace
{
// Only two rows, for kXYZ and kXYZN. Tangent routines have a different signature and so need their
// own table.
const TransformVerticesRoutine kRoutines[2][7] = {
    {s_TransformVertices_Strided_XYZ_0_VFP, s_TransformVertices_Strided_XYZ_1_VFP,
     s_TransformVertices_Strided_XYZ_2_VFP, s_TransformVertices_Strided_XYZ_3_VFP,
     s_TransformVertices_Strided_XYZ_4_VFP, s_TransformVertices_Strided_XYZ_5_VFP,
     s_TransformVertices_Strided_XYZ_CUV2_VFP},
    {s_TransformVertices_Strided_XYZN_0_VFP, s_TransformVertices_Strided_XYZN_1_VFP,
     s_TransformVertices_Strided_XYZN_2_VFP, s_TransformVertices_Strided_XYZN_3_VFP,
     s_TransformVertices_Strided_XYZN_4_VFP, s_TransformVertices_Strided_XYZN_5_VFP,
     s_TransformVertices_Strided_XYZN_CUV2_VFP},
};
const TransformVerticesTangentRoutine kTangentRoutines[7] = {
    s_TransformVertices_Strided_XYZNT_0_VFP,   s_TransformVertices_Strided_XYZNT_1_VFP,
    s_TransformVertices_Strided_XYZNT_2_VFP,   s_TransformVertices_Strided_XYZNT_3_VFP,
    s_TransformVertices_Strided_XYZNT_4_VFP,   s_TransformVertices_Strided_XYZNT_5_VFP,
    s_TransformVertices_Strided_XYZNT_CUV2_VFP};

// Allows byte arithmetic and comparison on the untyped channel pointers; a null pointer stays
// null.
const std::uint8_t* Bytes(const void* p)
{
    return static_cast<const std::uint8_t*>(p);
}

// The first wanted of colour, UV0, UV1: where the copied words begin.
const void* ExtraSource(const VertexStreams& s)
{
    if (s.channel[kShaderChannelColor] != nullptr)
        return s.channel[kShaderChannelColor];
    if (s.channel[kShaderChannelTexCoord0] != nullptr)
        return s.channel[kShaderChannelTexCoord0];
    // Null when none of the three is wanted. The word count is then 0, and those routines never
    // read the pointer.
    return s.channel[kShaderChannelTexCoord1];
}
} // namespace

// Bit c is set when channel c has a pointer, so position (0) and UV0 (3) together give 1 + 8 = 9.
std::uint32_t VertexStreams::GetChannelMask() const
{
    std::uint32_t mask = 0;
    for (int c = 0; c < kShaderChannelCount; ++c)
        if (channel[c] != nullptr)
            mask |= 1u << c;
    return mask;
}

// Decides by comparing addresses only and reads no vertex data. Every failed layout test leads to
// the portable loop rather than to an error.
TransformVerticesChoice ChooseTransformVertices(const VertexStreams& s, int vertexCount, int stride)
{
    TransformVerticesChoice choice;
    const std::uint8_t* position = Bytes(s.channel[kShaderChannelVertex]);
    // Returns the default choice, kNothing. It also guarantees a position for the normal test
    // below and at least one vertex for the routines, which test for the end only after writing.
    if (vertexCount <= 0 || position == nullptr)
        return choice;
    const std::uint8_t* normal = Bytes(s.channel[kShaderChannelNormal]);
    const std::uint8_t* color = Bytes(s.channel[kShaderChannelColor]);
    const std::uint8_t* uv0 = Bytes(s.channel[kShaderChannelTexCoord0]);
    const std::uint8_t* uv1 = Bytes(s.channel[kShaderChannelTexCoord1]);
    const bool tangent = s.channel[kShaderChannelTangent] != nullptr;

    // Counts 32-bit words: one for colour and two for each UV set, so all three give 5 and colour
    // with UV1 gives 3.
    int index = (color ? 1 : 0) + (uv0 ? 2 : 0) + (uv1 ? 2 : 0);
    // A stride of zero or less is sent to the portable loop, because the routines could not
    // advance to their end pointer.
    bool fits = stride > 0 && (normal == nullptr || normal == position + 12);
    if (color != nullptr && uv1 != nullptr && uv0 == nullptr)
    {
        // UV1 12 bytes on: UV0 lies between them (CUV2); right after the
        // colour: three contiguous words.
        if (uv1 == color + 12)
            index = kTransformWordsCUV2;
        else if (uv1 != color + 4)
            fits = false;
    }
    else
    {
        // The copied words must follow each other in channel order.
        const std::uint8_t* next = Bytes(ExtraSource(s));
        // For example, with colour at byte 24, UV0 at 28 and UV1 at 36, next moves 24, 28, 36 and
        // all match. Unwanted channels do not advance next, so a gap left by one makes the test
        // fail.
        for (int c = kShaderChannelColor; c <= kShaderChannelTexCoord1; ++c)
        {
            if (s.channel[c] == nullptr)
                continue;
            fits = fits && s.channel[c] == next;
            next += GetVertexChannelSize(c);
        }
    }
    choice.wordsIndex = index;
    // No routine handles a tangent without a normal, as XYZNT always reads and writes both.
    if (!fits || (tangent && normal == nullptr))
    {
        choice.kind = TransformVerticesChoice::kPortable;
        choice.name = "portable";
        return choice;
    }
    // Past the portable return, kind is 0 to 2 and so a valid row of kRoutineNames.
    choice.kind = tangent             ? TransformVerticesChoice::kXYZNT
                  : normal != nullptr ? TransformVerticesChoice::kXYZN
                                      : TransformVerticesChoice::kXYZ;
    choice.name = kRoutineNames[choice.kind][index];
    return choice;
}

void TransformVerticesStrided(void* out, const VertexStreams& streams, int vertexCount, int stride,
                              const Matrix4x4f& matrix)
{
    const TransformVerticesChoice choice = ChooseTransformVertices(streams, vertexCount, stride);
    if (choice.kind == TransformVerticesChoice::kNothing)
        return;
    if (choice.kind == TransformVerticesChoice::kPortable)
    {
        // The portable loop takes a stride per channel, so the shared one is repeated. If it is
        // zero or negative, that loop uses each channel's own size instead.
        int strides[kShaderChannelCount];
        for (int& s : strides)
            s = stride;
        TransformVerticesPortable(out, streams, strides, vertexCount, matrix);
        return;
    }
    const void* begin = streams.channel[kShaderChannelVertex];
    // The count is widened before multiplying, so the product is not limited to the range of int.
    const void* end = Bytes(begin) + static_cast<std::ptrdiff_t>(vertexCount) * stride;
    const void* extra = ExtraSource(streams);
    if (choice.kind == TransformVerticesChoice::kXYZNT)
        kTangentRoutines[choice.wordsIndex](begin, end, extra, &matrix, out, stride,
                                            streams.channel[kShaderChannelTangent]);
    else
        kRoutines[choice.kind][choice.wordsIndex](begin, end, extra, &matrix, out, stride);
}

void TransformVerticesPortable(void* out, const VertexStreams& streams,
                               const int strides[kShaderChannelCount], int vertexCount,
                               const Matrix4x4f& matrix)
{
    if (vertexCount <= 0 || streams.channel[kShaderChannelVertex] == nullptr)
        return;
    const Columns m(matrix.GetPtr());
    std::ptrdiff_t step[kShaderChannelCount];
    // A non-positive stride means the channel is tightly packed in an array of its own.
    for (int c = 0; c < kShaderChannelCount; ++c)
        step[c] = strides[c] > 0 ? strides[c] : GetVertexChannelSize(c);
    auto* o = static_cast<std::uint8_t*>(out);
    for (std::ptrdiff_t i = 0; i < vertexCount; ++i)
    {
        // Evaluated only for position and for channels already found to be non-null.
        auto at = [&](int c) { return Bytes(streams.channel[c]) + i * step[c]; };
        m.Point(at(kShaderChannelVertex), o);
        o += 12;
        if (streams.channel[kShaderChannelNormal] != nullptr)
        {
            m.Direction(at(kShaderChannelNormal), o);
            o += 12;
        }
        // Takes colour, UV0 and UV1 in channel order, the order in which the routines copy their
        // words.
        for (int c = kShaderChannelColor; c <= kShaderChannelTexCoord1; ++c)
        {
            if (streams.channel[c] == nullptr)
                continue;
            const int size = GetVertexChannelSize(c);
            std::memcpy(o, at(c), static_cast<size_t>(size));
            o += size;
        }
        if (streams.channel[kShaderChannelTangent] != nullptr)
        {
            m.Direction(at(kShaderChannelTangent), o);
            std::memcpy(o + 12, at(kShaderChannelTangent) + 12, 4);
            o += 16;
        }
    }
}
