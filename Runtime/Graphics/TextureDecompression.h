#pragma once
// CPU decoders for the compressed texture formats: ETC1 (34), DXT1, DXT3 and
// DXT5 (10 to 12) and PVRTC at 2 and 4 bits a pixel (30 to 33). They write
// format 4 pixels (red, green, blue, alpha).
//
// Block formats (ETC1, DXT): the level is ceil(w/4) rows of ceil(w/4) blocks,
// row-major; block (bx, by) holds pixels x = 4bx..4bx+3, y = 4by..4by+3, its
// first row at y = 4by. PVRTC: the level is at least 8 x 8 (4 bits) or
// 16 x 8 (2 bits) pixels, both sides powers of two, blocks of 4 x 4 or 8 x 4
// pixels in Morton order, colours interpolated between neighbouring blocks
// with wrap-around at the edges.
//
// Every decoded pixel inside the destination is written, so a destination of
// width x height receives the level's pixels and one rounded up to whole
// blocks receives the blocks whole.

#include "Runtime/Graphics/Image.h"

#include <cstddef>
#include <cstdint>

// Bytes the blocks of a width x height level of a compressed format take; 0
// for other formats.
size_t GetCompressedLevelSize(int format, int width, int height);

// Decodes one level. False (reported) when the format has no decoder, the
// destination is not format 4 or smaller than width x height, the size is not
// positive, PVRTC sides are not powers of two, or dataSize is less than the
// level needs; nothing is written then.
bool DecompressTextureLevel(int format, const std::uint8_t* data, size_t dataSize, int width, int height,
                            const ImageReference& destination);

// What a level of the format becomes for code that blits or uploads it when
// neither the blitter nor the device reads it: 4 (red, green, blue, alpha)
// for compressed formats and for four floats (6), 1 for one 16-bit channel
// (9); any other format stays itself.
int GetBlittableTextureFormat(int format);

// Writes a width x height level of a format that GetBlittableTextureFormat
// changes into destination, of the format it names: compressed levels are
// decoded, floats (alpha, red, green, blue) are clamped to 0..1 and scaled to
// bytes, 16-bit channels keep their high byte. False (reported) as
// DecompressTextureLevel, or when dataSize is short or the destination is of
// another format or smaller; nothing is written then.
bool ConvertTextureLevel(int format, const std::uint8_t* data, size_t dataSize, int width, int height,
                         const ImageReference& destination);
