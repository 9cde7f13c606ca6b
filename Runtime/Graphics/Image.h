#pragma once
// Images over the uncompressed texture formats (1 to 8): references to pixels
// someone else owns, buffers that own theirs, blits between them, edge fill,
// mip chain building and PNG encoding. Rows are stored bottom row first, as
// in textures; a row is rowBytes long and holds width pixels.

#include "Runtime/Graphics/PixelBlitter.h"
#include "Runtime/Graphics/TextureFormat.h"

#include <cstdint>
#include <string>
#include <vector>

// The blitter's layout of a texture format: formats 1 to 8 (6 is float and
// cannot be blitted); every other number gives the all-zero descriptor.
PixelFormatDescriptor GetPixelFormatDescriptor(int textureFormat);

// A view of pixels. Valid when width and height are positive and the format
// is 1 to 8; an invalid reference holds no pixel pointer, whatever it was
// given.
class ImageReference
{
public:
    ImageReference() = default;
    ImageReference(int width, int height, int rowBytes, int format, void* pixels);

    int GetFormat() const { return m_Format; }
    int GetWidth() const { return m_Width; }
    int GetHeight() const { return m_Height; }
    int GetRowBytes() const { return m_RowBytes; }
    std::uint8_t* GetImageData() const { return m_Image; }
    std::uint8_t* GetRowPtr(int y) const { return m_Image + static_cast<std::ptrdiff_t>(y) * m_RowBytes; }
    bool IsValid() const { return m_Image != nullptr; }

    static bool IsValidImage(int width, int height, int format)
    {
        return width > 0 && height > 0 && format >= kTexFormatAlpha8 && format <= kTexFormatRGB24Legacy;
    }

protected:
    int m_Format = 0;
    int m_Width = 0;
    int m_Height = 0;
    int m_RowBytes = 0;
    std::uint8_t* m_Image = nullptr;
};

// An image that owns its pixels (with one spare pixel after the last row).
class ImageBuffer : public ImageReference
{
public:
    ImageBuffer() = default;
    ImageBuffer(int width, int height, int format) { SetImage(width, height, format); }
    ~ImageBuffer();
    ImageBuffer(const ImageBuffer&) = delete;
    ImageBuffer& operator=(const ImageBuffer&) = delete;

    // Stores the size and format and allocates their pixels (uncleared) when
    // they are valid. False (reported) when the size overflows or memory
    // cannot be had; the buffer is then empty.
    bool SetImage(int width, int height, int format);
    void Clear();

    // Converts the pixels to another size and format with the blit mode;
    // nothing when all three are as they are.
    void ReformatImage(int width, int height, int format, BlitMode mode);

    // PNG of the image, top row first: formats 3 and 7 as 8-bit RGB, every
    // other as 8-bit RGBA; zlib level 1. False (and an empty vector) when the
    // image has no pixels or encoding fails.
    static bool EncodePNG(const ImageReference& image, std::vector<std::uint8_t>& output);
    // EncodePNG written to path; false (reported) when either step fails.
    static bool SavePNG(const ImageReference& image, const std::string& path);
};

// Copies source into destination with the mode; nothing when either has no
// pixels. False when the blitter refuses (float formats are reported).
bool Blit(const ImageReference& destination, const ImageReference& source, BlitMode mode);

// The part of image from (x, y) of at most width x height pixels, clamped to
// the image; an image without pixels gives an empty reference of its format.
ImageReference GetSubImage(const ImageReference& image, int x, int y, int width, int height);

// Fills what lies beyond sourceWidth x sourceHeight: each row's pixels right
// of the source repeat its last source pixel, and every row from sourceHeight
// up repeats the last source row, extended the same way.
void PadImageBorder(const ImageReference& image, int sourceWidth, int sourceHeight);

// Number of mip levels of a width x height image: floor(log2(max)) + 1.
int CalculateMipMapCount(int width, int height);
// Offset of a level in a mip chain (levels stored back to back, level 0
// first), by the level sizes of GetTextureLevelSize; the offset of the level
// after the last is the size of the whole chain.
size_t CalculateMipMapOffset(int width, int height, int format, int level);
// Bytes of a whole mip chain of any texture format.
size_t CalculateMipMapChainSize(int width, int height, int format);

// Builds levels 1.. of a mip chain in place from level 0: each level is a
// filtered blit of the one before, stored right after it. The chain has
// levelCount levels (0: CalculateMipMapCount(width, height)).
void CreateMipMapChain(std::uint8_t* data, int width, int height, int format, int levelCount = 0);
