#pragma once
// The GL objects a render texture draws into: a colour surface (a texture, or
// no image for the depth formats) and a depth surface (a depth texture, a
// depth renderbuffer or nothing). The device makes and destroys them
// (GfxDeviceGLES::CreateColorSurface & co., RenderTextureGLES.cpp) and
// attaches the active pair to its one framebuffer object.

#include <GLES/gl.h>

// Render texture colour formats.
enum RenderTextureFormat
{
    kRTFormatARGB32 = 0,
    kRTFormatDepth = 1,
    kRTFormatARGBHalf = 2,
    kRTFormatShadowMap = 3,
};

// Depth buffer formats of a render texture.
enum DepthBufferFormat
{
    kDepthFormatNone = 0,
    kDepthFormat16 = 1,
    kDepthFormat24 = 2,
};

// Formats 1 and 3 hold depth and no colour.
inline bool IsDepthRTFormat(int format)
{
    return format == kRTFormatDepth || format == kRTFormatShadowMap;
}

struct RenderSurfaceGLES
{
    int textureName = 0; // 0: no texture
    int width = 0;
    int height = 0;
    bool powerOfTwo = false;
    bool isColor = false;
    GLuint renderbuffer = 0; // 0: none
    // The render texture format for a colour surface, the depth buffer
    // format for a depth surface.
    int format = 0;
    bool cube = false;    // colour surfaces only
    bool mipmaps = false; // colour surfaces only
};
