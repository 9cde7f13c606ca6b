#pragma once
// The base of every texture: sampling settings, the device texture name, UV
// scale and texel size, and the texture environments that bind it. Also the
// two global quality controls every texture obeys: the master texture limit
// (top mip levels left out of uploads) and the anisotropic filtering mode.

#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/Utilities/LinkedList.h"

class ImageReference;

struct GLTextureSettings
{
    DECLARE_SERIALIZE_NO_PPTR(GLTextureSettings)

    int m_FilterMode = 1; // TextureFilterMode: 0 point, 1 bilinear, 2 trilinear
    int m_Aniso = 1;      // requested anisotropy; 0 switches it off
    float m_MipBias = 0.0f;
    int m_WrapMode = 0; // TextureWrapMode: 0 repeat, 1 clamp

    // The anisotropy the device is asked for under the current mode.
    int GetEffectiveAniso() const;
    // Sends the settings to a live device texture; nothing for a name that
    // was never uploaded (the upload applies them).
    void Apply(int textureName, int dimension, bool hasMipMaps) const;
};

// Anisotropic filtering modes.
enum AnisotropicFilteringMode
{
    kAnisoDisabled = 0,
    kAnisoPerTexture = 1,
    kAnisoForced = 2,
};

// A texture environment that binds a texture. It links its node into the
// texture's user list while it binds it; the texture writes its mip bias and
// UV scale into it and unlinks it when the texture goes.
class TextureUser
{
public:
    TextureUser() : m_TextureUserNode(this) {}
    virtual ~TextureUser() = default;
    // Each setter also counts as a change of the environment.
    virtual void SetTextureMipBias(float bias) = 0;
    virtual void SetTextureUVScale(float u, float v) = 0;

    ListNode<TextureUser> m_TextureUserNode;
};

// "NONE", "1D", "2D", "3D", "cubemap", "any"; "unknown" for other numbers.
const char* GetTextureDimensionName(int dimension);

class Texture : public NamedObject
{
    REGISTER_DERIVED_ABSTRACT_CLASS(Texture, NamedObject)
public:
    Texture(BaseAllocator* allocator, ObjectCreationMode mode);
    ~Texture() override;

    // Filter mode into 0..2, wrap mode into 0..1.
    void CheckConsistency() override;
    bool SkipReferenceTracking() const override { return true; }

    virtual int GetDimension() const = 0;
    // Copies image imageIndex, resampled with filtering, into destination.
    // False (reported) when the texture has no pixels to give.
    virtual bool ExtractImage(const ImageReference& destination, int imageIndex) const = 0;
    virtual int GetDataWidth() const = 0;
    virtual int GetDataHeight() const = 0;
    // The name to bind.
    virtual int GetTextureID() const { return m_TexID; }
    // Size of what was uploaded.
    virtual int GetGLWidth() const { return GetDataWidth(); }
    virtual int GetGLHeight() const { return GetDataHeight(); }
    virtual void ApplySettings();
    virtual bool HasMipMap() const { return false; }
    // Makes the device texture again (the master texture limit changed).
    virtual void ReloadToDevice() = 0;

    const GLTextureSettings& GetSettings() const { return m_TextureSettings; }
    GLTextureSettings& GetSettings() { return m_TextureSettings; }
    // Store, apply and mark dirty when the value changes; nothing otherwise.
    void SetFilterMode(int mode);
    void SetWrapMode(int mode);

    int GetTextureName() const { return m_TexID; }
    float GetUVScaleX() const { return m_UVScaleX; }
    float GetUVScaleY() const { return m_UVScaleY; }
    float GetTexelSizeX() const { return m_TexelSizeX; }
    float GetTexelSizeY() const { return m_TexelSizeY; }

    // Users (texture environments).
    void AddTextureUser(TextureUser& user) { m_Users.PushBack(user.m_TextureUserNode); }
    void AddTextureUserFirst(TextureUser& user) { m_Users.PushFront(user.m_TextureUserNode); }
    static void RemoveTextureUser(TextureUser& user) { user.m_TextureUserNode.RemoveFromList(); }
    bool HasTextureUser(const TextureUser& user) const;
    void NotifyMipBiasChanged();
    void NotifyUVScaleChanged();

    // Global quality controls (main thread).
    static int GetMasterTextureLimit();
    // Reloads every loaded texture to the device when the limit changes.
    static void SetMasterTextureLimit(int limit);
    static int GetAnisotropicFiltering();
    // Sets the clamp range of the mode and re-applies every texture's
    // settings when the mode changes.
    static void SetAnisotropicFiltering(int mode);
    // The range requested anisotropy levels are clamped into; both values
    // are stored, a minimum below 1 or a maximum above 16 is reported.
    static void SetAnisoLimits(int minAniso, int maxAniso);
    static void GetAnisoLimits(int& minAniso, int& maxAniso);

protected:
    void SetTexelSize(float x, float y)
    {
        m_TexelSizeX = x;
        m_TexelSizeY = y;
    }

    GLTextureSettings m_TextureSettings;
    int m_TexID;

private:
    float m_UVScaleX = 1.0f, m_UVScaleY = 1.0f;
    float m_TexelSizeX = 1.0f, m_TexelSizeY = 1.0f;
    List<TextureUser> m_Users;
};
