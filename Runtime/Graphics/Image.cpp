/*
 * Holds pixel images, converts them, lays out mip map chains and writes PNG files. ImageReference
 * borrows pixels, while ImageBuffer owns a malloc block. Conversions and scaling go through Blit,
 * which describes both images to BlitSurfaces by their channel masks. A null pixel pointer marks
 * an image without usable data, and the functions that take images test for it first. For PNG,
 * SavePNG calls EncodePNG, which converts to a layout libpng takes and has WritePNGRows fill a
 * byte vector.
 */
#include "Runtime/Graphics/Image.h"

#include "Runtime/Serialize/FileUtilities.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/Word.h"

#include <png.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

// The integer masks apply to the pixel read as a little-endian word: RGBA32 has red in its first
// byte, so red is 0xFF, while ARGB32 starts with alpha and has red at 0xFF00. An unlisted format
// gets a default descriptor.
PixelFormatDescriptor GetPixelFormatDescriptor(int textureFormat)
{
    const std::uint32_t colorInt = kPixelFormatColor | kPixelFormatInteger;
    switch (textureFormat)
    {
    case kTexFormatAlpha8:
        return PixelFormatDescriptor::Make(8 | kPixelFormatAlphaOnly | kPixelFormatInteger, 0, 0, 0, 0xFF);
    case kTexFormatARGB4444:
        return PixelFormatDescriptor::Make(16 | colorInt, 0x0F00, 0x00F0, 0x000F, 0xF000);
    case kTexFormatRGB24:
    case kTexFormatRGB24Legacy:
        return PixelFormatDescriptor::Make(24 | colorInt, 0xFF, 0xFF00, 0xFF0000, 0);
    case kTexFormatRGBA32:
        return PixelFormatDescriptor::Make(32 | colorInt, 0xFF, 0xFF00, 0xFF0000, 0xFF000000u);
    case kTexFormatARGB32:
        return PixelFormatDescriptor::Make(32 | colorInt, 0xFF00, 0xFF0000, 0xFF000000u, 0xFF);
    case kTexFormatRGBAFloat:
        return PixelFormatDescriptor::Make(128 | kPixelFormatColor | kPixelFormatFloat, 2, 4, 8, 1);
    case kTexFormatRGB565:
        return PixelFormatDescriptor::Make(16 | colorInt, 0xF800, 0x07E0, 0x001F, 0);
    default:
        return PixelFormatDescriptor();
    }
}

// Drops the pointer when size or format is invalid, so later code needs to test only GetImageData.
// The pixels stay the caller's and must outlive the reference.
ImageReference::ImageReference(int width, int height, int rowBytes, int format, void* pixels)
    : m_Format(format), m_Width(width), m_Height(height), m_RowBytes(rowBytes),
      m_Image(IsValidImage(width, height, format) ? static_cast<std::uint8_t*>(pixels) : nullptr)
{
}

ImageBuffer::~ImageBuffer()
{
    std::free(m_Image);
}

// The old pixels are gone even when this fails. A size or format that is not valid returns true
// with no pixels, so true alone does not mean there is memory to write to. New pixels are not
// initialised.
bool ImageBuffer::SetImage(int width, int height, int format)
{
    Clear();
    m_Format = format;
    m_Width = width;
    m_Height = height;
    if (!IsValidImage(width, height, format))
        return true;
    const size_t bytesPerPixel = static_cast<size_t>(GetBytesFromTextureFormat(format));
    const size_t rowBytes = static_cast<size_t>(width) * bytesPerPixel;
    const size_t limit = static_cast<size_t>(std::numeric_limits<int>::max());
    // The spare pixel keeps readers that fetch a whole word at the last pixel
    // inside the block.
    if (rowBytes > limit || static_cast<size_t>(height) > (limit - bytesPerPixel) / rowBytes)
    {
        ErrorString(Format("Image of %d x %d pixels is too large", width, height));
        Clear();
        return false;
    }
    m_RowBytes = static_cast<int>(rowBytes);
    m_Image = static_cast<std::uint8_t*>(std::malloc(bytesPerPixel + rowBytes * static_cast<size_t>(height)));
    if (m_Image == nullptr)
    {
        ErrorString(Format("Out of memory for an image of %d x %d pixels", width, height));
        Clear();
        return false;
    }
    return true;
}

// The pointer must be reset after the free, or the destructor would free the block again.
void ImageBuffer::Clear()
{
    std::free(m_Image);
    m_Image = nullptr;
    m_Format = m_Width = m_Height = m_RowBytes = 0;
}

// Builds the new image beside the old one and then swaps, so the old image survives a failed
// allocation. After the swap the destructor of target frees the old pixels.
void ImageBuffer::ReformatImage(int width, int height, int format, BlitMode mode)
{
    if (width == m_Width && height == m_Height && format == m_Format)
        return;
    ImageBuffer target;
    if (!target.SetImage(width, height, format))
        return;
    // Pixels the blitter refused to make (float formats) are left black
    // rather than as the allocation found them.
    if (!Blit(target, *this, mode) && target.m_Image != nullptr)
        std::memset(target.m_Image, 0,
                    static_cast<size_t>(target.m_RowBytes) * static_cast<size_t>(target.m_Height));
    std::swap(m_Format, target.m_Format);
    std::swap(m_Width, target.m_Width);
    std::swap(m_Height, target.m_Height);
    std::swap(m_RowBytes, target.m_RowBytes);
    std::swap(m_Image, target.m_Image);
}

