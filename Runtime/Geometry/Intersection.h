#pragma once
// Box tests shared by culling and light selection. Boxes are center and
// extent; planes face inwards (a point p is inside when n.p + d >= 0).

#include "Runtime/Geometry/Plane.h"
#include "Runtime/Math/AABB.h"

// False when one of the planes has the whole box on its outer side; a box
// touching a plane is inside.
bool IntersectAABBPlanes(const AABB& box, const Plane* planes, int planeCount = 6);
// The squared distance from the sphere's centre to the box is below the
// squared radius.
bool IntersectAABBSphere(const AABB& box, const Vector3f& center, float radius);
// Overlap on every axis, strictly (boxes that only touch do not intersect).
bool IntersectAABBAABB(const AABB& a, const AABB& b);
