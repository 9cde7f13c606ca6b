/*
 * Pushes the filter's mesh reference to the mesh renderer and the mesh particle emitter of the
 * same game object. Waking, a newly set mesh and an added component all end in
 * AssignMeshToRenderer, so the order in which the components arrive does not matter.
 */
#include "Runtime/Filters/Mesh/MeshFilter.h"

#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Filters/Mesh/MeshRenderer.h"
#include "Runtime/Filters/Particles/MeshParticleEmitter.h"
#include "Runtime/Serialize/SerializeUtility.h"

MeshFilter::MeshFilter(BaseAllocator* allocator, ObjectCreationMode mode) : Component(allocator, mode) {}

void MeshFilter::PostInitializeClass()
{
    GameObject::RegisterMessageHandler(ClassID_MeshFilter, kOnDidAddComponent,
                                       &CallMessageMethod<&MeshFilter::DidAddComponent>,
                                       kMessageArgComponent);
}

void MeshFilter::Awaken(AwakenMode mode)
{
    Super::Awaken(mode);
    AssignMeshToRenderer();
}

void MeshFilter::SetMesh(PPtr<Mesh> mesh)
{
    m_Mesh = mesh;
    SetDirty();
    // Comes after the store, since the hand-over reads m_Mesh.
    AssignMeshToRenderer();
}

void MeshFilter::DidAddComponent(Component*)
{
    AssignMeshToRenderer();
}

// Compares before setting, because SetSharedMesh marks the renderer dirty and resolves the mesh
// again even for an equal reference. An empty reference is handed on like any other.
void MeshFilter::AssignMeshToRenderer()
{
    GameObject* gameObject = GetGameObjectPtr();
    if (gameObject == nullptr)
        return;
    if (MeshRenderer* renderer = gameObject->QueryComponent<MeshRenderer>())
        if (renderer->GetSharedMesh() != m_Mesh)
            renderer->SetSharedMesh(m_Mesh);
    if (MeshParticleEmitter* emitter = gameObject->QueryComponent<MeshParticleEmitter>())
        if (emitter->GetMesh() != m_Mesh)
            emitter->SetMesh(m_Mesh);
}

template <class TransferFunction> void MeshFilter::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Mesh, "m_Mesh", kTransferNeverRemap | kTransferSettingMark);
}

IMPLEMENT_CLASS_HAS_POSTINIT(MeshFilter)
IMPLEMENT_OBJECT_SERIALIZE(MeshFilter)
