/*
 * Sets up newborn particles on the surface of sub-mesh 0. The base class's SpawnParticles appends
 * blank records and calls InitNewParticles, which gathers the mesh arrays and matrices once in a
 * MeshSurface and then picks a vertex or a triangle for each new record. The lambdas fromVertex
 * and fromTriangle turn that pick into a scaled point and a normal, and both end in finish, which
 * writes position and velocity and grows the bounds. An early return leaves the new records blank,
 * with zero energy. m_NextVertex carries the systematic order from one emission to the next.
 */
#include "Runtime/Filters/Particles/MeshParticleEmitter.h"

#include "Runtime/Filters/Mesh/LodMesh.h"
#include "Runtime/Filters/Mesh/MeshBatching.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Serialize/SerializeUtility.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/Rand.h"

namespace
{
// Draws before a strip search falls back to the strip's first usable
// triangle; a fair search ends long before.
constexpr int kMaxStripDraws = 64;

// Triangle k of a strip uses the indices k - 2, k - 1 and k, so k must be at least 2 and below the
// index count. In the strip 0 1 2 2 3 the triangle at k = 2 is usable, while k = 3 (1 2 2) and k =
// 4 (2 2 3) have no area.
bool IsDegenerate(const std::uint16_t* indices, int k)
{
    const std::uint16_t a = indices[k - 2], b = indices[k - 1], c = indices[k];
    return a == b || b == c || a == c;
}

// The emitting surface of one emission: the mesh's arrays and the matrices
// that carry its points and normals into the emitter's space.
struct MeshSurface
{
    // The pointers are borrowed from the mesh for the length of one InitNewParticles call.
    const Vector3f* positions = nullptr;
    const Vector3f* normals = nullptr; // null without normals
    const std::uint16_t* indices = nullptr;
    int vertexCount = 0;
    int indexCount = 0;
    Matrix3x3f scale;        // the transform's scale
    Matrix3x3f normalMatrix; // inverse transpose of rotation x scale

    // The index is unsigned, so the upper bound is the only check needed before it reads positions
    // or normals.
    bool Valid(std::uint16_t index) const { return index < vertexCount; }
};
} // namespace

MeshParticleEmitter::MeshParticleEmitter(BaseAllocator* allocator, ObjectCreationMode mode)
    : Super(allocator, mode)
{
}

MeshParticleEmitter::~MeshParticleEmitter() = default;

void MeshParticleEmitter::SetDefaultValues()
{
    Super::SetDefaultValues();
    m_InterpolateTriangles = false;
    m_Systematic = false;
    m_MinNormalVelocity = 0.0f;
    m_MaxNormalVelocity = 0.0f;
}

void MeshParticleEmitter::SetMesh(PPtr<Mesh> mesh)
{
    // m_NextVertex is not reset here; InitNewParticles brings it back into range when the new mesh
    // has fewer vertices.
    m_Mesh = mesh;
    SetDirty();
}

