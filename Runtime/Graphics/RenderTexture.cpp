/*
 * Turns a render texture's description into device surfaces and switches drawing between those
 * surfaces and the screen. Setters or Transfer fill in the fields, Awaken brings them into a
 * consistent state, and Create checks them against the device's limits and builds the surfaces,
 * often on demand from SetActive or GrabPixels. Two pieces of state are shared by all instances:
 * the list that ReleaseAll walks, and the instance ID of the active texture, which GetActive
 * trusts only while the device's current colour surface agrees.
 */
#include "Runtime/Graphics/RenderTexture.h"

#include "External/shaderlab/Library/PropertySheet.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/GfxDevice/GfxCapabilities.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Serialize/SerializeUtility.h"
#include "Runtime/Utilities/LogAssert.h"

#include <algorithm>
#include <bit>

namespace
{
// Every render texture, for ReleaseAll; the active one (0: the screen).
List<RenderTexture>& RenderTextureList()
{
    // Built on the first call, so the list exists before the first texture joins it, whatever the
    // order of static initialisation.
    static List<RenderTexture> s_List;
    return s_List;
}
int gActiveRenderTexture = 0;

// The type-tree mark of m_IsPowerOfTwo.
constexpr int kPowerOfTwoMark = 0x10;

bool IsPowerOfTwo(int value)
{
    return value > 0 && std::has_single_bit(static_cast<unsigned>(value));
}

// The nearer power of two; a tie goes up. Stored sizes beyond 2^30 (which
// no device draws) stay at 2^30.
int NearestPowerOfTwo(int value)
{
    // Past 2^30 the next power is 2^31, which does not fit in an int.
    if (value >= (1 << 30))
        return 1 << 30;
    // 80 lies between 64 and 128 and is 16 from the lower, so it gives 64; 96 is 32 from both and
    // gives 128. An exact power such as 64 is its own upper bound at distance 0 and stays. Awaken
    // raises sizes to at least 1 before calling.
    const int upper = static_cast<int>(std::bit_ceil(static_cast<unsigned>(value)));
    const int lower = upper / 2;
    return value - lower < upper - value ? lower : upper;
}

void Fail(const RenderTexture& texture, const char* message)
{
    QUELT_LOG_AT(message, kLogModeError, texture.GetInstanceID());
}
} // namespace

// The second texture name is taken here for every render texture, but only Create decides whether
// the depth surface uses it.
RenderTexture::RenderTexture(BaseAllocator* allocator, ObjectCreationMode mode)
    : Texture(allocator, mode), m_SecondaryTexID(GfxDeviceGLES::CreateTextureID())
{
    m_TextureSettings.m_WrapMode = kTexWrapClamp;
    // One made on the loading thread joins the list when it awakes.
    if (mode != kCreateObjectFromNonMainThread)
        RenderTextureList().PushBack(m_ListNode);
}

RenderTexture::~RenderTexture()
{
    Release();
    m_ListNode.RemoveFromList();
}

void RenderTexture::Awaken(AwakenMode mode)
{
    Super::Awaken(mode);
    // The order matters: sizes are raised to 1 before rounding, and the cube step copies the width
    // after rounding. A power-of-two cube of 100 x 60 becomes 128 x 64, then 128 x 128.
    m_Width = std::max(m_Width, 1);
    m_Height = std::max(m_Height, 1);
    if (m_IsPowerOfTwo)
    {
        m_Width = NearestPowerOfTwo(m_Width);
        m_Height = NearestPowerOfTwo(m_Height);
    }
    if (IsDepthRTFormat(m_ColorFormat))
        m_MipMap = false;
    if (m_IsCubemap)
        m_Height = m_Width;
    if ((!m_IsPowerOfTwo && m_TextureSettings.m_WrapMode == kTexWrapRepeat) || IsDepthRTFormat(m_ColorFormat))
        m_TextureSettings.m_WrapMode = kTexWrapClamp;
    // The constructor skipped the list for a texture made off the main thread, so it joins here;
    // otherwise ReleaseAll would miss it.
    if ((mode & kAwakenLoadedThreaded) != 0)
        RenderTextureList().PushBack(m_ListNode);
    UpdateTexelSize();
}

void RenderTexture::UpdateTexelSize()
{
    // A setter may store 0 before Awaken has raised it, so the division is guarded. A width of 256
    // gives a texel width of 1/256.
    if (m_Width != 0 && m_Height != 0)
        SetTexelSize(1.0f / static_cast<float>(m_Width), 1.0f / static_cast<float>(m_Height));
    NotifyUVScaleChanged();
}

