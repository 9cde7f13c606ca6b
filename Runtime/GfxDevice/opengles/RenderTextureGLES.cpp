/*
 * Makes, binds, fills and destroys the surfaces that a render texture draws into, each backed by a
 * texture or a renderbuffer. Both creation paths go through NewRenderSurface, which checks the
 * size and generates the device's single framebuffer object when it is first needed.
 * SetRenderTargets attaches a colour and depth pair to that shared object or goes back to the
 * screen's framebuffer, and records the active pair. That record lets it skip repeated calls and
 * lets DestroyRenderSurface notice that a surface is still in use. GrabIntoRenderTexture copies
 * from the current target into a colour surface's texture.
 */
#include "Runtime/GfxDevice/opengles/RenderTextureGLES.h"

#include "Runtime/GfxDevice/GfxCapabilities.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/Utilities/LogAssert.h"

#include <bit>
#include <vector>

namespace
{
bool IsPowerOfTwoSize(int width, int height)
{
    // The sign tests come first because the casts would turn a negative size into a large unsigned
    // one. 256 x 128 passes, 300 x 256 does not.
    return width > 0 && height > 0 && std::has_single_bit(static_cast<unsigned>(width)) &&
           std::has_single_bit(static_cast<unsigned>(height));
}

// Whether the device can draw into a surface of this size at all.
bool IsSizeAllowed(int width, int height)
{
    return IsPowerOfTwoSize(width, height) || gGraphicsCaps.nonPowerOfTwoRenderTextures != 0;
}
} // namespace

// Fills in the description only; storage is the caller's task. A null result means that
// framebuffer objects or this size are unsupported, and no GL object has been made then. The
// surface belongs to the caller until DestroyRenderSurface deletes it.
RenderSurfaceGLES* GfxDeviceGLES::NewRenderSurface(int textureName, int width, int height, int format,
                                                   bool powerOfTwo, bool isColor)
{
    if (!gGraphicsCaps.framebufferObjects || !IsSizeAllowed(width, height))
        return nullptr;
    if (m_State.framebuffer == 0)
        m_GL.GenFramebuffersOES(1, &m_State.framebuffer);
    RenderSurfaceGLES* surface = new RenderSurfaceGLES();
    surface->textureName = textureName;
    surface->width = width;
    surface->height = height;
    surface->powerOfTwo = powerOfTwo;
    surface->isColor = isColor;
    surface->format = format;
    return surface;
}

RenderSurfaceGLES* GfxDeviceGLES::CreateColorSurface(int textureName, int width, int height, int format,
                                                     bool powerOfTwo, bool cube, bool mipmaps, int& outBytes)
{
    // Cleared before any check, so a refused surface reports no memory.
    outBytes = 0;
    // The range tests must stay ahead of the table lookup, which is indexed by format.
    if (cube || format < 0 || format >= kRTFormatCount || !gGraphicsCaps.renderTextureFormatTable[format])
        return nullptr;
    RenderSurfaceGLES* surface = NewRenderSurface(textureName, width, height, format, powerOfTwo, true);
    if (surface == nullptr)
        return nullptr;
    surface->cube = cube;
    // Render surfaces never get mipmaps here (the device cannot make them).
    surface->mipmaps = mipmaps && gGraphicsCaps.renderTextureMipmaps;
    // Depth formats and surfaces without a texture name get no storage here, and outBytes stays 0
    // for them.
    if (IsDepthRTFormat(format) || textureName == 0)
        return surface;

    // Binds the texture on unit 0, so the parameter and image calls below act on it.
    SetTexture(0, textureName, kTexDim2D);
    // Only level 0 is given storage. GL's default minifying filter reads mipmaps, and the texture
    // would count as incomplete with it.
    m_GL.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    m_GL.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    m_GL.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    m_GL.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // The null pointer allocates without uploading, so the contents are undefined until something
    // is drawn or copied in.
    m_GL.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    // Four bytes a pixel, whatever the format: 256 x 128 counts as 131072.
    outBytes = width * height * 4;
    CheckGLErrors("CreateColorSurface");
    return surface;
}

