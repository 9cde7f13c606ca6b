#pragma once
// Halos: soft glow sprites around points. The level manager HaloManager
// keeps one flat list of halo records (position, colour, size, layer mask)
// and, as a renderable of the render manager at queue 3000, draws every halo
// the current camera sees in one dynamic-buffer strip with the built-in
// "Internal-Halo.shader" (its falloff comes from the global "_HaloFalloff"
// texture). A halo fades out over its last size in front of the camera.
//
// Owners (the Halo component, lights that draw a halo) take a handle with
// AddHalo, refresh the record with UpdateHalo and give it back with
// RemoveHalo. Halo and HaloLayer are not in the class list (level data never
// makes them); RegisterClass_Halo and RegisterClass_HaloLayer enter them for
// code that does.
//
//   HaloManager* halos = GetHaloManagerPtr();
//   int handle = halos->AddHalo();
//   halos->UpdateHalo(handle, position, color, size, 1 << layer);

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Camera/RenderLayer.h"
#include "Runtime/Camera/Renderable.h"
#include "Runtime/GameCode/Behaviour.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector3.h"

#include <vector>

class Material;

constexpr int ClassID_Halo = 122;
constexpr int ClassID_HaloLayer = 125;

struct HaloRecord
{
    Vector3f position{0.0f, 0.0f, 0.0f}; // world space
    ColorRGBA32 color{0, 0, 0, 255};
    float size = 1.0f; // world units
    int handle = 0;    // unique in the list, never 0
    int layerMask = 1; // 1 << the owner's layer
};

class HaloManager : public LevelGameManager, public Renderable
{
    REGISTER_DERIVED_CLASS(HaloManager, LevelGameManager)
    DECLARE_OBJECT_SERIALIZE(HaloManager)
public:
    static constexpr int kRenderQueue = 3000;
    // 3120 halos of 21 vertices stay within 65535 vertices.
    static constexpr int kMaxDrawnHalos = 3120;
    static constexpr int kVerticesPerHalo = 21;

    HaloManager(BaseAllocator* allocator, ObjectCreationMode mode);
    // Leaves the render manager's renderables.
    ~HaloManager() override;

    // Registers with the render manager at queue 3000 (once); a missing
    // halo material is looked for once more, at the next draw with halos
    // (a level without halos never asks for the shader).
    void Awaken(AwakenMode mode) override;
    // Draws the current camera's halos.
    void RenderRenderable() override;

    // A new record (handle 1 in an empty list, else the last handle + 1).
    int AddHalo();
    // Overwrites the record with the handle; an unknown handle changes nothing.
    void UpdateHalo(int handle, const Vector3f& position, const ColorRGBA32& color, float size,
                    int layerMask);
    // Erases the record, keeping the others' order; an unknown handle changes
    // nothing.
    void RemoveHalo(int handle);

    const std::vector<HaloRecord>& GetHalos() const { return m_Halos; }

private:
    // The halo material, made from "Internal-Halo.shader" when it is missing
    // and not looked for since the last awaken.
    Material* FindMaterial();

    std::vector<HaloRecord> m_Halos;
    bool m_LookForMaterial = true;
};

// The manager in slot 24 of the managers table, or null.
HaloManager* GetHaloManagerPtr();

// The process-wide material halos draw with (made from "Internal-Halo.shader"
// by the manager), or null.
Material* GetHaloMaterial();
// Puts another material in its place (null: none until the next awaken
// finds the shader); for tests and tools that have no built-in resources.
void SetHaloMaterial(Material* material);

// A halo around its game object: colour and size; the record follows the
// transform when the halo joins the manager or is awakened again.
class Halo : public Behaviour
{
    REGISTER_DERIVED_CLASS(Halo, Behaviour)
    DECLARE_OBJECT_SERIALIZE(Halo)
public:
    Halo(BaseAllocator* allocator, ObjectCreationMode mode);
    ~Halo() override;

    void Awaken(AwakenMode mode) override;
    void SetDefaultValues() override;

    const ColorRGBA32& GetColor() const { return m_Color; }
    void SetColor(const ColorRGBA32& color) { m_Color = color; }
    float GetSize() const { return m_Size; }
    void SetSize(float size) { m_Size = size; }
    // 0 while not in the manager.
    int GetHandle() const { return m_Handle; }

protected:
    void AddToManager() override;
    void RemoveFromManager() override;

private:
    void UpdateRecord();

    ColorRGBA32 m_Color{128, 128, 128, 255};
    float m_Size = 5.0f;
    int m_Handle = 0;
};

// The camera-side layer of the halo family; it draws nothing itself.
class HaloLayer : public RenderLayer
{
    REGISTER_DERIVED_CLASS(HaloLayer, RenderLayer)
public:
    HaloLayer(BaseAllocator* allocator, ObjectCreationMode mode);
    ~HaloLayer() override;
    void PreRenderLayer() override {}
    void RenderLayer() override {}
};

void RegisterClass_Halo();
void RegisterClass_HaloLayer();