int RenderTexture::GetDimension() const
{
    return m_IsCubemap ? kTexDimCUBE : kTexDim2D;
}

bool RenderTexture::ExtractImage(const ImageReference&, int) const
{
    return false;
}

bool RenderTexture::IsEnabled()
{
    return gGraphicsCaps.framebufferObjects;
}

void RenderTexture::DestroySurfaces()
{
    if (GfxDeviceGLES* device = GetGfxDeviceGLES())
    {
        device->DestroyRenderSurface(m_ColorSurface);
        device->DestroyRenderSurface(m_DepthSurface);
    }
    else
    {
        // The device that made them is gone, and its GL objects with it.
        delete m_ColorSurface;
        delete m_DepthSurface;
        m_ColorSurface = m_DepthSurface = nullptr;
    }
    m_ColorBytes = m_DepthBytes = 0;
}

bool RenderTexture::Create()
{
    GfxDeviceGLES* device = GetGfxDeviceGLES();
    if (!IsEnabled() || device == nullptr)
        return false;
    // The old surfaces go before the checks below, so a refused size or format does not leave the
    // earlier surfaces in use.
    DestroySurfaces();

    // Awaken rounds the size, but the setters can change size or mode afterwards without rounding,
    // so it is checked again.
    if (m_IsPowerOfTwo && (!IsPowerOfTwo(m_Width) || !IsPowerOfTwo(m_Height)))
    {
        Fail(*this, "RenderTexture.Create failed: width or height is not a power of two");
        return false;
    }
    if (m_Width <= 0 || m_Height <= 0)
    {
        Fail(*this, "RenderTexture.Create failed: width & height must be larger than 0");
        return false;
    }
    if (m_IsCubemap && (!m_IsPowerOfTwo || m_Width != m_Height))
    {
        Fail(*this,
             "RenderTexture.Create failed: cube maps must be power of two and width must match height");
        return false;
    }
    const int maxSize = gGraphicsCaps.maxRenderTextureSize;
    if (m_IsPowerOfTwo)
    {
        // The halving below never goes under 4, so with a limit of 3 or less the loop would not
        // end.
        if (maxSize <= 3)
        {
            Fail(*this, "RenderTexture.Create failed: maxRenderTextureSize is too small");
            return false;
        }
        // Both sides are halved together, which keeps the proportions until a side reaches the
        // floor of 4: with a limit of 2048, 4096 x 1024 becomes 2048 x 512. The reduced size
        // replaces the requested one. Sizes without the power-of-two flag are refused instead of
        // reduced.
        while (m_Width > maxSize || m_Height > maxSize)
        {
            m_Width = std::max(m_Width / 2, 4);
            m_Height = std::max(m_Height / 2, 4);
        }
    }
    else if (m_Width > maxSize || m_Height > maxSize)
    {
        Fail(*this,
             "RenderTexture.Create failed: width and height must be smaller than max Render Texture Size");
        return false;
    }

    // Decides which surface sits behind m_TexID, the name that shaders sample. For a supported
    // depth or shadow map format that is the depth surface, and the colour surface gets name 0.
    // Otherwise colour keeps m_TexID, and where the device allows it depth goes into the second
    // name, so both can be sampled.
    int colorName = m_TexID;
    int depthName = 0;
    m_DepthInTexture = false;
    if ((m_ColorFormat == kRTFormatDepth && gGraphicsCaps.depthRenderTextures) ||
        (m_ColorFormat == kRTFormatShadowMap && gGraphicsCaps.shadowMapRenderTextures))
    {
        colorName = 0;
        depthName = m_TexID;
    }
    else if (!m_IsCubemap && m_DepthFormat != kDepthFormatNone && gGraphicsCaps.depthTextureBesideColor &&
             !gGraphicsCaps.depthTextureBesideColorOff)
    {
        depthName = m_SecondaryTexID;
        m_DepthInTexture = true;
    }

    m_ColorSurface = device->CreateColorSurface(colorName, m_Width, m_Height, m_ColorFormat, m_IsPowerOfTwo,
                                                m_IsCubemap, m_MipMap, m_ColorBytes);
    m_DepthSurface =
        device->CreateDepthSurface(depthName, m_Width, m_Height, m_DepthFormat, m_IsPowerOfTwo, m_DepthBytes);
    // One surface is enough to count as created here, as in IsCreated; SetActive is stricter and
    // wants both.
    if (m_ColorSurface == nullptr && m_DepthSurface == nullptr)
    {
        Fail(*this, "RenderTexture.Create failed");
        return false;
    }
    ApplySettings();
    // The size may have been halved above, so the texel size is worked out again.
    UpdateTexelSize();
    return true;
}

