#pragma once
// What the texture fuzz target does with one input, shared with the test
// that runs the committed corpus (Tests/Runtime/Graphics).
//
// Input: the bytes of one Texture2D record as its binary read takes them.
// The texture is uploaded through a device over a GL table that does
// nothing, with and without the compression extensions, so the upload
// images, the converters and the decoders all see what was read. A read
// without error must be stable: written and read again it gives the same
// bytes. Any other outcome is fine as long as it does not crash, leak or
// touch memory it should not.

#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Tools/Fuzz/ObjectFuzzBytes.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace texturefuzz
{
// The fields of a record, written in transfer order by MakeRecord.
struct Record
{
    int width = 4;
    int height = 4;
    int completeImageSize = 64;
    int format = 4;
    bool mipMap = false;
    int imageCount = 1;
    int dimension = 2;
    int filterMode = 1;
    int aniso = 1;
    float mipBias = 0.0f;
    int wrapMode = 0;
    int dataBytes = -1; // the byte count the record claims; -1: the data's size
    std::vector<std::uint8_t> data;
};

inline void Put(std::vector<std::uint8_t>& out, const void* p, size_t n)
{
    const std::uint8_t* b = static_cast<const std::uint8_t*>(p);
    out.insert(out.end(), b, b + n);
}
inline void PutInt(std::vector<std::uint8_t>& out, int v)
{
    Put(out, &v, 4);
}

inline std::vector<std::uint8_t> MakeRecord(const Record& r)
{
    std::vector<std::uint8_t> out;
    PutInt(out, 0); // empty name
    for (int v : {r.width, r.height, r.completeImageSize, r.format})
        PutInt(out, v);
    out.insert(out.end(), {static_cast<std::uint8_t>(r.mipMap), 1, 1, 0}); // readable, read allowed, align
    for (int v : {r.imageCount, r.dimension, r.filterMode, r.aniso})
        PutInt(out, v);
    Put(out, &r.mipBias, 4);
    for (int v : {r.wrapMode, 0, r.dataBytes < 0 ? static_cast<int>(r.data.size()) : r.dataBytes})
        PutInt(out, v);
    Put(out, r.data.data(), r.data.size());
    while (out.size() % 4 != 0)
        out.push_back(0);
    return out;
}

template <typename F> struct Inert;
template <typename R, typename... A> struct Inert<R (*)(A...)>
{
    static R GL_APIENTRY Call(A...) { return R(); }
};

inline const GLESFunctions& InertGL()
{
    static const GLESFunctions table = []
    {
        GLESFunctions t;
#define QUELT_INERT_ENTRY(ret, name, args) t.name = &Inert<decltype(GLESFunctions::name)>::Call;
        QUELT_GLES_FUNCTIONS(QUELT_INERT_ENTRY)
#undef QUELT_INERT_ENTRY
        return t;
    }();
    return table;
}

// Uploads the texture with and without the compression extensions.
inline void Exercise(Texture2D& texture)
{
    const GfxCapabilities saved = gGraphicsCaps;
    for (bool extensions : {false, true})
    {
        SetGfxDevice(CreateGfxDeviceGLES(InertGL()));
        gGraphicsCaps.textureSizeLimit = 64;
        for (int f = 10; f <= 33; ++f)
            gGraphicsCaps.textureFormatTable[f] = extensions;
        texture.UploadTexture(0, true);
        // Deletes the device textures while the device is there.
        texture.ReloadToDevice();
        SetGfxDevice(nullptr);
    }
    gGraphicsCaps = saved;
    ImageBuffer extracted(5, 3, kTexFormatRGBA32);
    texture.ExtractImage(extracted, 0);
    ImageReference level;
    texture.GetImageReference(level, 0, texture.GetMipMapCount() - 1);
}
} // namespace texturefuzz

inline int RunTexture2DFuzzInput(const std::uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    RegisterAllClassesOnce();
    Object* object = nullptr;
    const bool clean = ReadObjectFromFuzzBytes(ClassID_Texture2D, data, static_cast<int>(size), object);
    Texture2D& texture = *static_cast<Texture2D*>(object);
    // Before the upload, which frees the pixels of a texture that is not
    // readable.
    if (clean && !WritesAndReadsBack(texture, true))
        std::abort();
    // Keeps the fuzzer to sizes it can upload many times a second.
    if (static_cast<long long>(texture.GetDataWidth()) * texture.GetDataHeight() <= 4096)
        texturefuzz::Exercise(texture);
    DeleteObject(object);
    return 0;
}

// An empty record, records of every format (mip-mapped for some), a texture
// whose size is not a power of two, and an ETC1 level whose sides are not
// multiples of 4.
inline std::vector<std::vector<std::uint8_t>> MakeTexture2DFuzzSeeds()
{
    std::vector<std::vector<std::uint8_t>> seeds;
    texturefuzz::Record empty;
    empty.width = empty.height = empty.completeImageSize = empty.imageCount = 0;
    empty.format = 5;
    seeds.push_back(texturefuzz::MakeRecord(empty));
    const int formats[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 30, 31, 32, 33, 34};
    for (int format : formats)
    {
        for (bool mip : {false, true})
        {
            texturefuzz::Record r;
            r.width = 8;
            r.height = 8;
            r.format = format;
            r.mipMap = mip;
            r.completeImageSize = static_cast<int>(mip ? CalculateMipMapChainSize(8, 8, format)
                                                       : GetTextureLevelSize(format, 8, 8));
            r.data.resize(static_cast<size_t>(r.completeImageSize));
            for (size_t i = 0; i < r.data.size(); ++i)
                r.data[i] = static_cast<std::uint8_t>(i * 37 + format);
            seeds.push_back(texturefuzz::MakeRecord(r));
        }
    }
    for (int format : {3, 12, 34})
    {
        texturefuzz::Record r;
        r.width = 6;
        r.height = 5;
        r.format = format;
        r.completeImageSize = static_cast<int>(GetTextureLevelSize(format, 6, 5));
        r.data.assign(static_cast<size_t>(r.completeImageSize), 0x5A);
        seeds.push_back(texturefuzz::MakeRecord(r));
    }
    return seeds;
}
