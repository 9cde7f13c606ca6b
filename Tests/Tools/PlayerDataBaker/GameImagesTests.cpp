// The game's images say what they mean: the rating marks show zero to three
// stars, the title is the game's name on a clear ground, and the round
// buttons show their symbols; each at the size the layout draws it, the HD
// twin at twice that.

#include "Tests/TestSupport/PngImage.h"
#include "Tests/TestSupport/TestPaths.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace
{
RGBAImage GameImage(const std::string& path)
{
    RGBAImage image;
    EXPECT_TRUE(ReadPng(TestSourcePath("Game/Resources/" + path), image)) << path;
    return image;
}

// The groups of touching pixels (four neighbours) that pass the test, of at
// least minimum pixels each: their sizes and mean x.
struct PixelGroup
{
    int pixels = 0;
    double meanX = 0.0;
    int left = 0, right = 0;
};

std::vector<PixelGroup> PixelGroups(const RGBAImage& image, const std::function<bool(const uint8_t*)>& passes,
                                    int minimum)
{
    std::vector<char> seen(static_cast<size_t>(image.width * image.height), 0);
    std::vector<PixelGroup> groups;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
        {
            if (seen[static_cast<size_t>(y * image.width + x)] || !passes(image.At(x, y)))
                continue;
            PixelGroup group;
            group.left = group.right = x;
            std::vector<std::pair<int, int>> pending = {{x, y}};
            seen[static_cast<size_t>(y * image.width + x)] = 1;
            double sumX = 0.0;
            while (!pending.empty())
            {
                const auto [px, py] = pending.back();
                pending.pop_back();
                ++group.pixels;
                sumX += px;
                group.left = std::min(group.left, px);
                group.right = std::max(group.right, px);
                const int steps[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
                for (const auto& step : steps)
                {
                    const int nx = px + step[0], ny = py + step[1];
                    if (nx < 0 || ny < 0 || nx >= image.width || ny >= image.height ||
                        seen[static_cast<size_t>(ny * image.width + nx)] || !passes(image.At(nx, ny)))
                        continue;
                    seen[static_cast<size_t>(ny * image.width + nx)] = 1;
                    pending.push_back({nx, ny});
                }
            }
            group.meanX = sumX / group.pixels;
            if (group.pixels >= minimum)
                groups.push_back(group);
        }
    return groups;
}

bool Gold(const uint8_t* p)
{
    return p[3] > 128 && p[0] > 200 && p[1] > 140 && p[2] < 120;
}

bool White(const uint8_t* p)
{
    return p[3] > 128 && p[0] > 200 && p[1] > 200 && p[2] > 200;
}

// SD and HD: the folder prefix and the scale.
struct Resolution
{
    const char* prefix;
    int scale;
};
const Resolution kResolutions[] = {{"", 1}, {"hd/", 2}};

TEST(GameImages, RatingMarksShowZeroToThreeStars)
{
    for (const Resolution& resolution : kResolutions)
        for (int rating = 0; rating <= 3; ++rating)
        {
            const std::string path =
                std::string(resolution.prefix) + "Menu/rating" + std::to_string(rating) + ".png";
            const RGBAImage image = GameImage(path);
            // Drawn at 51 x 15 points.
            EXPECT_EQ(image.width, 51 * resolution.scale) << path;
            EXPECT_EQ(image.height, 15 * resolution.scale) << path;
            EXPECT_EQ(PixelGroups(image, Gold, 6 * resolution.scale).size(), static_cast<size_t>(rating))
                << path;
        }
}

TEST(GameImages, TheTitleIsLetteringOnAClearGround)
{
    for (const Resolution& resolution : kResolutions)
    {
        const std::string path = std::string(resolution.prefix) + "Menu/title.png";
        const RGBAImage image = GameImage(path);
        EXPECT_EQ(image.width, 128 * resolution.scale) << path;
        EXPECT_EQ(image.height, 32 * resolution.scale) << path;
        // Clear corners; the five letters stand apart as lettering, not a box.
        for (const auto& [x, y] : {std::pair<int, int>{0, 0}, {image.width - 1, image.height - 1}})
            EXPECT_LT(image.At(x, y)[3], 16) << path;
        const std::vector<PixelGroup> letters = PixelGroups(image, Gold, 4 * resolution.scale);
        EXPECT_GE(letters.size(), 4u) << path;
        EXPECT_LE(letters.size(), 6u) << path;
    }
}

TEST(GameImages, TheRoundButtonsShowTheirSymbols)
{
    for (const Resolution& resolution : kResolutions)
    {
        const std::string folder = std::string(resolution.prefix) + "Buttons/";
        // The round buttons are drawn 50 points square (the level's arrows
        // 60 x 50), the pause button 127 x 72.
        auto symbol = [&](const char* name, int width = 50, int height = 50)
        {
            const RGBAImage image = GameImage(folder + name);
            EXPECT_EQ(image.width, width * resolution.scale) << name;
            EXPECT_EQ(image.height, height * resolution.scale) << name;
            return PixelGroups(image, White, 4 * resolution.scale);
        };
        const std::vector<PixelGroup> pause = symbol("pause.png", 127, 72);
        EXPECT_EQ(pause.size(), 2u) << folder << "pause: two bars";
        int triangleWidth = 0;
        for (const char* name : {"next.png", "previous.png", "back.png"})
        {
            const std::vector<PixelGroup> shape = symbol(name);
            ASSERT_EQ(shape.size(), 1u) << folder << name;
            const PixelGroup& s = shape.front();
            const double middle = 0.5 * (s.left + s.right);
            // A triangle's weight lies towards its flat side, away from its tip.
            if (std::string(name) == "next.png")
            {
                triangleWidth = s.right - s.left;
                EXPECT_LT(s.meanX, middle) << folder << name << " points right";
            }
            else if (std::string(name) == "previous.png")
            {
                EXPECT_GT(s.meanX, middle) << folder << name << " points left";
            }
            else
            {
                // An arrow: its shaft makes it wider than the triangles.
                EXPECT_GT(s.right - s.left, triangleWidth) << folder << name;
            }
        }
    }
}
} // namespace
