/*
 * Encodes a picture in memory as a PNG and puts it at the given path. For the main surface the
 * pixels are read back first, then passed on with their size. The whole PNG is built in memory
 * before the file is written, so a picture that cannot be read or encoded leaves the file at the
 * path untouched.
 */
#include "PlatformDependent/Linux/ScreenshotWriter.h"

#include "PlatformDependent/iPhonePlayer/WindowSurface.h"
#include "Runtime/Serialize/FileUtilities.h"
#include "Runtime/Utilities/LogAssert.h"

#include <png.h>

#include <cstring>

bool WriteScreenshotPNG(const std::string& path, const std::vector<std::uint8_t>& rgba, int width, int height)
{
    // The encoder gets a bare pointer and a stride, so the buffer's length must be checked here:
    // 960 x 640 needs 2457600 bytes. Each side is widened before the product, which keeps it out
    // of int.
    if (width <= 0 || height <= 0 || rgba.size() != static_cast<size_t>(width) * static_cast<size_t>(height) * 4u)
    {
        ErrorString(Format("Screenshot %s: no picture to write (%d x %d)", path.c_str(), width, height));
        return false;
    }
    png_image image;
    std::memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGBA;
    // A negative stride walks the rows from the last: GL's bottom row first
    // becomes the file's top row last.
    const png_int_32 stride = -static_cast<png_int_32>(PNG_IMAGE_ROW_STRIDE(image));

    png_alloc_size_t size = 0;
    // Without a buffer the call only works out the size, which then tells the second call how much
    // room it has.
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), stride, nullptr))
    {
        ErrorString(Format("Screenshot %s: PNG encoding failed (%s)", path.c_str(), image.message));
        return false;
    }
    std::vector<std::uint8_t> bytes(size);
    if (!png_image_write_to_memory(&image, bytes.data(), &size, 0, rgba.data(), stride, nullptr))
    {
        ErrorString(Format("Screenshot %s: PNG encoding failed (%s)", path.c_str(), image.message));
        return false;
    }
    std::string error;
    if (!WriteBytesToFileAtomically(bytes.data(), size, path, &error))
    {
        ErrorString(Format("Screenshot %s could not be written: %s", path.c_str(), error.c_str()));
        return false;
    }
    return true;
}

bool WriteMainSurfaceScreenshot(const std::string& path)
{
    std::vector<std::uint8_t> rgba;
    int width = 0, height = 0;
    if (!ReadSurfacePixels(GetMainWindowSurface(), rgba, width, height))
        return false;
    return WriteScreenshotPNG(path, rgba, width, height);
}
