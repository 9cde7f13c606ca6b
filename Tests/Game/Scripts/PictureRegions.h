#pragma once
// Where things are in pictures and screen captures: the boxes of the opaque
// blobs of a source picture, the box of the pixels two captures differ in,
// the box of the dark pixels of a region.

#include "Tests/TestSupport/PngImage.h"

#include <algorithm>
#include <cstdlib>
#include <ostream>
#include <vector>

namespace PictureRegions
{
// Pixels [left, right) x [top, bottom).
struct Box
{
    int left = 0, top = 0, right = 0, bottom = 0;

    bool Empty() const { return right <= left || bottom <= top; }
    void Add(int x, int y)
    {
        if (Empty())
        {
            *this = {x, y, x + 1, y + 1};
            return;
        }
        left = std::min(left, x);
        top = std::min(top, y);
        right = std::max(right, x + 1);
        bottom = std::max(bottom, y + 1);
    }
    Box Moved(int dx, int dy) const { return {left + dx, top + dy, right + dx, bottom + dy}; }
    bool Overlaps(const Box& other) const
    {
        return !Empty() && !other.Empty() && left < other.right && other.left < right && top < other.bottom &&
               other.top < bottom;
    }
    bool Contains(const Box& other) const
    {
        return left <= other.left && top <= other.top && other.right <= right && other.bottom <= bottom;
    }
    // Twice the centre, to stay in whole pixels.
    int CentreX2() const { return left + right; }
    int CentreY2() const { return top + bottom; }
};

inline std::ostream& operator<<(std::ostream& out, const Box& box)
{
    return out << "(" << box.left << ", " << box.top << ") to (" << box.right << ", " << box.bottom << ")";
}

// The boxes of the 8-connected blobs of pixels with alpha of at least
// `alpha`, in the order of their first pixel (rows from the top).
inline std::vector<Box> OpaqueBlobs(const RGBAImage& picture, int alpha = 128)
{
    std::vector<int> blob(static_cast<size_t>(picture.width) * picture.height, -1);
    std::vector<Box> boxes;
    std::vector<std::pair<int, int>> stack;
    auto opaque = [&](int x, int y) { return picture.At(x, y)[3] >= alpha; };
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
        {
            if (!opaque(x, y) || blob[y * picture.width + x] >= 0)
                continue;
            const int index = static_cast<int>(boxes.size());
            boxes.emplace_back();
            stack.push_back({x, y});
            blob[y * picture.width + x] = index;
            while (!stack.empty())
            {
                auto [px, py] = stack.back();
                stack.pop_back();
                boxes.back().Add(px, py);
                for (int ny = std::max(py - 1, 0); ny <= std::min(py + 1, picture.height - 1); ++ny)
                    for (int nx = std::max(px - 1, 0); nx <= std::min(px + 1, picture.width - 1); ++nx)
                        if (opaque(nx, ny) && blob[ny * picture.width + nx] < 0)
                        {
                            blob[ny * picture.width + nx] = index;
                            stack.push_back({nx, ny});
                        }
            }
        }
    return boxes;
}

// The pixels where two captures of one size differ by more than `tolerance`
// in a channel.
inline Box DifferenceBox(const RGBAImage& a, const RGBAImage& b, int tolerance = 8)
{
    Box box;
    if (a.width != b.width || a.height != b.height)
        return box;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            for (int c = 0; c < 3; ++c)
                if (std::abs(a.At(x, y)[c] - b.At(x, y)[c]) > tolerance)
                {
                    box.Add(x, y);
                    break;
                }
    return box;
}

// The pixels of the region darker than `darkest` in every channel (black
// text on the light screens).
inline Box DarkBox(const RGBAImage& screen, const Box& region, int darkest = 100)
{
    Box box;
    for (int y = std::max(region.top, 0); y < std::min(region.bottom, screen.height); ++y)
        for (int x = std::max(region.left, 0); x < std::min(region.right, screen.width); ++x)
        {
            const uint8_t* p = screen.At(x, y);
            if (p[0] < darkest && p[1] < darkest && p[2] < darkest)
                box.Add(x, y);
        }
    return box;
}
} // namespace PictureRegions
