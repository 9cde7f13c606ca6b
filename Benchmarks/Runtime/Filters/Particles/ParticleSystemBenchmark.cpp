// One particle system holding the full 16,250 particles, run frame by frame
// headless: each frame emits (the births that replace the deaths), animates
// (ramp, damping, random force) and draws every particle as a billboard
// through the dynamic buffer. Every iteration times one frame with unsorted
// billboards and one with sorted billboards, after a warm-up that fills the
// system; a frame ends when the GPU has finished.
//
// Counters: ms_unsorted and ms_sorted (medians of the frame times; the
// iteration time is the unsorted frame's), ms_simulate (median of the
// emission and animation part of the unsorted frame), particles (records
// drawn in the last frame) and ratio = sorted / unsorted time.
// Run: cmake --build build --target run_ParticleSystemBenchmark

#include "Benchmarks/BenchmarkSupport/HeadlessDevice.h"
#include "Benchmarks/BenchmarkSupport/InitializedOnce.h"
#include "Benchmarks/BenchmarkSupport/Median.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/ManagerTable.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Filters/Particles/EllipsoidParticleEmitter.h"
#include "Runtime/Filters/Particles/ParticleAnimator.h"
#include "Runtime/Filters/Particles/ParticleRenderer.h"
#include "Runtime/GfxDevice/VertexChannelBindings.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Input/TimeManager.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

namespace
{
const int kSize = 256;
const float kFrameTime = 0.02f;

struct Frame
{
    HeadlessDevice headless;
    GfxDeviceGLES* device = nullptr;
    Camera* camera = nullptr;
    ParticleEmitter* emitter = nullptr;
    ParticleRenderer* renderer = nullptr;
    VertexChannelBindings bindings;

    bool Init()
    {
        if (!headless.Init(kSize, kSize, &RegisterParticleClasses))
            return false;
        device = headless.device;
        device->SetViewport(0, 0, kSize, kSize);
        auto* render = CreateObjectFromCode<RenderManager>();
        SetManagerPtrInTable(kManagerRenderManager, render);
        render->SetWindowRect(Rectf(0, 0, kSize, kSize));
        SetManagerPtrInTable(kManagerTimeManager, CreateObjectFromCode<TimeManager>());

        GameObject* eye = CreateGameObject("Eye", {ClassID_Transform, ClassID_Camera});
        eye->QueryComponent<Transform>()->SetPosition(Vector3f(0, 0, -12));
        camera = eye->QueryComponent<Camera>();
        render->SetCurrentCamera(camera);
        device->SetProjectionMatrix(camera->GetProjectionMatrix());
        device->ApplyDepthState(device->MakeDepthState(GfxDepthStateDesc{false, kFuncAlways}));
        device->ApplyRasterState(device->MakeRasterState(GfxRasterStateDesc{kCullOff, 0, 0.0f}));
        device->ApplyLighting(false, false, kColorMatDisabled);
        bindings.Bind(kShaderChannelVertex, kVertexCompVertex);
        bindings.Bind(kShaderChannelColor, kVertexCompColor);
        bindings.Bind(kShaderChannelTexCoord0, kVertexCompTexCoord0);

        GameObject* go = CreateGameObject("Particles", {ClassID_Transform, ClassID_EllipsoidParticleEmitter,
                                                        ClassID_ParticleAnimator, ClassID_ParticleRenderer});
        auto* ellipsoid = go->QueryComponent<EllipsoidParticleEmitter>();
        ellipsoid->m_Ellipsoid = Vector3f(4, 3, 4);
        ellipsoid->minEnergy = ellipsoid->maxEnergy = 2.0f;
        // 8125 a second for 2 s: the system stays at the cap.
        ellipsoid->minEmission = ellipsoid->maxEmission = 8125.0f;
        ellipsoid->minSize = 0.05f;
        ellipsoid->maxSize = 0.2f;
        ellipsoid->rndVelocity = Vector3f(0.5f, 0.5f, 0.5f);
        auto* animator = go->QueryComponent<ParticleAnimator>();
        animator->damping = 0.9f;
        animator->rndForce = Vector3f(1, 1, 1);
        emitter = ellipsoid;
        renderer = go->QueryComponent<ParticleRenderer>();
        const Matrix4x4f& view = camera->GetWorldToCameraMatrix();
        device->SetViewMatrix(view);
        return true;
    }

    // Milliseconds of one frame in the mode, finished on the GPU; simulated
    // gets those of the emission and the animation alone.
    double Run(int mode, double* simulated = nullptr)
    {
        renderer->m_StretchParticles = mode;
        const auto start = std::chrono::steady_clock::now();
        static const float kClear[4] = {0.1f, 0.1f, 0.2f, 1};
        device->Clear(kGfxClearColor, kClear, 1.0f, 0);
        emitter->UpdateParticleSystem(kFrameTime);
        if (simulated != nullptr)
            *simulated =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        renderer->Render(0, bindings);
        device->GetGL().Finish();
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
};

void BM_ParticleSystemFrame(benchmark::State& state)
{
    Frame* frame = InitializedOnce<Frame>();
    if (frame == nullptr)
    {
        state.SkipWithError("no headless ES 1.1 context");
        return;
    }
    // Warm-up: the system filled to the cap, both modes run.
    while (frame->emitter->GetParticles().size() < static_cast<std::size_t>(kMaxParticleCount))
        frame->Run(kParticleBillboard);
    for (int i = 0; i < 5; ++i)
    {
        frame->Run(kParticleBillboard);
        frame->Run(kParticleSortedBillboard);
    }
    std::vector<double> unsorted, sorted, simulation;
    for (auto _ : state)
    {
        double simulated = 0.0;
        const double plain = frame->Run(kParticleBillboard, &simulated);
        simulation.push_back(simulated);
        const double ordered = frame->Run(kParticleSortedBillboard);
        state.SetIterationTime(plain / 1000.0);
        unsorted.push_back(plain);
        sorted.push_back(ordered);
    }
    const double msUnsorted = Median(unsorted);
    const double msSorted = Median(sorted);
    state.counters["ms_unsorted"] = msUnsorted;
    state.counters["ms_sorted"] = msSorted;
    state.counters["ms_simulate"] = Median(simulation);
    state.counters["particles"] = static_cast<double>(frame->emitter->GetParticles().size());
    state.counters["ratio"] = msSorted / msUnsorted;
    state.SetItemsProcessed(state.iterations() * kMaxParticleCount);
}
BENCHMARK(BM_ParticleSystemFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
} // namespace
