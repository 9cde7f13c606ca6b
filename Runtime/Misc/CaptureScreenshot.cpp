#include "Runtime/Misc/CaptureScreenshot.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Misc/PlatformServices.h"
#include "Runtime/Serialize/FileUtilities.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/ServiceSlot.h"
#include "Runtime/Utilities/Word.h"

#include <cstring>
#include <filesystem>

namespace
{
std::string gPendingPath;
bool gPending = false;

// Absolute names and ".." parts could lead out of the documents folder; a
// name must end in a file name.
bool IsNameInsideDocuments(const char* fileName)
{
    if (fileName == nullptr || fileName[0] == '\0')
        return false;
    const std::filesystem::path path(fileName);
    if (path.is_absolute() || path.has_root_name() || !path.has_filename() || path.filename() == ".")
        return false;
    for (const std::filesystem::path& part : path)
        if (part == "..")
            return false;
    return true;
}
} // namespace

void RequestScreenshot(const char* fileName)
{
    if (!IsNameInsideDocuments(fileName))
    {
        ErrorString(Format("Screenshot name \"%s\" refused: it must name a file inside the documents folder",
                           PrintablePath(fileName != nullptr ? fileName : "").c_str()));
        return;
    }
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

void TurnToPlayerView(std::vector<std::uint8_t>& rgba, int& width, int& height, int orientation)
{
    if (orientation != 2 && orientation != 3 && orientation != 4)
        return;
    const int w = width, h = height;
    const bool swap = orientation != 2;
    const int outWidth = swap ? h : w;
    const int outHeight = swap ? w : h;
    std::vector<std::uint8_t> out(rgba.size());
    for (int b = 0; b < outHeight; ++b)
    {
        for (int a = 0; a < outWidth; ++a)
        {
            // The surface pixel (i, j) the player sees at (a, b).
            int i, j;
            if (orientation == 4)
            {
                i = w - 1 - b;
                j = a;
            }
            else if (orientation == 3)
            {
                i = b;
                j = h - 1 - a;
            }
            else
            {
                i = w - 1 - a;
                j = h - 1 - b;
            }
            std::memcpy(&out[(static_cast<size_t>(b) * outWidth + a) * 4],
                        &rgba[(static_cast<size_t>(j) * w + i) * 4], 4);
        }
    }
    rgba.swap(out);
    width = outWidth;
    height = outHeight;
}

bool ReadScreenshot(ScreenshotJob& job)
{
    if (!ServiceSlot<PlatformServices>::Get().ReadScreenPixels(job.rgba, job.width, job.height))
        return false;
    if (job.width <= 0 || job.height <= 0 ||
        job.rgba.size() != static_cast<size_t>(job.width) * static_cast<size_t>(job.height) * 4u)
        return false;
    const GfxDeviceGLES* device = GetGfxDeviceGLES();
    TurnToPlayerView(job.rgba, job.width, job.height, device != nullptr ? device->GetScreenOrientation() : 1);
    return true;
}

void UpdateCaptureScreenshot()
{
    if (!gPending)
        return;
    ScreenshotJob job;
    job.path = gPendingPath;
    gPending = false;
    gPendingPath.clear();

    if (!ReadScreenshot(job))
    {
        ErrorString("Failed to capture screen shot");
        return;
    }
    // The documents folder (or a folder inside it that the name gave) is
    // made on first use.
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(job.path).parent_path(), ignored);
    if (!StoreScreenshot(job))
        ErrorString("Failed to store screen shot");
}

bool CaptureScreenshotNow(const std::string& path)
{
    ScreenshotJob job;
    job.path = path;
    return ReadScreenshot(job) && StoreScreenshot(job);
}

bool StoreScreenshot(const ScreenshotJob& job)
{
    const int width = job.width, height = job.height;
    if (width <= 0 || height <= 0 ||
        job.rgba.size() != static_cast<size_t>(width) * static_cast<size_t>(height) * 4u)
    {
        ErrorString(Format("Screenshot %s: no picture to write (%d x %d)", PrintablePath(job.path).c_str(),
                           width, height));
        return false;
    }
    // RGB, as the screen has no meaningful alpha; the encoder writes the
    // top row first.
    ImageBuffer rgb(width, height, kTexFormatRGB24);
    std::vector<std::uint8_t> bytes;
    if (!Blit(rgb,
              ImageReference(width, height, width * 4, kTexFormatRGBA32,
                             const_cast<std::uint8_t*>(job.rgba.data())),
              kBlitConvert) ||
        !ImageBuffer::EncodePNG(rgb, bytes))
    {
        ErrorString(Format("Screenshot %s: PNG encoding failed", PrintablePath(job.path).c_str()));
        return false;
    }
    // The write replaces the file by renaming a new one over it: whatever
    // else stands there (a device, a FIFO, a symbolic link) is left alone,
    // and a failed write leaves the old file as it was.
    const std::string refusal = RefuseNonRegularOutput("Screenshot", job.path);
    if (!refusal.empty())
    {
        ErrorString(refusal);
        return false;
    }
    std::string error;
    if (!WriteBytesToFileAtomically(bytes.data(), bytes.size(), job.path, &error,
                                    AtomicFileAccess::kUserOutput))
    {
        ErrorString(DescribeOutputWriteFailure("Screenshot", job.path, error));
        return false;
    }
    return true;
}
