#pragma once
// The level manager that knows every renderer that may be drawn. It keeps
// each renderer's scene node in one of two intrusive lists: static renderers,
// which the level's occlusion data knows by index, and dynamic ones. It holds
// the level's stored occlusion data and object table, culls for the cameras
// and does the per-frame bookkeeping of the culling records.
//
// Renderers enter the dynamic list (AddRenderer) and move to the static list
// only when the occlusion data is loaded and they are in m_PVSObjectsArray
// (the static index is rebuilt at the first cull after the scene awoke).
// Walks over the lists survive callbacks that remove renderers: a removal
// moves every walk that stands on the removed node to the next one.

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Camera/PVSData.h"
#include "Runtime/Camera/SceneNode.h"

#include <cstdint>
#include <memory>
#include <vector>

class BaseRenderer;
class Renderer;
struct Plane;

// Names the class of the object table's entries in references and their
// serialized form ("PPtr<Renderer>").
struct RendererClass
{
    static int GetClassIDStatic() { return ClassID_Renderer; }
    static const char* GetClassStringStatic() { return "Renderer"; }
};

namespace Quelt
{
class Scene : public LevelGameManager
{
    REGISTER_DERIVED_CLASS(Scene, LevelGameManager)
    DECLARE_OBJECT_SERIALIZE(Scene)
public:
    // Called for every node that passes the tests; preHeld is true for
    // renderers that carry their own record.
    using CullCallback = void (*)(void* userData, SceneNode& node, std::uint16_t frame, bool preHeld);

    Scene(BaseAllocator* allocator, ObjectCreationMode mode);
    // Deletes the owned objects, releases every record (quietly) and unlinks
    // every node.
    ~Scene() override;

    // Decodes the occlusion data (a failure leaves the scene without it) and
    // marks the static index for rebuilding.
    void Awaken(AwakenMode mode) override;

    // The node takes the renderer's world bounds and layer and is linked at
    // the front of the dynamic list.
    void AddRenderer(BaseRenderer& renderer);
    // A held record is released without a became-invisible call (the
    // renderer reports it); the node is unlinked and its static slot emptied.
    void RemoveRenderer(SceneNode& node);
    // Bounds from the renderer again; a held record is marked stale.
    void UpdateRendererBounds(SceneNode& node);
    void UpdateRendererLayer(SceneNode& node);

    // Tests every node against the planes (the far plane at planes[5] moves
    // to farDistances of the node's layer), the mask and, with occlusion data
    // and occlusion allowed, the cell of the position.
    void Cull(const Vector3f& position, CullCallback callback, void* userData, Plane* planes,
              std::uint32_t cullingMask, const float farDistances[32],
              const std::vector<SceneNode*>* cameraIntermediates, bool occlusionAllowed, std::uint16_t frame);
    // Releases the records of the nodes not stamped with frame.
    void ReleaseCullRecords(std::uint16_t frame);
    void ReleaseAllCullRecords();

    // Objects the scene deletes at the end of every frame; intermediate
    // renderers drawn by every camera are culled from them.
    void AddOwnedObject(Object* object, SceneNode* intermediate);
    void DeleteOwnedObjects();

    // Occlusion data and the static index.
    const PVSData* GetPVSData() const { return m_PVS.get(); }
    void SetPVSData(std::vector<std::uint8_t> data, std::vector<int> objectInstanceIDs);
    const std::vector<std::uint8_t>& GetPVSBytes() const { return m_PVSData; }
    const std::vector<PPtr<RendererClass>>& GetPVSObjects() const { return m_PVSObjectsArray; }
    const std::vector<SceneNode*>& GetStaticIndex() const { return m_StaticIndex; }
    bool IsStaticIndexStale() const { return m_StaticIndexStale; }
    void ClearStaticIndex();
    void RebuildStaticIndex();

    // Walk helpers for tests and tools.
    size_t GetStaticNodeCount() const { return m_StaticList.Size(); }
    size_t GetDynamicNodeCount() const { return m_DynamicList.Size(); }
    bool IsInStaticList(const SceneNode& node) const;

private:
    // Calls f(node) for every node of the list; f may remove nodes.
    template <class F> void SafeWalk(List<SceneNode>& list, F&& f);
    void TestNode(SceneNode& node, bool preHeld, int cell);
    void ReleaseNodeRecord(SceneNode& node, bool quiet);
    // Every record (all), or those not stamped with frame.
    void ReleaseRecords(bool all, std::uint16_t frame);
    void MoveStaticNodesToDynamicList();

    // Serialized.
    std::vector<std::uint8_t> m_PVSData;
    std::vector<PPtr<RendererClass>> m_PVSObjectsArray;

    // Run time.
    std::vector<Object*> m_OwnedObjects;
    std::vector<SceneNode*> m_Intermediates;
    std::vector<SceneNode*> m_StaticIndex;
    List<SceneNode> m_DynamicList;
    List<SceneNode> m_StaticList;
    std::unique_ptr<PVSData> m_PVS;
    int m_CullNesting = 0;
    bool m_StaticIndexStale = false;
    // The next node of every walk in progress.
    std::vector<ListElement**> m_Walks;

    // The cull in progress.
    struct CullState
    {
        CullCallback callback = nullptr;
        void* userData = nullptr;
        Plane* planes = nullptr;
        const float* farDistances = nullptr;
        std::uint32_t cullingMask = 0;
        std::uint16_t frame = 0;
    };
    CullState m_Cull;
};
} // namespace Quelt

using Quelt::Scene;

// The scene in slot 17 of the managers table, or null.
Scene* GetScenePtr();
