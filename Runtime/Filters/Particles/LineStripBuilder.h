#pragma once
// Camera-facing ribbons through a list of points: two vertices per point,
// flat in the view plane, for a triangle strip drawn with an identity view
// matrix. Along the strip the width goes from the start width at point 0 to
// the end width at the last point, and the colour follows a five-key
// gradient (or goes from the start to the end colour).
//
//   LineStripParameters p;
//   p.outVertices = chunkVertices; // 2 x count LineStripVertex
//   p.bounds = &box;               // grown by every point
//   p.gradient = colors;           // 5 keys, or null for start/end colour
//   p.viewMatrix = camera.GetWorldToCameraMatrix();
//   LineStripBuilder::Build(p, points, count);

#include "Runtime/Math/AABB.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"

// The dynamic buffer's layout for position, colour and UV0 (mask 0x0D).
struct LineStripVertex
{
    Vector3f position;
    ColorRGBA32 color;
    Vector2f uv;
};
static_assert(sizeof(LineStripVertex) == 24, "strip vertices are 24 bytes");

// Channels of a strip vertex: position, colour, UV0.
constexpr unsigned kLineStripChannels = 0x0D;

struct LineStripParameters
{
    LineStripVertex* outVertices = nullptr;
    MinMaxAABB* bounds = nullptr;
    const ColorRGBA32* gradient = nullptr; // five keys, or null
    ColorRGBA32 startColor;                // used without a gradient
    ColorRGBA32 endColor;
    Matrix4x4f viewMatrix;
    float startWidth = 1.0f;
    float endWidth = 1.0f;
};

class LineStripBuilder
{
public:
    // Writes 2 x count vertices for the world-space points (newest first)
    // and encapsulates every point in the bounds. Nothing for count < 1.
    static void Build(const LineStripParameters& parameters, const Vector3f* points, int count);
};

// The view-plane perpendicular of a strip at point p going along direction:
// the x and y of p x direction, normalised as a 2D vector (zero stays zero)
// and scaled by halfWidth.
Vector2f CalculateStripSideVector(const Vector3f& p, const Vector3f& direction, float halfWidth);
