#pragma once
// The vertex-lit render loop: draws one camera's visible list.
//
// Every visible renderer becomes one entry per material slot; entries with a
// queue up to 2500 are opaque, the rest transparent. For each entry the
// shader's vertex-lit (or lightmapped vertex-lit) subshader is taken and its
// usable passes become sort items; opaque items draw front to back by
// queue and state, transparent ones farthest first. Consecutive items with
// the same state are not re-applied and go to the same render batch.
// Renderables registered with the render manager draw when the loop reaches
// their queue.
//
//   RenderLoop& loop = camera.GetRenderLoop();
//   RunRenderLoop(camera, loop, camera.GetRenderingPath(), camera.GetVisibleList());

#include "Runtime/Camera/RenderBatch.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Math/Vector4.h"

#include <cstdint>
#include <vector>

class Camera;
class Material;
class Shader;
struct CullRecord;

// Render queues the loop splits and sorts by.
constexpr int kQueueOpaqueLast = 2500;
constexpr int kQueueTransparentFirst = 2501;
constexpr int kQueueLoopEnd = 5000;

// Options a pass may require (bit 0: soft vegetation).
constexpr std::uint32_t kRenderOptionSoftVegetation = 1;

struct RenderLoopEntry
{
    Material* material = nullptr;
    std::int16_t queue = 0;
    std::uint16_t subset = 0;
    int materialSlot = 0;
    int staticBatchKey = 0;
    // Orthographic: the view-space z of the bounds centre; perspective: minus
    // the squared distance to it.
    float sortDistance = 0.0f;
    CullRecord* record = nullptr;
    Shader* shader = nullptr;
};

// Sort-item flag bits; the low 8 bits hold the pass index.
enum RenderLoopItemFlags : std::uint32_t
{
    kItemPassMask = 0xFF,
    kItemFirstPass = 0x10000,
    kItemMultiPass = 0x20000,
};

struct RenderLoopSortItem
{
    int entry = 0;
    std::uint32_t flags = 0;
};

// What was applied last; compared between consecutive items.
struct RenderLoopState
{
    int transformType = -1;
    Material* material = nullptr;
    Shader* shader = nullptr;
    int subShader = -1;
    int pass = -1;
    // Start of the light block in the light buffer, -1 for none.
    int lightBlock = -1;
    int lightmapIndex = -1;
    Vector4f lightmapST{0.0f, 0.0f, 0.0f, 0.0f};
};

class RenderLoop;

// The draw state of one PrepareAndDraw: per-entry subshader and light block,
// the sort items and the render batch. Kept by the loop so its buffers keep
// their capacity.
struct RenderLoopDraw
{
    struct EntryInfo
    {
        int lightBlock = -1;
        int subShader = -1;
    };

    RenderLoop* loop = nullptr;
    const std::vector<RenderLoopEntry>* entries = nullptr;
    std::vector<EntryInfo> entryInfo;
    std::vector<RenderLoopSortItem> items;
    // Light blocks: per object a count followed by that many light
    // references (instance IDs).
    std::vector<int> lightBuffer;
    RenderBatch batch;
};

class RenderLoop
{
public:
    RenderLoop();

    // Draws the visible list: opaque entries, the camera's skybox, then the
    // transparent entries. Paths other than vertex lit are reported.
    void Run(Camera& camera, int renderingPath, const std::vector<CullRecord*>& visible);

    // Both entry lists as the last Run built them.
    const std::vector<RenderLoopEntry>& GetOpaqueEntries() const { return m_Opaque; }
    const std::vector<RenderLoopEntry>& GetTransparentEntries() const { return m_Transparent; }
    // The items of the last PrepareAndDraw, in drawing order.
    const std::vector<RenderLoopSortItem>& GetLastSortItems() const { return m_Draw.items; }

    // Orders prepared items (opaque or transparent order).
    static void SortItems(std::vector<RenderLoopSortItem>& items, const std::vector<RenderLoopEntry>& entries,
                          bool opaque);

private:
    void PrepareAndDraw(const std::vector<RenderLoopEntry>& entries, bool opaque);
    void Draw();
    void RenderRenderablesUpTo(int queue, bool inclusive);

    Camera* m_Camera = nullptr;
    Matrix4x4f m_WorldToCamera;
    Vector3f m_CameraPosition;
    bool m_Orthographic = false;
    int m_QueueStart = 0;
    int m_QueueEnd = 0;
    std::vector<RenderLoopEntry> m_Opaque;
    std::vector<RenderLoopEntry> m_Transparent;
    RenderLoopDraw m_Draw;
    // Renderables called in this pass, by position in the manager's map.
    int m_RenderablesDone = 0;
};

// Whether a pass of the light-mode word (mode in bits 16-23, required
// options in bits 0-15) suits a vertex-lit object.
bool IsVertexLitPassUsable(std::uint32_t options, std::uint32_t passWord, bool lightmapped, bool rgbm);

// Loads the world matrix and the normal handling its transform type needs
// (rescale for a uniform scale, normalize for a non-uniform one, front faces
// flipped for an odd negative scale).
void SetupObjectMatrix(const Matrix4x4f& world, int transformType);

// True while the loop draws objects (the device keeps combiner state between
// them); false while renderables run and outside the loop.
bool IsInsideRenderLoop();
