// CPU skinning of 10,000 vertices (position, normal and one UV set, 32 bytes
// each) by a palette of 16 bones, with two and with four bones a vertex:
// through the skinning routines and through the portable loops (the
// routines switched off). Every iteration skins once each way, after a
// warm-up of both.
//
// Counters: us_routines and us_loops (medians of one skinning; the
// iteration time is the routines'), ratio = loops / routines.
// Run: cmake --build build --target run_SkinningBenchmark
// (on cores 0 and 1: taskset -c 0,1 build/SkinningBenchmark)

#include "Benchmarks/BenchmarkSupport/Median.h"
#include "Runtime/Filters/Mesh/LodMesh.h"
#include "Runtime/Filters/Mesh/MeshSkinning.h"
#include "Runtime/Math/Quaternion.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <vector>

namespace
{
const int kVertices = 10000;
const int kBones = 16;
const int kFloatsPerVertex = 8;

struct SkinningData
{
    SkinningData()
    {
        std::mt19937 random(11);
        std::uniform_real_distribution<float> value(-1.0f, 1.0f);
        std::uniform_int_distribution<int> bone(0, kBones - 1);
        input.resize(static_cast<size_t>(kVertices) * kFloatsPerVertex);
        for (float& f : input)
            f = value(random);
        output.resize(input.size());
        for (int i = 0; i < kBones; ++i)
        {
            Matrix4x4f m;
            m.SetTR(Vector3f(value(random), value(random), value(random)),
                    QuaternionNormalizeSafe(Quaternionf(value(random), value(random), value(random), 1.0f)));
            bones.push_back(m);
            Matrix4x4f bind;
            bind.SetIdentity();
            bindPoses.push_back(bind);
        }
        for (int i = 0; i <= kVertices; ++i)
        {
            const float w = 0.5f + 0.5f * value(random);
            twos.push_back(BoneInfluence2{{w, 1.0f - w}, {bone(random), bone(random)}});
            fours.push_back(BoneInfluence{{0.4f, 0.3f, 0.2f, 0.1f},
                                          {bone(random), bone(random), bone(random), bone(random)}});
        }
    }

    // Microseconds of one skinning.
    double Skin(int bonesPerVertex, bool routines)
    {
        SkinMeshInfo job;
        job.baseMatrix.SetIdentity();
        job.boneMatrices = bones.data();
        job.bindPoses = bindPoses.data();
        job.bonesPerVertex = bonesPerVertex;
        job.influences = bonesPerVertex == 2 ? static_cast<const void*>(twos.data()) : fours.data();
        job.boneCount = kBones;
        job.inVertices = input.data();
        job.outVertices = output.data();
        job.inStride = job.outStride = kFloatsPerVertex * 4;
        job.normalOffset = 12;
        job.copyOffset = 24;
        job.copySize = 8;
        job.skinNormals = true;
        job.vertexCount = kVertices;
        SetSkinningRoutinesEnabled(routines);
        const auto start = std::chrono::steady_clock::now();
        SkinMesh(job);
        const auto end = std::chrono::steady_clock::now();
        SetSkinningRoutinesEnabled(true);
        benchmark::DoNotOptimize(output.data());
        benchmark::ClobberMemory();
        return std::chrono::duration<double, std::micro>(end - start).count();
    }

    std::vector<float> input, output;
    std::vector<Matrix4x4f> bones, bindPoses;
    std::vector<BoneInfluence2> twos;
    std::vector<BoneInfluence> fours;
};

void BM_SkinTenThousandVertices(benchmark::State& state)
{
    static SkinningData* data = new SkinningData();
    const int bonesPerVertex = static_cast<int>(state.range(0));
    for (int i = 0; i < 20; ++i)
    {
        data->Skin(bonesPerVertex, true);
        data->Skin(bonesPerVertex, false);
    }
    std::vector<double> routines, loops;
    for (auto _ : state)
    {
        const double withRoutines = data->Skin(bonesPerVertex, true);
        const double withLoops = data->Skin(bonesPerVertex, false);
        state.SetIterationTime(withRoutines / 1e6);
        routines.push_back(withRoutines);
        loops.push_back(withLoops);
    }
    const double usRoutines = Median(routines);
    const double usLoops = Median(loops);
    state.counters["us_routines"] = usRoutines;
    state.counters["us_loops"] = usLoops;
    state.counters["ratio"] = usRoutines > 0.0 ? usLoops / usRoutines : 0.0;
}
BENCHMARK(BM_SkinTenThousandVertices)->Arg(2)->Arg(4)->UseManualTime()->Unit(benchmark::kMicrosecond);
} // namespace
