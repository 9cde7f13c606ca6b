// World matrices of a 10,000-node hierarchy after its root moved: one pass is
// the move (which invalidates every cached matrix below the root) plus a
// world-matrix query on every node, in creation order as a renderer list
// would ask. Shapes: a bushy tree (ten children per node) and a 100 x 100
// comb (a spine of 100 with a chain of 99 below each spine node). And the
// uncached walks up the fathers: world position and rotation of every node
// of the tree (depth 4 at most) and of the comb (up to 198 fathers).

#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/Graphics/Transform.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
constexpr int kNodeCount = 10000;

std::vector<Transform*> BuildTree(int branching)
{
    std::vector<Transform*> nodes;
    nodes.reserve(kNodeCount);
    for (int i = 0; i < kNodeCount; ++i)
    {
        GameObject* go = CreateGameObject("Node", {ClassID_Transform});
        Transform* t = go->QueryComponent<Transform>();
        t->SetLocalTRS(Vector3f(0.1f * static_cast<float>(i % 7), 1.0f, 0.0f),
                       EulerToQuaternion(0.01f * static_cast<float>(i % 13), 0.02f, 0.0f),
                       i % 5 == 0 ? Vector3f(1.0f, 1.0f, 1.0f) : Vector3f(1.01f, 1.01f, 1.01f));
        if (i > 0)
            t->SetParentInternal(nodes[static_cast<size_t>((i - 1) / branching)]);
        nodes.push_back(t);
    }
    return nodes;
}

std::vector<Transform*> BuildComb()
{
    std::vector<Transform*> nodes;
    nodes.reserve(kNodeCount);
    Transform* spine = nullptr;
    for (int i = 0; i < kNodeCount; ++i)
    {
        GameObject* go = CreateGameObject("Node", {ClassID_Transform});
        Transform* t = go->QueryComponent<Transform>();
        t->SetLocalPosition(Vector3f(0.0f, 0.1f, 0.0f));
        if (i % 100 == 0)
        {
            if (spine != nullptr)
                t->SetParentInternal(spine);
            spine = t;
        }
        else
        {
            t->SetParentInternal(nodes.back());
        }
        nodes.push_back(t);
    }
    return nodes;
}

// Every pass handles each node once.
void CountNodes(benchmark::State& state)
{
    state.SetItemsProcessed(state.iterations() * kNodeCount);
    state.counters["time_per_node"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kNodeCount,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void RunPasses(benchmark::State& state, const std::vector<Transform*>& nodes)
{
    Transform* root = nodes.front();
    float x = 0.0f;
    float sum = 0.0f;
    Matrix4x4f world;
    for (auto _ : state)
    {
        x += 0.001f;
        root->SetLocalPosition(Vector3f(x, 0.0f, 0.0f));
        for (Transform* t : nodes)
        {
            t->CalculateTransformMatrix(world);
            sum += world.Get(0, 3);
        }
    }
    benchmark::DoNotOptimize(sum);
    CountNodes(state);
    DeleteObject(root->GetGameObjectPtr());
}

void RunWalks(benchmark::State& state, const std::vector<Transform*>& nodes)
{
    Vector3f positions(0.0f, 0.0f, 0.0f);
    float w = 0.0f;
    for (auto _ : state)
    {
        for (Transform* t : nodes)
        {
            positions += t->GetPosition();
            w += t->GetRotation().w;
        }
    }
    benchmark::DoNotOptimize(positions);
    benchmark::DoNotOptimize(w);
    CountNodes(state);
    DeleteObject(nodes.front()->GetGameObjectPtr());
}

void Setup()
{
    static bool s_Done = false;
    if (s_Done)
        return;
    s_Done = true;
    RegisterAllClasses();
    Object::InitializeAllClasses();
}

void BM_WorldMatricesAfterRootMove_Tree(benchmark::State& state)
{
    Setup();
    RunPasses(state, BuildTree(10));
}
BENCHMARK(BM_WorldMatricesAfterRootMove_Tree)->Unit(benchmark::kMicrosecond);

void BM_WorldMatricesAfterRootMove_Comb(benchmark::State& state)
{
    Setup();
    RunPasses(state, BuildComb());
}
BENCHMARK(BM_WorldMatricesAfterRootMove_Comb)->Unit(benchmark::kMicrosecond);

void BM_WorldPositionAndRotationWalks_Tree(benchmark::State& state)
{
    Setup();
    RunWalks(state, BuildTree(10));
}
BENCHMARK(BM_WorldPositionAndRotationWalks_Tree)->Unit(benchmark::kMicrosecond);

void BM_WorldPositionAndRotationWalks_Comb(benchmark::State& state)
{
    Setup();
    RunWalks(state, BuildComb());
}
BENCHMARK(BM_WorldPositionAndRotationWalks_Comb)->Unit(benchmark::kMicrosecond);
} // namespace
