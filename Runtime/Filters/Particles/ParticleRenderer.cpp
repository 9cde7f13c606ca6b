/*
 * Turns an emitter's particles into camera-space quads and draws them with a single call.
 * UpdateRenderer sets visibility from the particle count and refreshes the scene bounds;
 * GetWorldAABB and GetLocalAABB both start from one box in the particles' space. Render gathers
 * the camera, matrix and size cap, sorts the emitter's own array in one mode, fills a dynamic
 * vertex chunk and draws it under an identity view matrix. The UV frame table is derived from the
 * tile counts, so BuildUVFrames has to run after they change, as Awaken and SetUVAnimation do.
 * Because the sort keys are shared, two draws must not sort at the same time.
 */
#include "Runtime/Filters/Particles/ParticleRenderer.h"

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Filters/Particles/LineStripBuilder.h"
#include "Runtime/Filters/Particles/ParticleEmitter.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Serialize/SerializeUtility.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

namespace
{
// The sort keys of the draw in progress, shared by every particle renderer.
std::vector<float>& SortKeys()
{
    // The buffer only grows, so it can be longer than the particle array being sorted.
    static std::vector<float> s_Keys;
    return s_Keys;
}

// Back to front by key (ascending camera-space depth), moving the records
// along. Gnome sort: last frame's order makes it nearly linear.
void SortParticles(ParticleArray& particles, std::vector<float>& keys)
{
    // The particle count bounds the loop, not keys.size(), because stale keys may lie past it.
    // With no particle or one, the loop does not run.
    const std::size_t count = particles.size();
    std::size_t i = 0;
    while (i + 1 < count)
    {
        if (keys[i] > keys[i + 1])
        {
            std::swap(keys[i], keys[i + 1]);
            std::swap(particles[i], particles[i + 1]);
            // After a swap the smaller key may belong still further forward, so step back one
            // pair; at index 0 there is none, and the pair just ordered can be skipped. Keys {-2,
            // -5, -9} become {-5, -2, -9}, {-5, -9, -2} and then {-9, -5, -2}, farthest first,
            // since the camera looks down negative z.
            i = i == 0 ? 1 : i - 1;
        }
        else
        {
            ++i;
        }
    }
}

// The UV animation as stored: "UV Animation" of type UVAnimation.
struct UVAnimationRecord
{
    static const char* GetTypeString() { return "UVAnimation"; }
    [[maybe_unused]] static constexpr bool kTransferHoldsNoReferences = true;
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(*xTile, "x Tile", kTransferSettingMark);
        transfer.Transfer(*yTile, "y Tile", kTransferSettingMark);
        transfer.Transfer(*cycles, "cycles", kTransferSettingMark);
    }
    // These point at the renderer's own fields, so a read lands there directly with no copy back.
    // All three must be set before Transfer dereferences them.
    int* xTile;
    int* yTile;
    float* cycles;
};

// Corners are expected in the order texture top-left, top-right, bottom-right, bottom-left, with v
// growing upward. Each geometry branch in Render has to keep this order, or the image comes out
// flipped or twisted.
void WriteQuad(ParticleVertex* out, const Vector3f corners[4], const Rectf& uv, const ColorRGBA32& color)
{
    const float right = uv.x + uv.width;
    const float top = uv.y + uv.height;
    const Vector2f uvs[4] = {Vector2f(uv.x, top), Vector2f(right, top), Vector2f(right, uv.y),
                             Vector2f(uv.x, uv.y)};
    for (int c = 0; c < 4; ++c)
    {
        out[c].position = corners[c];
        out[c].normal = Vector3f(0.0f, 0.0f, 1.0f);
        out[c].color = color;
        out[c].uv = uvs[c];
    }
}

// The stretch length factor s of a particle's velocity u: the length of the
// quad is |s u| = m_VelocityScale |u| + m_LengthScale size.
float StretchFactor(const Vector3f& u, float size, float velocityScale, float lengthScale)
{
    // With |u| = 4, size 1, velocityScale 0.5 and lengthScale 2, s is 0.5 + 2 * 1 / 4 = 1 and the
    // quad is 4 long. A nearly still particle gets 0, which avoids dividing by a vanishing speed
    // and leaves the quad without length.
    const float squared = SqrMagnitude(u);
    return squared > 1e-5f ? velocityScale + lengthScale * size / std::sqrt(squared) : 0.0f;
}
} // namespace

