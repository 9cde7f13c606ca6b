#pragma once
// Checks a screenshot of the baked first level: its camera clears the whole
// screen to one colour.

#include "Tests/TestSupport/PngImage.h"
#include "Tools/PlayerDataBaker/BakedScene.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

// The largest difference of any pixel's R, G or B from the clear colour.
inline int WorstDifferenceFromClearColour(const RGBAImage& image)
{
    const int expected[3] = {static_cast<int>(std::lround(kBakedClearColor.r * 255.0f)),
                             static_cast<int>(std::lround(kBakedClearColor.g * 255.0f)),
                             static_cast<int>(std::lround(kBakedClearColor.b * 255.0f))};
    int worst = 0;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            for (int c = 0; c < 3; ++c)
                worst = std::max(worst, std::abs(image.At(x, y)[c] - expected[c]));
    return worst;
}

// An RGB565 screen keeps 5 or 6 bits a channel: within one step of 8.
constexpr int kRGB565Tolerance = 8;
