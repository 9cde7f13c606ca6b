#pragma once
// Checks a screenshot of the player test data: the first scene loads the
// menu at once, so the screen shows the menu's main screen.

#include "Tests/TestSupport/PngImage.h"
#include "Tests/TestSupport/TestPaths.h"

#include <algorithm>
#include <string>

// An RGB565 screen keeps 5 or 6 bits a channel: within one step of 8.
constexpr int kRGB565Tolerance = 8;

// The pixels of the image that differ by more than an RGB565 step (or the
// tolerance given) from the menu's main screen, with or without the game
// service's buttons (whichever is nearer); every pixel when the sizes differ.
inline int PixelsUnlikeTheMenu(const RGBAImage& image, int tolerance = kRGB565Tolerance)
{
    int fewest = image.width * image.height;
    for (const char* golden : {"MainScreen.png", "MainScreenWithoutService.png"})
    {
        RGBAImage menu;
        if (!ReadPng(TestSourcePath(std::string("Tests/Game/Scripts/Goldens/") + golden), menu))
            continue;
        const ImageDifference difference = CompareImages(image, menu, tolerance);
        if (difference.sameSize)
            fewest = std::min(fewest, difference.pixelsOverTolerance);
    }
    return fewest;
}

// The title slides in during the first second: up to this many of its pixels
// differ early on (a screen turned upside down differs in most of them).
constexpr int kMenuTitlePixels = 480 * 320 / 30;
