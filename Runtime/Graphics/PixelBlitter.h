#pragma once
// The pixel blitter: copies pixels between two surfaces whose layouts are
// given by pixel-format descriptors, converting the format and, on request,
// resampling to the destination's size. Integer layouts of up to 32 bits a
// pixel with up to four channels (red, green, blue, alpha) are handled; float
// layouts are refused.
//
// Each channel goes through 8 bits: a narrower channel is widened by bit
// replication (4-bit 0x8 reads as 0x88) and narrowed by rounding. A channel
// the source lacks reads as 255, so an alpha-only source gives white and a
// source without alpha gives opaque pixels.

#include <cstdint>

enum PixelFormatFlags : std::uint32_t
{
    kPixelFormatBitsMask = 0x000000FF, // bits per pixel
    kPixelFormatAlphaOnly = 0x08000000,
    kPixelFormatColor = 0x10000000,
    kPixelFormatFloat = 0x20000000,
    kPixelFormatInteger = 0x80000000,
};

// Channel order in the per-channel arrays of a descriptor.
enum PixelChannel
{
    kChannelRed = 0,
    kChannelGreen,
    kChannelBlue,
    kChannelAlpha,
    kChannelCount
};

struct PixelFormatDescriptor
{
    std::uint32_t flags = 0;
    // Masks of red, green, blue and alpha over the pixel read as a
    // little-endian word of the pixel's size.
    std::uint32_t masks[kChannelCount] = {0, 0, 0, 0};
    std::uint8_t bits[kChannelCount] = {0, 0, 0, 0};    // width of each mask
    std::uint8_t highBit[kChannelCount] = {0, 0, 0, 0}; // index of each mask's highest bit

    // Fills bits and highBit from the masks.
    static PixelFormatDescriptor Make(std::uint32_t flags, std::uint32_t red, std::uint32_t green,
                                      std::uint32_t blue, std::uint32_t alpha);
    int BitsPerPixel() const { return static_cast<int>(flags & kPixelFormatBitsMask); }
};

struct BlitSurface
{
    int width = 0;
    int height = 0;
    int rowBytes = 0;
    PixelFormatDescriptor format;
    std::uint8_t* pixels = nullptr;
};

enum BlitMode
{
    kBlitConvert = 0,  // same pixel positions, the area both surfaces cover
    kBlitNearest = 1,  // resample to the destination size, nearest pixel
    kBlitFiltered = 2, // resample with filtering: area average down, bilinear up
};

// Copies source into destination. False (reported) for float layouts, layouts
// the blitter cannot read and an unknown mode; false without a report when a
// surface has no pixels or no area. The source is read only.
bool BlitSurfaces(const BlitSurface& destination, const BlitSurface& source, BlitMode mode);
