// One camera culling a scene of 10,000 renderers (a 100 x 100 grid on the
// floor in front of it, all inside its view), with and without the level's
// occlusion data, in the same run after a warm-up of each. The occlusion
// data splits the level into ten strips along x; each strip sees its own
// renderers and those of the strips beside it (about three tenths of the
// level). Records stay from pass to pass, as for a camera that does not
// move. Counters: ns per renderer of the scene for each cull, and the
// ratio of the plain cull's time to the occluded one's.

#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/ManagerTable.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Camera/Culler.h"
#include "Runtime/Camera/Renderer.h"
#include "Runtime/Camera/Scene.h"
#include "Runtime/Graphics/Transform.h"
#include "Tests/TestSupport/PVSStreamWriter.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

namespace
{
constexpr int ClassID_BenchRenderer = 193;
constexpr int kSide = 100;
constexpr int kRendererCount = kSide * kSide;
constexpr int kStrips = 10;

class BenchRenderer : public Renderer
{
    REGISTER_DERIVED_CLASS(BenchRenderer, Renderer)
public:
    BenchRenderer(BaseAllocator* allocator, ObjectCreationMode mode)
        : Renderer(kRendererMesh, allocator, mode)
    {
    }
    void Render(int, const VertexChannelBindings&) override {}
    void GetLocalAABB(AABB& bounds) const override
    {
        bounds = AABB(Vector3f(0.0f, 0.0f, 0.0f), Vector3f(0.4f, 0.4f, 0.4f));
    }
};
} // namespace

IMPLEMENT_CLASS(BenchRenderer)

