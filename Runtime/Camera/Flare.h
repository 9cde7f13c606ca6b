#pragma once
// Lens flares: rows of textured quads laid out on the line from a flare's
// screen position through the screen centre.
//
// Flare (class 121) is the asset: a texture packing several element images
// by one of a few layouts, and the elements with their image, place on the
// line, size, colour and flags. FlareManager is the registry of the flares
// that exist (lens flare components and lights with a flare), with one
// visibility value per flare and camera that fades in over 1/3 s and out
// over 2/3 s, tested against the viewport and, through the physics
// services, against colliders. LensFlare (123) registers one flare at its
// game object; FlareLayer (124) enrols its camera and draws the flares after
// the camera's scene. Flare and LensFlare are not in the class list (level
// data never makes them); RegisterClass_Flare and RegisterClass_LensFlare
// enter them for code that does.

#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Camera/RenderLayer.h"
#include "Runtime/GameCode/Behaviour.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Serialize/SerializeMacros.h"
#include "Runtime/Utilities/BitField.h"

#include <cstdint>
#include <map>
#include <vector>

class Camera;
class Material;
class Texture;
class VertexChannelBindings;

constexpr int ClassID_Flare = 121;
constexpr int ClassID_LensFlare = 123;

struct FlareElement
{
    DECLARE_SERIALIZE_NO_PPTR(FlareElement)

    std::uint32_t m_ImageIndex = 0;
    float m_Position = 0.0f; // 0 at the flare, 1 at the screen centre
    float m_Size = 0.5f;     // hundredths of the flare's depth
    ColorRGBAf m_Color{1.0f, 1.0f, 1.0f, 0.0f};
    bool m_UseLightColor = true; // times the flare's colour
    bool m_Rotate = false;       // turned towards the screen centre
    bool m_Zoom = true;          // size times the brightness
    bool m_Fade = true;          // with m_UseLightColor: colour times the brightness
};

class Flare : public NamedObject
{
    REGISTER_DERIVED_CLASS(Flare, NamedObject)
    DECLARE_OBJECT_SERIALIZE(Flare)
public:
    Flare(BaseAllocator* allocator, ObjectCreationMode mode);

    // The texel offset is measured again at the next draw.
    void Awaken(AwakenMode mode) override;
    // One element, fog on, layout 0.
    void SetDefaultValues() override;

    // The rectangle of image index in texture coordinates (u right, v up),
    // inset by half a texel on the sides the layout insets (the texel size
    // is measured at the first call after Awaken).
    void GetTextureRect(int imageIndex, Vector2f& min, Vector2f& max) const;
    // Draws every element in one chunk of quads: P in camera space, the
    // caller has set the pass, bound the texture and put an identity view
    // on the device.
    void Render(const Vector3f& position, float brightness, const ColorRGBAf& color,
                const VertexChannelBindings& channels);

    std::vector<FlareElement>& GetElements() { return m_Elements; }
    Texture* GetTexture() const;
    void SetTexture(Texture* texture);
    int GetTextureLayout() const { return m_TextureLayout; }
    void SetTextureLayout(int layout) { m_TextureLayout = layout; }
    bool GetUseFog() const { return m_UseFog; }
    void SetUseFog(bool fog) { m_UseFog = fog; }

private:
    void MeasureTexelOffset() const;

    std::vector<FlareElement> m_Elements;
    PPtr<Texture> m_FlareTexture;
    int m_TextureLayout = 0;
    bool m_UseFog = true;
    mutable Vector2f m_TexelOffset{-1.0f, -1.0f}; // half a texel; -1 until measured
};

// One registered flare.
struct FlareEntry
{
    Vector3f position{0.0f, 0.0f, 0.0f}; // or the direction it comes from
    PPtr<Flare> flare;
    std::uint32_t layerBit = 0xffffffffu;
    std::uint32_t ignoreLayers = 0xffffffffu;
    float brightness = 0.0f;
    ColorRGBAf color{0.0f, 0.0f, 0.0f, 0.0f};
    int id = 0;
    bool directional = false;
};

class FlareManager
{
public:
    // The registry, made on first use; the flare material is looked for
    // (the built-in "Internal-Flare.shader") on every call until found.
    static FlareManager& Get();

    int AddFlare();
    void UpdateFlare(int id, Flare* flare, const Vector3f& position, bool directional, float brightness,
                     const ColorRGBAf& color, std::uint32_t layerBit, std::uint32_t ignoreLayers);
    void DeleteFlare(int id);
    // The camera's visibility list: one 0 per flare (replacing an old list).
    void AddCamera(Camera& camera);
    void RemoveCamera(Camera& camera);
    // Fades the current camera's values, then draws its visible flares. A
    // camera that never enrolled (no flare layer) draws none.
    void RenderFlares();

    const std::vector<FlareEntry>& GetEntries() const { return m_Entries; }
    // The camera's visibility values (null when it is not enrolled).
    const std::vector<float>* GetVisibility(const Camera& camera) const;
    Material* GetMaterial() const;
    // For tests: the material to draw with (null: look it up again).
    void SetMaterial(Material* material);

private:
    void UpdateVisibility(Camera& camera, std::vector<float>& visibility);

    std::vector<FlareEntry> m_Entries;
    std::map<int, std::vector<float>> m_Visibility; // by camera instance ID
    PPtr<Material> m_Material;
};

class LensFlare : public Behaviour
{
    REGISTER_DERIVED_CLASS(LensFlare, Behaviour)
    DECLARE_OBJECT_SERIALIZE(LensFlare)
public:
    LensFlare(BaseAllocator* allocator, ObjectCreationMode mode);
    ~LensFlare() override;

    void Awaken(AwakenMode mode) override;
    // Colour (1, 1, 1, 0), brightness 1, ignore layers 1 and 2.
    void SetDefaultValues() override;

    // Pushes the position (or facing), asset and settings to the registry.
    void UpdateFlareData();

    void SetFlare(Flare* flare);
    void SetColor(const ColorRGBAf& color) { m_Color = color; }
    void SetBrightness(float brightness) { m_Brightness = brightness; }
    void SetIgnoreLayers(std::uint32_t layers) { m_IgnoreLayers.m_Bits = layers; }
    void SetDirectional(bool directional) { m_Directional = directional; }
    int GetHandle() const { return m_Handle; }

protected:
    void AddToManager() override;
    void RemoveFromManager() override;

private:
    PPtr<Flare> m_Flare;
    ColorRGBAf m_Color{1.0f, 1.0f, 1.0f, 0.0f};
    float m_Brightness = 1.0f;
    BitField m_IgnoreLayers{6};
    int m_Handle = 0;
    bool m_Directional = false;
};

class FlareLayer : public RenderLayer
{
    REGISTER_DERIVED_CLASS(FlareLayer, RenderLayer)
    DECLARE_OBJECT_SERIALIZE(FlareLayer)
public:
    FlareLayer(BaseAllocator* allocator, ObjectCreationMode mode);
    ~FlareLayer() override;

    void RenderLayer() override;

protected:
    void AddToManager() override;
    void RemoveFromManager() override;
};

void RegisterClass_Flare();
void RegisterClass_LensFlare();
