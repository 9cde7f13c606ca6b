#pragma once
// Draws the particles of the emitter on its game object: each particle one
// quad of four vertices built on the CPU in camera space whenever a camera
// draws the renderer, all of them in one dynamic-buffer chunk. The quads
// face the camera (optionally rotated, optionally sorted back to front), are
// stretched along the particle's velocity, or lie in a fixed plane. A quad's
// edge never passes m_MaxParticleSize of the view width at its depth, and a
// grid of texture tiles can play over each particle's life.
//
// Visible exactly while the emitter has particles; the emitter marks the
// renderer every frame so its scene bounds follow the particles.

#include "Runtime/Camera/Renderer.h"
#include "Runtime/Filters/Particles/ParticleStruct.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Math/Vector2.h"

#include <vector>

// Geometry modes (m_StretchParticles); another value draws nothing.
enum ParticleRenderMode
{
    kParticleBillboard = 0,
    kParticleStretched = 1,         // from the particle forward along its velocity
    kParticleSortedBillboard = 2,   // billboards written back to front
    kParticleStretchedBackward = 3, // back against the velocity; bounds hold the tails
    kParticleHorizontal = 4,        // in the plane of the particles' x and z axes
    kParticleVertical = 5,          // upright, across the camera's view
};

// One corner of a particle quad (channels position, normal, colour, UV0).
struct ParticleVertex
{
    Vector3f position; // camera space
    Vector3f normal;   // (0, 0, 1)
    ColorRGBA32 color;
    Vector2f uv;
};
static_assert(sizeof(ParticleVertex) == 36, "particle vertices are 36 bytes");
constexpr unsigned kParticleVertexChannels = 0x0F;

// Larger tile grids (corrupt data) play no UV animation.
constexpr long long kMaxUVFrames = 65536;

class ParticleRenderer : public Renderer
{
    REGISTER_DERIVED_CLASS(ParticleRenderer, Renderer)
    DECLARE_OBJECT_SERIALIZE(ParticleRenderer)
public:
    ParticleRenderer(BaseAllocator* allocator, ObjectCreationMode mode);
    ~ParticleRenderer() override;

    // Rebuilds the UV frame table.
    void Awaken(AwakenMode mode) override;
    // Size cap not below 0, tiles at least 1, cycles not below 0.
    void CheckConsistency() override;
    void SetDefaultValues() override;

    // The emitter's bounds padded by half the largest particle (and, in
    // mode 3, the tails), without the transform's scale.
    void GetWorldAABB(AABB& bounds) const override;
    void GetLocalAABB(AABB& bounds) const override;
    // Draws every particle for the current camera.
    void Render(int subsetIndex, const VertexChannelBindings& channels) override;
    // Visible while the emitter has particles; then the renderer's update.
    void UpdateRenderer() override;

    // The emitter's per-frame call: into the renderers' update list.
    void MarkForUpdate() { SetInDirtyList(true); }

    // Tiles across and down and passes over a particle's life; rebuilds
    // the frame table.
    void SetUVAnimation(int xTile, int yTile, float cycles);
    const std::vector<Rectf>& GetUVFrames() const { return m_UVFrames; }

    int m_StretchParticles = kParticleBillboard;
    float m_LengthScale = 2.0f;
    float m_VelocityScale = 0.0f;
    float m_MaxParticleSize = 0.25f;
    float m_CameraVelocityScale = 0.0f;

private:
    void BuildUVFrames();
    // The box in the particles' space.
    AABB GetParticleSpaceAABB() const;

    int m_XTile = 1;
    int m_YTile = 1;
    float m_Cycles = 1.0f;
    std::vector<Rectf> m_UVFrames;
};