ParticleRenderer::ParticleRenderer(BaseAllocator* allocator, ObjectCreationMode mode)
    : Renderer(kRendererParticle, allocator, mode)
{
    // Nothing to draw until the emitter has particles.
    m_Visible = false;
}

ParticleRenderer::~ParticleRenderer() = default;

void ParticleRenderer::SetDefaultValues()
{
    Super::SetDefaultValues();
    m_StretchParticles = kParticleBillboard;
    m_LengthScale = 2.0f;
    m_VelocityScale = 0.0f;
    m_MaxParticleSize = 0.25f;
    m_CameraVelocityScale = 0.0f;
    m_XTile = m_YTile = 1;
    m_Cycles = 1.0f;
}

// Loading fills only the tile fields, so the table derived from them is rebuilt here.
void ParticleRenderer::Awaken(AwakenMode mode)
{
    Super::Awaken(mode);
    BuildUVFrames();
}

void ParticleRenderer::CheckConsistency()
{
    Super::CheckConsistency();
    // Written as a negated test so that NaN, which fails the comparison, also becomes 0.
    if (!(m_MaxParticleSize > 0.0f))
        m_MaxParticleSize = 0.0f;
    if (m_XTile < 2)
        m_XTile = 1;
    if (m_YTile < 2)
        m_YTile = 1;
    if (!(m_Cycles > 0.0f))
        m_Cycles = 0.0f;
}

// The cycle count is stored as given. A negative one does no harm to the frame index, because
// Render clamps both values it derives from it to 0.
void ParticleRenderer::SetUVAnimation(int xTile, int yTile, float cycles)
{
    m_XTile = xTile;
    m_YTile = yTile;
    m_Cycles = cycles;
    BuildUVFrames();
}

void ParticleRenderer::BuildUVFrames()
{
    // SetUVAnimation does not pass through CheckConsistency, so the counts are raised here too.
    // Otherwise -2 by -2 would multiply to a plausible 4 frames with negative tile sizes.
    m_XTile = std::max(m_XTile, 1);
    m_YTile = std::max(m_YTile, 1);
    // Tiles run left to right from the top-left, then downward.
    const long long frames = static_cast<long long>(m_XTile) * m_YTile;
    // An empty table means no animation, and Render then maps the whole texture. The frame count
    // is formed in 64 bits, since the product of two large int counts could overflow before the
    // limit rejects it.
    m_UVFrames.clear();
    if (frames <= 1 || frames > kMaxUVFrames)
    {
        // An oversized grid is reset in the fields as well, so the tile counts keep agreeing with
        // the empty table.
        if (frames > kMaxUVFrames)
            m_XTile = m_YTile = 1;
        return;
    }
    m_UVFrames.resize(static_cast<std::size_t>(frames));
    const float width = 1.0f / static_cast<float>(m_XTile);
    const float height = 1.0f / static_cast<float>(m_YTile);
    for (int i = 0; i < static_cast<int>(frames); ++i)
    {
        // With 4 by 2 tiles, frame 5 has row 1 and column 1, giving x = 0.25 and y = 1 - 0.5 - 0.5
        // = 0, while frame 0 sits at x = 0, y = 0.5.
        const int row = i / m_XTile;
        const int column = i - row * m_XTile;
        m_UVFrames[static_cast<std::size_t>(i)] =
            Rectf(static_cast<float>(column) * width, 1.0f - height - static_cast<float>(row) * height, width,
                  height);
    }
}

AABB ParticleRenderer::GetParticleSpaceAABB() const
{
    const ParticleEmitter* emitter = QueryComponent<ParticleEmitter>();
    if (emitter == nullptr)
        return AABB(Vector3f::zero, Vector3f::zero);
    const ParticleEmitterInfo& info = emitter->GetInfo();
    MinMaxAABB box = info.aabb;
    // The emitter's box covers positions only. In this mode a quad reaches back from the particle,
    // so the tail point is added for particles fast enough to have one.
    if (m_StretchParticles == kParticleStretchedBackward)
        for (const Particle& p : emitter->GetParticles())
            if (SqrMagnitude(p.velocity) > 1e-5f)
                box.Encapsulate(p.position - p.velocity * StretchFactor(p.velocity, p.size, m_VelocityScale,
                                                                        m_LengthScale));
    // A box that encloses nothing becomes a point at the origin, so the padding does not start
    // from meaningless limits.
    if (!box.IsValid())
        box = MinMaxAABB(Vector3f::zero, Vector3f::zero);
    const float pad = info.maxParticleSize * 0.5f;
    box.m_Min -= Vector3f(pad, pad, pad);
    box.m_Max += Vector3f(pad, pad, pad);
    return AABB(box);
}