namespace
{
int StripOf(int column)
{
    return column * kStrips / kSide;
}

// Renderer i stands at column i % 100 (x from -49.5 to 49.5) and row i / 100.
std::vector<std::uint8_t> StripOcclusion()
{
    using pvsstream::TreeNode;
    pvsstream::Stream s;
    s.countWidth = 16;
    s.width = kRendererCount;
    s.height = kStrips;
    s.objects = kRendererCount;
    s.cells = kStrips;
    s.rowWidth = 8;
    s.columnWidth = 16;
    s.mapWidth = 16;
    std::vector<std::vector<int>> bits(kStrips, std::vector<int>(kRendererCount, 0));
    for (int i = 0; i < kRendererCount; ++i)
    {
        s.objectColumns.push_back(i);
        s.objectMap.push_back(static_cast<std::uint32_t>(i));
        const int strip = StripOf(i % kSide);
        for (int cell = strip - 1; cell <= strip + 1; ++cell)
            if (cell >= 0 && cell < kStrips)
                bits[static_cast<size_t>(cell)][static_cast<size_t>(i)] = 1;
    }
    for (int cell = 0; cell < kStrips; ++cell)
        s.cellRows.push_back(cell);
    s.SetMatrix(bits);
    s.boundsMin[0] = -50.0f;
    s.boundsMax[0] = 50.0f;
    s.boundsMin[2] = -200.0f;
    s.boundsMax[2] = 10.0f;
    // A balanced tree over the strips: each inner node splits its range of
    // strips in two at the x of its middle.
    std::vector<TreeNode> tree;
    struct Range
    {
        int first, count, node;
    };
    std::vector<Range> pending = {{0, kStrips, 0}};
    tree.push_back(TreeNode::Leaf(0));
    while (!pending.empty())
    {
        const Range r = pending.back();
        pending.pop_back();
        if (r.count == 1)
        {
            tree[static_cast<size_t>(r.node)] = TreeNode::Leaf(static_cast<std::uint32_t>(r.first));
            continue;
        }
        const int half = r.count / 2;
        const float splitX = -50.0f + 100.0f * static_cast<float>(r.first + half) / kStrips;
        const auto left = static_cast<std::uint32_t>(tree.size());
        tree.push_back(TreeNode::Leaf(0));
        const auto right = static_cast<std::uint32_t>(tree.size());
        tree.push_back(TreeNode::Leaf(0));
        tree[static_cast<size_t>(r.node)] = TreeNode::Inner(0, -splitX, left, right);
        pending.push_back({r.first, half, static_cast<int>(left)});
        pending.push_back({r.first + half, r.count - half, static_cast<int>(right)});
    }
    s.cellTree = tree;
    return s.Build();
}

struct Level
{
    Scene* scene = nullptr;
    std::vector<GameObject*> objects;
};

Level& GetLevel()
{
    static Level* s_Level = nullptr;
    if (s_Level != nullptr)
        return *s_Level;
    s_Level = new Level();
    RegisterAllClasses();
    RegisterClass_BenchRenderer();
    Object::InitializeAllClasses();
    MessageHandler::InitializeMessageIdentifiers();
    ManagerTable::InitializeClassIDs();
    Object::PostInitializeAllClasses();
    GameObject::InitializeMessageHandlers();
    s_Level->scene = CreateObjectFromCode<Scene>();
    SetManagerPtrInTable(kManagerScene, s_Level->scene);
    std::vector<int> ids;
    for (int i = 0; i < kRendererCount; ++i)
    {
        GameObject* go = CreateGameObject("R", {ClassID_Transform, ClassID_BenchRenderer});
        go->QueryComponent<Transform>()->SetPosition(
            Vector3f(-49.5f + static_cast<float>(i % kSide), 0.0f, -10.0f - static_cast<float>(i / kSide)));
        ids.push_back(go->QueryComponent<BenchRenderer>()->GetInstanceID());
        s_Level->objects.push_back(go);
    }
    Renderer::UpdateAllDirtyRenderers();
    s_Level->scene->SetPVSData(StripOcclusion(), ids);
    s_Level->scene->Awaken(kAwakenLoadedFromFile);
    return *s_Level;
}

void BM_Cull10000Renderers(benchmark::State& state)
{
    Level& level = GetLevel();
    if (level.scene->GetPVSData() == nullptr)
    {
        state.SkipWithError("the occlusion data did not load");
        return;
    }
    Matrix4x4f worldToClip;
    worldToClip.SetOrtho(-60.0f, 60.0f, -10.0f, 10.0f, 0.0f, 1000.0f);
    const float offsets[32] = {};
    // The camera stands in strip 4.
    const Vector3f position(-5.0f, 0.0f, 0.0f);
    Culler culler;
    std::vector<CullRecord*> visible;
    visible.reserve(kRendererCount);
    auto cull = [&](bool occlusion)
    {
        // A camera empties its list before it culls.
        visible.clear();
        culler.Cull(position, worldToClip, ~0u, offsets, nullptr, visible, occlusion, 1);
        return visible.size();
    };
    for (int i = 0; i < 3; ++i)
    {
        cull(false);
        cull(true);
    }

    using Clock = std::chrono::steady_clock;
    Clock::duration plain{}, occluded{};
    size_t plainVisible = 0, occludedVisible = 0;
    for (auto _ : state)
    {
        const Clock::time_point start = Clock::now();
        plainVisible = cull(false);
        const Clock::time_point middle = Clock::now();
        occludedVisible = cull(true);
        occluded += Clock::now() - middle;
        plain += middle - start;
    }
    const double passes = static_cast<double>(state.iterations());
    const double plainNs =
        static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(plain).count());
    const double occludedNs =
        static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(occluded).count());
    state.counters["plain_ns_per_renderer"] = plainNs / passes / kRendererCount;
    state.counters["occluded_ns_per_renderer"] = occludedNs / passes / kRendererCount;
    state.counters["plain_over_occluded"] = occludedNs > 0.0 ? plainNs / occludedNs : 0.0;
    state.counters["plain_visible"] = static_cast<double>(plainVisible);
    state.counters["occluded_visible"] = static_cast<double>(occludedVisible);
}
BENCHMARK(BM_Cull10000Renderers)->Unit(benchmark::kMicrosecond);
} // namespace
