#pragma once
// The mesh collider (class 64): a triangle-mesh or convex shape cooked from a
// Mesh's collision data. Under a Transform without scale it shares the
// mesh's cached kit mesh (cooked once, unscaled) unless the mesh's collision
// data changed since; under a scaled one it cooks a kit mesh of its own with
// the scale baked in, re-cooked when the scale changes and released with the
// shape. It links itself into the mesh's user list while it has a shape and
// lets the shape go when the mesh is deleted ("OnDidModifyMeshDelete").
//
// A mesh with fewer than 3 collision indices or no collision vertices gives
// no shape and no message; one whose collision indices pass its collision
// vertex count (or whose count passes its vertices) gives no shape and an
// error naming the mesh.

#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Dynamics/Collider.h"
#include "Runtime/Utilities/LinkedList.h"

class Mesh;

class MeshCollider : public Collider
{
    REGISTER_DERIVED_CLASS(MeshCollider, Collider)
    DECLARE_OBJECT_SERIALIZE(MeshCollider)
public:
    MeshCollider(BaseAllocator* allocator, ObjectCreationMode mode);
    ~MeshCollider() override;

    // Registers "OnDidModifyMeshDelete" and "OnDidAddComponent".
    static void PostInitializeClass();

    // Without a mesh, takes the mesh of its game object's MeshFilter (and
    // makes the shape when active); also when the collider has just been
    // added to its game object, as its defaults were set before that.
    void SetDefaultValues() override;
    void DidAddComponent(Component* added);

    void CreateShape() override;
    // Re-cooks under the new scale.
    void UpdateShapeSize() override;
    void ReleaseShape() override;
    // Keeps the kit mesh: only the shape is made again.
    void RecreateShape() override;

    PPtr<Mesh> GetSharedMesh() const { return m_Mesh; }
    void SetSharedMesh(PPtr<Mesh> mesh);
    bool GetConvex() const { return m_Convex; }
    void SetConvex(bool convex);
    bool GetSmoothSphereCollisions() const { return m_SmoothSphereCollisions; }
    void SetSmoothSphereCollisions(bool smooth);
    // Whether the shape uses the mesh's cached kit mesh.
    bool UsesSharedKitMesh() const { return m_SharedKitMesh; }

    void MeshDeleted();

private:
    void TakeFilterMesh();
    void CreateShapeWithKitMesh(Mesh& mesh, PhysicsKitTriangleMesh* triangles, PhysicsKitConvexMesh* convex);
    // Whether the mesh's collision data can be cooked (reported when it is
    // damaged).
    bool CheckCollisionData(const Mesh& mesh) const;

    bool m_SmoothSphereCollisions = false;
    bool m_Convex = false;
    bool m_SharedKitMesh = false;
    PPtr<Mesh> m_Mesh;
    ListNode<Object> m_MeshUserNode{this};
};