void MeshParticleEmitter::InitNewParticles(ParticleArray& particles, const Vector3f& velocity,
                                           const Matrix3x3f& rotation, int first)
{
    Mesh* mesh = m_Mesh.Get();
    if (mesh == nullptr || mesh->GetSubMeshCount() == 0 || mesh->GetSubMeshes()[0].indexCount == 0)
        return;
    if (!mesh->GetUse16BitIndices())
    {
        LogMessage(
            "Mesh particle emitter requires 16 bit index buffers. Please use a mesh with fewer vertices.", 0,
            "Runtime/Filters/Particles/MeshParticleEmitter", 47, kLogModeError, GetInstanceID());
        return;
    }

    Mesh& source = *mesh;
    MeshSurface surface;
    surface.vertexCount = mesh->GetVertexCount();
    surface.positions = source.GetVertices().data();
    surface.normals = source.GetNormals().empty() ? nullptr : source.GetNormals().data();
    // Normals are read with the same index as positions, so an array shorter than the vertex count
    // is treated as no normals at all.
    if (surface.normals != nullptr && static_cast<int>(source.GetNormals().size()) < surface.vertexCount)
        surface.normals = nullptr;
    surface.indices = mesh->GetSubMeshIndices16(0);
    surface.indexCount = static_cast<int>(mesh->GetSubMeshes()[0].indexCount);
    const bool strip = mesh->GetSubMeshes()[0].isTriStrip != 0;
    if (const Transform* transform = QueryComponent<Transform>())
    {
        Matrix4x4f scale;
        transform->GetScaleMatrix(scale);
        surface.scale = Matrix3x3f(scale);
    }
    // Normals need the inverse transpose to stay perpendicular under uneven scale. With no
    // rotation and scale (2, 1, 1), the normal (1, 1, 0) becomes (0.5, 1, 0), still at right
    // angles to the surface direction (1, -1, 0), which becomes (2, -1, 0).
    surface.normalMatrix = rotation;
    surface.normalMatrix *= surface.scale;
    surface.normalMatrix.InvertTranspose();

    Rand& rand = GetParticleRand(kMeshEmitterRand);
    const float deltaTime = GetSpawnDeltaTime();
    // The bounds only grow here; ParticleAnimator::Animate empties them before it measures the
    // particles again.
    MinMaxAABB& bounds = GetInfo().aabb;

    // The shared tail: local point q (scaled) and unit normal n (or zero).
    const auto finish = [&](Particle& particle, const Vector3f& q, const Vector3f& n)
    {
        // q already carries the scale, so only the rotation is left to apply; the emitter's
        // position comes in through SpawnPosition.
        particle.position = SpawnPosition(rand, velocity, deltaTime) + rotation.MultiplyVector3(q);
        // This must assign before InitParticleMotion, which adds the random velocity on top. The
        // speed is drawn even when n is zero.
        particle.velocity = velocity + n * rand.GetRange(m_MinNormalVelocity, m_MaxNormalVelocity);
        InitParticleMotion(rand, particle, rotation);
        bounds.Encapsulate(particle.position);
    };
    const auto fromVertex = [&](Particle& particle, int vertex)
    {
        InitParticleEnergy(rand, particle, deltaTime);
        const Vector3f n = surface.normals != nullptr
                               ? NormalizeSafe(surface.normalMatrix.MultiplyVector3(surface.normals[vertex]))
                               : Vector3f::zero;
        finish(particle, surface.scale.MultiplyVector3(surface.positions[vertex]), n);
    };
    // Weights (a, b, 1 - a - b) from two draws, folded into the triangle.
    const auto fromTriangle = [&](Particle& particle, std::uint16_t i0, std::uint16_t i1, std::uint16_t i2)
    {
        // The pair is uniform over a square, and half of that lies outside the triangle. Mirroring
        // that half back keeps the spread even without a redraw: 0.75 and 0.5 sum to 1.25, so they
        // become 0.25 and 0.5, which leaves c = 0.25.
        float a = rand.GetUnitFraction();
        float b = rand.GetUnitFraction();
        if (a + b > 1.0f)
        {
            a = 1.0f - a;
            b = 1.0f - b;
        }
        const float c = 1.0f - a - b;
        if (!surface.Valid(i0) || !surface.Valid(i1) || !surface.Valid(i2))
        {
            // Blanking the record also wipes the energy the caller has already set, so the
            // animator removes it in its next step.
            particle = Particle{};
            return;
        }
        const Vector3f& p0 = surface.positions[i0];
        const Vector3f& p1 = surface.positions[i1];
        const Vector3f& p2 = surface.positions[i2];
        Vector3f n = Vector3f::zero;
        if (surface.normals != nullptr)
        {
            // The blended normal is shorter than unit length where the corner normals differ,
            // hence the normalising after the transform.
            const Vector3f sum = surface.normals[i0] * a + surface.normals[i1] * b + surface.normals[i2] * c;
            n = NormalizeSafe(surface.normalMatrix.MultiplyVector3(sum));
        }
        finish(particle, surface.scale.MultiplyVector3(p0 * a + p1 * b + p2 * c), n);
    };

    const std::size_t end = particles.size();
    if (m_Systematic)
    {
        if (surface.vertexCount == 0)
            return;
        // The cursor may come from a mesh with more vertices.
        if (m_NextVertex < 0 || m_NextVertex >= surface.vertexCount)
            m_NextVertex = 0;
        for (std::size_t i = static_cast<std::size_t>(first); i < end; ++i)
        {
            // With 3 vertices and the cursor at 2, three newborns take vertices 2, 0 and 1, and
            // the next emission starts at 2 again.
            fromVertex(particles[i], m_NextVertex);
            if (++m_NextVertex >= surface.vertexCount)
                m_NextVertex = 0;
        }
    }
    else if (m_InterpolateTriangles && strip)
    {
        const int count = surface.indexCount;
        // The first usable triangle; without one the strip emits nothing.
        int fallback = -1;
        for (int k = 2; k < count && fallback < 0; ++k)
            if (!IsDegenerate(surface.indices, k))
                fallback = k;
        if (fallback < 0)
            return;
        for (std::size_t i = static_cast<std::size_t>(first); i < end; ++i)
        {
            Particle& particle = particles[i];
            InitParticleEnergy(rand, particle, deltaTime);
            // The upper bound has to be exclusive, since k = count would read past the indices.
            // The early return above ensures that count is at least 3 here.
            int k = rand.GetRangeInt(2, count);
            for (int draws = 0; IsDegenerate(surface.indices, k); ++draws)
            {
                if (draws == kMaxStripDraws)
                {
                    k = fallback;
                    break;
                }
                k = rand.GetRangeInt(2, count);
                // After a failed draw the search walks on to the next usable triangle. It may stop
                // at the strip's end on a degenerate one, and then the outer loop draws again.
                while (IsDegenerate(surface.indices, k) && k + 1 < count)
                    ++k;
            }
            fromTriangle(particle, surface.indices[k - 2], surface.indices[k - 1], surface.indices[k]);
        }
    }
    else if (m_InterpolateTriangles)
    {
        const int triangles = GetPrimitiveCount(surface.indexCount, false);
        if (triangles <= 0)
            return;
        for (std::size_t i = static_cast<std::size_t>(first); i < end; ++i)
        {
            Particle& particle = particles[i];
            // Energy has to be set before fromTriangle, which clears it again when an index is out
            // of range.
            InitParticleEnergy(rand, particle, deltaTime);
            const int t = rand.GetRangeInt(0, triangles);
            // In a list each triangle owns three indices, so t = 2 reads entries 6, 7 and 8.
            fromTriangle(particle, surface.indices[3 * t], surface.indices[3 * t + 1],
                         surface.indices[3 * t + 2]);
        }
    }
    else
    {
        if (surface.vertexCount == 0)
            return;
        // Vertices are drawn independently, so several newborns may share one.
        for (std::size_t i = static_cast<std::size_t>(first); i < end; ++i)
            fromVertex(particles[i], rand.GetRangeInt(0, surface.vertexCount));
    }
}

template <class TransferFunction> void MeshParticleEmitter::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_InterpolateTriangles, "m_InterpolateTriangles");
    transfer.Transfer(m_Systematic, "m_Systematic");
    // The two bools leave the stream unaligned, so it is padded before the floats.
    transfer.Align();
    transfer.Transfer(m_MinNormalVelocity, "m_MinNormalVelocity");
    transfer.Transfer(m_MaxNormalVelocity, "m_MaxNormalVelocity");
    transfer.Transfer(m_Mesh, "m_Mesh");
}

IMPLEMENT_CLASS(MeshParticleEmitter)
IMPLEMENT_OBJECT_SERIALIZE(MeshParticleEmitter)