// World-space particles already have a world box. Otherwise rotation and position are applied
// without scale, the same mapping Render uses for local particles.
void ParticleRenderer::GetWorldAABB(AABB& bounds) const
{
    const ParticleEmitter* emitter = QueryComponent<ParticleEmitter>();
    const AABB box = GetParticleSpaceAABB();
    const Transform* transform = QueryComponent<Transform>();
    if (emitter == nullptr || emitter->GetInfo().useWorldSpace || transform == nullptr)
        bounds = box;
    else
        TransformAABBByRotationAndPosition(box, transform->GetRotation(), transform->GetPosition(), bounds);
}

// The mirror of GetWorldAABB: a local system's box is returned as it is, and a world-space one is
// brought into the transform's frame.
void ParticleRenderer::GetLocalAABB(AABB& bounds) const
{
    const ParticleEmitter* emitter = QueryComponent<ParticleEmitter>();
    const AABB box = GetParticleSpaceAABB();
    const Transform* transform = QueryComponent<Transform>();
    if (emitter == nullptr || !emitter->GetInfo().useWorldSpace || transform == nullptr)
        bounds = box;
    else
        InverseTransformAABBByRotationAndPosition(box, transform->GetRotation(), transform->GetPosition(),
                                                  bounds);
}

// Without an emitter the visibility stays as it was. An empty system is hidden and keeps its last
// scene bounds.
void ParticleRenderer::UpdateRenderer()
{
    if (ParticleEmitter* emitter = QueryComponent<ParticleEmitter>())
    {
        const bool any = !emitter->GetParticles().empty();
        SetVisible(any);
        if (any)
            UpdateSceneBounds();
    }
    Renderer::UpdateRenderer();
}

