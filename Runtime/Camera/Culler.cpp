/*
 * Turns one camera's frustum and mask into a list of cull records that many cullers can share.
 * Cull prepares the planes and per-layer far distances and hands them to the scene, which calls
 * CullCallback for each node that passes. The callback takes or reuses the node's record and
 * appends it to the caller's list; will-render messages wait until the walk is over.
 * ReleaseCullRecord undoes the taking, and the flush functions empty the lists that still point at
 * records.
 */
#include "Runtime/Camera/Culler.h"

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/Camera/BaseRenderer.h"
#include "Runtime/Camera/Renderer.h"
#include "Runtime/Camera/Scene.h"
#include "Runtime/Geometry/Plane.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/MemoryPool.h"

#include <new>
#include <set>

namespace
{
// A counter and not a flag, because passes nest; every raise needs its matching lower on each way
// out.
int gRenderingDepth = 0;
// Counts pooled records only; the records that intermediates carry themselves never pass through
// here.
int gLiveCullRecords = 0;

// The pool of culling records; made on first use and kept for the run.
MemoryPool& CullRecordPool()
{
    static MemoryPool* s_Pool =
        new MemoryPool(false, "SceneSlot", sizeof(CullRecord), 64 * sizeof(CullRecord));
    return *s_Pool;
}

// Every culler, for the flushes.
std::set<Culler*>& AllCullers()
{
    // Never deleted, so a culler destroyed late at shutdown can still take itself out of the set.
    static std::set<Culler*>* s_Cullers = new std::set<Culler*>();
    return *s_Cullers;
}

const char* const kFlushWhileRendering = "Flushing Culler but we havent completed rendering. Are you setting "
                                         "material.shader inside of a Render call?";
} // namespace

void IncreaseRenderingDepth()
{
    ++gRenderingDepth;
}

void DecreaseRenderingDepth()
{
    --gRenderingDepth;
}

int GetRenderingDepth()
{
    return gRenderingDepth;
}

Culler::Culler()
{
    AllCullers().insert(this);
}

Culler::~Culler()
{
    AllCullers().erase(this);
}

int Culler::GetLiveCullRecordCount()
{
    return gLiveCullRecords;
}

CullRecord* Culler::TakeCullRecord(SceneNode& node, std::uint16_t frame, bool& isNew)
{
    if (CullRecord* record = node.cullRecord)
    {
        isNew = false;
        record->frameStamp = frame;
        // Only the stale parts are refilled, and the bits are then cleared so the next camera that
        // sees the node does not repeat the work.
        if ((record->flags & kCullRecordRefreshAll) != 0)
        {
            node.renderer->UpdateCullRecord(*record, record->flags & kCullRecordRefreshAll);
            record->flags &= static_cast<std::uint16_t>(~kCullRecordRefreshAll);
        }
        return record;
    }
    // If the pool gives no block, isNew keeps the caller's false, so no became-visible call
    // follows for a record that does not exist.
    void* block = CullRecordPool().AllocateBlock();
    if (block == nullptr)
        return nullptr;
    isNew = true;
    CullRecord* record = new (block) CullRecord();
    record->invScale = 1.0f;
    record->frameStamp = frame;
    record->node = &node;
    node.cullRecord = record;
    node.renderer->UpdateCullRecord(*record, kCullRecordRefreshAll);
    ++gLiveCullRecords;
    return record;
}

CullRecord* Culler::AcquireCullRecord(SceneNode& node, std::uint16_t frame)
{
    bool isNew = false;
    CullRecord* record = TakeCullRecord(node, frame, isNew);
    if (isNew)
        node.renderer->BecameVisible();
    return record;
}

void Culler::ReleaseCullRecord(SceneNode& node)
{
    CullRecord* record = node.cullRecord;
    if (record == nullptr)
        return;
    // Unlinked first, so code reached from BecameInvisible below finds the node without a record.
    // The flag is read now because the block goes back to the pool before it is needed.
    node.cullRecord = nullptr;
    const bool quiet = (record->flags & kCullRecordReleasedByRemoval) != 0;
    // Visible lists of this frame may still point at the record: it no
    // longer names a node.
    record->node = nullptr;
    record->~CullRecord();
    CullRecordPool().Deallocate(record);
    --gLiveCullRecords;
    if (!quiet)
        node.renderer->BecameInvisible();
}

