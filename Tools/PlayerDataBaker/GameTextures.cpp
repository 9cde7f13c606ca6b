#include "Tools/PlayerDataBaker/GameTextures.h"

#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureFormat.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace
{
constexpr int kSheetWidth = 512;
constexpr int kSheetHeight = 128;
constexpr double kSheetPi = 3.14159265358979323846;

// How far inside a five-pointed star of outer radius 1 the point (x, y) is:
// above 0 inside, by the distance to its edge along the ray from the centre.
double InsideStar(double x, double y, double turn)
{
    const double radius = std::sqrt(x * x + y * y);
    double angle = std::atan2(y, x) - turn;
    const double point = 2.0 * kSheetPi / 5.0;
    angle = std::fmod(std::fmod(angle, point) + point, point);               // 0 at a point
    const double fromPoint = std::fabs(angle - point / 2.0) / (point / 2.0); // 1 at a point, 0 between
    const double edge = 0.45 + 0.55 * fromPoint * fromPoint;
    return edge - radius;
}
} // namespace

bool FillDecorationSheet(Texture2D& texture)
{
    if (!texture.InitTexture(kSheetWidth, kSheetHeight, kTexFormatRGBA32, 0, 1))
        return false;
    std::uint8_t* pixels = texture.GetRawImageData();
    const int frames = kDecorationSheetColumns * kDecorationSheetRows;
    for (int y = 0; y < kSheetHeight; ++y)
        for (int x = 0; x < kSheetWidth; ++x)
        {
            // Row 0 of the data is the texture's bottom; frames count from the top.
            const int fromTop = kSheetHeight - 1 - y;
            const int column = x * kDecorationSheetColumns / kSheetWidth;
            const int row = fromTop * kDecorationSheetRows / kSheetHeight;
            const int frame = row * kDecorationSheetColumns + column;
            const double cellWidth = static_cast<double>(kSheetWidth) / kDecorationSheetColumns;
            const double cellHeight = static_cast<double>(kSheetHeight) / kDecorationSheetRows;
            // -1 to 1 across the cell, y up.
            const double u = ((x + 0.5) - column * cellWidth) / cellWidth * 2.0 - 1.0;
            const double v = 1.0 - ((fromTop + 0.5) - row * cellHeight) / cellHeight * 2.0;
            const double phase = static_cast<double>(frame) / frames;
            const double turn = phase * 2.0 * kSheetPi / 5.0;
            const double pulse = 0.5 + 0.5 * std::cos(phase * 2.0 * kSheetPi);
            const double size = 0.7 + 0.15 * pulse;
            const double inside = InsideStar(u / size, v / size, turn + kSheetPi / 2.0);
            const double radius = std::sqrt(u * u + v * v);
            // A dark violet tile with a glow round the star; the star light.
            double r = 0.16, g = 0.1, b = 0.3;
            const double glow = std::max(0.0, 1.0 - radius) * (0.3 + 0.4 * pulse);
            r += 0.5 * glow;
            g += 0.3 * glow;
            b += 0.6 * glow;
            const double star = std::clamp(inside * 12.0 + 0.5, 0.0, 1.0);
            r = r * (1.0 - star) + 1.0 * star;
            g = g * (1.0 - star) + (0.85 + 0.15 * pulse) * star;
            b = b * (1.0 - star) + (0.45 + 0.4 * pulse) * star;
            std::uint8_t* p = pixels + (static_cast<size_t>(y) * kSheetWidth + x) * 4;
            p[0] = static_cast<std::uint8_t>(std::lround(std::clamp(r, 0.0, 1.0) * 255.0));
            p[1] = static_cast<std::uint8_t>(std::lround(std::clamp(g, 0.0, 1.0) * 255.0));
            p[2] = static_cast<std::uint8_t>(std::lround(std::clamp(b, 0.0, 1.0) * 255.0));
            p[3] = 255;
        }
    return true;
}
