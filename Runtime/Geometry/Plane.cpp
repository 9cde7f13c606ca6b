/*
 * Derives view-volume planes by adding and subtracting matrix rows, then scales each to a unit
 * normal so that its plane equation gives true distances.
 */
#include "Runtime/Geometry/Plane.h"

#include "Runtime/Math/Matrix4x4.h"

#include <cmath>

void NormalizePlane(Plane& p)
{
    float len = std::sqrt(p.a * p.a + p.b * p.b + p.c * p.c);
    // The negated comparison also catches a NaN length, which `len <= 0` would let through.
    if (!(len > 0.0f) || !std::isfinite(len))
        return;
    float inv = 1.0f / len;
    p.a *= inv;
    p.b *= inv;
    p.c *= inv;
    p.d *= inv;
}

void ExtractFrustumPlanes(const float m[16], Plane planes[6])
{
    // Row k of a column-major matrix: m[k], m[4 + k], m[8 + k], m[12 + k].
    auto row = [m](int k, int c) { return m[4 * c + k]; };
    for (int i = 0; i < 6; ++i)
    {
        // For i = 3, k is 1 and the sign is -1, giving R3 - R1, the top plane: y <= w in clip
        // space.
        int k = i / 2;                            // rows 0, 0, 1, 1, 2, 2
        float sign = (i % 2 == 0) ? 1.0f : -1.0f; // R3 + Rk, then R3 - Rk
        Plane& p = planes[i];
        p.a = row(3, 0) + sign * row(k, 0);
        p.b = row(3, 1) + sign * row(k, 1);
        p.c = row(3, 2) + sign * row(k, 2);
        p.d = row(3, 3) + sign * row(k, 3);
        NormalizePlane(p);
    }
}

void ExtractFrustumPlanes(const Matrix4x4f& m, Plane planes[6])
{
    ExtractFrustumPlanes(m.GetPtr(), planes);
}
