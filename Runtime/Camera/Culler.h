#pragma once
// Culling decides, for one camera, which renderers of the scene it may draw.
// A Culler (one per camera) walks the scene's lists with the camera's
// frustum, culling mask, per-layer cull distances and the level's occlusion
// data, and fills the camera's visible list with culling records.
//
// A renderer holds at most one record, however many cameras see it: the
// first cull that sees it takes one from the pool ("OnBecameVisible"), every
// cull that sees it stamps the frame, and at the start of each frame the
// scene releases the records not stamped in the frame before
// ("OnBecameInvisible"). The visible lists refer to the shared records, so
// they are only valid in the frame that filled them; a released record has
// no node.
//
//   Culler culler;
//   std::vector<CullRecord*> visible;
//   culler.Cull(position, worldToClip, mask, layerOffsets, nullptr, visible, true, frame);

#include "Runtime/Camera/SceneNode.h"
#include "Runtime/Math/Vector3.h"

#include <cstdint>
#include <vector>

struct Plane;

class Culler
{
public:
    Culler();
    ~Culler();
    Culler(const Culler&) = delete;
    Culler& operator=(const Culler&) = delete;

    // Fills output with the records of the renderers the camera may draw and
    // then sends "OnWillRenderObject" to the game objects whose scripts want
    // it. layerCullOffsets[i] is added to the far plane's distance for layer
    // i (0 for none). intermediates are renderers of the camera that carry
    // their own record (or null). A cull with this culler from inside its own
    // cull (a script callback) is refused with an error.
    void Cull(const Vector3f& cameraPosition, const Matrix4x4f& worldToClip, std::uint32_t cullingMask,
              const float layerCullOffsets[32], const std::vector<SceneNode*>* intermediates,
              std::vector<CullRecord*>& output, bool occlusionAllowed, std::uint16_t frame);

    // Empties the output list of the last cull (an error when done while
    // rendering).
    void FlushCullResults();
    // Every culler's results, then every record of the scene; before a
    // level's objects are unloaded.
    static void FlushAllCullResults();

    // The node's record, stamped with the frame: an existing one is
    // refreshed when flagged stale; a new one comes from the pool, is filled
    // by the renderer and the renderer becomes visible.
    static CullRecord* AcquireCullRecord(SceneNode& node, std::uint16_t frame);
    // Unlinks the node's record and returns it to the pool; unless the
    // record is flagged kCullRecordReleasedByRemoval the renderer becomes
    // invisible.
    static void ReleaseCullRecord(SceneNode& node);

    // The scene calls this for every node that passes the tests.
    static void CullCallback(void* culler, SceneNode& node, std::uint16_t frame, bool preHeld);

    // Records taken from the pool and not yet given back.
    static int GetLiveCullRecordCount();

private:
    // AcquireCullRecord without the became-visible call; isNew tells whether
    // it is due.
    static CullRecord* TakeCullRecord(SceneNode& node, std::uint16_t frame, bool& isNew);

    std::vector<CullRecord*>* m_Output = nullptr;
    std::vector<CullRecord*> m_WillRenderList;
    bool m_CullingInProgress = false;
};

// The rendering depth: raised around every camera cull, camera render and
// culler pass. Flushing cull results while it is not 0 is an error.
void IncreaseRenderingDepth();
void DecreaseRenderingDepth();
int GetRenderingDepth();
