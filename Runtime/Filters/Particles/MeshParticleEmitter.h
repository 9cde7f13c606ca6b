#pragma once
// An emitter whose particles are born on a mesh (sub-mesh 0): at random
// vertices, at its vertices in order (m_Systematic, continuing across frames
// where it stopped), or at random points of random triangles
// (m_InterpolateTriangles). Newborns leave along the surface normal at a
// speed between m_MinNormalVelocity and m_MaxNormalVelocity (none when the
// mesh has no normals). The spawn points carry the transform's scale.
//
// Meshes with 32-bit indices are refused with an error at every emission; a
// missing mesh, one without vertices or without a triangle to emit from
// (every strip triangle degenerate, fewer than three indices) emits nothing.
// The records appended for such an emission have zero energy.

#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Filters/Particles/ParticleEmitter.h"

#include <cstdint>

class Mesh;

class MeshParticleEmitter : public ParticleEmitter
{
    REGISTER_DERIVED_CLASS(MeshParticleEmitter, ParticleEmitter)
    DECLARE_OBJECT_SERIALIZE(MeshParticleEmitter)
public:
    MeshParticleEmitter(BaseAllocator* allocator, ObjectCreationMode mode);
    ~MeshParticleEmitter() override;

    // Both flags off, both normal speeds 0.
    void SetDefaultValues() override;

    // Stores the mesh and marks the emitter dirty (the mesh filter of the
    // game object calls it when its mesh changes).
    void SetMesh(PPtr<Mesh> mesh);
    PPtr<Mesh> GetMesh() const { return m_Mesh; }
    int GetNextVertex() const { return m_NextVertex; }

    bool m_InterpolateTriangles = false;
    bool m_Systematic = false;
    float m_MinNormalVelocity = 0.0f;
    float m_MaxNormalVelocity = 0.0f;

protected:
    void InitNewParticles(ParticleArray& particles, const Vector3f& velocity, const Matrix3x3f& rotation,
                          int first) override;

private:
    PPtr<Mesh> m_Mesh;
    std::int32_t m_NextVertex = 0;
};
