/*
 * Draws the cameras held in two ID lists and forwards the player loop's rendering calls to the
 * manager, the scene and other global systems. RenderCameraList walks one list with
 * m_InsideRendering set; while it is set, AddCamera and RemoveCamera only write to the pending
 * lists. When the walk ends the flag drops and ApplyPendingCameraChanges replays the pending IDs
 * through those same two functions. Cameras are looked up from their IDs at each use, so code that
 * resolves one has to expect null.
 */
#include "Runtime/Camera/RenderManager.h"

#include "Runtime/BaseClasses/ManagerTable.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/Culler.h"
#include "Runtime/Camera/Renderer.h"
#include "Runtime/Camera/RenderingServices.h"
#include "Runtime/Camera/Scene.h"
#include "Runtime/Filters/Mesh/SkinnedMeshRenderer.h"
#include "Runtime/Filters/Particles/ParticleEmitter.h"
#include "Runtime/Graphics/LightmapSettings.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Misc/CaptureScreenshot.h"
#include "Runtime/Misc/ScreenManager.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Serialize/SerializeUtility.h"

#include <algorithm>

namespace
{
// Removes every occurrence and does nothing when the ID is absent, so callers need not check for
// it first.
void EraseAll(std::vector<int>& list, int id)
{
    list.erase(std::remove(list.begin(), list.end(), id), list.end());
}

Camera* ResolveCamera(int id)
{
    return dynamic_object_cast<Camera>(PPtrBase::Resolve(id));
}

// What the player loop calls of rendering, served by the render manager.
class RenderManagerServices : public RenderingServices
{
public:
    void RenderOffscreenCameras() override
    {
        // The manager may be absent, in which case the call does nothing.
        if (RenderManager* manager = GetRenderManagerPtr())
            manager->RenderOffscreenCameras();
    }
    void RenderCameras() override
    {
        if (RenderManager* manager = GetRenderManagerPtr())
            manager->RenderCameras();
    }
    void UpdateCaptureScreenshot() override { ::UpdateCaptureScreenshot(); }
    void CreateRenderBufferManager() override { ::CreateRenderBufferManager(); }
    void GarbageCollectRenderBuffers() override { GetRenderBufferManager().GarbageCollect(); }
    void CleanupRenderBuffers() override { GetRenderBufferManager().Cleanup(); }
    void InitializeIdentityTransform() override { Renderer::InitializeIdentityTransform(); }
    void ReleaseCullRecords(std::uint16_t frame) override
    {
        if (Scene* scene = GetScenePtr())
            scene->ReleaseCullRecords(frame);
    }
    void DeleteOwnedObjects() override
    {
        if (Scene* scene = GetScenePtr())
            scene->DeleteOwnedObjects();
    }
    void FlushAllCullResults() override { Culler::FlushAllCullResults(); }
    void UpdateAllParticleSystems() override { ParticleEmitter::UpdateAllParticleSystems(); }
    void UpdateAllDirtyRenderers() override { Renderer::UpdateAllDirtyRenderers(); }
    void UpdateAllSkinnedMeshes() override { SkinnedMeshRenderer::UpdateAllSkinnedMeshes(); }
    int MergeAdditiveLightmaps(const std::vector<int>& loadedIDs) override
    {
        // The first loaded settings object that is not the active one ends the search; the merge
        // gets it together with the whole ID list. Without such an object the result is 0.
        for (int id : loadedIDs)
            if (auto* loaded = dynamic_object_cast<LightmapSettings>(Object::FindByInstanceID(id)))
                if (loaded != GetLightmapSettingsPtr())
                    return ::MergeAdditiveLightmaps(GetLightmapSettingsPtr(), loaded, loadedIDs);
        return 0;
    }
    void SetWindowRect(const Rectf& window, const Rectf& surface) override
    {
        if (RenderManager* manager = GetRenderManagerPtr())
            manager->SetWindowRect(window, &surface);
    }
};

// Its address is handed to the service slot, so it needs static lifetime.
RenderManagerServices gServices;
} // namespace

