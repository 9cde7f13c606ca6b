/*
 * Reads the pixel size of a PNG file and redraws such a file at another size in place. Both public
 * functions load the file through BeginPngRead, which leaves a libpng image that knows the header
 * only. GetPngFileSize stops there, while ResizePngFile has ReadRGBA decode the pixels,
 * interpolates them into a second buffer, encodes that in memory and replaces the file as its last
 * step.
 */
#include "PlatformDependent/NativePlugins/DialogPlugin/PngFileResizer.h"

#include "PlatformDependent/NativePlugins/NativePluginHost.h"
#include "Runtime/Serialize/FileUtilities.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/Word.h"

#include <png.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace
{
// Limits source and target alike, so one pixel buffer holds at most 16384 * 16384 * 4 bytes, which
// is 1 GiB.
const int kMaxSide = 16384;

// Starts reading the PNG file's bytes (kept in `bytes` until the read ends);
// a path that is not a regular file is refused, never waited on.
bool BeginPngRead(const std::string& path, std::string& bytes, png_image& image, std::string* why)
{
    memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    FileOpenError error;
    if (!ReadRegularFile(path, kMaxWholeFileBytes, &bytes, &error))
    {
        *why = error.Describe();
        return false;
    }
    // libpng keeps pointing into bytes after this call, so the string must stay unchanged until
    // the read is finished or freed. When the call fails, libpng has already released the image.
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
    {
        *why = image.message;
        return false;
    }
    return true;
}

bool ReadRGBA(const std::string& path, std::vector<uint8_t>& pixels, int& width, int& height)
{
    png_image image;
    std::string bytes, why;
    if (!BeginPngRead(path, bytes, image, &why))
    {
        ErrorString(Format("Cannot read the image %s: %s", PrintablePath(path).c_str(), why.c_str()));
        return false;
    }
    // Decided from the header alone, before any memory for the pixels is taken.
    if (image.width == 0 || image.height == 0 || image.width > kMaxSide || image.height > kMaxSide)
    {
        ErrorString(Format("The image %s is too large or empty", PrintablePath(path).c_str()));
        png_image_free(&image);
        return false;
    }
    // Must be set before PNG_IMAGE_SIZE, which depends on it: a 300 x 200 image needs 300 * 200 *
    // 4 = 240000 bytes.
    image.format = PNG_FORMAT_RGBA;
    pixels.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr))
    {
        ErrorString(Format("Cannot read the image %s: %s", PrintablePath(path).c_str(), image.message));
        png_image_free(&image);
        return false;
    }
    width = int(image.width);
    height = int(image.height);
    return true;
}
} // namespace

bool GetPngFileSize(const std::string& path, int& width, int& height)
{
    png_image image;
    std::string bytes, why;
    if (!BeginPngRead(path, bytes, image, &why))
        return false;
    width = int(image.width);
    height = int(image.height);
    // The pixels are never read here, so the reader's memory has to be freed explicitly.
    png_image_free(&image);
    return true;
}

bool ResizePngFile(const std::string& path, int width, int height)
{
    if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide)
    {
        ErrorString(Format("Cannot resize %s to %d x %d: sizes must be 1 to %d", PrintablePath(path).c_str(),
                           width, height, kMaxSide));
        return false;
    }
    std::vector<uint8_t> source;
    int sw = 0, sh = 0;
    if (!ReadRGBA(path, source, sw, sh))
        return false;

    std::vector<uint8_t> target(size_t(width) * size_t(height) * 4);
    for (int y = 0; y < height; ++y)
    {
        // Maps the centre of a target row to source rows. From 4 rows to 2, row 0 gives 0.5 * 4 /
        // 2 - 0.5 = 0.5, an even mix of rows 0 and 1. From 2 rows to 4, row 0 gives -0.25, raised
        // to 0, and row 3 gives 1.25, where y1 is held at the last row.
        double fy = std::max(0.0, (y + 0.5) * sh / height - 0.5);
        int y0 = std::min(int(fy), sh - 1), y1 = std::min(y0 + 1, sh - 1);
        double ty = fy - y0;
        for (int x = 0; x < width; ++x)
        {
            double fx = std::max(0.0, (x + 0.5) * sw / width - 0.5);
            int x0 = std::min(int(fx), sw - 1), x1 = std::min(x0 + 1, sw - 1);
            double tx = fx - x0;
            for (int c = 0; c < 4; ++c)
            {
                auto at = [&](int px, int py)
                { return double(source[(size_t(py) * size_t(sw) + size_t(px)) * 4 + size_t(c)]); };
                double top = at(x0, y0) * (1 - tx) + at(x1, y0) * tx;
                double bottom = at(x0, y1) * (1 - tx) + at(x1, y1) * tx;
                // The weights add up to 1, so the sum stays within 0 to 255, and the added 0.5
                // makes the cast round to nearest.
                target[(size_t(y) * size_t(width) + size_t(x)) * 4 + size_t(c)] =
                    uint8_t(top * (1 - ty) + bottom * ty + 0.5);
            }
        }
    }

    png_image image;
    memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(width);
    image.height = png_uint_32(height);
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    // Without a buffer this call only works out how many bytes the encoded image needs.
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, target.data(), 0, nullptr))
    {
        ErrorString(Format("Cannot encode %s: %s", PrintablePath(path).c_str(), image.message));
        return false;
    }
    std::string encoded(size, '\0');
    if (!png_image_write_to_memory(&image, encoded.data(), &size, 0, target.data(), 0, nullptr))
    {
        ErrorString(Format("Cannot encode %s: %s", PrintablePath(path).c_str(), image.message));
        return false;
    }
    // The second call stored the number of bytes really written in size.
    encoded.resize(size);
    return WriteFileAtomically(path, encoded);
}
