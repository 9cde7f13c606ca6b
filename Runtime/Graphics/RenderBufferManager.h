#pragma once
// Render textures lent for the length of a frame: image filters, depth
// textures and grab passes ask for a size and format, draw, and give the
// texture back. Given-back textures wait in a free list for reuse and are
// destroyed after more than 15 frames without use. The manager owns every
// texture it made; they are named "TempBuffer <n>" and kept across levels.
//
//   RenderTexture* buffer = GetRenderBufferManager().GetTempBuffer(-1, -1, kDepthFormat24, kRTFormatARGB32);
//   ...
//   GetRenderBufferManager().ReleaseTempBuffer(buffer);
//
// Main thread only.

#include "Runtime/Utilities/MemoryPool.h"

#include <list>
#include <set>

class RenderTexture;

class RenderBufferManager
{
public:
    RenderBufferManager() = default;
    // Textures still listed stay; Cleanup destroys them.
    ~RenderBufferManager() = default;
    RenderBufferManager(const RenderBufferManager&) = delete;
    RenderBufferManager& operator=(const RenderBufferManager&) = delete;

    // A width or height of -1 takes the current camera's pixel size (none
    // without a current camera, and none for a cube map). A cube map must be
    // square with a power-of-two side. A free texture of the same size and
    // formats is reused before a new one is made.
    RenderTexture* GetTempBuffer(int width, int height, int depthFormat, int colorFormat,
                                 bool cubeMap = false, bool powerOfTwo = false);
    // Back to the free list; a texture that was not lent is reported and
    // kept out.
    void ReleaseTempBuffer(RenderTexture* texture);
    // Once a frame: advances the frame counter and destroys the free
    // textures released more than 15 frames ago.
    void GarbageCollect();
    // Destroys every texture, lent or free.
    void Cleanup();

    int GetFrameCount() const { return m_Frame; }
    int GetCreatedCount() const { return m_CreatedCount; }
    size_t GetFreeCount() const { return m_Free.size(); }
    size_t GetTakenCount() const { return m_Taken.size(); }

    static constexpr int kMaxUnusedFrames = 15;

private:
    struct FreeEntry
    {
        int frame;
        int instanceID;
    };
    std::list<FreeEntry, PoolNodeAllocator<FreeEntry>> m_Free; // oldest release first
    std::set<int, std::less<int>, PoolNodeAllocator<int>> m_Taken;
    int m_CreatedCount = 0;
    int m_Frame = 0;
};

// The one manager of the run, made at engine start (CreateRenderBufferManager)
// or on first use; DeleteRenderBufferManager cleans it up and deletes it.
RenderBufferManager& GetRenderBufferManager();
void CreateRenderBufferManager();
void DeleteRenderBufferManager();
