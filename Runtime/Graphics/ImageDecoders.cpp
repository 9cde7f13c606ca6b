// libpng and libjpeg report errors by longjmp. Each decoder keeps everything
// the jump may skip in one plain context record: the function that calls
// setjmp holds no object with a destructor, and the memory it must free on
// the way out is reachable from the record.

#include "Runtime/Graphics/ImageDecoders.h"

#include "Runtime/Utilities/LogAssert.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include <jerror.h>
#include <jpeglib.h>

namespace
{
// Messages live in fixed arrays, not std::string, because a longjmp skips destructors and would
// leak a string's memory.
const int kMessageLength = 200;

// Taking the array by reference keeps sizeof(to) at 200 instead of the size of a pointer. Longer
// text is cut and still terminated, and the "%s" keeps percent signs in a library message from
// being read as format directives.
void CopyMessage(char (&to)[kMessageLength], const char* text)
{
    std::snprintf(to, sizeof(to), "%s", text != nullptr ? text : "");
}

// Checks the destination a decoder was given; message says why it is refused.
bool AcceptDestination(const ImageReference& image, int width, int height, int format,
                       char (&message)[kMessageLength])
{
    // Computed in long long so that the product cannot overflow an int. A row may be longer than
    // this, but not shorter: the decoders write straight into the rows.
    const long long rowBytes = static_cast<long long>(width) * GetBytesFromTextureFormat(format);
    if (image.GetImageData() == nullptr)
        std::snprintf(message, sizeof(message), "no image to decode %d x %d pixels into", width, height);
    else if (image.GetFormat() != format)
        std::snprintf(message, sizeof(message), "the image to decode into has format %d, not %d",
                      image.GetFormat(), format);
    else if (image.GetWidth() < width || image.GetHeight() < height || image.GetRowBytes() < rowBytes)
        std::snprintf(message, sizeof(message),
                      "the image to decode into (%d x %d) is smaller than the picture (%d x %d)",
                      image.GetWidth(), image.GetHeight(), width, height);
    else
        return true;
    return false;
}

// Whether width x height pixels of bytesPerPixel fit the image types' ints.
bool SizeFits(std::uint64_t width, std::uint64_t height, std::uint64_t bytesPerPixel)
{
    // Dividing the limit avoids a product that could overflow, and the zero tests must come first
    // because width is part of a divisor. At 4 bytes per pixel, 30000 x 20000 is refused:
    // 2147483647 / 120000 gives 17895 rows. At 3 bytes the limit is 23860 rows, so the same size
    // fits.
    const std::uint64_t limit = static_cast<std::uint64_t>(std::numeric_limits<int>::max());
    return width > 0 && height > 0 && width <= limit / bytesPerPixel &&
           height <= limit / (width * bytesPerPixel);
}

// Runs only after the function that called setjmp has returned, so building strings here is not
// exposed to a jump. A null error means the caller does not want the text.
void FinishMessage(const char (&message)[kMessageLength], const char* kind, std::string* error)
{
    if (error != nullptr)
        *error = std::string(kind) + ": " + message;
}

// ---- PNG ----

struct PNGReadContext
{
    // The input is borrowed and must outlive the decode. position never passes length, which the
    // subtraction in ReadPNGBytes relies on to not wrap.
    const std::uint8_t* data;
    size_t length;
    size_t position;
    ImageDestination* destination;
    png_bytep* rows; // malloc'd row pointers, freed on every way out
    char message[kMessageLength];
};

// With 100 bytes of data and position 96, a request for 8 finds only 4 left and stops the decode.
// png_error does not return, so the copy below is reached only when the bytes are there.
void ReadPNGBytes(png_structp png, png_bytep out, png_size_t length)
{
    auto* context = static_cast<PNGReadContext*>(png_get_io_ptr(png));
    // libpng asks for exactly what it needs: data that ends early is an error,
    // never a buffer left partly filled.
    if (length > context->length - context->position)
        png_error(png, "the PNG data ends early");
    std::memcpy(out, context->data + context->position, length);
    context->position += length;
}

// libpng requires that an error handler does not return. The text is copied first because the jump
// lands in ReadPNG, which no longer has the message; the error pointer is the context given to
// png_create_read_struct.
void StopOnPNGReadError(png_structp png, png_const_charp message)
{
    CopyMessage(static_cast<PNGReadContext*>(png_get_error_ptr(png))->message, message);
    png_longjmp(png, 1);
}

// Passed explicitly because libpng would otherwise print warnings to stderr. PNG warnings are
// dropped, while the JPEG side keeps its first one.
void IgnorePNGReadWarning(png_structp, png_const_charp) {}

// Whether a gAMA chunk comes before the image data. libpng also reports a
// gamma for sRGB and colour-profile chunks; only gAMA asks for correction.
bool HasGammaChunk(const std::uint8_t* data, size_t length)
{
    // The first chunk follows the 8-byte signature. The loop condition guarantees that the 4
    // length bytes and 4 type bytes at this position can be read.
    size_t at = 8;
    while (at + 8 <= length)
    {
        // PNG stores chunk lengths with the highest byte first.
        const size_t chunkLength = (size_t(data[at]) << 24) | (size_t(data[at + 1]) << 16) |
                                   (size_t(data[at + 2]) << 8) | size_t(data[at + 3]);
        const std::uint8_t* type = data + at + 4;
        if (std::memcmp(type, "gAMA", 4) == 0)
            return true;
        // A chunk that claims more than the remaining data ends the walk. This also bounds
        // chunkLength before it is added to the position, so the position cannot wrap and move
        // backwards.
        if (std::memcmp(type, "IDAT", 4) == 0 || chunkLength > length - at - 8)
            return false;
        // The 12 bytes are length, type and checksum. An IHDR chunk at 8 with 13 bytes of content
        // puts the next chunk at 8 + 13 + 12 = 33.
        at += chunkLength + 12;
    }
    return false;
}

bool ReadPNG(PNGReadContext& context)
{
    png_structp png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, &context, &StopOnPNGReadError, &IgnorePNGReadWarning);
    if (png == nullptr)
    {
        CopyMessage(context.message, "the PNG library could not start");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr)
    {
        CopyMessage(context.message, "the PNG library could not start");
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    // Must be armed before the calls below, which can raise errors. png and info are not changed
    // afterwards, so their values are still defined after a jump. The row list is allocated later
    // and therefore kept in the context, where the jump cannot make it indeterminate; it is null
    // until then, which free accepts.
    if (setjmp(png_jmpbuf(png)))
    {
        std::free(context.rows);
        context.rows = nullptr;
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, &context, &ReadPNGBytes);
    png_read_info(png, info);

    png_uint_32 width = 0, height = 0;
    int bitDepth = 0, colorType = 0;
    png_get_IHDR(png, info, &width, &height, &bitDepth, &colorType, nullptr, nullptr, nullptr);
    // These calls only register conversions, which png_read_update_info then applies to the row
    // layout. Together they turn every colour type into 4 bytes per pixel: packing spreads 1, 2
    // and 4 bit samples to a byte each, and the colour type decides which expansions are added.
    png_set_strip_16(png);
    png_set_packing(png);
    if (colorType == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png);
    if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS))
        png_set_tRNS_to_alpha(png);
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(png);
    // Puts alpha first for files that have it, while the filler adds an opaque one to those that
    // do not. A pixel 10, 20, 30 with alpha 40 becomes 40, 10, 20, 30; without alpha it becomes
    // 255, 10, 20, 30.
    png_set_swap_alpha(png);
    png_set_filler(png, 0xFF, PNG_FILLER_BEFORE);
    double fileGamma = 0.0;
    // Samples are raised to 1 / (file gamma x 2.0). A file gamma of 0.5 changes nothing, and
    // 0.45455 gives an exponent of about 1.1.
    if (HasGammaChunk(context.data, context.length) && png_get_gAMA(png, info, &fileGamma))
        png_set_gamma(png, 2.0, fileGamma);
    // The returned pass count is not needed because png_read_image loops over the passes itself.
    // The call has to come before png_read_update_info.
    png_set_interlace_handling(png);
    png_read_update_info(png, info);

    if (!SizeFits(width, height, 4))
        png_error(png, "the PNG picture is too large");
    // Rows are decoded directly into the destination, so a row of any other length would overrun
    // or misplace pixels. The size test above also makes the casts to int below lossless.
    if (png_get_rowbytes(png, info) != static_cast<size_t>(width) * 4)
        png_error(png, "the PNG pixels do not become 4 bytes each");
    const int w = static_cast<int>(width), h = static_cast<int>(height);
    const ImageReference image = context.destination->PrepareImage(w, h, kTexFormatARGB32);
    // The reason is already in context.message, so this returns directly instead of raising a
    // libpng error that would overwrite it. The row list does not exist yet.
    if (!AcceptDestination(image, w, h, kTexFormatARGB32, context.message))
    {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    // Plain malloc, because a vector's destructor would be skipped by a jump out of the reading
    // calls below.
    context.rows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * static_cast<size_t>(h)));
    if (context.rows == nullptr)
        png_error(png, "out of memory for the row list");
    // The file's first row is the picture's top row: the image's last.
    for (int y = 0; y < h; ++y)
        context.rows[y] = image.GetRowPtr(h - 1 - y);
    // Needs the whole row list at once, since each pass of an interlaced file revisits rows
    // already written.
    png_read_image(png, context.rows);
    // Reads the chunks after the pixels. An error here fails the decode even though the image has
    // been filled by then.
    png_read_end(png, nullptr);
    std::free(context.rows);
    context.rows = nullptr;
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