// The surfaces only borrow the pixels of both images. Differing sizes and formats are passed on as
// they are, with mode telling BlitSurfaces how to treat them.
bool Blit(const ImageReference& destination, const ImageReference& source, BlitMode mode)
{
    if (destination.GetImageData() == nullptr || source.GetImageData() == nullptr)
        return false;
    BlitSurface to, from;
    to.width = destination.GetWidth();
    to.height = destination.GetHeight();
    to.rowBytes = destination.GetRowBytes();
    to.format = GetPixelFormatDescriptor(destination.GetFormat());
    to.pixels = destination.GetImageData();
    from.width = source.GetWidth();
    from.height = source.GetHeight();
    from.rowBytes = source.GetRowBytes();
    from.format = GetPixelFormatDescriptor(source.GetFormat());
    from.pixels = source.GetImageData();
    return BlitSurfaces(to, from, mode);
}

// The result shares the pixels of the image and keeps its row bytes, so stepping down a row still
// lands in the right column. It must not outlive them.
ImageReference GetSubImage(const ImageReference& image, int x, int y, int width, int height)
{
    if (image.GetImageData() == nullptr)
        return ImageReference(0, 0, 0, image.GetFormat(), nullptr);
    x = std::clamp(x, 0, image.GetWidth());
    y = std::clamp(y, 0, image.GetHeight());
    // Clamped after x and y, against what is left: in an image 100 wide, x = 90 and width = 20
    // give 10. A negative x moves to 0 without shortening the width.
    width = std::clamp(width, 0, image.GetWidth() - x);
    height = std::clamp(height, 0, image.GetHeight() - y);
    const int bytesPerPixel = GetBytesFromTextureFormat(image.GetFormat());
    return ImageReference(width, height, image.GetRowBytes(), image.GetFormat(),
                          image.GetRowPtr(y) + static_cast<std::ptrdiff_t>(x) * bytesPerPixel);
}

// Repeats the last source column to the right and the last source row downwards. With a 5 x 3
// source in an 8 x 4 image, columns 5 to 7 copy column 4, and row 3 copies row 2.
void PadImageBorder(const ImageReference& image, int sourceWidth, int sourceHeight)
{
    const int width = image.GetWidth(), height = image.GetHeight();
    if (image.GetImageData() == nullptr || sourceWidth <= 0 || sourceHeight <= 0)
        return;
    sourceWidth = std::min(sourceWidth, width);
    sourceHeight = std::min(sourceHeight, height);
    const size_t bytesPerPixel = static_cast<size_t>(GetBytesFromTextureFormat(image.GetFormat()));
    for (int y = 0; y < sourceHeight; ++y)
    {
        std::uint8_t* row = image.GetRowPtr(y);
        const std::uint8_t* last = row + (static_cast<size_t>(sourceWidth) - 1) * bytesPerPixel;
        for (int x = sourceWidth; x < width; ++x)
            std::memcpy(row + static_cast<size_t>(x) * bytesPerPixel, last, bytesPerPixel);
    }
    // Has to follow the loop above: this row is already padded to full width, so copying it fills
    // the corner too.
    const std::uint8_t* lastRow = image.GetRowPtr(sourceHeight - 1);
    for (int y = sourceHeight; y < height; ++y)
        std::memcpy(image.GetRowPtr(y), lastRow, static_cast<size_t>(width) * bytesPerPixel);
}

// Counts halvings of the longer side down to 1, plus the first level: 256 x 64 gives 9, and 5 goes
// 5, 2, 1 and gives 3. Sides of 0 or less count as one level.
int CalculateMipMapCount(int width, int height)
{
    int side = std::max(width, height);
    int count = 1;
    while (side > 1)
    {
        side >>= 1;
        ++count;
    }
    return count;
}

size_t CalculateMipMapOffset(int width, int height, int format, int level)
{
    size_t total = 0;
    // The bound of 32 keeps the shifts below the width of an int. The shorter side stays at 1 once
    // it gets there: 8 x 2 goes on as 4 x 1, 2 x 1, 1 x 1.
    for (int i = 0; i < level && i < 32; ++i)
        total += GetTextureLevelSize(format, std::max(width >> i, 1), std::max(height >> i, 1));
    return total;
}

// The offset just past the last level is the size of the whole chain.
size_t CalculateMipMapChainSize(int width, int height, int format)
{
    return CalculateMipMapOffset(width, height, format, CalculateMipMapCount(width, height));
}

