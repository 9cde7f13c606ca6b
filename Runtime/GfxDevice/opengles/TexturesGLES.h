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

struct GLESTextureFormat
{
    GLenum internalFormat;
    GLenum format;
    GLenum type;
    bool compressed;
};

// The GL description of a format GL can take; false for the others.
bool GetGLESTextureFormat(int format, GLESTextureFormat& out);
