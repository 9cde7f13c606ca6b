#pragma once
// A texture that cameras, image filters and grab passes draw into. It
// describes the target (size, colour and depth formats, power-of-two, cube,
// mipmaps, sampling) and asks the device for its colour and depth surfaces
// when first needed (Create, SetActive, GrabPixels); it keeps them until
// Release. While surfaces exist the size, formats and cube mode stay as they
// are: the setters refuse with a message.
//
// One render texture at a time is active (the device draws into it; null:
// the screen). Every render texture is in one global list, so a level load
// can release them all (ReleaseAll).

#include "Runtime/Graphics/Texture.h"
#include "Runtime/Utilities/LinkedList.h"

struct RenderSurfaceGLES;

class RenderTexture : public Texture
{
    REGISTER_DERIVED_CLASS(RenderTexture, Texture)
    DECLARE_OBJECT_SERIALIZE(RenderTexture)
public:
    RenderTexture(BaseAllocator* allocator, ObjectCreationMode mode);
    // Releases the surfaces and leaves the global list.
    ~RenderTexture() override;

    // Sizes below 1 become 1; power-of-two sizes round to the nearer power
    // (a tie goes up); depth formats lose mipmaps; a cube is square; a
    // non-power-of-two or depth texture clamps; the texel size follows.
    void Awaken(AwakenMode mode) override;

    int GetDimension() const override;
    // Render textures keep no pixels: refused.
    bool ExtractImage(const ImageReference& destination, int imageIndex) const override;
    int GetDataWidth() const override { return m_Width; }
    int GetDataHeight() const override { return m_Height; }
    bool HasMipMap() const override { return m_MipMap; }
    void ApplySettings() override;
    // The surfaces are made on demand; nothing to reload.
    void ReloadToDevice() override {}

    // Render textures work when the device has framebuffer objects.
    static bool IsEnabled();
    // Makes the surfaces (destroying any first); false, reported, when the
    // size or formats cannot be made.
    bool Create();
    // Destroys the surfaces. The active render texture is reported and the
    // screen becomes the target.
    void Release();
    bool IsCreated() const { return m_ColorSurface != nullptr || m_DepthSurface != nullptr; }

    // Makes the texture (null: the screen) the target, creating its
    // surfaces on demand; one whose surfaces cannot be made leaves the screen
    // as the target. Flags: kSetActiveKeepViewport leaves the viewport.
    enum SetActiveFlags
    {
        kSetActiveKeepViewport = 1,
    };
    static void SetActive(RenderTexture* texture, int face = -1, int flags = 0);
    static RenderTexture* GetActive();
    // The screen becomes the target and every render texture is released;
    // after a level has loaded.
    static void ReleaseAll();

    // Copies the rectangle of the current framebuffer into the colour
    // texture, cut to the texture's size.
    void GrabPixels(int x, int y, int width, int height);

    int GetWidth() const { return m_Width; }
    int GetHeight() const { return m_Height; }
    int GetColorFormat() const { return m_ColorFormat; }
    int GetDepthFormat() const { return m_DepthFormat; }
    bool GetIsPowerOfTwo() const { return m_IsPowerOfTwo; }
    bool GetIsCubemap() const { return m_IsCubemap; }
    bool GetMipMap() const { return m_MipMap; }
    // Refused (reported) while surfaces exist.
    void SetWidth(int width);
    void SetHeight(int height);
    void SetColorFormat(int format);
    void SetDepthFormat(int format);
    void SetIsCubemap(bool cube);
    // Re-creates existing surfaces.
    void SetIsPowerOfTwo(bool powerOfTwo);
    void SetMipMap(bool mipmaps) { m_MipMap = mipmaps; }

    RenderSurfaceGLES* GetColorSurface() const { return m_ColorSurface; }
    RenderSurfaceGLES* GetDepthSurface() const { return m_DepthSurface; }
    int GetSecondaryTextureName() const { return m_SecondaryTexID; }

private:
    void DestroySurfaces();
    void UpdateTexelSize();
    bool RefuseWhileCreated(const char* message);

    int m_Width = 256;
    int m_Height = 256;
    int m_ColorFormat = 0;
    int m_DepthFormat = 2;
    bool m_IsPowerOfTwo = false;
    bool m_IsCubemap = false;
    bool m_MipMap = false;
    int m_SecondaryTexID;
    RenderSurfaceGLES* m_ColorSurface = nullptr;
    RenderSurfaceGLES* m_DepthSurface = nullptr;
    int m_ColorBytes = 0;
    int m_DepthBytes = 0;
    bool m_DepthInTexture = false;
    ListNode<RenderTexture> m_ListNode{this};
};

// Stores the texture in the global property sheet under the name, with an
// identity texture transform (grab passes publish their texture so).
void SetGlobalTextureProperty(Texture* texture, int name);
