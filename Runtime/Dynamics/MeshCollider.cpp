/*
 * Turns a Mesh's collision data into a kit shape and keeps track of who must release the kit mesh
 * under it. CreateShape checks the data, picks the shared kit mesh or cooks one, and hands it to
 * CreateShapeWithKitMesh, which fills the description for CreateActor. m_SharedKitMesh records
 * that choice and is read again when the shape is released or recreated, so it has to describe the
 * current shape's kit mesh until that shape is gone.
 */
#include "Runtime/Dynamics/MeshCollider.h"

#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Filters/Mesh/LodMesh.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Math/TransformType.h"
#include "Runtime/Serialize/SerializeUtility.h"
#include "Runtime/Utilities/LogAssert.h"

#include <string>

namespace
{
// Fewer collision indices than this make no shape.
constexpr size_t kMinCollisionIndices = 3;
} // namespace

MeshCollider::MeshCollider(BaseAllocator* allocator, ObjectCreationMode mode) : Collider(allocator, mode) {}

MeshCollider::~MeshCollider()
{
    // Once the base destructor runs, this override can no longer be reached, so a kit mesh of the
    // collider's own has to be released here.
    MeshCollider::ReleaseShape();
}

void MeshCollider::PostInitializeClass()
{
    GameObject::RegisterMessageHandler(ClassID_MeshCollider, kOnDidModifyMeshDelete,
                                       &CallMessageMethod<&MeshCollider::MeshDeleted>, kMessageArgNone);
    GameObject::RegisterMessageHandler(ClassID_MeshCollider, kOnDidAddComponent,
                                       &CallMessageMethod<&MeshCollider::DidAddComponent>,
                                       kMessageArgComponent);
}

void MeshCollider::SetDefaultValues()
{
    TakeFilterMesh();
    m_SmoothSphereCollisions = false;
    m_Convex = false;
}

void MeshCollider::DidAddComponent(Component* added)
{
    // The defaults were set before the collider joined its game object.
    if (added == this)
        TakeFilterMesh();
}

void MeshCollider::TakeFilterMesh()
{
    GameObject* gameObject = GetGameObjectPtr();
    const MeshFilter* filter = gameObject != nullptr ? gameObject->QueryComponent<MeshFilter>() : nullptr;
    // A mesh that is already set is kept, so the second call, from DidAddComponent, changes
    // nothing when the first one found a mesh.
    if (filter == nullptr || !m_Mesh.IsNull() || filter->GetMesh().IsNull())
        return;
    m_Mesh = filter->GetMesh();
    SetDirty();
    if (IsActive())
        CreateShape();
}

void MeshCollider::MeshDeleted()
{
    ReleaseShape();
}

bool MeshCollider::CheckCollisionData(const Mesh& mesh) const
{
    const std::vector<std::uint32_t>& indices = mesh.GetCollisionTriangles();
    // CreateShape has already turned away counts of zero or less, so the cast cannot make a
    // negative count huge. With 4 collision vertices the indices 0 to 3 pass and a 4 ends the loop
    // as damaged.
    const auto vertexCount = static_cast<std::uint32_t>(mesh.GetCollisionVertexCount());
    bool sound = vertexCount <= static_cast<std::uint32_t>(mesh.GetVertexCount());
    for (size_t i = 0; i < indices.size() && sound; ++i)
        sound = indices[i] < vertexCount;
    if (!sound)
        LogColliderError(("The mesh '" + std::string(mesh.GetName()) +
                          "' has collision triangles that use vertices it does not have; the mesh collider "
                          "gets no shape.")
                             .c_str());
    return sound;
}

void MeshCollider::CreateShape()
{
    // Has to come before m_SharedKitMesh is set below: ReleaseShape reads the old value to decide
    // whether the old kit mesh is the collider's to release.
    ReleaseShape();
    Mesh* mesh = m_Mesh.Get();
    if (mesh == nullptr || GetPhysicsSDK() == nullptr || !HasTransform())
        return;
    if (mesh->GetCollisionTriangles().size() < kMinCollisionIndices || mesh->GetCollisionVertexCount() <= 0)
        return;
    if (!CheckCollisionData(*mesh))
        return;
    Matrix4x4f scale;
    const int type = GetTransform().GetScaleMatrix(scale);
    m_SharedKitMesh = !HasScale(type) && !mesh->ArePhysicsMeshesStale();
    PhysicsKitTriangleMesh* triangles = nullptr;
    PhysicsKitConvexMesh* convex = nullptr;
    if (m_SharedKitMesh)
    {
        if (m_Convex)
            convex = mesh->GetSharedNxConvexMesh();
        else
            triangles = mesh->GetSharedNxTriangleMesh();
    }
    else if (m_Convex)
        convex = mesh->CreateNxConvexMesh(scale, type);
    else
        triangles = mesh->CreateNxTriangleMesh(scale, type);
    if (triangles == nullptr && convex == nullptr)
        return;
    CreateShapeWithKitMesh(*mesh, triangles, convex);
    // A mesh of our own that no shape took goes at once.
    if (m_Shape == nullptr && !m_SharedKitMesh)
    {
        if (triangles != nullptr)
            GetPhysicsSDK()->ReleaseTriangleMesh(*triangles);
        if (convex != nullptr)
            GetPhysicsSDK()->ReleaseConvexMesh(*convex);
    }
}