void RenderTexture::ApplySettings()
{
    // The zero is written into the stored settings, so anisotropy stays off after this call too.
    if (IsDepthRTFormat(m_ColorFormat) || m_DepthInTexture)
        m_TextureSettings.m_Aniso = 0;
    m_TextureSettings.Apply(m_TexID, GetDimension(), HasMipMap());
    // The depth texture has its own name and so needs the sampling settings applied separately.
    if (m_DepthInTexture)
        m_TextureSettings.Apply(m_SecondaryTexID, GetDimension(), HasMipMap());
    NotifyMipBiasChanged();
}

void RenderTexture::Release()
{
    // This has to precede the destruction: GetActive recognises the texture by its colour surface,
    // which is gone afterwards.
    if (GetActive() == this)
    {
        Fail(*this, "Releasing render texture that is set to be RenderTexture.active!");
        gActiveRenderTexture = 0;
    }
    if (IsCreated())
        DestroySurfaces();
}

RenderTexture* RenderTexture::GetActive()
{
    // Only while the device still draws into it (a new device starts on the
    // screen).
    RenderTexture* texture =
        dynamic_object_cast<RenderTexture>(Object::FindByInstanceID(gActiveRenderTexture));
    const GfxDeviceGLES* device = GetGfxDeviceGLES();
    // With the screen as target the device's colour surface is null, so a texture without one
    // would match it if null were not ruled out first.
    if (texture == nullptr || device == nullptr || texture->m_ColorSurface == nullptr ||
        device->GetActiveColorSurface() != texture->m_ColorSurface)
        return nullptr;
    return texture;
}

void RenderTexture::SetActive(RenderTexture* texture, int face, int flags)
{
    GfxDeviceGLES* device = GetGfxDeviceGLES();
    if (device == nullptr)
        return;
    RenderSurfaceGLES* color = nullptr;
    RenderSurfaceGLES* depth = nullptr;
    if (IsEnabled() && texture != nullptr)
    {
        if (!texture->IsCreated())
            texture->Create();
        color = texture->m_ColorSurface;
        depth = texture->m_DepthSurface;
    }
    // A texture is bound only with both surfaces; with either missing, the call goes on as if the
    // screen had been asked for.
    if (color == nullptr || depth == nullptr)
    {
        color = depth = nullptr;
        texture = nullptr;
    }
    // Read before the switch, since the comparison further down needs the targets as they were.
    RenderSurfaceGLES* const oldColor = device->GetActiveColorSurface();
    RenderSurfaceGLES* const oldDepth = device->GetActiveDepthSurface();
    device->SetRenderTargets(color, depth, face);
    // A refused pair leaves the screen as the target.
    if (device->GetActiveColorSurface() != color)
        texture = nullptr;
    // Setting the same targets again ends here, so a viewport the caller has changed in the
    // meantime is not reset.
    if (device->GetActiveColorSurface() == oldColor && device->GetActiveDepthSurface() == oldDepth)
        return;
    // An ID is kept instead of a pointer, so GetActive gets null once the texture has been
    // destroyed.
    gActiveRenderTexture = texture != nullptr ? texture->GetInstanceID() : 0;

    // Render textures keep the upright origin here: no projection flip.
    device->SetInvertProjectionMatrix(false);
    if ((flags & kSetActiveKeepViewport) != 0)
        return;
    if (texture == nullptr)
    {
        // Only the screen's viewport is adapted to the screen orientation; a texture's viewport
        // covers its full size unrotated.
        const RenderManager* manager = GetRenderManagerPtr();
        const Rectf window = manager != nullptr ? manager->GetWindowRect() : Rectf();
        const RectInt viewport = AdaptRectToScreenOrientation(RoundRectToPixels(window));
        device->SetViewport(viewport.x, viewport.y, viewport.width, viewport.height);
    }
    else
    {
        device->SetViewport(0, 0, texture->m_Width, texture->m_Height);
    }
}

