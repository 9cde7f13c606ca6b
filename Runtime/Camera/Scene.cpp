/*
 * Holds the scene nodes of the level's renderers and hands those a camera may see to a callback. A
 * node added by AddRenderer starts in the dynamic list; once occlusion data has loaded, the next
 * Cull moves the renderers it names to the static list and a slot index. Cull tests static,
 * dynamic and intermediate nodes in turn through TestNode, with the call's parameters in m_Cull so
 * that culls can nest. Renderers may be removed midway, so the lists are walked by SafeWalk, whose
 * saved positions RemoveRenderer corrects.
 */
#include "Runtime/Camera/Scene.h"

#include "Runtime/BaseClasses/ManagerTable.h"
#include "Runtime/Camera/BaseRenderer.h"
#include "Runtime/Camera/Culler.h"
#include "Runtime/Camera/Renderer.h"
#include "Runtime/Geometry/Intersection.h"
#include "Runtime/Geometry/Plane.h"
#include "Runtime/Serialize/SerializeUtility.h"
#include "Runtime/Utilities/LogAssert.h"

#include <algorithm>

namespace Quelt
{
Scene::Scene(BaseAllocator* allocator, ObjectCreationMode mode) : LevelGameManager(allocator, mode)
{
    m_Walks.reserve(8);
}

Scene::~Scene()
{
    DeleteOwnedObjects();
    ClearStaticIndex();
    // Renderers outliving their scene keep no record and no link into it.
    for (List<SceneNode>* list : {&m_DynamicList, &m_StaticList})
    {
        while (!list->IsEmpty())
        {
            SceneNode& node = *list->front().GetData();
            if (node.cullRecord != nullptr)
                ReleaseNodeRecord(node, true);
            node.link.RemoveFromList();
            node.scene = nullptr;
            node.staticObjectIndex = -1;
        }
    }
}

// The next element is read before f runs and the address of that variable is registered, so f may
// remove the current node, and RemoveRenderer can move the position on when the next one goes.
// Nodes pushed to the front meanwhile are not visited.
template <class F> void Scene::SafeWalk(List<SceneNode>& list, F&& f)
{
    ListElement* next = nullptr;
    m_Walks.push_back(&next);
    for (ListElement* e = list.GetRoot().GetNext(); e != &list.GetRoot(); e = next)
    {
        next = e->GetNext();
        f(*static_cast<ListNode<SceneNode>*>(e)->GetData());
    }
    m_Walks.pop_back();
}

void Scene::AddRenderer(BaseRenderer& renderer)
{
    SceneNode& node = renderer.GetSceneNode();
    renderer.GetWorldAABB(node.worldAABB);
    node.cullRecord = nullptr;
    node.renderer = &renderer;
    node.layer = renderer.GetLayer();
    node.scene = this;
    m_DynamicList.PushFront(node.link);
}

void Scene::ReleaseNodeRecord(SceneNode& node, bool quiet)
{
    // Marked before the release, as the record is given up there. The caller makes sure that a
    // record exists.
    if (quiet)
        node.cullRecord->flags |= kCullRecordReleasedByRemoval;
    Culler::ReleaseCullRecord(node);
}

void Scene::RemoveRenderer(SceneNode& node)
{
    if (node.cullRecord != nullptr)
        ReleaseNodeRecord(node, true);
    // Walks standing on this node go on with the one after it.
    for (ListElement** next : m_Walks)
        if (*next == &node.link)
            *next = node.link.GetNext();
    // Only now, since the walks above needed the link to find the following node.
    node.link.RemoveFromList();
    node.scene = nullptr;
    if (node.staticObjectIndex != -1)
    {
        // The slot is emptied, not erased, so the staticObjectIndex of the other nodes stays
        // right.
        const size_t slot = static_cast<size_t>(node.staticObjectIndex);
        if (slot < m_StaticIndex.size() && m_StaticIndex[slot] == &node)
            m_StaticIndex[slot] = nullptr;
        node.staticObjectIndex = -1;
    }
}

void Scene::UpdateRendererBounds(SceneNode& node)
{
    node.renderer->GetWorldAABB(node.worldAABB);
    if (node.cullRecord != nullptr)
        node.cullRecord->flags |= kCullRecordRefreshAll;
}

void Scene::UpdateRendererLayer(SceneNode& node)
{
    node.layer = node.renderer->GetLayer();
}

bool Scene::IsInStaticList(const SceneNode& node) const
{
    // Only the static list's nodes hold a slot of the index.
    return node.scene == this && node.staticObjectIndex != -1;
}

void Scene::Awaken(AwakenMode mode)
{
    Super::Awaken(mode);
    // Comes before the early returns, so a scene without usable data keeps no old index.
    ClearStaticIndex();
    if (m_PVSData.empty())
        return;
    auto pvs = std::make_unique<PVSData>();
    std::string error;
    const PVSData::LoadResult result =
        pvs->Load(m_PVSData.data(), m_PVSData.size(), m_PVSObjectsArray.size(), &error);
    if (result == PVSData::kPVSCorrupt)
        QUELT_LOG_AT("The occlusion data of the level is corrupt (" + error + "); it is not used",
                     kLogModeError, GetInstanceID());
    // Without usable data every renderer stays dynamic.
    if (result != PVSData::kPVSLoaded)
        return;
    m_PVS = std::move(pvs);
    // The index is built at the next Cull, because renderers may enter the scene only after this.
    m_StaticIndexStale = true;
}

void Scene::SetPVSData(std::vector<std::uint8_t> data, std::vector<int> objectInstanceIDs)
{
    // Only stores the data; Awaken has to run for it to take effect.
    m_PVSData = std::move(data);
    m_PVSObjectsArray.clear();
    for (int id : objectInstanceIDs)
        m_PVSObjectsArray.push_back(PPtr<RendererClass>::FromInstanceID(id));
}

void Scene::MoveStaticNodesToDynamicList()
{
    // To the front of the dynamic list, in their order.
    while (!m_StaticList.IsEmpty())
    {
        // Taking from the back keeps the order: static A, B and dynamic C give A, B, C.
        SceneNode& node = *m_StaticList.back().GetData();
        node.staticObjectIndex = -1;
        m_DynamicList.PushFront(node.link);
    }
    m_StaticIndex.clear();
}

void Scene::ClearStaticIndex()
{
    m_PVS.reset();
    MoveStaticNodesToDynamicList();
    m_StaticIndexStale = false;
}

void Scene::RebuildStaticIndex()
{
    MoveStaticNodesToDynamicList();
    // Slot i stands for object i of m_PVSObjectsArray, the numbering ForEachVisibleObject reports,
    // so an object that is not found leaves a null slot instead of shifting the rest.
    m_StaticIndex.assign(m_PVSObjectsArray.size(), nullptr);
    for (size_t i = 0; i < m_PVSObjectsArray.size(); ++i)
    {
        // Only objects already in memory: nothing is loaded for this.
        Renderer* renderer =
            dynamic_object_cast<Renderer>(Object::FindByInstanceID(m_PVSObjectsArray[i].GetInstanceID()));
        if (renderer == nullptr)
            continue;
        SceneNode& node = renderer->GetSceneNode();
        // Skips renderers outside this scene and repeated IDs: with {10, 10}, slot 0 gets the node
        // and slot 1 stays null.
        if (node.scene != this || node.staticObjectIndex != -1)
            continue;
        m_StaticList.PushFront(node.link);
        node.staticObjectIndex = static_cast<int>(i);
        m_StaticIndex[i] = &node;
    }
}

void Scene::TestNode(SceneNode& node, bool preHeld, int cell)
{
    // The range test comes first because shifting by 32 or more is undefined. Layer 3 passes when
    // the mask contains the value 8.
    if (node.layer < 0 || node.layer >= 32 || (m_Cull.cullingMask & (1u << node.layer)) == 0)
        return;
    // Each layer has its own far distance, written into the caller's far plane; Cull puts the old
    // value back at its end.
    m_Cull.planes[5].d = m_Cull.farDistances[node.layer];
    if (!IntersectAABBPlanes(node.worldAABB, m_Cull.planes, 6))
        return;
    if (cell != -1 && !m_PVS->IsBoxVisible(cell, node.worldAABB.GetMin(), node.worldAABB.GetMax()))
        return;
    m_Cull.callback(m_Cull.userData, node, m_Cull.frame, preHeld);
}

void Scene::Cull(const Vector3f& position, CullCallback callback, void* userData, Plane* planes,
                 std::uint32_t cullingMask, const float farDistances[32],
                 const std::vector<SceneNode*>* cameraIntermediates, bool occlusionAllowed,
                 std::uint16_t frame)
{
    ++m_CullNesting;
    if (m_StaticIndexStale)
    {
        m_StaticIndexStale = false;
        RebuildStaticIndex();
    }
    // A callback may cull again (another camera): the outer cull's state
    // comes back at the end.
    const CullState outer = m_Cull;
    const float farPlane = planes[5].d;
    m_Cull = CullState{callback, userData, planes, farDistances, cullingMask, frame};

    // A cell of -1 means no occlusion test. Static nodes are passed -1 even when there is a cell,
    // since the cell's list has already chosen them; the others are tested against the cell by
    // their boxes.
    const int cell = m_PVS != nullptr && occlusionAllowed ? m_PVS->FindCell(position) : -1;
    if (cell != -1)
    {
        // Only the static renderers visible from the cell; entries outside
        // the index or with an empty slot are passed over. The index keeps
        // its size during the walk (it is only rebuilt above).
        m_PVS->ForEachVisibleObject(cell,
                                    [&](int entry)
                                    {
                                        if (entry < 0 || static_cast<size_t>(entry) >= m_StaticIndex.size())
                                            return;
                                        if (SceneNode* node = m_StaticIndex[static_cast<size_t>(entry)])
                                            TestNode(*node, false, -1);
                                    });
    }
    else
    {
        SafeWalk(m_StaticList, [&](SceneNode& node) { TestNode(node, false, -1); });
    }
    SafeWalk(m_DynamicList, [&](SceneNode& node) { TestNode(node, false, cell); });
    // Walked by index with the size read anew, so a callback that adds intermediates does not
    // break the loop.
    for (size_t i = 0; i < m_Intermediates.size(); ++i)
        TestNode(*m_Intermediates[i], true, cell);
    if (cameraIntermediates != nullptr)
        for (size_t i = 0; i < cameraIntermediates->size(); ++i)
            TestNode(*(*cameraIntermediates)[i], true, cell);

    planes[5].d = farPlane;
    m_Cull = outer;
    --m_CullNesting;
}

void Scene::ReleaseRecords(bool all, std::uint16_t frame)
{
    auto release = [all, frame](SceneNode& node)
    {
        // With frame 7, a record stamped 6 goes and one stamped 7 stays. The removal flag is not
        // set here, unlike in a quiet ReleaseNodeRecord.
        if (node.cullRecord != nullptr && (all || node.cullRecord->frameStamp != frame))
            Culler::ReleaseCullRecord(node);
    };
    SafeWalk(m_StaticList, release);
    SafeWalk(m_DynamicList, release);
}

void Scene::ReleaseCullRecords(std::uint16_t frame)
{
    ReleaseRecords(false, frame);
}

void Scene::ReleaseAllCullRecords()
{
    ReleaseRecords(true, 0);
}

void Scene::AddOwnedObject(Object* object, SceneNode* intermediate)
{
    if (object != nullptr)
        m_OwnedObjects.push_back(object);
    if (intermediate != nullptr)
        m_Intermediates.push_back(intermediate);
}

void Scene::DeleteOwnedObjects()
{
    // Swapped out first, so an object added during the deletions waits for the next call. The
    // intermediates are cleared before the objects go, so that no cull meets a node whose object
    // is deleted.
    std::vector<Object*> owned;
    owned.swap(m_OwnedObjects);
    m_Intermediates.clear();
    for (Object* object : owned)
        DeleteObject(object);
}

template <class TransferFunction> void Scene::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_PVSData, "m_PVSData");
    // The bytes before this can have any length; the array after it starts aligned again.
    transfer.Align();
    transfer.Transfer(m_PVSObjectsArray, "m_PVSObjectsArray");
}

IMPLEMENT_OBJECT_SERIALIZE(Scene)
} // namespace Quelt

IMPLEMENT_CLASS(Scene)

Scene* GetScenePtr()
{
    return dynamic_object_cast<Scene>(GetManagerPtrFromTable(kManagerScene));
}