RenderSurfaceGLES* GfxDeviceGLES::CreateDepthSurface(int textureName, int width, int height, int depthFormat,
                                                     bool powerOfTwo, int& outBytes)
{
    outBytes = 0;
    RenderSurfaceGLES* surface = NewRenderSurface(textureName, width, height, depthFormat, powerOfTwo, false);
    if (surface == nullptr)
        return nullptr;
    if (textureName != 0)
    {
        SetTexture(0, textureName, kTexDim2D);
        m_GL.TexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT16_OES, width, height, 0,
                        GL_DEPTH_COMPONENT16_OES, GL_UNSIGNED_BYTE, nullptr);
        outBytes = width * height * 2;
    }
    else if (depthFormat != kDepthFormatNone)
    {
        // Any format other than kDepthFormat16 gets 24 bits and is counted as four bytes a pixel.
        // At 256 x 128 that is 131072 bytes against 65536 for 16 bits. With kDepthFormatNone this
        // branch is skipped and the surface has no storage at all.
        const bool bits16 = depthFormat == kDepthFormat16;
        m_GL.GenRenderbuffersOES(1, &surface->renderbuffer);
        m_GL.BindRenderbufferOES(GL_RENDERBUFFER_OES, surface->renderbuffer);
        m_GL.RenderbufferStorageOES(
            GL_RENDERBUFFER_OES, bits16 ? GL_DEPTH_COMPONENT16_OES : GL_DEPTH_COMPONENT24_OES, width, height);
        outBytes = width * height * (bits16 ? 2 : 4);
    }
    CheckGLErrors("CreateDepthSurface");
    return surface;
}

// Destroys the surface's texture as well, so the name must not be used afterwards. The caller's
// pointer is set to null, which makes a second call harmless.
void GfxDeviceGLES::DestroyRenderSurface(RenderSurfaceGLES*& surface)
{
    if (surface == nullptr)
        return;
    if (surface->textureName != 0)
        DestroyTextureName(surface->textureName);
    if (surface == m_ActiveColorSurface || surface == m_ActiveDepthSurface)
    {
        ErrorString("RenderTexture warning: Destroying active render texture. Switching to main context.");
        // Has to happen before the delete below, since m_ActiveColorSurface or
        // m_ActiveDepthSurface would otherwise go on pointing at freed memory.
        SetRenderTargets(nullptr, nullptr, -1);
    }
    if (surface->renderbuffer != 0)
        m_GL.DeleteRenderbuffersOES(1, &surface->renderbuffer);
    delete surface;
    surface = nullptr;
    InvalidateState();
}

