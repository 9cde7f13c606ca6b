/*
 * Lends render textures and takes them back, tracking each by instance ID in either the free list
 * or the taken set. GetTempBuffer moves a matching ID from free to taken or makes a new texture,
 * ReleaseTempBuffer moves it back stamped with the current frame, and GarbageCollect ages those
 * stamps. IDs are looked up again at each use, so a texture destroyed elsewhere is found as null
 * instead of through a dangling pointer.
 */
#include "Runtime/Graphics/RenderBufferManager.h"

#include "External/shaderlab/Library/Pass.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Utilities/LogAssert.h"

#include <bit>

namespace
{
// Made on first use and kept: textures are destroyed by Cleanup, which the
// engine's shut-down runs while the object registry still exists.
RenderBufferManager* gManager = nullptr;

RenderTexture* FindTexture(int instanceID)
{
    return dynamic_object_cast<RenderTexture>(Object::FindByInstanceID(instanceID));
}

void DestroyTexture(int instanceID)
{
    if (RenderTexture* texture = FindTexture(instanceID))
        DeleteObject(texture);
}
} // namespace

RenderTexture* RenderBufferManager::GetTempBuffer(int width, int height, int depthFormat, int colorFormat,
                                                  bool cubeMap, bool powerOfTwo)
{
    // Only -1 is replaced by the camera's size, each side by itself and rounded to the nearest
    // pixel (1279.6 gives 1280); 0 or another negative still ends in null at the last check.
    if (width < 1 || height < 1)
    {
        if (cubeMap)
            return nullptr;
        const RenderManager* manager = GetRenderManagerPtr();
        const Camera* camera = manager != nullptr ? manager->GetCurrentCameraPtr() : nullptr;
        if (camera == nullptr)
            return nullptr;
        const Rectf rect = camera->GetPixelRect();
        if (width == -1)
            width = static_cast<int>(rect.width + 0.5f);
        if (height == -1)
            height = static_cast<int>(rect.height + 0.5f);
        if (width < 1 || height < 1)
            return nullptr;
    }
    else if (cubeMap && (width != height || !std::has_single_bit(static_cast<unsigned>(width))))
    {
        return nullptr;
    }

    // The scan starts at the oldest release and wants an exact match in size, formats and both
    // flags. An ID whose texture is gone is skipped here and leaves the list once GarbageCollect
    // finds it stale.
    for (auto it = m_Free.begin(); it != m_Free.end(); ++it)
    {
        RenderTexture* texture = FindTexture(it->instanceID);
        if (texture == nullptr || texture->GetDepthFormat() != depthFormat ||
            texture->GetColorFormat() != colorFormat || texture->GetIsCubemap() != cubeMap ||
            texture->GetIsPowerOfTwo() != powerOfTwo || texture->GetWidth() != width ||
            texture->GetHeight() != height)
            continue;
        m_Free.erase(it);
        m_Taken.insert(texture->GetInstanceID());
        return texture;
    }

    ++m_CreatedCount;
    Object* object = Object::CreateByClassID(ClassID_RenderTexture, 0, nullptr, kCreateObjectDefault);
    RenderTexture* texture = dynamic_object_cast<RenderTexture>(object);
    if (texture == nullptr)
    {
        ErrorString("Temporary render texture could not be made");
        return nullptr;
    }
    // The setters refuse once surfaces exist, so they run on the fresh texture; Awaken comes last
    // because it adjusts size and wrap mode from the values they set.
    texture->Reset();
    texture->SetIsPowerOfTwo(powerOfTwo);
    texture->SetObjectFlags(kObjectFlagKeepAcrossLevels);
    texture->SetName(Format("TempBuffer %d", m_CreatedCount).c_str());
    texture->SetWidth(width);
    texture->SetHeight(height);
    texture->SetColorFormat(colorFormat);
    texture->SetDepthFormat(depthFormat);
    texture->SetIsCubemap(cubeMap);
    texture->Awaken(kAwakenFromCode);
    m_Taken.insert(texture->GetInstanceID());
    return texture;
}

void RenderBufferManager::ReleaseTempBuffer(RenderTexture* texture)
{
    if (texture == nullptr)
        return;
    // A second release of the same texture finds no taken entry and stops here, so one texture
    // cannot be listed free twice and lent to two callers.
    auto taken = m_Taken.find(texture->GetInstanceID());
    if (taken == m_Taken.end())
    {
        ErrorStringObject("Attempting to release RenderTexture that were not gotten as a temp buffer",
                          texture);
        return;
    }
    m_Taken.erase(taken);
    // The surfaces are not released, so the next borrower can draw without creating them again.
    m_Free.push_back(FreeEntry{m_Frame, texture->GetInstanceID()});
}

void RenderBufferManager::GarbageCollect()
{
    ++m_Frame;
    // A texture released at frame 10 survives frame 25 (a difference of 15 is not over the limit)
    // and is destroyed at frame 26.
    for (auto it = m_Free.begin(); it != m_Free.end();)
    {
        // A stamp ahead of the counter is stale too (the counter wrapped).
        if (m_Frame - it->frame > kMaxUnusedFrames || it->frame > m_Frame)
        {
            DestroyTexture(it->instanceID);
            it = m_Free.erase(it);
        }
        else
        {
            ++it;
        }
    }
}

void RenderBufferManager::Cleanup()
{
    // Moved out first: destroying a texture must not find itself listed.
    std::set<int, std::less<int>, PoolNodeAllocator<int>> taken;
    taken.swap(m_Taken);
    std::list<FreeEntry, PoolNodeAllocator<FreeEntry>> free;
    free.swap(m_Free);
    for (int id : taken)
        DestroyTexture(id);
    for (const FreeEntry& entry : free)
        DestroyTexture(entry.instanceID);
    // The grab pass's texture was one of them.
    ShaderLab::ClearGrabPassTexture();
}

RenderBufferManager& GetRenderBufferManager()
{
    if (gManager == nullptr)
        gManager = new RenderBufferManager();
    return *gManager;
}

void CreateRenderBufferManager()
{
    GetRenderBufferManager();
}

void DeleteRenderBufferManager()
{
    // Cleanup has to come before the delete, as the destructor leaves the textures alone.
    if (gManager != nullptr)
        gManager->Cleanup();
    delete gManager;
    gManager = nullptr;
}