// ---- JPEG ----

struct JPEGErrorManager
{
    // Must stay the first member: the hooks get a pointer to this part and cast it to the whole
    // record.
    jpeg_error_mgr library;
    std::jmp_buf jump;
    char message[kMessageLength];
    char firstWarning[kMessageLength];
};

// The memory source: the library's fields and the end marker it supplies
// once the data has run out.
struct JPEGMemorySource
{
    // Must stay first for the same kind of cast, from info->src back to the whole source.
    jpeg_source_mgr library;
    JOCTET endMarker[2];
};

// The library requires that this hook does not return. The text is formatted before the jump,
// because the branch it lands in destroys the decompressor.
void StopOnJPEGError(j_common_ptr info)
{
    auto* manager = reinterpret_cast<JPEGErrorManager*>(info->err);
    char text[JMSG_LENGTH_MAX];
    (*info->err->format_message)(info, text);
    CopyMessage(manager->message, text);
    std::longjmp(manager->jump, 1);
}

// The library prints warnings through this hook; the first one is kept and
// reported once the picture has decoded.
void KeepJPEGWarning(j_common_ptr info)
{
    auto* manager = reinterpret_cast<JPEGErrorManager*>(info->err);
    if (manager->firstWarning[0] != '\0')
        return;
    char text[JMSG_LENGTH_MAX];
    (*info->err->format_message)(info, text);
    CopyMessage(manager->firstWarning, text);
}