// Returns whether the active targets really changed. The answer is false for a repeated call, and
// also when an incomplete pair is refused while the screen was already active.
bool GfxDeviceGLES::SetRenderTargets(RenderSurfaceGLES* color, RenderSurfaceGLES* depth, int face)
{
    bool switched = false;
    if (color != m_ActiveColorSurface || depth != m_ActiveDepthSurface || face != m_ActiveFace)
    {
        // Asked from GL once, before this method first binds its own framebuffer. A later query
        // could return that object instead of the screen's. The screen's name need not be 0, as
        // some platforms draw into a framebuffer object.
        if (!m_ScreenFramebufferKnown)
        {
            GLint bound = 0;
            m_GL.GetIntegerv(GL_FRAMEBUFFER_BINDING_OES, &bound);
            m_ScreenFramebuffer = static_cast<GLuint>(bound);
            m_ScreenFramebufferKnown = true;
        }
        ++m_Stats.changes[kGfxStatRenderTarget];
        // Both surfaces are needed to leave the screen; if either is null, the screen's
        // framebuffer is bound.
        if (color != nullptr && depth != nullptr)
        {
            if (m_State.framebuffer == 0)
                m_GL.GenFramebuffersOES(1, &m_State.framebuffer);
            // All pairs share this object, so both attachments are set again at every switch.
            m_GL.BindFramebufferOES(GL_FRAMEBUFFER_OES, m_State.framebuffer);
            if (color->textureName != 0)
                m_GL.FramebufferTexture2DOES(GL_FRAMEBUFFER_OES, GL_COLOR_ATTACHMENT0_OES, GL_TEXTURE_2D,
                                             static_cast<GLuint>(color->textureName), 0);
            else if (color->renderbuffer != 0)
                m_GL.FramebufferRenderbufferOES(GL_FRAMEBUFFER_OES, GL_COLOR_ATTACHMENT0_OES,
                                                GL_RENDERBUFFER_OES, color->renderbuffer);
            // A depth surface without storage has renderbuffer name 0, and attaching 0 detaches
            // the depth buffer of the pair before it.
            if (depth->textureName != 0)
                m_GL.FramebufferTexture2DOES(GL_FRAMEBUFFER_OES, GL_DEPTH_ATTACHMENT_OES, GL_TEXTURE_2D,
                                             static_cast<GLuint>(depth->textureName), 0);
            else
                m_GL.FramebufferRenderbufferOES(GL_FRAMEBUFFER_OES, GL_DEPTH_ATTACHMENT_OES,
                                                GL_RENDERBUFFER_OES, depth->renderbuffer);
            // A pair GL cannot draw into would leave every later draw
            // failing: refuse it and draw to the screen instead.
            const GLenum status = m_GL.CheckFramebufferStatusOES(GL_FRAMEBUFFER_OES);
            if (status != GL_FRAMEBUFFER_COMPLETE_OES)
            {
                ErrorString(Format("RenderTexture: the surfaces (%d x %d) do not make a complete framebuffer "
                                   "(0x%04x); drawing goes to the screen",
                                   color->width, color->height, static_cast<unsigned>(status)));
                // From here on the call behaves as if the screen had been asked for, so the record
                // below matches what is bound.
                color = depth = nullptr;
                face = -1;
                m_GL.BindFramebufferOES(GL_FRAMEBUFFER_OES, m_ScreenFramebuffer);
            }
        }
        else
        {
            m_GL.BindFramebufferOES(GL_FRAMEBUFFER_OES, m_ScreenFramebuffer);
        }
        // Render surfaces have no mipmaps on this device, so the texture
        // just drawn needs none made.
        switched = color != m_ActiveColorSurface || depth != m_ActiveDepthSurface || face != m_ActiveFace;
        m_ActiveColorSurface = color;
        m_ActiveDepthSurface = depth;
        m_ActiveFace = face;
        // The second argument is false only when the colour surface has a depth format; the screen
        // counts as having colour.
        SetRenderTextureActive(color != nullptr, color == nullptr || !IsDepthRTFormat(color->format));
        // The next pass applies its colour mask against the new target.
        m_State.currentBlend = nullptr;
        CheckGLErrors("SetRenderTargets");
    }
    // Stands outside the test above, so it also runs when the targets stay the same.
    ClearAppliedLightSlots();
    return switched;
}

// The rectangle is taken from the framebuffer bound at the time and lands at the texture's corner
// (0, 0), so it must be called before switching targets.
void GfxDeviceGLES::GrabIntoRenderTexture(RenderSurfaceGLES* color, int x, int y, int width, int height)
{
    if (color == nullptr || width <= 0 || height <= 0)
        return;
    SetTexture(0, color->textureName, kTexDim2D);
    // Rows are uploaded without padding, as they lie in the vector below.
    m_GL.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (color->powerOfTwo)
    {
        // GL copies directly here, with no trip through the processor's memory.
        m_GL.CopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, x, y, width, height);
    }
    else if (color->format == kRTFormatARGB32)
    {
        // Read back and written over the corner of the texture, which keeps
        // its size (and so still matches its depth surface).
        std::vector<uint8_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height) * 4u);
        // A 64 x 32 grab needs 8192 bytes. If reading fails, the texture keeps its old contents.
        if (ReadPixels(x, y, width, height, pixels.data()))
        {
            // Bound again because TexSubImage2D writes to whichever texture is bound after the
            // read.
            SetTexture(0, color->textureName, kTexDim2D);
            m_GL.TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE,
                               pixels.data());
        }
    }
    else
    {
        // Other formats are refused only for surfaces not marked powerOfTwo, and their texture is
        // left as it was.
        ErrorString(Format("Unsupported render texture format :%d", color->format));
        return;
    }
    CheckGLErrors("GrabIntoRenderTexture");
}
