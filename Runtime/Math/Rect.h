#pragma once
// Rectangle (x, y, width, height), the origin at x, y. Same memory layout as
// the scripts' Rect; serialized as "Rectf". Camera pixel rectangles and GUI
// clipping use it.

#include "Runtime/Math/Vector2.h"

#include <algorithm>

struct Rectf
{
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;

    constexpr Rectf() = default;
    constexpr Rectf(float inX, float inY, float inWidth, float inHeight)
        : x(inX), y(inY), width(inWidth), height(inHeight)
    {
    }

    void Set(float inX, float inY, float inWidth, float inHeight)
    {
        x = inX;
        y = inY;
        width = inWidth;
        height = inHeight;
    }

    float GetXMin() const { return x; }
    float GetYMin() const { return y; }
    float GetXMax() const { return x + width; }
    float GetYMax() const { return y + height; }
    Vector2f GetPosition() const { return Vector2f(x, y); }
    Vector2f GetSize() const { return Vector2f(width, height); }
    Vector2f GetCenter() const { return Vector2f(x + width * 0.5f, y + height * 0.5f); }

    // Moves the left edge, keeping the right edge.
    void SetXMin(float xMin)
    {
        float xMax = GetXMax();
        x = xMin;
        width = xMax - x;
    }
    // Moves the bottom edge (smaller y), keeping the top edge.
    void SetYMin(float yMin)
    {
        float yMax = GetYMax();
        y = yMin;
        height = yMax - y;
    }
    void SetXMax(float xMax) { width = xMax - x; }
    void SetYMax(float yMax) { height = yMax - y; }

    // The left and bottom edges are inside, the right and top edges outside;
    // a NaN anywhere gives false.
    bool Contains(float px, float py) const { return px >= x && px < GetXMax() && py >= y && py < GetYMax(); }
    bool Contains(const Vector2f& p) const { return Contains(p.x, p.y); }

    bool IsEmpty() const { return !(width > 0.0f && height > 0.0f); }

    bool operator==(const Rectf& r) const
    {
        return x == r.x && y == r.y && width == r.width && height == r.height;
    }
    bool operator!=(const Rectf& r) const { return !(*this == r); }
};

static_assert(sizeof(Rectf) == 16, "Rectf is four packed floats");

// In place: r becomes the intersection of r and other. The origin is the
// larger of the two origins, the far edge the smaller far edge; a negative
// width or height becomes 0.
inline void RectIntersect(Rectf& r, const Rectf& other)
{
    float x = std::max(r.x, other.x);
    float y = std::max(r.y, other.y);
    float width = std::min(r.x + r.width, other.x + other.width) - x;
    float height = std::min(r.y + r.height, other.y + other.height) - y;
    r.Set(x, y, width < 0.0f ? 0.0f : width, height < 0.0f ? 0.0f : height);
}
