#pragma once
// PNG and JPEG decoding from memory. A decoder reads the header, asks its
// destination for an image of the picture's size, then writes the rows into
// it, the picture's top row into the image's last row (images are stored
// bottom row first). A destination smaller than the picture is refused before
// any row is written.
//
// PNG gives format 5 (alpha, red, green, blue): 16-bit channels are cut to 8,
// palettes and grey become colour, a tRNS chunk becomes alpha (255 without
// one), a gAMA chunk is corrected for a screen gamma of 2.0, interlaced files
// are put together. JPEG gives format 3 (red, green, blue) from files of one
// or three components; data that ends early decodes as far as it goes (with
// a warning), the rest of the picture being what the decoder makes of an end
// marker.

#include "Runtime/Graphics/Image.h"

#include <cstddef>
#include <cstdint>
#include <string>

class ImageDestination
{
public:
    virtual ~ImageDestination() = default;
    // Called once the header is read. Returns the image to write into: of the
    // given format and at least width x height pixels, or an invalid
    // reference to stop decoding.
    virtual ImageReference PrepareImage(int width, int height, int format) = 0;
};

// Decodes into an image buffer of the picture's own size; pictures with a
// side above maxSide are refused.
class ImageBufferDestination : public ImageDestination
{
public:
    explicit ImageBufferDestination(ImageBuffer& buffer, int maxSide = 16384)
        : m_Buffer(buffer), m_MaxSide(maxSide)
    {
    }
    ImageReference PrepareImage(int width, int height, int format) override;

private:
    ImageBuffer& m_Buffer;
    int m_MaxSide;
};

bool IsPNGData(const void* data, size_t length);

// Each decoder returns false when the data is not an image it can decode or
// the destination refused; error (when given) then says why. Nothing is
// reported: callers try one decoder after the other.
bool DecodePNG(const void* data, size_t length, ImageDestination& destination, std::string* error = nullptr);
bool DecodeJPEG(const void* data, size_t length, ImageDestination& destination, std::string* error = nullptr);

// The 8 x 8 picture (format 3, bottom row first) that stands for data no
// decoder accepts: a red question mark on white.
const int kErrorPictureSize = 8;
const std::uint8_t* GetErrorPicturePixels();

// Tries JPEG, then PNG. When neither decodes the data, the destination is
// asked for an 8 x 8 format 3 image and receives the error picture; the
// result is then false and error (when given) says why each decoder refused.
bool DecodeMemoryImage(const void* data, size_t length, ImageDestination& destination,
                       std::string* error = nullptr);