void Culler::CullCallback(void* userData, SceneNode& node, std::uint16_t frame, bool preHeld)
{
    Culler& culler = *static_cast<Culler*>(userData);
    // A node with its own record is only listed: no frame stamp, no visibility call and no
    // will-render message.
    if (preHeld)
    {
        if (node.cullRecord != nullptr)
            culler.m_Output->push_back(node.cullRecord);
        return;
    }
    bool isNew = false;
    CullRecord* record = TakeCullRecord(node, frame, isNew);
    if (record == nullptr)
        return;
    if (record->hasWillRenderObject != 0)
        culler.m_WillRenderList.push_back(record);
    culler.m_Output->push_back(record);
    // Last: the scripts it calls may remove this very renderer.
    if (isNew)
        node.renderer->BecameVisible();
}

void Culler::Cull(const Vector3f& cameraPosition, const Matrix4x4f& worldToClip, std::uint32_t cullingMask,
                  const float layerCullOffsets[32], const std::vector<SceneNode*>* intermediates,
                  std::vector<CullRecord*>& output, bool occlusionAllowed, std::uint16_t frame)
{
    IncreaseRenderingDepth();
    // Refused before m_Output or the will-render list is touched, so the outer cull carries on
    // with its own state. The depth was already raised, hence the extra lowering.
    if (m_CullingInProgress)
    {
        ErrorString("Recursive culling with the same camera is not possible");
        DecreaseRenderingDepth();
        return;
    }
    m_CullingInProgress = true;
    // Kept after the return so that a later flush can empty the same list; the list must live as
    // long as a flush can come. Records are appended, so the caller empties it beforehand.
    m_Output = &output;
    m_WillRenderList.clear();

    Scene* scene = GetScenePtr();
    if (cullingMask != 0 && scene != nullptr)
    {
        Plane planes[6];
        ExtractFrustumPlanes(worldToClip, planes);
        float farDistances[32];
        // With planes[5].d at 1000, an offset of -800 gives that layer 200, and an offset of 0
        // leaves it at 1000.
        for (int layer = 0; layer < 32; ++layer)
            farDistances[layer] = planes[5].d + layerCullOffsets[layer];
        scene->Cull(cameraPosition, &Culler::CullCallback, this, planes, cullingMask, farDistances,
                    intermediates, occlusionAllowed, frame);
    }

    // The list stays as it is meanwhile (this culler refuses to cull again
    // until it is done), but scripts may release records (a renderer removed
    // from the scene): such a record has no node any more.
    for (size_t i = 0; i < m_WillRenderList.size(); ++i)
    {
        const CullRecord* record = m_WillRenderList[i];
        if (record->node == nullptr)
            continue;
        Renderer* renderer = dynamic_cast<Renderer*>(record->node->renderer);
        if (renderer != nullptr && renderer->GetGameObjectPtr() != nullptr)
            renderer->GetGameObjectPtr()->SendMessageToComponents(kOnWillRenderObject, MessageData::Empty());
    }
    m_WillRenderList.clear();

    m_CullingInProgress = false;
    DecreaseRenderingDepth();
}

void Culler::FlushCullResults()
{
    // An empty list holds nothing a render could still be using, so it raises no error. The error
    // does not stop the clearing.
    if (GetRenderingDepth() != 0 && m_Output != nullptr && !m_Output->empty())
        ErrorString(kFlushWhileRendering);
    if (m_Output != nullptr)
        m_Output->clear();
}

void Culler::FlushAllCullResults()
{
    if (GetRenderingDepth() != 0)
        ErrorString(kFlushWhileRendering);
    // Lists are emptied before the records are released, so none is left pointing into returned
    // pool blocks.
    for (Culler* culler : AllCullers())
        culler->FlushCullResults();
    if (Scene* scene = GetScenePtr())
        scene->ReleaseAllCullRecords();
}