// Nothing to open or close: SetJPEGMemorySource has already set the pointers, and the bytes belong
// to the caller.
void StartJPEGSource(j_decompress_ptr) {}
void TerminateJPEGSource(j_decompress_ptr) {}

// The data has run out: warn, then supply an end-of-image marker so that
// decoding ends cleanly with what it has.
boolean FillJPEGSource(j_decompress_ptr info)
{
    WARNMS(info, JWRN_JPEG_EOF);
    auto* source = reinterpret_cast<JPEGMemorySource*>(info->src);
    // The marker is stored in the source record, not in a local array, because the library reads
    // it after this function has returned. Returning TRUE means the source never suspends
    // decoding.
    source->endMarker[0] = 0xFF;
    source->endMarker[1] = JPEG_EOI;
    source->library.next_input_byte = source->endMarker;
    source->library.bytes_in_buffer = 2;
    return TRUE;
}

// A skip may run past the end, in which case end markers are supplied and skipped in turn. With 5
// bytes left and a count of 8, the 5 go first, then one marker of 2, and 1 byte of the next
// marker.
void SkipJPEGSource(j_decompress_ptr info, long count)
{
    if (count <= 0)
        return;
    jpeg_source_mgr* source = info->src;
    while (count > static_cast<long>(source->bytes_in_buffer))
    {
        count -= static_cast<long>(source->bytes_in_buffer);
        FillJPEGSource(info);
    }
    source->next_input_byte += count;
    source->bytes_in_buffer -= static_cast<size_t>(count);
}

