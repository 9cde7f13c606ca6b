/*
 * Counts the real triangles of a strip and expands a strip into a triangle list, for 16-bit and
 * 32-bit indices. Both templates slide a three-index window and use the same degenerate test, so
 * the count matches the triangles appended.
 */
#include "Runtime/Filters/Mesh/MeshStrips.h"

#include <cstddef>

namespace
{
template <class T> int CountStripTriangles(const T* indices, int n)
{
    int count = 0;
    for (int k = 0; k < n - 2; ++k)
    {
        T a = indices[k], b = indices[k + 1], c = indices[k + 2];
        if (a != b && a != c && b != c)
            ++count;
    }
    return count;
}

template <class T> void AppendTriangles(const T* indices, int n, std::vector<uint32_t>& out)
{
    for (int k = 0; k < n - 2; ++k)
    {
        uint32_t a = indices[k], b = indices[k + 1], c = indices[k + 2];
        if (a == b || a == c || b == c)
            continue;
        // Parity follows k, not the triangles emitted. Strip 0, 1, 2, 3 gives (0, 1, 2), then (2,
        // 1, 3).
        if (k & 1)
            out.insert(out.end(), {b, a, c});
        else
            out.insert(out.end(), {a, b, c});
    }
}
} // namespace

int StripTriangleCount16(const uint16_t* indices, int n)
{
    return CountStripTriangles(indices, n);
}

int StripTriangleCount32(const uint32_t* indices, int n)
{
    return CountStripTriangles(indices, n);
}

void AppendStripAsTriangles(const void* indices, int indexWidth, int n, std::vector<uint32_t>& out)
{
    if (n < 3)
        return;
    // An upper bound: n indices make at most n - 2 triangles.
    out.reserve(out.size() + 3 * static_cast<size_t>(n));
    if (indexWidth == 4)
        AppendTriangles(static_cast<const uint32_t*>(indices), n, out);
    else
        AppendTriangles(static_cast<const uint16_t*>(indices), n, out);
}
