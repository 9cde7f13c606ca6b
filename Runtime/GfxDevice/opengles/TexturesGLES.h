#pragma once
// How each texture format reaches OpenGL ES: handed over as it is, converted
// on the CPU into a format GL takes, or decoded from a compression format the
// device lacks. The upload itself is GfxDeviceGLES::UploadTextureImage2D.

#include "Runtime/GfxDevice/opengles/GLESFunctions.h"

enum TextureUploadPath
{
    kTextureUploadNative = 0,
    kTextureUploadConverted = 1,
    kTextureUploadDecoded = 2,
};

struct TextureUploadDecision
{
    TextureUploadPath path;
    int targetFormat; // the format GL receives
};

// By the format and the compression extensions of gGraphicsCaps. ETC1 is
// always decoded.
TextureUploadDecision GetTextureUploadDecision(int format);

// Converting a chain ahead of its upload, on any thread: the bytes a chain
// of an uncompressed format that the device converts takes once converted
// into its target format (0 for every other format: nothing to convert), and
// the conversion itself, level for level what UploadTextureImage2D would send
// for the chain. Uploaded as the target format, the result goes to GL as it
// is. False (reported by the converter) when a level cannot be converted.
size_t GetConvertedUploadSize(int format, int width, int height, int mipCount);
bool ConvertTextureChainForUpload(int format, const uint8_t* data, size_t dataSize, int width, int height,
                                  int mipCount, uint8_t* out);

struct GLESTextureFormat
{
    GLenum internalFormat;
    GLenum format;
    GLenum type;
    bool compressed;
};

// The GL description of a format GL can take; false for the others.
bool GetGLESTextureFormat(int format, GLESTextureFormat& out);
