/*
 * Keeps the sampling settings of textures and pushes changes to the GLES device and to the texture
 * environments that bind them. A changed setting is stored first and then sent by ApplySettings,
 * which also writes the mip bias into the linked users. The master limit and the anisotropy
 * controls are file-level integers that uploads and settings read back, so their setters store the
 * new value before walking the loaded textures.
 */
#include "Runtime/Graphics/Texture.h"

#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/Serialize/SerializeUtility.h"
#include "Runtime/Utilities/LogAssert.h"

#include <algorithm>
#include <vector>

namespace
{
int gMasterTextureLimit = 0;
int gAnisoMode = kAnisoPerTexture;
int gUserMinAniso = 1;
int gUserMaxAniso = 16;

// Runs f on every loaded texture, found by instance ID so a texture that
// goes away during the walk is passed over.
template <class F> void ForEachLoadedTexture(F f)
{
    std::vector<int> ids;
    Object::FindInstanceIDsOfType(ClassID_Texture, &ids);
    for (int id : ids)
    {
        if (Texture* texture = dynamic_object_cast<Texture>(Object::FindByInstanceID(id)))
            f(*texture);
    }
}
} // namespace

const char* GetTextureDimensionName(int dimension)
{
    static const char* const kNames[] = {"NONE", "1D", "2D", "3D", "cubemap", "any"};
    return dimension >= 0 && dimension <= 5 ? kNames[dimension] : "unknown";
}

template <class TransferFunction> void GLTextureSettings::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(m_FilterMode, "m_FilterMode");
    transfer.Transfer(m_Aniso, "m_Aniso");
    transfer.Transfer(m_MipBias, "m_MipBias");
    transfer.Transfer(m_WrapMode, "m_WrapMode");
}

INSTANTIATE_TEMPLATE_TRANSFER(GLTextureSettings)

int GLTextureSettings::GetEffectiveAniso() const
{
    // Tested before the range, so a texture with anisotropy 0 or point filtering gets 1 even when
    // the forced mode has set a minimum of 9.
    if (m_Aniso == 0 || m_FilterMode == kTexFilterNearest)
        return 1;
    // With the forced range 9 to 16, a request of 4 becomes 9, 12 stays 12 and 20 becomes 16.
    if (m_Aniso < gUserMinAniso)
        return gUserMinAniso;
    return std::min(m_Aniso, gUserMaxAniso);
}

void GLTextureSettings::Apply(int textureName, int dimension, bool hasMipMaps) const
{
    GfxDeviceGLES* device = GetGfxDeviceGLES();
    if (device == nullptr || !device->IsTextureName(textureName))
        return;
    device->ApplyTextureSettings(textureName, dimension, m_FilterMode, m_WrapMode, GetEffectiveAniso(),
                                 hasMipMaps);
}

Texture::Texture(BaseAllocator* allocator, ObjectCreationMode mode)
    : NamedObject(allocator, mode), m_TexID(GfxDeviceGLES::CreateTextureID())
{
}

Texture::~Texture()
{
    m_Users.Clear();
}

void Texture::CheckConsistency()
{
    Super::CheckConsistency();
    // Serialized values may lie outside the enums. Anisotropy is left as it is, because
    // GetEffectiveAniso bounds it at use.
    m_TextureSettings.m_FilterMode = std::clamp(m_TextureSettings.m_FilterMode, 0, 2);
    m_TextureSettings.m_WrapMode = std::clamp(m_TextureSettings.m_WrapMode, 0, 1);
}

void Texture::ApplySettings()
{
    m_TextureSettings.Apply(m_TexID, GetDimension(), HasMipMap());
    // The device call above takes no mip bias; the bias goes to the users instead.
    NotifyMipBiasChanged();
}

void Texture::SetFilterMode(int mode)
{
    if (m_TextureSettings.m_FilterMode == mode)
        return;
    m_TextureSettings.m_FilterMode = mode;
    ApplySettings();
    SetDirty();
}

void Texture::SetWrapMode(int mode)
{
    if (m_TextureSettings.m_WrapMode == mode)
        return;
    m_TextureSettings.m_WrapMode = mode;
    ApplySettings();
    SetDirty();
}

bool Texture::HasTextureUser(const TextureUser& user) const
{
    // The list is a ring closed by its root, so reaching the root again means the node is not in
    // this texture's list.
    for (const ListElement* e = m_Users.GetRoot().GetNext(); e != &m_Users.GetRoot(); e = e->GetNext())
    {
        if (e == &user.m_TextureUserNode)
            return true;
    }
    return false;
}

void Texture::NotifyMipBiasChanged()
{
    for (ListNode<TextureUser>& node : m_Users)
        node->SetTextureMipBias(m_TextureSettings.m_MipBias);
}

void Texture::NotifyUVScaleChanged()
{
    for (ListNode<TextureUser>& node : m_Users)
        node->SetTextureUVScale(m_UVScaleX, m_UVScaleY);
}

int Texture::GetMasterTextureLimit()
{
    return gMasterTextureLimit;
}

void Texture::SetMasterTextureLimit(int limit)
{
    if (limit == gMasterTextureLimit)
        return;
    gMasterTextureLimit = limit;
    ForEachLoadedTexture([](Texture& texture) { texture.ReloadToDevice(); });
}

int Texture::GetAnisotropicFiltering()
{
    return gAnisoMode;
}

void Texture::SetAnisotropicFiltering(int mode)
{
    if (mode == gAnisoMode)
        return;
    gAnisoMode = mode;
    // The range must be set before the walk below, as ApplySettings reads it through
    // GetEffectiveAniso. It replaces a range given earlier to SetAnisoLimits, and an unknown mode
    // gets 1 to 16.
    if (mode == kAnisoDisabled)
        SetAnisoLimits(1, 1);
    else if (mode == kAnisoForced)
        SetAnisoLimits(9, 16);
    else
        SetAnisoLimits(1, 16);
    ForEachLoadedTexture([](Texture& texture) { texture.ApplySettings(); });
}

void Texture::SetAnisoLimits(int minAniso, int maxAniso)
{
    // Stores without re-applying: textures on the device keep their anisotropy until their
    // settings are next applied.
    gUserMinAniso = minAniso;
    gUserMaxAniso = maxAniso;
    if (minAniso < 1)
        ErrorString("gUserMinAniso < 1");
    if (maxAniso > 16)
        ErrorString("gUserMaxAniso > 16");
}

void Texture::GetAnisoLimits(int& minAniso, int& maxAniso)
{
    minAniso = gUserMinAniso;
    maxAniso = gUserMaxAniso;
}

IMPLEMENT_CLASS(Texture)
