/*
 * Moves RGBA images between memory and PNG files and judges a rendered image against a stored one.
 * MatchGoldenFile ties the rest together: it writes the rendered image with WritePng, then either
 * writes the golden from it too or loads the golden with ReadPng and passes both to CompareImages.
 * Writing goes through the engine's encoder, reading through libpng.
 */
#include "Tests/TestSupport/PngImage.h"

#include "Runtime/Graphics/Image.h"

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

RGBAImage ImageFromBottomUp(int width, int height, const uint8_t* rgba)
{
    RGBAImage img;
    img.width = width;
    img.height = height;
    img.pixels.resize(static_cast<size_t>(width) * height * 4);
    size_t row = static_cast<size_t>(width) * 4;
    // Row y comes from source row height - 1 - y: with height 3, output row 0 is source row 2.
    for (int y = 0; y < height; ++y)
        std::copy(rgba + (height - 1 - y) * row, rgba + (height - y) * row, img.pixels.begin() + y * row);
    return img;
}

bool WritePng(const std::string& path, const RGBAImage& image)
{
    // The engine's encoder takes images stored bottom row first.
    ImageBuffer buffer;
    if (!buffer.SetImage(image.width, image.height, kTexFormatRGBA32) || !buffer.IsValid())
        return false;
    for (int y = 0; y < image.height; ++y)
        std::memcpy(buffer.GetRowPtr(image.height - 1 - y), image.At(0, y),
                    static_cast<size_t>(image.width) * 4);
    return ImageBuffer::SavePNG(buffer, path);
}

bool ReadPng(const std::string& path, RGBAImage& image)
{
    // Cleared first so that each failing return leaves an empty image, whatever the caller passed
    // in.
    image = RGBAImage();
    png_image pi;
    std::memset(&pi, 0, sizeof(pi));
    pi.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&pi, path.c_str()))
        return false;
    // Must be set before the buffer is sized: PNG_IMAGE_SIZE depends on the format, and libpng
    // converts the file's own format to four 8-bit channels.
    pi.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> buffer(PNG_IMAGE_SIZE(pi));
    if (!png_image_finish_read(&pi, nullptr, buffer.data(), 0, nullptr))
    {
        png_image_free(&pi);
        return false;
    }
    image.width = static_cast<int>(pi.width);
    image.height = static_cast<int>(pi.height);
    image.pixels = std::move(buffer);
    return true;
}

ImageDifference CompareImages(const RGBAImage& a, const RGBAImage& b, int tolerance)
{
    ImageDifference d;
    // The pixel counts are compared as well as the dimensions because the loops below index both
    // images with the same coordinates.
    d.sameSize = a.width == b.width && a.height == b.height && a.pixels.size() == b.pixels.size();
    if (!d.sameSize)
        return d;
    for (int y = 0; y < a.height; ++y)
    {
        for (int x = 0; x < a.width; ++x)
        {
            // A pixel counts once, by its worst channel: differences of 1, 0, 3, 0 give 3, which
            // is over a tolerance of 2 but not of 3.
            int worst = 0;
            for (int c = 0; c < 4; ++c)
                worst = std::max(worst, std::abs(int(a.At(x, y)[c]) - int(b.At(x, y)[c])));
            d.maxChannelDifference = std::max(d.maxChannelDifference, worst);
            if (worst > tolerance)
            {
                // The old count is zero just for the first bad pixel, so the position kept is the
                // topmost one, and the leftmost in its row.
                if (d.pixelsOverTolerance++ == 0)
                {
                    d.firstBadX = x;
                    d.firstBadY = y;
                }
            }
        }
    }
    return d;
}

std::string MatchGoldenFile(const std::string& goldenFile, const std::string& actualFile,
                            const RGBAImage& image, int tolerance)
{
    namespace fs = std::filesystem;
    fs::path golden = goldenFile;
    fs::path actual = actualFile;
    // Selects the overloads that report failure through ec instead of throwing.
    std::error_code ec;
    fs::create_directories(actual.parent_path(), ec);
    WritePng(actual.string(), image);

    const char* update = std::getenv("QUELT_UPDATE_GOLDENS");
    // Just the exact value "1" updates the golden; nothing is compared in that case.
    if (update != nullptr && std::string(update) == "1")
    {
        fs::create_directories(golden.parent_path(), ec);
        if (!WritePng(golden.string(), image))
            return "could not write golden " + golden.string();
        return std::string();
    }
    RGBAImage expected;
    if (!ReadPng(golden.string(), expected))
        return "golden image missing or unreadable: " + golden.string() + " (rendered: " + actual.string() +
               ")";
    ImageDifference d = CompareImages(expected, image, tolerance);
    if (!d.sameSize)
        return "size differs from golden " + golden.string();
    // A match may still have a nonzero maxChannelDifference, as long as it stays within tolerance.
    if (d.pixelsOverTolerance > 0)
    {
        char buf[256];
        std::snprintf(buf, sizeof(buf),
                      "%d pixels differ by more than %d (max %d, first at %d,%d); rendered: ",
                      d.pixelsOverTolerance, tolerance, d.maxChannelDifference, d.firstBadX, d.firstBadY);
        return buf + actual.string();
    }
    return std::string();
}