// data starts with the finished first level and must have room for all the others, packed without
// gaps. Each level is filtered from the one before it: 8 x 4 yields 4 x 2, 2 x 1 and 1 x 1. A
// levelCount of 0 or less means the full chain; a larger count than that repeats 1 x 1 levels,
// each needing its own pixel.
void CreateMipMapChain(std::uint8_t* data, int width, int height, int format, int levelCount)
{
    const int bytesPerPixel = GetBytesFromTextureFormat(format);
    if (data == nullptr || !ImageReference::IsValidImage(width, height, format))
        return;
    const int count = levelCount > 0 ? std::min(levelCount, 32) : CalculateMipMapCount(width, height);
    for (int level = 0; level + 1 < count; ++level)
    {
        const int w = std::max(width >> level, 1), h = std::max(height >> level, 1);
        const int nextW = std::max(w / 2, 1), nextH = std::max(h / 2, 1);
        std::uint8_t* next =
            data + static_cast<size_t>(w) * static_cast<size_t>(h) * static_cast<size_t>(bytesPerPixel);
        Blit(ImageReference(nextW, nextH, nextW * bytesPerPixel, format, next),
             ImageReference(w, h, w * bytesPerPixel, format, data), kBlitFiltered);
        data = next;
    }
}

// PNG encoding. libpng reports errors by longjmp, so the function that calls
// setjmp holds only plain values and everything with a destructor lives in
// the caller.
namespace
{
// Borrows everything it points to; the caller keeps the vector and the pixels alive until
// WritePNGRows returns.
struct PNGWriteContext
{
    std::vector<std::uint8_t>* output;
    const std::uint8_t* pixels; // bottom row first
    int width;
    int height;
    int rowBytes;
    int colorType;
};

void AppendPNGBytes(png_structp png, png_bytep data, png_size_t length)
{
    auto* output = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    output->insert(output->end(), data, data + length);
}

// Nothing to flush, but it must be passed: given null, libpng may use its own flush, which takes
// the io pointer for a FILE.
void FlushPNGBytes(png_structp) {}

// An error handler must not return to libpng; this jumps to the setjmp in WritePNGRows.
void StopOnPNGWriteError(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

void IgnorePNGWarning(png_structp, png_const_charp) {}

bool WritePNGRows(const PNGWriteContext& context)
{
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, &StopOnPNGWriteError, &IgnorePNGWarning);
    if (png == nullptr)
        return false;
    png_infop info = png_create_info_struct(png);
    // png and info are set before setjmp and not changed after it, so both still hold their values
    // when an error jumps back here. Bytes already written stay in the output, and EncodePNG
    // clears them.
    if (info == nullptr || setjmp(png_jmpbuf(png)))
    {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, context.output, &AppendPNGBytes, &FlushPNGBytes);
    // Level 1 is zlib's fastest, at the price of larger files.
    png_set_compression_level(png, 1);
    png_set_IHDR(png, info, static_cast<png_uint_32>(context.width), static_cast<png_uint_32>(context.height),
                 8, context.colorType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // The last stored row is the picture's top row, the file's first.
    for (int y = context.height - 1; y >= 0; --y)
        png_write_row(png, context.pixels + static_cast<size_t>(y) * static_cast<size_t>(context.rowBytes));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}
} // namespace

bool ImageBuffer::EncodePNG(const ImageReference& image, std::vector<std::uint8_t>& output)
{
    output.clear();
    if (image.GetImageData() == nullptr)
        return false;
    // Formats listed here have no alpha and are written as RGB; all others go through RGBA32,
    // whose byte order is the one PNG uses.
    const bool rgb = image.GetFormat() == kTexFormatRGB24 || image.GetFormat() == kTexFormatRGB565;
    const int format = rgb ? kTexFormatRGB24 : kTexFormatRGBA32;
    // Declared outside the branch because rows may point to it until WritePNGRows is done.
    ImageBuffer converted;
    const ImageReference* rows = &image;
    if (image.GetFormat() != format)
    {
        if (!converted.SetImage(image.GetWidth(), image.GetHeight(), format) ||
            !Blit(converted, image, kBlitConvert))
            return false;
        rows = &converted;
    }
    output.reserve(4096);
    PNGWriteContext context{
        &output,           rows->GetImageData(), rows->GetWidth(),
        rows->GetHeight(), rows->GetRowBytes(),  rgb ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGB_ALPHA};
    // Emptying the output after an error keeps half a PNG from the caller and makes the return
    // value false.
    if (!WritePNGRows(context))
        output.clear();
    return !output.empty();
}

// Encodes fully in memory before the path is touched, so an encoding failure leaves an existing
// file as it was.
bool ImageBuffer::SavePNG(const ImageReference& image, const std::string& path)
{
    std::vector<std::uint8_t> bytes;
    if (!EncodePNG(image, bytes))
    {
        ErrorString(Format("Could not encode a PNG image for %s", PrintablePath(path).c_str()));
        return false;
    }
    std::string error;
    if (!WriteBytesToFileAtomically(bytes.data(), bytes.size(), path, &error))
    {
        ErrorString(Format("Could not write %s: %s", PrintablePath(path).c_str(), error.c_str()));
        return false;
    }
    return true;
}