RenderManager::RenderManager(BaseAllocator* allocator, ObjectCreationMode mode)
    : GlobalGameManager(allocator, mode)
{
}

Camera* RenderManager::GetCurrentCameraPtr() const
{
    return ResolveCamera(m_CurrentCamera);
}

void RenderManager::SetCurrentCamera(Camera* camera)
{
    m_CurrentCamera = camera != nullptr ? camera->GetInstanceID() : 0;
}

void RenderManager::AddCamera(Camera* camera)
{
    if (camera == nullptr)
        return;
    const int id = camera->GetInstanceID();
    // The running pass indexes one of the lists, so neither may change now. A removal queued
    // earlier in the pass is cancelled: remove followed by add leaves only the addition, which
    // re-sorts the camera when it is replayed.
    if (m_InsideRendering)
    {
        EraseAll(m_PendingRemovals, id);
        m_PendingAdditions.push_back(id);
        return;
    }
    // Taking the ID out of all four lists first turns a repeated add into a move, so a camera
    // whose depth or target texture changed lands in the right place and is never listed twice.
    EraseAll(m_PendingAdditions, id);
    EraseAll(m_PendingRemovals, id);
    EraseAll(m_OnscreenCameras, id);
    EraseAll(m_OffscreenCameras, id);

    std::vector<int>& list = camera->GetTargetTexture() != nullptr ? m_OffscreenCameras : m_OnscreenCameras;
    const float depth = camera->GetDepth();
    auto at = list.begin();
    for (; at != list.end(); ++at)
    {
        const Camera* other = ResolveCamera(*at);
        // The strict comparison puts a camera after those of equal depth: with depths 0, 1, 1, 3 a
        // new camera of depth 1 goes in before the 3. Entries that no longer resolve never stop
        // the search.
        if (other != nullptr && other->GetDepth() > depth)
            break;
    }
    list.insert(at, id);
}

void RenderManager::RemoveCamera(Camera* camera)
{
    if (camera == nullptr)
        return;
    const int id = camera->GetInstanceID();
    // The latest request wins: a queued addition is dropped, and an ID is never in both pending
    // lists.
    EraseAll(m_PendingAdditions, id);
    EraseAll(m_PendingRemovals, id);
    if (m_InsideRendering)
    {
        m_PendingRemovals.push_back(id);
    }
    else
    {
        EraseAll(m_OnscreenCameras, id);
        EraseAll(m_OffscreenCameras, id);
    }
    // The current camera falls back to the first one of the screen list, or to none when that list
    // is empty.
    if (m_CurrentCamera == id)
        SetCurrentCamera(m_OnscreenCameras.empty() ? nullptr : ResolveCamera(m_OnscreenCameras.front()));
}

// Must run with m_InsideRendering false; otherwise RemoveCamera and AddCamera would just queue the
// same IDs again.
void RenderManager::ApplyPendingCameraChanges()
{
    // The queue is moved to a local because RemoveCamera erases from m_PendingRemovals, which
    // would invalidate a loop running over that member.
    std::vector<int> removals;
    removals.swap(m_PendingRemovals);
    for (int id : removals)
    {
        // A camera destroyed during the pass no longer resolves; its entry
        // still goes, so no dead ID stays in the lists.
        if (Camera* camera = ResolveCamera(id))
        {
            RemoveCamera(camera);
        }
        else
        {
            EraseAll(m_OnscreenCameras, id);
            EraseAll(m_OffscreenCameras, id);
        }
    }
    std::vector<int> additions;
    additions.swap(m_PendingAdditions);
    // AddCamera ignores null, so a camera destroyed since it was queued is dropped here.
    for (int id : additions)
        AddCamera(ResolveCamera(id));
}

