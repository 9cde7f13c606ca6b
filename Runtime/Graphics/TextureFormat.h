#pragma once
// Texture format numbers, as texture records store them, and the facts about
// each that the image code needs. Multi-byte words are little-endian; rows are
// packed with no gaps.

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
