#pragma once
// A camera's own skybox material, and the drawing of a skybox material for a
// camera: a box around the camera reaching ten times the far plane, drawn
// with an infinitely far projection after the opaque objects. A shader with
// six passes draws one face per pass (+z, -z, +x, -x, +y, -y); any other
// draws one camera-aligned quad with its first pass. The faces go straight
// into the device's dynamic vertex buffer; the camera's matrices are put back
// afterwards.
//
// The class (45) is not entered in the class registry, so level data never
// makes one and cameras take their skybox from the render settings; engine
// code and tests may register and use it.

#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/GameCode/Behaviour.h"

class Camera;
class Material;

// Not entered in the class registry.
constexpr int ClassID_Skybox = 45;

class Skybox : public Behaviour
{
    REGISTER_DERIVED_CLASS(Skybox, Behaviour)
    DECLARE_OBJECT_SERIALIZE(Skybox)
public:
    Skybox(BaseAllocator* allocator, ObjectCreationMode mode);
    ~Skybox() override;

    Material* GetMaterial() const;
    void SetMaterial(Material* material);

    // Nothing for a null material.
    static void RenderSkybox(Material* material, const Camera& camera);

    // The six faces of a six-pass skybox, in pass order: four vertices of
    // (x, y, z, u, v) each; and the single quad of other shaders.
    static const float kFaces[6][4][5];
    static const float kSingleQuad[4][5];

protected:
    // A skybox joins no update list.
    void AddToManager() override {}
    void RemoveFromManager() override {}

private:
    PPtr<Material> m_CustomSkybox;
};
