/*
 * Draws a sky material as textured quads through the device's dynamic vertex buffer, and keeps one
 * serialized material reference. RenderSkybox copies the device's view, world and projection
 * matrices, replaces them, draws through DrawQuad and puts the copies back. The device must
 * already hold the camera's view matrix, because the six-pass branch draws with the view that is
 * set. Drawing is static and works from its arguments, not from m_CustomSkybox.
 */
#include "Runtime/Camera/Skybox.h"

#include "External/shaderlab/Library/IntShader.h"
#include "External/shaderlab/Library/SubShader.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Serialize/SerializeUtility.h"
#include "Runtime/Serialize/TransferMetaFlags.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"

#include <cstring>

// clang-format off
const float Skybox::kFaces[6][4][5] = {
    {{-1, 1, 1, 0, 1}, {1, 1, 1, 1, 1}, {1, -1, 1, 1, 0}, {-1, -1, 1, 0, 0}},         // +z
    {{1, 1, -1, 0, 1}, {-1, 1, -1, 1, 1}, {-1, -1, -1, 1, 0}, {1, -1, -1, 0, 0}},     // -z
    {{1, 1, 1, 0, 1}, {1, 1, -1, 1, 1}, {1, -1, -1, 1, 0}, {1, -1, 1, 0, 0}},         // +x
    {{-1, 1, -1, 0, 1}, {-1, 1, 1, 1, 1}, {-1, -1, 1, 1, 0}, {-1, -1, -1, 0, 0}},     // -x
    {{-1, 1, -1, 0, 1}, {1, 1, -1, 1, 1}, {1, 1, 1, 1, 0}, {-1, 1, 1, 0, 0}},         // +y
    {{-1, -1, 1, 0, 1}, {1, -1, 1, 1, 1}, {1, -1, -1, 1, 0}, {-1, -1, -1, 0, 0}},     // -y
};
// The same four vertices as the -z face of kFaces: with an identity view they lie straight ahead
// of the camera.
const float Skybox::kSingleQuad[4][5] = {{1, 1, -1, 0, 1}, {-1, 1, -1, 1, 1}, {-1, -1, -1, 1, 0}, {1, -1, -1, 0, 0}};
// clang-format on

namespace
{
// Draws one quad of (x, y, z, u, v) vertices with pass `pass`; a chunk the
// buffer cannot lend skips it.
void DrawQuad(GfxDeviceGLES& device, Material& material, Shader* shader, int pass, const float quad[4][5])
{
    DynamicVBO* vbo = device.GetDynamicVBO();
    void* vertices = nullptr;
    uint16_t* indices = nullptr;
    // Position and one texture coordinate make five floats per vertex, the layout of the tables,
    // so the copy below takes 4 x 5 floats.
    if (vbo == nullptr || !vbo->GetChunk(kVertexChannelPosition | kVertexChannelTexCoord0, 4, 0,
                                         kDynamicQuads, &vertices, &indices))
        return;
    std::memcpy(vertices, quad, sizeof(float) * 4 * 5);
    vbo->ReleaseChunk(4, 0);
    // The chunk is released before the pass is set; a pass that yields no channels draws nothing.
    if (const VertexChannelBindings* channels = material.SetPassWithShader(pass, shader, 0))
        vbo->DrawChunk(*channels);
}

// Makes a projection reach to infinity with near plane n.
void MakeInfinite(Matrix4x4f& projection, float nearPlane)
{
    // With near plane n, a point at z = -n gets clip z = 0.999999n - 1.999999n = -n and w = n, so
    // depth -1. Far away the depth approaches 0.999999, just inside the far limit, so distance
    // never clips the sky.
    projection.Get(2, 2) = -0.999999f;
    projection.Get(3, 2) = -1.0f;
    projection.Get(2, 3) = -1.999999f * nearPlane;
}
} // namespace

Skybox::Skybox(BaseAllocator* allocator, ObjectCreationMode mode) : Behaviour(allocator, mode) {}

Skybox::~Skybox() = default;

Material* Skybox::GetMaterial() const
{
    return m_CustomSkybox;
}

void Skybox::SetMaterial(Material* material)
{
    m_CustomSkybox = material;
    SetDirty();
}

void Skybox::RenderSkybox(Material* material, const Camera& camera)
{
    GfxDeviceGLES* device = GetGfxDeviceGLES();
    if (material == nullptr || device == nullptr)
        return;
    Shader* shader = material->GetShader();
    ShaderLab::IntShader* intShader = shader != nullptr ? shader->GetShaderLabShader() : nullptr;

    Matrix4x4f savedView, savedWorld, savedProjection;
    // The getters return pointers, so the values are copied before the setters below replace them.
    std::memcpy(savedView.GetPtr(), device->GetViewMatrix(), sizeof(float) * 16);
    std::memcpy(savedWorld.GetPtr(), device->GetWorldMatrix(), sizeof(float) * 16);
    std::memcpy(savedProjection.GetPtr(), device->GetProjectionMatrix(), sizeof(float) * 16);

    const Transform* transform = camera.QueryComponent<Transform>();
    const Vector3f position = transform != nullptr ? transform->GetPosition() : Vector3f();
    // A near plane of 0.3 becomes 0.003, and a far plane of 1000 gives a box reaching 10000 to
    // each side.
    const float nearPlane = camera.GetNear() * 0.01f;
    const float scale = camera.GetFar() * 10.0f;

    Matrix4x4f projection;
    // An orthographic camera has no field of view to use, so it starts from identity; MakeInfinite
    // then makes w depend on z here too.
    if (camera.GetOrthographic())
        projection.SetIdentity();
    else
        projection.SetPerspective(camera.GetFov(), camera.GetAspect(), nearPlane, camera.GetFar());
    MakeInfinite(projection, nearPlane);

    Matrix4x4f world;
    world.SetScale(Vector3f(scale, scale, scale));
    // A face corner (1, 1, 1) ends up at position + (scale, scale, scale), so the box follows the
    // camera and never comes nearer.
    world.SetPosition(position);
    device->SetWorldMatrix(world);
    device->SetProjectionMatrix(projection);

    // Only the first subshader's pass count decides between the two ways of drawing.
    if (intShader != nullptr && intShader->GetSubShaderCount() > 0 &&
        intShader->GetSubShader(0).GetPassCount() == 6)
    {
        for (int pass = 0; pass < 6; ++pass)
            DrawQuad(*device, *material, shader, pass, kFaces[pass]);
    }
    else
    {
        // With an identity view and no translation the quad ignores where the camera stands and
        // looks.
        Matrix4x4f identity;
        identity.SetIdentity();
        device->SetViewMatrix(identity);
        Matrix4x4f scaled;
        scaled.SetScale(Vector3f(scale, scale, scale));
        device->SetWorldMatrix(scaled);
        DrawQuad(*device, *material, shader, 0, kSingleQuad);
    }

    device->SetViewMatrix(savedView);
    device->SetWorldMatrix(savedWorld);
    device->SetProjectionMatrix(savedProjection);
}

template <class TransferFunction> void Skybox::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_CustomSkybox, "m_CustomSkybox", kTransferSettingMark);
}

IMPLEMENT_CLASS(Skybox)
IMPLEMENT_OBJECT_SERIALIZE(Skybox)
