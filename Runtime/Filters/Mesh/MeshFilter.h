#pragma once
// The component that names the mesh a game object shows. It hands the mesh to
// the game object's mesh renderer when it wakes and whenever a component is
// added to the game object, so a renderer added after the filter gets it too.

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Filters/Mesh/LodMesh.h"

class MeshFilter : public Component
{
    REGISTER_DERIVED_CLASS(MeshFilter, Component)
    DECLARE_OBJECT_SERIALIZE(MeshFilter)
public:
    MeshFilter(BaseAllocator* allocator, ObjectCreationMode mode);

    // Registers the "OnDidAddComponent" handler.
    static void PostInitializeClass();

    // Hands the mesh to the renderer.
    void Awaken(AwakenMode mode) override;

    PPtr<Mesh> GetMesh() const { return m_Mesh; }
    // Stores the mesh and hands it to the renderer.
    void SetMesh(PPtr<Mesh> mesh);
    // The first mesh renderer of the game object gets the mesh when its own
    // differs.
    void AssignMeshToRenderer();

private:
    void DidAddComponent(Component* component);

    PPtr<Mesh> m_Mesh;
};