void RenderManager::RenderCameraList(const std::vector<int>& list)
{
    m_InsideRendering = true;
    // Changes made during the pass are deferred, so the list stays as it is;
    // a camera destroyed meanwhile no longer resolves and is passed over.
    // (A second pass started from inside this one is refused.)
    for (std::size_t i = 0; i < list.size(); ++i)
    {
        Camera* camera = ResolveCamera(list[i]);
        // Set before Cull and Render, so code they reach that asks for the current camera, such as
        // replacement rendering, gets this one.
        SetCurrentCamera(camera);
        if (camera == nullptr || !camera->GetEnabled())
            continue;
        camera->Cull();
        // A script's "OnPreCull" may have disabled it.
        if (camera->GetEnabled())
            camera->Render(Camera::kRenderFlagSetRenderTarget);
    }
    // The flag has to drop before the pending changes are applied.
    m_InsideRendering = false;
    ApplyPendingCameraChanges();
}

void RenderManager::RenderOffscreenCameras()
{
    if (!m_InsideRendering)
        RenderCameraList(m_OffscreenCameras);
}

void RenderManager::RenderCameras()
{
    // A nested call also skips the target reset below, which would otherwise take the render
    // target away from the camera being drawn.
    if (m_InsideRendering)
        return;
    RenderCameraList(m_OnscreenCameras);
    // The GUI pass draws on the screen, also when only off-screen cameras
    // drew (the last one left its texture active).
    RenderTexture::SetActive(nullptr, -1, 0);
}

void RenderManager::SetWindowRect(const Rectf& window, const Rectf* surface)
{
    // Both rectangles are stored before the cameras are told, so a camera that reads them in
    // response sees the new size.
    m_WindowRect = window;
    m_SurfaceRect = surface != nullptr ? *surface : window;
    for (int id : m_OnscreenCameras)
        if (Camera* camera = ResolveCamera(id))
            camera->WindowSizeHasChanged();
}

void RenderManager::AddRenderable(Renderable* renderable, int queue)
{
    if (renderable != nullptr)
        m_Renderables.emplace(queue, renderable);
}

// The map holds plain pointers and does not own them, so a renderable has to be removed before it
// is destroyed.
void RenderManager::RemoveRenderable(Renderable* renderable)
{
    // The iterator returned by erase is used to go on, since the erased one is no longer valid.
    for (auto it = m_Renderables.begin(); it != m_Renderables.end();)
        it = it->second == renderable ? m_Renderables.erase(it) : std::next(it);
}

void RenderManager::CallOnRenderObject()
{
    // Each node goes back to the list just before its call, so behaviours
    // that leave or join meanwhile are safe.
    List<Behaviour> walk;
    // After the swap the member list is empty, and nodes that join during the walk enter it rather
    // than the walk, so the loop ends. With A, B, C listed and D joining during A's call, the list
    // ends as D, A, B, C.
    walk.Swap(m_OnRenderObjectBehaviours);
    while (!walk.IsEmpty())
    {
        BehaviourListNode& node = walk.front();
        m_OnRenderObjectBehaviours.PushBack(node);
        if (MonoBehaviour* behaviour = dynamic_object_cast<MonoBehaviour>(node.GetData()))
            behaviour->CallOnRenderObject();
    }
}

// Only base class data is serialized; cameras, renderables and rectangles are run-time state.
template <class TransferFunction> void RenderManager::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
}

IMPLEMENT_CLASS(RenderManager)
IMPLEMENT_OBJECT_SERIALIZE(RenderManager)

RenderManager* GetRenderManagerPtr()
{
    return dynamic_object_cast<RenderManager>(GetManagerPtrFromTable(kManagerRenderManager));
}

// The manager must exist, as the pointer is not checked; use GetRenderManagerPtr where it may not.
RenderManager& GetRenderManager()
{
    return *GetRenderManagerPtr();
}

void InstallRenderManagerServices()
{
    // The first installed services stay, so calling this again changes nothing.
    if (!ServiceSlot<RenderingServices>::IsInstalled())
        ServiceSlot<RenderingServices>::Install(&gServices);
}
