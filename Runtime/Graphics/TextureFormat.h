#pragma once
// Texture format numbers, as texture records store them, and the facts about
// each that the image code needs. Multi-byte words are little-endian; rows are
// packed with no gaps.

#include <algorithm>
#include <cstddef>
#include <cstdint>

enum TextureFormat
{
    kTexFormatNone = 0,
    kTexFormatAlpha8 = 1,      // alpha byte
    kTexFormatARGB4444 = 2,    // 16-bit word: alpha 12-15, red 8-11, green 4-7, blue 0-3
    kTexFormatRGB24 = 3,       // bytes red, green, blue
    kTexFormatRGBA32 = 4,      // bytes red, green, blue, alpha
    kTexFormatARGB32 = 5,      // bytes alpha, red, green, blue
    kTexFormatRGBAFloat = 6,   // four 32-bit floats
    kTexFormatRGB565 = 7,      // 16-bit word: red 11-15, green 5-10, blue 0-4
    kTexFormatRGB24Legacy = 8, // three bytes read as format 3
    kTexFormatAlpha16 = 9,     // one 16-bit channel
    kTexFormatDXT1 = 10,       // 8 bytes per 4 x 4 block
    kTexFormatDXT3 = 11,       // 16 bytes per 4 x 4 block
    kTexFormatDXT5 = 12,       // 16 bytes per 4 x 4 block
    kTexFormatPVRTC_RGB2 = 30,
    kTexFormatPVRTC_RGBA2 = 31,
    kTexFormatPVRTC_RGB4 = 32,
    kTexFormatPVRTC_RGBA4 = 33,
    kTexFormatETC_RGB4 = 34, // ETC1, 8 bytes per 4 x 4 block
};

inline bool IsCompressedTextureFormat(int format)
{
    return (format >= kTexFormatDXT1 && format <= kTexFormatDXT5) ||
           (format >= kTexFormatPVRTC_RGB2 && format <= kTexFormatETC_RGB4);
}

// Bytes of one pixel of an uncompressed format; 0 for compressed formats and
// numbers that name no format.
inline int GetBytesFromTextureFormat(int format)
{
    switch (format)
    {
    case kTexFormatAlpha8:
        return 1;
    case kTexFormatARGB4444:
    case kTexFormatRGB565:
    case kTexFormatAlpha16:
        return 2;
    case kTexFormatRGB24:
    case kTexFormatRGB24Legacy:
        return 3;
    case kTexFormatRGBA32:
    case kTexFormatARGB32:
        return 4;
    case kTexFormatRGBAFloat:
        return 16;
    default:
        return 0;
    }
}

// Formats a texture record may hold: 1 to 12 and 30 to 34.
inline bool IsValidTextureFormat(int format)
{
    return (format >= kTexFormatAlpha8 && format <= kTexFormatDXT5) ||
           (format >= kTexFormatPVRTC_RGB2 && format <= kTexFormatETC_RGB4);
}

// Bytes of one width x height level as texture records lay it out: packed
// rows for uncompressed formats; whole 4 x 4 blocks for ETC1 and DXT (a side
// that is not a multiple of 4 takes the block it starts); PVRTC's bits a
// pixel over its minimum size. 0 for numbers that name no format.
inline size_t GetTextureLevelSize(int format, int width, int height)
{
    const size_t w = static_cast<size_t>(std::max(width, 0));
    const size_t h = static_cast<size_t>(std::max(height, 0));
    switch (format)
    {
    case kTexFormatDXT1:
    case kTexFormatETC_RGB4:
        return (w + 3) / 4 * ((h + 3) / 4) * 8;
    case kTexFormatDXT3:
    case kTexFormatDXT5:
        return (w + 3) / 4 * ((h + 3) / 4) * 16;
    case kTexFormatPVRTC_RGB2:
    case kTexFormatPVRTC_RGBA2:
        return (std::max<size_t>(w, 16) * std::max<size_t>(h, 8) * 2 + 7) / 8;
    case kTexFormatPVRTC_RGB4:
    case kTexFormatPVRTC_RGBA4:
        return (std::max<size_t>(w, 8) * std::max<size_t>(h, 8) * 4 + 7) / 8;
    default:
        return w * h * static_cast<size_t>(GetBytesFromTextureFormat(format));
    }
}