void SetJPEGMemorySource(j_decompress_ptr info, const std::uint8_t* data, size_t length)
{
    // Taken from the permanent pool, so the source lives until jpeg_destroy_decompress frees it
    // and needs no cleanup of its own.
    if (info->src == nullptr)
        info->src = static_cast<jpeg_source_mgr*>((*info->mem->alloc_small)(
            reinterpret_cast<j_common_ptr>(info), JPOOL_PERMANENT, sizeof(JPEGMemorySource)));
    jpeg_source_mgr* source = info->src;
    source->init_source = &StartJPEGSource;
    source->fill_input_buffer = &FillJPEGSource;
    source->skip_input_data = &SkipJPEGSource;
    source->resync_to_restart = &jpeg_resync_to_restart;
    source->term_source = &TerminateJPEGSource;
    source->next_input_byte = data;
    source->bytes_in_buffer = length;
}

struct JPEGReadContext
{
    const std::uint8_t* data;
    size_t length;
    ImageDestination* destination;
    JPEGErrorManager errors;
    jpeg_decompress_struct info;
};

bool ReadJPEG(JPEGReadContext& context)
{
    jpeg_decompress_struct& info = context.info;
    // Zeroed so that jpeg_destroy_decompress finds no memory manager to release if creation itself
    // fails. The error hooks and the jump target must also be in place before creation, which can
    // already raise errors.
    std::memset(&info, 0, sizeof(info));
    info.err = jpeg_std_error(&context.errors.library);
    context.errors.library.error_exit = &StopOnJPEGError;
    context.errors.library.output_message = &KeepJPEGWarning;
    if (setjmp(context.errors.jump))
    {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    SetJPEGMemorySource(&info, context.data, context.length);
    jpeg_read_header(&info, TRUE);
    // Fills in the output size and component count without starting decompression, so both can be
    // checked first.
    jpeg_calc_output_dimensions(&info);
    const int components = info.out_color_components;
    if (components != 3 && components != 1)
    {
        std::snprintf(context.errors.message, sizeof(context.errors.message),
                      "pictures of %d components are not supported", components);
        jpeg_destroy_decompress(&info);
        return false;
    }
    // Three bytes even for grey files, because their pixels are widened to RGB in the image.
    if (!SizeFits(info.output_width, info.output_height, 3))
    {
        CopyMessage(context.errors.message, "the JPEG picture is too large");
        jpeg_destroy_decompress(&info);
        return false;
    }
    const int w = static_cast<int>(info.output_width), h = static_cast<int>(info.output_height);
    // The destination is asked before decompression starts, so a picture it
    // refuses costs no decoder memory.
    const ImageReference image = context.destination->PrepareImage(w, h, kTexFormatRGB24);
    if (!AcceptDestination(image, w, h, kTexFormatRGB24, context.errors.message))
    {
        jpeg_destroy_decompress(&info);
        return false;
    }
    // The result is ignored because it is false only for a source that suspends, which this one
    // does not.
    jpeg_start_decompress(&info);
    // A one-row buffer for grey files, which cannot be decoded straight into a row three times as
    // wide. It belongs to the library's image pool and is released with the decompressor at the
    // latest.
    JSAMPARRAY grey = (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE,
                                                static_cast<JDIMENSION>(w), 1);
    while (info.output_scanline < info.output_height)
    {
        // The picture's top row goes into the image's last row. The library
        // emits red, green, blue: rows are kept as they come.
        std::uint8_t* row = image.GetRowPtr(h - 1 - static_cast<int>(info.output_scanline));
        JSAMPROW target = components == 3 ? row : grey[0];
        if (jpeg_read_scanlines(&info, &target, 1) != 1)
        {
            CopyMessage(context.errors.message, "the JPEG decoder stopped before the last row");
            jpeg_destroy_decompress(&info);
            return false;
        }
        // Each grey value is written three times, so 90 becomes 90, 90, 90.
        if (components == 1)
            for (int x = 0; x < w; ++x)
                row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = grey[0][x];
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

// The error picture, top row first: W white, R red.
const char* const kErrorPictureRows[kErrorPictureSize] = {
    "WWRRRRWW", "WRRWWRRW", "WRRWWRRW", "WWWWRRWW", "WWWRRWWW", "WWWWWWWW", "WWWRRWWW", "WWWRRWWW",
};

// Flips the rows above into bottom-first storage. For y = 0 the last string is used, whose column
// 3 is R, so bytes 9 to 11 become 255, 0, 0.
struct ErrorPicture
{
    std::uint8_t pixels[kErrorPictureSize * kErrorPictureSize * 3];
    ErrorPicture()
    {
        for (int y = 0; y < kErrorPictureSize; ++y)
            for (int x = 0; x < kErrorPictureSize; ++x)
            {
                const bool red = kErrorPictureRows[kErrorPictureSize - 1 - y][x] == 'R';
                std::uint8_t* p = pixels + 3 * (y * kErrorPictureSize + x);
                p[0] = 255;
                p[1] = p[2] = red ? 0 : 255;
            }
    }
};
} // namespace

// The result is a plain view cut from the buffer: it carries the pixel pointer but no ownership,
// and lasts only while the buffer keeps these pixels. An empty reference makes the decoder stop.
ImageReference ImageBufferDestination::PrepareImage(int width, int height, int format)
{
    if (width > m_MaxSide || height > m_MaxSide)
        return ImageReference();
    if (!m_Buffer.SetImage(width, height, format))
        return ImageReference();
    return m_Buffer;
}

bool IsPNGData(const void* data, size_t length)
{
    // The length is tested first because png_sig_cmp reads 8 bytes here; it returns 0 on a match.
    return data != nullptr && length >= 8 && png_sig_cmp(static_cast<png_const_bytep>(data), 0, 8) == 0;
}

bool DecodePNG(const void* data, size_t length, ImageDestination& destination, std::string* error)
{
    if (!IsPNGData(data, length))
    {
        if (error != nullptr)
            *error = "PNG: the data does not start with the PNG signature";
        return false;
    }
    PNGReadContext context{static_cast<const std::uint8_t*>(data), length, 0, &destination, nullptr, {}};
    const bool decoded = ReadPNG(context);
    if (!decoded)
        FinishMessage(context.message, "PNG", error);
    return decoded;
}

bool DecodeJPEG(const void* data, size_t length, ImageDestination& destination, std::string* error)
{
    if (data == nullptr)
    {
        if (error != nullptr)
            *error = "JPEG: no data";
        return false;
    }
    // Large (the decompressor record is over 600 bytes) and plain: kept off
    // the stack of the function that calls setjmp.
    JPEGReadContext* context = static_cast<JPEGReadContext*>(std::calloc(1, sizeof(JPEGReadContext)));
    if (context == nullptr)
    {
        if (error != nullptr)
            *error = "JPEG: out of memory";
        return false;
    }
    context->data = static_cast<const std::uint8_t*>(data);
    context->length = length;
    context->destination = &destination;
    // Library errors are caught inside ReadJPEG, so control comes back here and the record is
    // freed on both outcomes. The zeroed record makes an empty firstWarning mean that there was
    // none.
    const bool decoded = ReadJPEG(*context);
    if (!decoded)
        FinishMessage(context->errors.message, "JPEG", error);
    else if (context->errors.firstWarning[0] != '\0')
        WarningString(Format("JPEG data: %s", context->errors.firstWarning));
    std::free(context);
    return decoded;
}

const std::uint8_t* GetErrorPicturePixels()
{
    static const ErrorPicture s_Picture;
    return s_Picture.pixels;
}

// PrepareImage can be called again after a decoder has asked for an image and then failed, so a
// destination must accept repeated calls, with a different size and format.
bool DecodeMemoryImage(const void* data, size_t length, ImageDestination& destination, std::string* error)
{
    std::string jpegError, pngError;
    if (DecodeJPEG(data, length, destination, &jpegError) || DecodePNG(data, length, destination, &pngError))
        return true;
    if (error != nullptr)
        *error = jpegError + "; " + pngError;
    const ImageReference image =
        destination.PrepareImage(kErrorPictureSize, kErrorPictureSize, kTexFormatRGB24);
    // Only the verdict matters here; the text is dropped because error already tells why decoding
    // failed.
    char refused[kMessageLength];
    if (AcceptDestination(image, kErrorPictureSize, kErrorPictureSize, kTexFormatRGB24, refused))
    {
        // The cast is needed because a reference holds a writable pointer. The shared picture is
        // only the source of the blit.
        const ImageReference picture(kErrorPictureSize, kErrorPictureSize, kErrorPictureSize * 3,
                                     kTexFormatRGB24, const_cast<std::uint8_t*>(GetErrorPicturePixels()));
        Blit(image, picture, kBlitConvert);
    }
    return false;
}
