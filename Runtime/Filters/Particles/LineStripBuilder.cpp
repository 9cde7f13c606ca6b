/*
 * Turns a line of world-space points into a ribbon of vertex pairs that faces the camera. Build
 * moves the points into view space one after another, takes the direction from each to the next,
 * and asks CalculateStripSideVector how far to push the two vertices apart. Width, colour and the
 * u coordinate all follow the point's index, not the distance covered.
 */
#include "Runtime/Filters/Particles/LineStripBuilder.h"

#include "Runtime/GfxDevice/GfxCapabilities.h"
#include "Runtime/Math/Gradient.h"

#include <cmath>
#include <cstdint>
#include <utility>

Vector2f CalculateStripSideVector(const Vector3f& p, const Vector3f& direction, float halfWidth)
{
    // The camera is the origin of view space, so p is also the line of sight and the result is
    // square to it and to the strip. For p = (0, 0, -10), direction (1, 0, 0) and half width 0.5
    // it is (0, -0.5).
    const float x = p.y * direction.z - p.z * direction.y;
    const float y = p.z * direction.x - p.x * direction.z;
    const float length = std::sqrt(x * x + y * y);
    if (length == 0.0f)
        return Vector2f(0.0f, 0.0f);
    const float scale = halfWidth / length;
    return Vector2f(x * scale, y * scale);
}

void LineStripBuilder::Build(const LineStripParameters& parameters, const Vector3f* points, int count)
{
    if (count < 1 || parameters.outVertices == nullptr)
        return;
    const Matrix4x4f& view = parameters.viewMatrix;
    LineStripVertex* out = parameters.outVertices;
    Vector3f p = view.MultiplyPoint3(points[0]);
    // The last point keeps the direction of the last segment.
    Vector3f direction = count > 1 ? p - view.MultiplyPoint3(points[1]) : Vector3f(0.0f, 0.0f, 0.0f);
    const float last = static_cast<float>(count - 1);
    for (int i = 0; i < count; ++i)
    {
        Vector3f next = p;
        if (i + 1 < count)
        {
            next = view.MultiplyPoint3(points[i + 1]);
            direction = p - next;
        }
        // A single point would give 0 / 0, so j is fixed at 0. Its direction is zero as well,
        // which puts both vertices on the point.
        const float j = count > 1 ? static_cast<float>(i) / last : 0.0f;
        const float k = 1.0f - j;
        // Widths 2 to 4 over three points give the middle one j = 0.5 and a half width of 1.5.
        const float halfWidth = (k * parameters.startWidth + j * parameters.endWidth) * 0.5f;
        const Vector2f side = CalculateStripSideVector(p, direction, halfWidth);

        ColorRGBA32 color;
        if (parameters.gradient != nullptr)
        {
            // 16.16 fixed point over keys 0 to 4; j = 1 stays short of key 4.
            color = GetGradientColor(parameters.gradient, static_cast<std::uint32_t>(j * 262143.0));
        }
        else
        {
            const ColorRGBAf a = ColorRGBAf::FromRGBA32(parameters.startColor);
            const ColorRGBAf b = ColorRGBAf::FromRGBA32(parameters.endColor);
            color = ColorRGBAfToColorRGBA32(
                ColorRGBAf(j * b.r + k * a.r, j * b.g + k * a.g, j * b.b + k * a.b, j * b.a + k * a.a));
        }
        if (gGraphicsCaps.swizzleVertexColors)
            std::swap(color.r, color.b);

        out[0].position = Vector3f(p.x - side.x, p.y - side.y, p.z);
        out[0].color = color;
        out[0].uv = Vector2f(j, 1.0f);
        out[1].position = Vector3f(p.x + side.x, p.y + side.y, p.z);
        out[1].color = color;
        out[1].uv = Vector2f(j, 0.0f);
        out += 2;
        // The bounds take the world-space point, without the ribbon's width, while the vertices
        // are in view space.
        if (parameters.bounds != nullptr)
            parameters.bounds->Encapsulate(points[i]);
        p = next;
    }
    if (parameters.bounds != nullptr)
        parameters.bounds->Encapsulate(points[count - 1]);
}