void ParticleRenderer::Render(int, const VertexChannelBindings& channels)
{
    ParticleEmitter* emitter = QueryComponent<ParticleEmitter>();
    if (emitter == nullptr || emitter->GetParticles().empty())
        return;
    // No geometry is defined for other modes.
    if (m_StretchParticles < kParticleBillboard || m_StretchParticles > kParticleVertical)
        return;
    GfxDeviceGLES* device = GetGfxDeviceGLES();
    RenderManager* manager = GetRenderManagerPtr();
    Camera* camera = manager != nullptr ? manager->GetCurrentCameraPtr() : nullptr;
    const Transform* transform = QueryComponent<Transform>();
    if (device == nullptr || camera == nullptr || transform == nullptr)
        return;
    // A mutable reference, because the sorted mode reorders the emitter's own array; indices into
    // it do not survive such a draw.
    ParticleArray& particles = emitter->GetParticles();
    const int count = static_cast<int>(particles.size());
    const bool worldSpace = emitter->GetInfo().useWorldSpace;

    // Plane axes of modes 4 and 5, in the particles' space.
    Vector3f up(0.0f, 0.0f, 1.0f), side(1.0f, 0.0f, 0.0f);
    if (m_StretchParticles == kParticleVertical)
    {
        // The side axis runs horizontally across the view: a camera looking along z gives y cross
        // z = x. Looking straight along y the cross product vanishes, hence the safe
        // normalisation.
        const Transform* eye = camera->QueryComponent<Transform>();
        const Vector3f forward =
            eye != nullptr ? RotateVectorByQuaternion(eye->GetRotation(), Vector3f::zAxis) : Vector3f::zAxis;
        up = Vector3f::yAxis;
        side = NormalizeSafe(Cross(Vector3f::yAxis, forward));
    }

    // Into camera space, and the camera's velocity in the particles' space.
    Matrix4x4f matrix = camera->GetWorldToCameraMatrix();
    Vector3f cameraVelocity = camera->GetVelocity();
    if (!worldSpace)
    {
        // Local particles are stored in the transform's frame without scale, so that mapping is
        // applied before the camera matrix. The camera velocity is turned into the same frame
        // because it is subtracted from particle velocities below.
        MultiplyMatrices4x4(camera->GetWorldToCameraMatrix(), transform->GetLocalToWorldMatrixNoScale(),
                            matrix);
        cameraVelocity = transform->InverseTransformDirection(cameraVelocity);
    }
    // At 0 the camera's motion does not affect stretching; at 1 the quads follow the velocity
    // relative to the camera.
    cameraVelocity *= m_CameraVelocityScale;

    // The size cap at a camera-space depth.
    const float capWidth = camera->GetFarPlaneWorldWidth() * m_MaxParticleSize;
    const bool orthographic = camera->GetOrthographic();
    const float farClip = camera->GetFar();
    // A perspective view widens linearly with depth, so the cap does too. With a far plane 1000
    // away and 1000 wide and a maximum of 0.25, the cap is 250 at the far plane and 2.5 at z =
    // -10. An orthographic view has one width at all depths.
    const auto maxSize = [&](float z) { return orthographic ? capWidth : -z * capWidth / farClip; };

    if (m_StretchParticles == kParticleSortedBillboard)
    {
        std::vector<float>& keys = SortKeys();
        if (keys.size() < particles.size())
            keys.resize(particles.size());
        // Only the matrix's z row is needed, and its translation is left out: it would add the
        // same amount to each key and cannot change the order.
        const float m20 = matrix.Get(2, 0), m21 = matrix.Get(2, 1), m22 = matrix.Get(2, 2);
        for (int i = 0; i < count; ++i)
        {
            const Vector3f& p = particles[static_cast<std::size_t>(i)].position;
            keys[static_cast<std::size_t>(i)] = m20 * p.x + m21 * p.y + m22 * p.z;
        }
        SortParticles(particles, keys);
    }

    const int frameCount = static_cast<int>(m_UVFrames.size());
    const float cycleFrames = static_cast<float>(frameCount) * m_Cycles;
    // 2147483520 is the largest float below 2^31, so the conversion to a signed integer cannot
    // overflow.
    const std::uint32_t lastFrame =
        static_cast<std::uint32_t>(static_cast<std::int32_t>(std::clamp(cycleFrames, 0.0f, 2147483520.0f)));
    // Dividing by 1.001 keeps a newborn particle just below the full count. With 4 frames and 1
    // cycle its age is 3.996, so steps is 3 and the frame 4 - 3 - 1 = 0; at energy 0 the frame is
    // 3. Undivided, birth would give 4 - 4 - 1, which wraps round to the last frame.
    const float frameScale = cycleFrames / 1.001f;

    DynamicVBO* chunk = device->GetDynamicVBO();
    void* memory = nullptr;
    // Once this succeeds the chunk has to be released, so nothing below may return early. Each
    // particle takes four vertices; the limit of 16250 particles needs 65000.
    if (chunk == nullptr ||
        !chunk->GetChunk(kParticleVertexChannels, 4 * count, 0, kDynamicQuads, &memory, nullptr))
        return;
    auto* out = static_cast<ParticleVertex*>(memory);

    // Sorting and the choice of plane axes are done by now, so modes 2 and 5 can share the loop's
    // code with 0 and 4.
    int mode = m_StretchParticles;
    if (mode == kParticleSortedBillboard)
        mode = kParticleBillboard;
    else if (mode == kParticleVertical)
        mode = kParticleHorizontal;
    bool rotated = false;
    const Rectf wholeTexture(0.0f, 0.0f, 1.0f, 1.0f);

    for (int i = 0; i < count; ++i, out += 4)
    {
        const Particle& p = particles[static_cast<std::size_t>(i)];
        // One rotated particle turns the rest of the draw onto the rotating
        // path (a rotation of 0 gives the same corners there).
        if (p.rotation != 0.0f)
            rotated = true;
        Vector3f corners[4];
        if (mode == kParticleBillboard || mode == kParticleHorizontal)
        {
            const Vector3f center = matrix.MultiplyPoint3(p.position);
            const float h = std::min(maxSize(center.z), p.size) * 0.5f;
            const float offsets[4][2] = {{-h, h}, {h, h}, {h, -h}, {-h, -h}};
            float cosine = 1.0f, sine = 0.0f;
            if (rotated)
            {
                cosine = std::cos(p.rotation);
                sine = std::sin(p.rotation);
            }
            for (int c = 0; c < 4; ++c)
            {
                const float dx = offsets[c][0], dy = offsets[c][1];
                // Positive angles turn clockwise: at 90 degrees the corner (-h, h) moves to (h,
                // h).
                const float x = rotated ? dx * cosine + dy * sine : dx;
                const float y = rotated ? -dx * sine + dy * cosine : dy;
                // A billboard is offset after the move to camera space, which keeps it parallel to
                // the view plane. A planar quad is offset in the particles' space first, so it
                // keeps its plane as the camera turns.
                if (mode == kParticleBillboard)
                    corners[c] = Vector3f(center.x + x, center.y + y, center.z);
                else
                    corners[c] = matrix.MultiplyPoint3(p.position + side * x + up * y);
            }
        }
        else if (mode == kParticleStretched)
        {
            const Vector3f u = p.velocity - cameraVelocity;
            const float s = StretchFactor(u, p.size, m_VelocityScale, m_LengthScale);
            const Vector3f a = matrix.MultiplyPoint3(p.position);
            const Vector3f b = matrix.MultiplyPoint3(p.position + u * s);
            // Only the direction seen on the view plane decides where the width goes. If the quad
            // is seen end on or has no length, the x axis stands in, so the division below is
            // never by zero.
            Vector2f d(b.x - a.x, b.y - a.y);
            if (d.x * d.x + d.y * d.y < 1e-5f)
                d = Vector2f(1.0f, 0.0f);
            const float w = std::min(maxSize(b.z), p.size);
            // For d = (3, 4) and w = 2 the scale is 1 / 5, giving n = (-0.8, 0.6): perpendicular
            // to d and half the width long.
            const float scale = w * 0.5f / std::sqrt(d.x * d.x + d.y * d.y);
            const Vector3f n(-d.y * scale, d.x * scale, 0.0f);
            // The texture's left edge lies at the particle and its right edge at the far end.
            corners[0] = a + n;
            corners[1] = b + n;
            corners[2] = b - n;
            corners[3] = a - n;
        }
        else
        {
            const Vector3f u = p.velocity - cameraVelocity;
            const float s = StretchFactor(u, p.size, m_VelocityScale, m_LengthScale);
            const Vector3f head = matrix.MultiplyPoint3(p.position);
            const Vector3f tail = matrix.MultiplyPoint3(p.position - u * s);
            const float w = std::min(maxSize(tail.z), p.size);
            // Half the width is passed because the side vector is applied both ways. Its z stays
            // 0, so the width runs parallel to the view plane.
            const Vector2f side2 = CalculateStripSideVector(head, head - tail, w * 0.5f);
            const Vector3f n(side2.x, side2.y, 0.0f);
            corners[0] = head + n;
            corners[1] = tail + n;
            corners[2] = tail - n;
            corners[3] = head - n;
        }

        const Rectf* uv = &wholeTexture;
        if (frameCount != 0)
        {
            // Counted in unsigned 32 bits; a negative or huge age counts as 0.
            const float age = frameScale * p.energy / p.startEnergy;
            // A startEnergy of 0 gives infinity or NaN, which fails this test and counts as 0, so
            // the conversion stays in range.
            const std::uint32_t steps =
                age > 0.0f && age < 4294967040.0f ? static_cast<std::uint32_t>(age) : 0u;
            // Energy counts down, so subtracting steps from the end plays the tiles forward. The
            // modulo folds repeated cycles and keeps the index valid when the difference wraps:
            // with lastFrame 0 and 4 frames, 4294967295 % 4 = 3.
            const std::uint32_t frame = (lastFrame - steps - 1u) % static_cast<std::uint32_t>(frameCount);
            uv = &m_UVFrames[frame];
        }
        WriteQuad(out, corners, *uv, p.color);
    }
    chunk->ReleaseChunk(4 * count, 0);

    // The vertices are in camera space: the projection alone places them.
    Matrix4x4f view;
    // The matrix is copied out before it is replaced, so the last call can restore the view for
    // later draws.
    std::copy(device->GetViewMatrix(), device->GetViewMatrix() + 16, view.GetPtr());
    device->SetViewMatrix(Matrix4x4f::identity);
    chunk->DrawChunk(channels);
    device->SetViewMatrix(view);
}

template <class TransferFunction> void ParticleRenderer::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(2);
    transfer.Transfer(m_CameraVelocityScale, "m_CameraVelocityScale");
    transfer.Transfer(m_StretchParticles, "m_StretchParticles", kTransferSettingMark);
    transfer.Transfer(m_LengthScale, "m_LengthScale", kTransferSettingMark);
    transfer.Transfer(m_VelocityScale, "m_VelocityScale");
    transfer.Transfer(m_MaxParticleSize, "m_MaxParticleSize");
    // Reading through this record changes the tile fields but not the frame table, which stays
    // stale until Awaken.
    UVAnimationRecord animation{&m_XTile, &m_YTile, &m_Cycles};
    transfer.Transfer(animation, "UV Animation");
}

IMPLEMENT_CLASS(ParticleRenderer)
IMPLEMENT_OBJECT_SERIALIZE(ParticleRenderer)
