#include "Runtime/Misc/CaptureScreenshot.h"

#include "Runtime/Graphics/Image.h"
#include "Runtime/Misc/PlatformServices.h"
#include "Runtime/Serialize/FileUtilities.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/ServiceSlot.h"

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
    if (width <= 0 || height <= 0 ||
        rgba.size() != static_cast<size_t>(width) * static_cast<size_t>(height) * 4u)
    {
        ErrorString(Format("Screenshot %s: no picture to write (%d x %d)", path.c_str(), width, height));
        return false;
    }
    // RGB, as the screen has no meaningful alpha; the encoder writes the
    // top row first.
    ImageBuffer rgb(width, height, kTexFormatRGB24);
    std::vector<std::uint8_t> bytes;
    if (!Blit(rgb,
              ImageReference(width, height, width * 4, kTexFormatRGBA32,
                             const_cast<std::uint8_t*>(rgba.data())),
              kBlitConvert) ||
        !ImageBuffer::EncodePNG(rgb, bytes))
    {
        ErrorString(Format("Screenshot %s: PNG encoding failed", path.c_str()));
        return false;
    }
    std::string error;
    if (!WriteBytesToFileAtomically(bytes.data(), bytes.size(), path, &error))
    {
        ErrorString(Format("Screenshot %s could not be written: %s", path.c_str(), error.c_str()));
        return false;
    }
    return true;
}