void RenderTexture::ReleaseAll()
{
    // With the screen set first, no texture in the loop is still active, so Release does not
    // report one. The textures stay listed, and SetActive makes their surfaces again when needed.
    SetActive(nullptr, -1, 0);
    for (ListNode<RenderTexture>& node : RenderTextureList())
        node->Release();
}

void RenderTexture::GrabPixels(int x, int y, int width, int height)
{
    if (m_ColorSurface == nullptr)
    {
        // Surfaces exist but none holds colour, so there is nothing to copy into, and creating
        // again would only destroy the depth surface.
        if (m_DepthSurface != nullptr)
            return;
        Create();
        if (m_ColorSurface == nullptr)
            return;
    }
    // A negative origin is cut off the extent as well: x = -10 with width 100 becomes x = 0 with
    // width 90, so the right edge stays where it was.
    if (x < 0)
    {
        width += x;
        x = 0;
    }
    if (y < 0)
    {
        height += y;
        y = 0;
    }
    width = std::min(width, m_Width);
    height = std::min(height, m_Height);
    if (GfxDeviceGLES* device = GetGfxDeviceGLES())
        device->GrabIntoRenderTexture(m_ColorSurface, x, y, width, height);
}

// Returns true when the change must not happen, so a setter leaves its field untouched and the
// description keeps matching the existing surfaces.
bool RenderTexture::RefuseWhileCreated(const char* message)
{
    if (!IsCreated())
        return false;
    Fail(*this, message);
    return true;
}

void RenderTexture::SetWidth(int width)
{
    if (RefuseWhileCreated("Resizing of render texture that is loaded not supported!"))
        return;
    // The value is stored unchecked; Awaken or Create deals with sizes that are too small or not a
    // power of two.
    m_Width = width;
    UpdateTexelSize();
    SetDirty();
}

void RenderTexture::SetHeight(int height)
{
    if (RefuseWhileCreated("Resizing of render texture that is loaded not supported!"))
        return;
    m_Height = height;
    UpdateTexelSize();
    SetDirty();
}

void RenderTexture::SetColorFormat(int format)
{
    if (RefuseWhileCreated("Changing format of render texture that is loaded not supported!"))
        return;
    m_ColorFormat = format;
    if (IsDepthRTFormat(format))
        m_TextureSettings.m_Aniso = 0;
}

void RenderTexture::SetDepthFormat(int format)
{
    if (RefuseWhileCreated("Setting depth of render texture that is loaded not supported!"))
        return;
    m_DepthFormat = format;
}

void RenderTexture::SetIsCubemap(bool cube)
{
    if (RefuseWhileCreated("Setting cubemap mode of render texture that is loaded not supported!"))
        return;
    m_IsCubemap = cube;
}

void RenderTexture::SetIsPowerOfTwo(bool powerOfTwo)
{
    if (m_IsPowerOfTwo == powerOfTwo)
        return;
    m_IsPowerOfTwo = powerOfTwo;
    SetDirty();
    // The flag is passed to the device when surfaces are made, so existing ones must be rebuilt.
    // Nothing is rounded on this path: turning the flag on for a created texture needs a size that
    // is already a power of two, or Create refuses it.
    if (IsCreated())
    {
        Release();
        Create();
    }
}

void SetGlobalTextureProperty(Texture* texture, int name)
{
    ShaderLab::PropertySheet& globals = ShaderLab::GetGlobalProperties();
    globals.SetTexture(name, texture);
    // Clears a scale or offset that an earlier texture under the same name may have left.
    globals.GetOrCreateTexEnv(name).ResetTransform();
}

// The order and names of these calls define the stored layout, so changing them affects data
// already saved. Values are read as they are, and Awaken corrects them afterwards.
template <class TransferFunction> void RenderTexture::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Width, "m_Width");
    transfer.Transfer(m_Height, "m_Height");
    transfer.Transfer(m_DepthFormat, "m_DepthFormat");
    transfer.Transfer(m_ColorFormat, "m_ColorFormat");
    transfer.Transfer(m_IsPowerOfTwo, "m_IsPowerOfTwo", kPowerOfTwoMark);
    transfer.Transfer(m_IsCubemap, "m_IsCubemap");
    transfer.Transfer(m_MipMap, "m_MipMap");
    // Three bools come just before, so the stream is aligned again ahead of the settings.
    transfer.Align();
    transfer.Transfer(m_TextureSettings, "m_TextureSettings");
}

IMPLEMENT_CLASS(RenderTexture)
IMPLEMENT_OBJECT_SERIALIZE(RenderTexture)
