/*
 * Inline arithmetic on four-float vectors and sixteen-float matrices that the device's cached
 * setters build on. Equality here is exact, so a NaN never matches itself and counts as a change
 * each time.
 */
#pragma once
// Helpers shared by the device's source files.

#include <cstring>

namespace gles_detail
{
inline void SetIdentity(float m[16])
{
    // The diagonal sits at indices 0, 5, 10 and 15, the multiples of 5.
    for (int i = 0; i < 16; ++i)
        m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

inline bool IsIdentity(const float m[16])
{
    for (int i = 0; i < 16; ++i)
    {
        if (m[i] != ((i % 5 == 0) ? 1.0f : 0.0f))
            return false;
    }
    return true;
}

// out = a * b, column-major; out may alias neither input.
inline void Multiply(const float a[16], const float b[16], float out[16])
{
    for (int c = 0; c < 4; ++c)
    {
        for (int r = 0; r < 4; ++r)
        {
            // Row r of a times column c of b, so b acts first on a vector.
            out[4 * c + r] = a[r] * b[4 * c] + a[4 + r] * b[4 * c + 1] + a[8 + r] * b[4 * c + 2] +
                             a[12 + r] * b[4 * c + 3];
        }
    }
}

inline void Copy4(float dst[4], const float src[4])
{
    std::memcpy(dst, src, sizeof(float) * 4);
}

inline bool Equal4(const float a[4], const float b[4])
{
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2] && a[3] == b[3];
}

inline void Set4(float dst[4], float v)
{
    dst[0] = dst[1] = dst[2] = dst[3] = v;
}
} // namespace gles_detail
