#pragma once
// What every renderer offers to the scene, the culler and the render loop:
// its scene node, its lightmap index and tiling, and the operations through
// which they talk to any kind of renderer. Not an engine object; Renderer
// (the component) implements it.

#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Camera/SceneNode.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector4.h"

#include <cstdint>

class Material;
class VertexChannelBindings;
class Matrix4x4f;

// Renderer kinds (batching merges kind 1 only).
enum RendererKind
{
    kRendererMesh = 1,
    kRendererSkinnedMesh = 2,
    kRendererParticle = 4,
    kRendererTrail = 5,
};

// Lightmap indices: 0..253 name lightmaps; 254 and 255 are not static
// lightmaps, 255 means none.
constexpr std::uint8_t kNoLightmapIndex = 255;
constexpr std::uint8_t kFirstNonStaticLightmapIndex = 254;

class BaseRenderer
{
public:
    explicit BaseRenderer(int rendererKind) : m_RendererKind(rendererKind) {}
    // Unlinks the scene node.
    virtual ~BaseRenderer();
    BaseRenderer(const BaseRenderer&) = delete;
    BaseRenderer& operator=(const BaseRenderer&) = delete;

    // Draws one subset with the current pass's channel bindings.
    virtual void Render(int subsetIndex, const VertexChannelBindings& channels) = 0;
    // Whether per-renderer overrides were applied to that material.
    virtual bool ApplyAnimatedProperties(int materialIndex) { return false; }
    virtual void GetPositionAndRotation(Vector3f& position, Quaternionf& rotation) const = 0;
    // The world matrix and the inverse of the translation-and-rotation.
    virtual void GetWorldMatrices(Matrix4x4f& world, Matrix4x4f& inverseRigid) const = 0;
    virtual void GetWorldMatrix(Matrix4x4f& world) const = 0;
    virtual void GetWorldAABB(AABB& bounds) const = 0;
    virtual void GetLocalAABB(AABB& bounds) const = 0;
    // Fills the culling record: always its has-OnWillRenderObject field;
    // with kCullRecordMatrixStale the matrix, with kCullRecordBoundsStale
    // the bounds.
    virtual void UpdateCullRecord(CullRecord& record, int flags) = 0;
    // A camera's culling gave the renderer a record, or the record went.
    virtual void BecameVisible() {}
    virtual void BecameInvisible() {}
    virtual int GetLayer() const = 0;
    virtual int GetMaterialCount() const = 0;
    // index < GetMaterialCount().
    virtual PPtr<Material> GetMaterial(int index) const = 0;
    virtual int GetSubsetIndex(int materialIndex) const { return materialIndex; }
    virtual int GetStaticBatchKey() const { return 0; }

    // -1 when the stored index is 255 (no lightmap).
    int GetLightmapIndex() const { return m_LightmapIndex == kNoLightmapIndex ? -1 : m_LightmapIndex; }
    // -1 and 0..255 are stored (-1 as 255); any other value stores 255 and
    // reports "Lightmap index must be less than 256".
    void SetLightmapIndex(int index);
    bool IsLightmappedStatic() const { return m_LightmapIndex < kFirstNonStaticLightmapIndex; }
    const Vector4f& GetLightmapTilingOffset() const { return m_LightmapTilingOffset; }
    void SetLightmapTilingOffset(const Vector4f& tilingOffset) { m_LightmapTilingOffset = tilingOffset; }
    int GetRendererKind() const { return m_RendererKind; }

    // While some camera's culling has found the renderer visible.
    bool IsVisibleInScene() const { return m_SceneNode.cullRecord != nullptr; }
    bool IsInScene() const { return m_SceneNode.IsInScene(); }
    SceneNode& GetSceneNode() { return m_SceneNode; }
    const SceneNode& GetSceneNode() const { return m_SceneNode; }

    // Leaves the scene now: a held culling record goes back to the pool and
    // the renderer is told once that it became invisible. Nothing when not
    // in a scene.
    void RemoveFromScene();

protected:
    SceneNode m_SceneNode{this};
    Vector4f m_LightmapTilingOffset{1.0f, 1.0f, 0.0f, 0.0f};
    int m_RendererKind;
    std::uint8_t m_LightmapIndex = kNoLightmapIndex;
    bool m_CastShadows = true;
    bool m_ReceiveShadows = true;
};
