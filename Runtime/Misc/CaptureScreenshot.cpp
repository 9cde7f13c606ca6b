#include "Runtime/Misc/CaptureScreenshot.h"

#include "Runtime/Misc/PlatformServices.h"
#include "Runtime/Serialize/FileUtilities.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/ServiceSlot.h"

#include <png.h>

#include <cstring>
#include <filesystem>

namespace
{
std::string gPendingPath;
bool gPending = false;

bool ReadScreen(std::vector<std::uint8_t>& rgba, int& width, int& height)
{
    return ServiceSlot<PlatformServices>::Get().ReadScreenPixels(rgba, width, height);
}
} // namespace

void RequestScreenshot(const char* fileName)
{
    std::string path;
    if (!ServiceSlot<PlatformServices>::Get().ResolvePathInDocuments(fileName, path))
        return;
    gPendingPath = path;
    gPending = true;
}

bool IsScreenshotRequested()
{
    return gPending;
}

void UpdateCaptureScreenshot()
{
    if (!gPending)
        return;
    const std::string path = gPendingPath;
    gPending = false;
    gPendingPath.clear();

    std::vector<std::uint8_t> rgba;
    int width = 0, height = 0;
    if (!ReadScreen(rgba, width, height))
    {
        ErrorString("Failed to capture screen shot");
        return;
    }
    // The documents folder (or a folder inside it that the name gave) is
    // made on first use.
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
    if (!WriteScreenshotPNG(path, rgba, width, height))
        ErrorString("Failed to store screen shot");
}

bool CaptureScreenshotNow(const std::string& path)
{
    std::vector<std::uint8_t> rgba;
    int width = 0, height = 0;
    if (!ReadScreen(rgba, width, height))
        return false;
    return WriteScreenshotPNG(path, rgba, width, height);
}

bool WriteScreenshotPNG(const std::string& path, const std::vector<std::uint8_t>& rgba, int width, int height)
{
    if (width <= 0 || height <= 0 || rgba.size() != static_cast<size_t>(width) * static_cast<size_t>(height) * 4u)
    {
        ErrorString(Format("Screenshot %s: no picture to write (%d x %d)", path.c_str(), width, height));
        return false;
    }
    // RGB, as the screen has no meaningful alpha.
    std::vector<std::uint8_t> rgb(static_cast<size_t>(width) * static_cast<size_t>(height) * 3u);
    for (size_t i = 0, n = static_cast<size_t>(width) * static_cast<size_t>(height); i < n; ++i)
        std::memcpy(&rgb[i * 3], &rgba[i * 4], 3);

    png_image image;
    std::memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGB;
    // A negative stride walks the rows from the last: GL's bottom row first
    // becomes the file's top row last.
    const png_int_32 stride = -static_cast<png_int_32>(PNG_IMAGE_ROW_STRIDE(image));

    png_alloc_size_t size = 0;
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgb.data(), stride, nullptr))
    {
        ErrorString(Format("Screenshot %s: PNG encoding failed (%s)", path.c_str(), image.message));
        return false;
    }
    std::vector<std::uint8_t> bytes(size);
    if (!png_image_write_to_memory(&image, bytes.data(), &size, 0, rgb.data(), stride, nullptr))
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
