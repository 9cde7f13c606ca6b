#pragma once
// What the scene, the culler and the renderers share about one renderer:
// its scene node (embedded in the renderer, listed by the scene) and the
// culling record a renderer holds while some camera has seen it recently.

#include "Runtime/Math/AABB.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Utilities/LinkedList.h"

#include <cstdint>

class BaseRenderer;
struct CullRecord;
namespace Quelt
{
class Scene;
}

// Bits of CullRecord::flags.
enum CullRecordFlags : std::uint16_t
{
    // Released because the renderer left the scene: the renderer reports
    // its invisibility itself.
    kCullRecordReleasedByRemoval = 2,
    kCullRecordMatrixStale = 4,
    kCullRecordBoundsStale = 8,
    kCullRecordRefreshAll = kCullRecordMatrixStale | kCullRecordBoundsStale,
};

struct SceneNode
{
    explicit SceneNode(BaseRenderer* owner) : renderer(owner) {}

    bool IsInScene() const { return link.IsInList(); }

    AABB worldAABB;
    CullRecord* cullRecord = nullptr;
    BaseRenderer* renderer;
    int layer = 0;
    // Linked while the renderer is in a scene's static or dynamic list.
    ListNode<SceneNode> link{this};
    // Slot in the scene's static index, -1 for none.
    int staticObjectIndex = -1;
    // The scene whose list holds the node (null when it is in none).
    Quelt::Scene* scene = nullptr;
};

// One per renderer that some camera saw recently; a block of the culling
// record pool, shared by every camera for the frame.
struct CullRecord
{
    // The renderer's transform with uniform scale only.
    Matrix4x4f worldMatrix;
    float invScale = 1.0f;
    // The local bounds with the non-uniform part of the scale applied; the
    // world matrix takes them to world space.
    AABB localAABB;
    SceneNode* node = nullptr;
    std::uint16_t flags = 0;
    // Low 16 bits of the frame count of the last cull that saw it.
    std::uint16_t frameStamp = 0;
    std::uint16_t hasWillRenderObject = 0;
    std::uint16_t transformType = 0;
};
