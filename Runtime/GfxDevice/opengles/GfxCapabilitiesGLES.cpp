// The capability probe: what the current ES 1.1 context offers, written into
// the capability record before the device is made.

#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace
{
// Fetched once by the probe and kept.
std::string gExtensions;

int QueryInt(const GLESFunctions& gl, GLenum pname, int preset)
{
    GLint v = preset; // stays when the query writes nothing
    gl.GetIntegerv(pname, &v);
    return v;
}
} // namespace

// Finds a name only as a whole word of the space-separated list. Searching for "GL_EXT_texture" in
// "GL_EXT_texture_lod_bias" hits at the start, but the next character is '_', so the hit is
// refused.
bool IsExtensionInList(const char* extensions, const char* name)
{
    // An empty name would match at once, and a name holding a space could match across two
    // neighbouring entries, so both are turned away.
    if (extensions == nullptr || name == nullptr || *name == 0 || std::strchr(name, ' ') != nullptr)
        return false;
    size_t len = std::strlen(name);
    // The search resumes one character after a refused hit, because the real entry may follow a
    // longer name that contains it.
    for (const char* p = std::strstr(extensions, name); p != nullptr; p = std::strstr(p + 1, name))
    {
        // The pointer comparison comes first so that p[-1] is not read before the start of the
        // list.
        bool startsWord = p == extensions || p[-1] == ' ';
        bool endsWord = p[len] == ' ' || p[len] == 0;
        if (startsWord && endsWord)
            return true;
    }
    return false;
}

bool QueryGLESExtension(const char* name)
{
    // Answers from the stored copy, so every name is reported missing until a probe has filled it.
    return IsExtensionInList(gExtensions.c_str(), name);
}

void ProbeGLESCapabilities(const GLESFunctions& gl, GfxCapabilities& caps)
{
    const GLubyte* ext = gl.GetString(GL_EXTENSIONS);
    // Must run before the extension queries below, which read this copy. A null string from GL
    // becomes an empty list, and then no extension is found.
    gExtensions = ext != nullptr ? reinterpret_cast<const char*>(ext) : "";

    caps.rendererString = "OpenGL ES 1.1";
    caps.vendorString = "OpenGL ES";
    caps.driverVersionString = "1.1";

    caps.shaderLevel = 6;
    caps.lightLimit = 8;
    caps.anisotropyLimit = 1;
    caps.anisotropyExtension = QueryGLESExtension("GL_EXT_texture_filter_anisotropic");

    // The upper bound matches the device's array of eight unit records. A driver reporting 16
    // units gives 8, and one reporting 0 gives 1.
    caps.textureUnitCount = std::clamp(QueryInt(gl, GL_MAX_TEXTURE_UNITS, 2), 1, 8);
    caps.textureSizeLimit = QueryInt(gl, GL_MAX_TEXTURE_SIZE, 1024);
    caps.maxRenderTextureSize = QueryInt(gl, GL_MAX_RENDERBUFFER_SIZE_OES, 1024);

    caps.lodBiasExtension = QueryGLESExtension("GL_EXT_texture_lod_bias");
    caps.fixedFunctionPipeline = true;
    caps.antialiasNeedsScreenGrab = false;
    caps.constantBlendFactors = false;
    caps.colorBlendFactors = true;
    caps.separateAlphaBlending = false;
    caps.compressOnImageLoad = false;
    caps.lightTextureStages = true;
    caps.renderTextureMipmaps = false;

    bool s3tc = QueryGLESExtension("GL_EXT_texture_compression_s3tc");
    bool dxt1 = QueryGLESExtension("GL_EXT_texture_compression_dxt1");
    bool pvrtc = QueryGLESExtension("GL_IMG_texture_compression_pvrtc");
    caps.textureFormatTable[5] = false;
    caps.textureFormatTable[8] = false;
    caps.textureFormatTable[9] = false;
    // Either extension is enough for entry 10, but 11 and 12 need the s3tc one. With dxt1 alone
    // the three become true, false, false.
    caps.textureFormatTable[10] = s3tc || dxt1;
    caps.textureFormatTable[11] = s3tc;
    caps.textureFormatTable[12] = s3tc;
    for (int f = 30; f <= 33; ++f)
        caps.textureFormatTable[f] = pvrtc;
    caps.textureFormatTable[34] = QueryGLESExtension("GL_OES_compressed_ETC1_RGB8_texture");

    caps.renderTextureFormatTable[0] = true;
    caps.renderTextureFormatTable[1] = true;
    caps.renderTextureFormatTable[2] = false;
    caps.renderTextureFormatTable[3] = false;
    caps.nonPowerOfTwoRenderTextures = 1;
    caps.framebufferObjects = true;

    caps.cubeMapTextures = false;
    caps.volumeTextures = false;
    caps.depthRenderTextures = false;
    caps.depthTextureBesideColor = false;
    caps.shadowMapRenderTextures = false;
    caps.rgbmLightmaps = false;
    caps.swizzleVertexColors = false;
    caps.depthTextureBesideColorOff = false;
    // Without this extension ES 1.1 draws take only 8-bit and 16-bit indices.
    caps.uint32Indices = QueryGLESExtension("GL_OES_element_index_uint");
}
