#pragma once
// RGBA8 images for golden-image tests: PNG read/write through libpng and a
// per-channel comparison.

#include "Tests/TestSupport/TestPaths.h"

#include <cstdint>
#include <string>
#include <vector>

struct RGBAImage
{
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels; // top row first, 4 bytes a pixel

    const uint8_t* At(int x, int y) const { return &pixels[(static_cast<size_t>(y) * width + x) * 4]; }
};

// From GL read-back order (bottom row first).
RGBAImage ImageFromBottomUp(int width, int height, const uint8_t* rgba);

bool WritePng(const std::string& path, const RGBAImage& image);
// False (and an empty image) when the file is missing or not a PNG.
bool ReadPng(const std::string& path, RGBAImage& image);

struct ImageDifference
{
    bool sameSize = false;
    int maxChannelDifference = 0;
    int pixelsOverTolerance = 0;
    int firstBadX = -1, firstBadY = -1;
};
ImageDifference CompareImages(const RGBAImage& a, const RGBAImage& b, int tolerance);

// Compares with Tests/<goldenPath> (relative to the source tree) within
// tolerance per channel. The rendered image is always written to the build
// tree for inspection; with QUELT_UPDATE_GOLDENS=1 in the environment the
// golden is (re)written from it instead. Returns a description of the
// failure, or an empty string on a match.
std::string MatchGoldenFile(const std::string& goldenFile, const std::string& actualFile,
                            const RGBAImage& image, int tolerance);

inline std::string MatchGolden(const std::string& goldenPath, const RGBAImage& image, int tolerance)
{
    std::string name = goldenPath.substr(goldenPath.find_last_of('/') + 1);
    return MatchGoldenFile(TestSourcePath("Tests/" + goldenPath), TestBuildPath("golden-actual/" + name),
                           image, tolerance);
}
