#pragma once
// A plane n.p + d = 0 with normal (a, b, c); p is on the positive side when
// n.p + d > 0.

struct Plane
{
    float a = 0, b = 0, c = 0, d = 0;
    float GetDistanceToPoint(float x, float y, float z) const { return a * x + b * y + c * z + d; }
};

// Divides normal and distance by the normal's length. A zero normal is left
// as it is (there is no direction to keep).
void NormalizePlane(Plane& p);

// The six planes of the view volume of a column-major 4x4 matrix (element
// (r, c) at 4c + r), in the order left, right, bottom, top, near, far, each
// normalised. Given a world-to-clip matrix they face into the volume.
void ExtractFrustumPlanes(const float m[16], Plane planes[6]);

class Matrix4x4f;
void ExtractFrustumPlanes(const Matrix4x4f& m, Plane planes[6]);
