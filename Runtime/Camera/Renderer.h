#pragma once
// The component that makes a game object visible: it owns the list of
// materials it draws with, keeps its world bounds in the level's scene so
// that cameras can cull it, tells scripts ("OnBecameVisible",
// "OnBecameInvisible") and an attached animation when it becomes visible or
// invisible, and carries the lightmap index and tiling. Concrete renderers
// (mesh, skinned mesh, particle, trail) derive from it and draw.
//
// Membership in the scene: adding is deferred, removal immediate. A renderer
// that should be in the scene (enabled, visible, on an active game object)
// is queued in the global dirty list and enters at the next
// UpdateAllDirtyRenderers (once per frame, and after a level load); one that
// should not leaves at once. Bounds and layer changes of a renderer in the
// scene reach its node at once. A destroyed renderer leaves the scene first
// (its culling record goes back to the pool, its static slot is emptied).
//
// Statically batched renderers (m_SubsetIndices not empty) take their
// matrices and bounds from m_StaticBatchRoot, or from one shared identity
// transform when the root is missing.

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/BaseRenderer.h"
#include "Runtime/Utilities/LinkedList.h"

#include <cstdint>
#include <vector>

class Animation;
class Transform;

class Renderer : public Component, public BaseRenderer
{
    REGISTER_DERIVED_ABSTRACT_CLASS(Renderer, Component)
    DECLARE_OBJECT_SERIALIZE(Renderer)
public:
    Renderer(int rendererKind, BaseAllocator* allocator, ObjectCreationMode mode);
    // Tells an attached animation, leaves the scene quietly (no script is
    // called from here) and the dirty list.
    ~Renderer() override;

    // Registers the "OnTransformChanged" and "OnLayersChanged" handlers.
    static void PostInitializeClass();

    // Unless loaded from a file: SetVisible with the current flag; then
    // queued when active.
    void Awaken(AwakenMode mode) override;
    // Rebuilds the subset indices.
    void CheckConsistency() override;
    // One material slot.
    void Reset() override;
    void SupportedMessagesChanged(std::uint32_t mask) override;
    // Leaves the scene and the dirty list.
    void Deactivate(DeactivateMode mode) override;

    // BaseRenderer, over the game object's transform.
    void GetPositionAndRotation(Vector3f& position, Quaternionf& rotation) const override;
    void GetWorldMatrices(Matrix4x4f& world, Matrix4x4f& inverseRigid) const override;
    void GetWorldMatrix(Matrix4x4f& world) const override;
    void GetWorldAABB(AABB& bounds) const override;
    void UpdateCullRecord(CullRecord& record, int flags) override;
    void BecameVisible() override;
    void BecameInvisible() override;
    int GetLayer() const override;
    int GetMaterialCount() const override { return static_cast<int>(m_Materials.size()); }
    PPtr<Material> GetMaterial(int index) const override { return m_Materials[static_cast<size_t>(index)]; }
    int GetSubsetIndex(int materialIndex) const override;

    // Brings the scene membership, bounds and layer up to date (the dirty
    // pass calls it). Subclasses refresh their own state first.
    virtual void UpdateRenderer();

    // The managed "enabled" setter ends here.
    void SetEnabled(bool enabled);
    bool GetEnabled() const { return m_Enabled; }
    // A subclass's own gate (a particle renderer with nothing to draw).
    void SetVisible(bool visible);
    bool GetVisible() const { return m_Visible; }
    bool ShouldBeInScene() const;

    // Materials and subsets.
    void SetMaterialCount(int count);
    // index < GetMaterialCount().
    void SetMaterial(PPtr<Material> material, int index);
    const std::vector<PPtr<Material>>& GetMaterials() const { return m_Materials; }
    const std::vector<std::uint32_t>& GetSubsetIndices() const { return m_SubsetIndices; }
    void SetSubsetIndices(std::vector<std::uint32_t> indices) { m_SubsetIndices = std::move(indices); }
    // Subset indices as long as the materials, new entries i at index i;
    // nothing when there are none.
    void RebuildSubsetIndices();
    int GetStaticBatchRootInstanceID() const { return m_StaticBatchRoot.GetInstanceID(); }
    void SetStaticBatchRoot(Transform* root);

    // The transform the renderer is drawn with: the game object's, or for a
    // statically batched renderer its root or the shared identity transform.
    Transform& GetTransform() const;

    // Bounds changed: at once in the scene, else at the next dirty pass.
    void UpdateSceneBounds();

    // The animation that culls by this renderer's visibility (or null); set
    // and cleared by that animation.
    void SetAnimation(Animation* animation) { m_Animation = animation; }
    Animation* GetAnimation() const { return m_Animation; }

    // Dirty list.
    void SetInDirtyList(bool queued);
    bool IsInDirtyList() const { return m_DirtyNode.IsInList(); }
    static void UpdateAllDirtyRenderers();

    // Makes the identity transform shared by statically batched renderers
    // whose root is missing; a second call does nothing.
    static void InitializeIdentityTransform();
    static Transform& GetIdentityTransform();

protected:
    void TransformChanged(int changeMask);
    void LayersChanged();

    ListNode<Renderer> m_DirtyNode{this};
    std::vector<PPtr<Material>> m_Materials;
    std::vector<std::uint32_t> m_SubsetIndices;
    PPtr<Transform> m_StaticBatchRoot;
    bool m_BoundsDirty = false;
    bool m_LayerDirty = false;
    bool m_Enabled = true;
    bool m_Visible = true;
    Animation* m_Animation = nullptr;
};

// The bounds of a game object in its own space: its renderer's local bounds
// when the renderer is on an active game object and has something to draw;
// else its mesh filter's mesh bounds; else (false) the zero box.
bool GetGameObjectAABB(GameObject& gameObject, AABB& bounds);
