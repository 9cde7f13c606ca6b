#pragma once
// What the image fuzz targets do with one input, shared with the test that
// runs their committed corpora (Tests/Runtime/Graphics).
//
// PNG: one mode byte, then the file. With bit 1 of the mode set, the IDAT
// chunks hold the scanlines uncompressed: they are joined and deflated into
// one IDAT first, so mutations reach the filters and the row code. With bit 0
// (or bit 1) set, every chunk's CRC is made right, so mutations reach the
// decoder instead of its checksum test. JPEG: the input is the file. Pictures decode into an
// image buffer (sides up to 1024). A decoded PNG must survive the engine's
// own encoder: encoded again and decoded, it gives the same pixels.
// Texture blocks: byte 0 picks the format (modulo the eight compressed ones),
// bytes 1 and 2 the width and height (1 to 64, powers of two 1 to 64 for
// PVRTC), the rest is the level's data. The destination is the size rounded
// up to whole blocks, with a guard row after it that must stay untouched.

#include "Runtime/Graphics/ImageDecoders.h"
#include "Runtime/Graphics/TextureDecompression.h"

#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace imagefuzz
{
inline std::uint32_t ReadBigEndian(const std::uint8_t* p)
{
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

// Rewrites the CRC of every whole chunk after the signature.
inline void FixPNGChunkCRCs(std::vector<std::uint8_t>& file)
{
    size_t at = 8;
    while (at + 12 <= file.size())
    {
        const size_t length = ReadBigEndian(&file[at]);
        if (length > file.size() - at - 12)
            break;
        const uLong crc = crc32(0, &file[at + 4], static_cast<uInt>(length + 4));
        for (int b = 0; b < 4; ++b)
            file[at + 8 + length + static_cast<size_t>(b)] = static_cast<std::uint8_t>(crc >> (24 - 8 * b));
        at += length + 12;
    }
}

inline void AppendChunk(std::vector<std::uint8_t>& file, const char* type, const std::uint8_t* data,
                        size_t length)
{
    for (int b = 0; b < 4; ++b)
        file.push_back(static_cast<std::uint8_t>(length >> (24 - 8 * b)));
    file.insert(file.end(), type, type + 4);
    file.insert(file.end(), data, data + length);
    file.insert(file.end(), 4, 0); // the CRC, made right afterwards
}

// Joins the IDAT payloads, deflates them into one IDAT where the first one
// stood, and keeps every other chunk in its place.
inline void DeflateIDATChunks(std::vector<std::uint8_t>& file)
{
    if (file.size() < 8)
        return;
    std::vector<std::uint8_t> raw, out(file.begin(), file.begin() + 8);
    size_t at = 8, idatAt = 0;
    while (at + 12 <= file.size())
    {
        const size_t length = ReadBigEndian(&file[at]);
        if (length > file.size() - at - 12)
            break;
        if (std::memcmp(&file[at + 4], "IDAT", 4) == 0)
        {
            if (idatAt == 0)
                idatAt = out.size();
            raw.insert(raw.end(), file.begin() + static_cast<std::ptrdiff_t>(at + 8),
                       file.begin() + static_cast<std::ptrdiff_t>(at + 8 + length));
        }
        else
        {
            AppendChunk(out, reinterpret_cast<const char*>(&file[at + 4]), &file[at + 8], length);
        }
        at += length + 12;
    }
    if (idatAt == 0)
        return;
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    std::vector<std::uint8_t> packed(packedSize);
    if (compress2(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()), 1) != Z_OK)
        return;
    std::vector<std::uint8_t> idat;
    AppendChunk(idat, "IDAT", packed.data(), packedSize);
    out.insert(out.begin() + static_cast<std::ptrdiff_t>(idatAt), idat.begin(), idat.end());
    file.swap(out);
}
} // namespace imagefuzz

inline int RunPNGDecodeFuzzInput(const std::uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    std::vector<std::uint8_t> file(data + 1, data + size);
    if (data[0] & 2)
        imagefuzz::DeflateIDATChunks(file);
    if (data[0] & 3)
        imagefuzz::FixPNGChunkCRCs(file);
    ImageBuffer image;
    ImageBufferDestination destination(image, 1024);
    if (!DecodePNG(file.data(), file.size(), destination) || image.GetWidth() * image.GetHeight() > 4096)
        return 0;
    std::vector<std::uint8_t> png;
    if (!ImageBuffer::EncodePNG(image, png))
        std::abort();
    ImageBuffer again;
    ImageBufferDestination againDestination(again, 1024);
    if (!DecodePNG(png.data(), png.size(), againDestination))
        std::abort();
    for (int y = 0; y < image.GetHeight(); ++y)
        if (std::memcmp(image.GetRowPtr(y), again.GetRowPtr(y), static_cast<size_t>(image.GetWidth()) * 4) !=
            0)
            std::abort();
    return 0;
}

inline int RunJPEGDecodeFuzzInput(const std::uint8_t* data, size_t size)
{
    ImageBuffer image;
    ImageBufferDestination destination(image, 1024);
    DecodeJPEG(data, size, destination);
    return 0;
}

inline int RunTextureBlockFuzzInput(const std::uint8_t* data, size_t size)
{
    static const int kFormats[8] = {kTexFormatDXT1,       kTexFormatDXT3,       kTexFormatDXT5,
                                    kTexFormatETC_RGB4,   kTexFormatPVRTC_RGB2, kTexFormatPVRTC_RGBA2,
                                    kTexFormatPVRTC_RGB4, kTexFormatPVRTC_RGBA4};
    if (size < 3)
        return 0;
    const int format = kFormats[data[0] % 8];
    const bool pvrtc = format >= kTexFormatPVRTC_RGB2;
    const int width = pvrtc ? 1 << (data[1] % 7) : 1 + data[1] % 64;
    const int height = pvrtc ? 1 << (data[2] % 7) : 1 + data[2] % 64;
    const int w = (width + 3) / 4 * 4, h = (height + 3) / 4 * 4;
    const std::uint8_t kGuard = 0xA5;
    std::vector<std::uint8_t> pixels(static_cast<size_t>(w) * static_cast<size_t>(h + 1) * 4, kGuard);
    // The level's data in a block of its own, so reading past it is caught.
    std::vector<std::uint8_t> level(data + 3, data + size);
    DecompressTextureLevel(format, level.data(), level.size(), width, height,
                           ImageReference(w, h, w * 4, kTexFormatRGBA32, pixels.data()));
    for (size_t i = static_cast<size_t>(w) * static_cast<size_t>(h) * 4; i < pixels.size(); ++i)
        if (pixels[i] != kGuard)
            std::abort();
    return 0;
}
