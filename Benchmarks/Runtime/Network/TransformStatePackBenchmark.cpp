// Packing the states of 100 observed transforms with delta compression, as a
// server's send pass does: for each view the stream is emptied, the new image
// reserved to the size of the last one, the transform packed against the
// image it last sent and the images swapped. Two cases: every transform moves
// a little each pass (positions and rotations go out, scales stay), or all
// are at rest (ten 0 bits a state, nothing to send); moving them is not
// timed. The counter time_per_state is the time of one state.

#include "External/NetworkKit/BitStream.h"
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Network/PackStateSpecialized.h"
#include "Runtime/Network/StatePacker.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace
{
constexpr int kStateCount = 100;

void Setup()
{
    static bool s_Done = false;
    if (s_Done)
        return;
    s_Done = true;
    RegisterAllClasses();
    Object::InitializeAllClasses();
}

struct View
{
    Transform* transform = nullptr;
    std::vector<std::uint8_t> sent;
    std::vector<std::uint8_t> next;
};

void RunPasses(benchmark::State& state, bool moving)
{
    Setup();
    std::vector<View> views(kStateCount);
    for (int i = 0; i < kStateCount; ++i)
    {
        GameObject* go = CreateGameObject("Observed", {ClassID_Transform});
        views[i].transform = go->QueryComponent<Transform>();
        views[i].transform->SetLocalTRS(Vector3f(static_cast<float>(i), 1.0f, 0.0f),
                                        EulerToQuaternion(0.0f, 0.01f * static_cast<float>(i), 0.0f),
                                        Vector3f(1.0f, 1.0f, 1.0f));
    }
    RakNet::BitStream stream;
    stream.Reserve(64);
    float t = 0.0f;
    std::uint64_t sentCount = 0;
    auto move = [&]
    {
        t += 0.01f;
        for (int i = 0; i < kStateCount; ++i)
            views[static_cast<size_t>(i)].transform->SetLocalTRS(
                Vector3f(static_cast<float>(i) + t, 1.0f, 0.0f),
                EulerToQuaternion(0.0f, 0.01f * static_cast<float>(i) + t, 0.0f), Vector3f(1.0f, 1.0f, 1.0f));
    };
    auto pass = [&]
    {
        for (View& view : views)
        {
            stream.Reset();
            view.next.clear();
            view.next.reserve(view.sent.size());
            StatePacker packer(stream, &view.next, view.sent.data(),
                               static_cast<std::uint32_t>(view.sent.size()), false);
            if (PackTransformState(*view.transform, packer))
                ++sentCount;
            view.sent.swap(view.next);
        }
    };
    // Warm-up: the first pass sends every state against an empty image.
    pass();
    for (auto _ : state)
    {
        // Moving the transforms is not part of the time.
        if (moving)
        {
            state.PauseTiming();
            move();
            state.ResumeTiming();
        }
        pass();
    }
    benchmark::DoNotOptimize(sentCount);
    state.SetItemsProcessed(state.iterations() * kStateCount);
    state.counters["time_per_state"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kStateCount,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    for (View& view : views)
        DeleteObject(view.transform->GetGameObjectPtr());
}

void BM_PackTransformStates_Moving(benchmark::State& state)
{
    RunPasses(state, true);
}
BENCHMARK(BM_PackTransformStates_Moving)->Unit(benchmark::kMicrosecond);

void BM_PackTransformStates_AtRest(benchmark::State& state)
{
    RunPasses(state, false);
}
BENCHMARK(BM_PackTransformStates_AtRest)->Unit(benchmark::kMicrosecond);
} // namespace
