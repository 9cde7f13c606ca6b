#pragma once
// Small PNG and JPEG files made in memory for the decoder tests and the fuzz
// seeds, written with libpng and libjpeg directly (not through the engine's
// encoder, so a fault there cannot hide one in the decoder).

#include <png.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <vector>

#include <jpeglib.h>

namespace encodedimages
{
using Bytes = std::vector<std::uint8_t>;

struct PNGPicture
{
    int width = 1;
    int height = 1;
    int bitDepth = 8;
    int colorType = PNG_COLOR_TYPE_GRAY;
    bool interlaced = false;
    double gamma = 0.0;                    // a gAMA chunk when positive
    bool srgb = false;                     // an sRGB chunk
    std::vector<png_color> palette;        // PLTE for palette images
    std::vector<std::uint8_t> transparent; // tRNS alpha of palette entries
    Bytes rows;                            // top row first, packed as the file holds them
};

namespace detail
{
inline void Append(png_structp png, png_bytep data, png_size_t length)
{
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

inline void Flush(png_structp) {}

inline bool WritePNG(const PNGPicture& picture, Bytes* out)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (info == nullptr || setjmp(png_jmpbuf(png)))
    {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, out, &Append, &Flush);
    png_set_IHDR(png, info, static_cast<png_uint_32>(picture.width), static_cast<png_uint_32>(picture.height),
                 picture.bitDepth, picture.colorType,
                 picture.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!picture.palette.empty())
        png_set_PLTE(png, info, picture.palette.data(), static_cast<int>(picture.palette.size()));
    if (!picture.transparent.empty())
        png_set_tRNS(png, info, picture.transparent.data(), static_cast<int>(picture.transparent.size()),
                     nullptr);
    if (picture.gamma > 0.0)
        png_set_gAMA(png, info, picture.gamma);
    if (picture.srgb)
        png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
    png_write_info(png, info);
    const size_t rowBytes = picture.rows.size() / static_cast<size_t>(picture.height);
    const int passes = png_set_interlace_handling(png);
    for (int pass = 0; pass < passes; ++pass)
        for (int y = 0; y < picture.height; ++y)
            png_write_row(png, picture.rows.data() + rowBytes * static_cast<size_t>(y));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

struct JPEGError
{
    jpeg_error_mgr library;
    std::jmp_buf jump;
};

inline void StopJPEG(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<JPEGError*>(info->err)->jump, 1);
}

// One plain record, so nothing with a destructor lives beside setjmp.
struct JPEGWrite
{
    JPEGError error;
    jpeg_compress_struct info;
    unsigned char* memory;
    unsigned long size;
};

inline bool WriteJPEG(JPEGWrite& w, int width, int height, int components, J_COLOR_SPACE space,
                      const std::uint8_t* rows, int quality, bool progressive)
{
    w.info.err = jpeg_std_error(&w.error.library);
    w.error.library.error_exit = &StopJPEG;
    if (setjmp(w.error.jump))
    {
        jpeg_destroy_compress(&w.info);
        return false;
    }
    jpeg_create_compress(&w.info);
    jpeg_mem_dest(&w.info, &w.memory, &w.size);
    w.info.image_width = static_cast<JDIMENSION>(width);
    w.info.image_height = static_cast<JDIMENSION>(height);
    w.info.input_components = components;
    w.info.in_color_space = space;
    jpeg_set_defaults(&w.info);
    jpeg_set_quality(&w.info, quality, TRUE);
    if (progressive)
        jpeg_simple_progression(&w.info);
    jpeg_start_compress(&w.info, TRUE);
    while (w.info.next_scanline < w.info.image_height)
    {
        JSAMPROW row =
            const_cast<JSAMPROW>(rows + static_cast<size_t>(w.info.next_scanline) * width * components);
        jpeg_write_scanlines(&w.info, &row, 1);
    }
    jpeg_finish_compress(&w.info);
    jpeg_destroy_compress(&w.info);
    return true;
}
} // namespace detail

// The PNG file of picture; empty when libpng refuses it.
inline Bytes MakePNG(const PNGPicture& picture)
{
    Bytes out;
    if (!detail::WritePNG(picture, &out))
        out.clear();
    return out;
}

// A baseline (or progressive) JPEG of width x height pixels of components
// bytes each (1 grey, 3 RGB, 4 CMYK), top row first; empty on failure.
inline Bytes MakeJPEG(int width, int height, int components, const Bytes& rows, int quality = 95,
                      bool progressive = false)
{
    const J_COLOR_SPACE space = components == 1 ? JCS_GRAYSCALE : components == 3 ? JCS_RGB : JCS_CMYK;
    auto* w = static_cast<detail::JPEGWrite*>(std::calloc(1, sizeof(detail::JPEGWrite)));
    Bytes out;
    if (w != nullptr &&
        detail::WriteJPEG(*w, width, height, components, space, rows.data(), quality, progressive))
        out.assign(w->memory, w->memory + w->size);
    if (w != nullptr)
        std::free(w->memory);
    std::free(w);
    return out;
}

// width x height pixels of one colour, top row first.
inline Bytes SolidRows(int width, int height, std::initializer_list<std::uint8_t> pixel)
{
    Bytes rows;
    for (int i = 0; i < width * height; ++i)
        rows.insert(rows.end(), pixel);
    return rows;
}
} // namespace encodedimages