void MeshCollider::CreateShapeWithKitMesh(Mesh& mesh, PhysicsKitTriangleMesh* triangles,
                                          PhysicsKitConvexMesh* convex)
{
    // The link is made before the actor and taken back below when no shape came of it.
    mesh.AddUser(m_MeshUserNode);
    // One of the two pointers is null, and the convex one decides the kind of shape.
    KitShapeDesc desc(convex != nullptr ? kKitShapeConvex : kKitShapeMesh);
    desc.triangleMesh = triangles;
    desc.convexMesh = convex;
    desc.meshFlags = m_SmoothSphereCollisions ? kKitMeshSmoothSphereCollisions : 0u;
    CreateActor(desc);
    if (m_Shape == nullptr)
        m_MeshUserNode.RemoveFromList();
}

void MeshCollider::UpdateShapeSize()
{
    CreateShape();
}

void MeshCollider::ReleaseShape()
{
    m_MeshUserNode.RemoveFromList();
    if (m_Shape == nullptr)
        return;
    // Both pointers are read while the shape still exists. The shape goes first and its kit mesh
    // after it, so the mesh is not released under a shape that uses it.
    PhysicsKitTriangleMesh* triangles = m_Shape->GetTriangleMesh();
    PhysicsKitConvexMesh* convex = m_Shape->GetConvexMesh();
    Collider::ReleaseShape();
    PhysicsKit* kit = GetPhysicsSDK();
    if (m_SharedKitMesh || kit == nullptr)
        return;
    if (triangles != nullptr)
        kit->ReleaseTriangleMesh(*triangles);
    if (convex != nullptr)
        kit->ReleaseConvexMesh(*convex);
}

void MeshCollider::RecreateShape()
{
    Mesh* mesh = m_Mesh.Get();
    if (m_Shape == nullptr)
        return;
    // Without a Mesh there is nothing to link to as a user, so the shape and any kit mesh of its
    // own go.
    if (mesh == nullptr)
    {
        ReleaseShape();
        return;
    }
    PhysicsKitTriangleMesh* triangles = m_Shape->GetTriangleMesh();
    PhysicsKitConvexMesh* convex = m_Shape->GetConvexMesh();
    // The base version is called on purpose: this class's ReleaseShape would also release the kit
    // mesh that the new shape is about to use.
    Collider::ReleaseShape();
    CreateShapeWithKitMesh(*mesh, triangles, convex);
    PhysicsKit* kit = GetPhysicsSDK();
    // If no new shape was made, nothing holds a kit mesh of the collider's own any more, so it is
    // released here. A shared one stays with the Mesh.
    if (m_Shape == nullptr && !m_SharedKitMesh && kit != nullptr)
    {
        if (triangles != nullptr)
            kit->ReleaseTriangleMesh(*triangles);
        if (convex != nullptr)
            kit->ReleaseConvexMesh(*convex);
    }
}

void MeshCollider::SetSharedMesh(PPtr<Mesh> mesh)
{
    m_Mesh = mesh;
    SetDirty();
    // Tests for active and not for a shape, because a collider that had no mesh gets its first
    // shape here. With a null mesh CreateShape only releases the old shape.
    if (IsActive())
        CreateShape();
}

void MeshCollider::SetConvex(bool convex)
{
    m_Convex = convex;
    SetDirty();
    // Triangle and convex kit meshes are different objects, so the change needs a full
    // CreateShape. Without a shape the flag waits for the next one.
    if (m_Shape != nullptr)
        CreateShape();
}

void MeshCollider::SetSmoothSphereCollisions(bool smooth)
{
    m_SmoothSphereCollisions = smooth;
    SetDirty();
    // The flag goes into the shape description and not into the cooked data, so the kit mesh can
    // be kept.
    if (m_Shape != nullptr)
        RecreateShape();
}

template <class TransferFunction> void MeshCollider::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(2);
    transfer.Transfer(m_SmoothSphereCollisions, "m_SmoothSphereCollisions");
    transfer.Transfer(m_Convex, "m_Convex");
    transfer.Align();
    transfer.Transfer(m_Mesh, "m_Mesh");
}

IMPLEMENT_CLASS_HAS_POSTINIT(MeshCollider)
IMPLEMENT_OBJECT_SERIALIZE(MeshCollider)
