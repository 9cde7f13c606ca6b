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
            // Ripples in the sand spreading from the middle, fading to the
            // tile's edge, and a thin groove round it: near white, the
            // material's floor colour shows through with shallow darker lines.
            const double radius = std::sqrt(u * u + v * v);
            const double ripple = 0.5 + 0.5 * std::cos((radius * 3.0 - phase) * 2.0 * kSheetPi);
            const double fade = std::clamp(1.0 - radius, 0.0, 1.0);
            double light = 1.0 - 0.16 * ripple * ripple * ripple * fade;
            const double edge = std::max(std::fabs(u), std::fabs(v));
            if (edge > 0.9 && edge < 0.96)
                light *= 0.88;
            const auto channel = static_cast<std::uint8_t>(std::lround(std::clamp(light, 0.0, 1.0) * 255.0));
            std::uint8_t* p = pixels + (static_cast<size_t>(y) * kSheetWidth + x) * 4;
            p[0] = channel;
            p[1] = channel;
            p[2] = channel;
            p[3] = 255;
        }
    return true;
}
