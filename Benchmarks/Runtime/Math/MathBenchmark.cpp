// Costs of the math routines on a transform's and a renderer's hot paths:
// building a local matrix, chaining it to the father's, inverting, and
// moving a bounding box into world space.

#include "Runtime/Math/AABB.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/TransformType.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
// Five benchmarks draw on one table of 1024 inputs, built on the first GetLocals call and only
// read afterwards. Each loop takes entry i, runs one routine on it, passes the result to
// DoNotOptimize so that the compiler has to keep the work, and steps i round the table. Building
// the table falls outside the timed loops; reading it and stepping the index fall inside.
const int kCount = 1024;

struct Locals
{
    std::vector<Vector3f> positions, scales;
    std::vector<Quaternionf> rotations;
    std::vector<Matrix4x4f> matrices;

    Locals()
    {
        for (int i = 0; i < kCount; ++i)
        {
            // The scale is never uniform, as y stays 1 and z stays 2; entry 1000 has position
            // (1000, 500, -1000) and scale (2, 1, 2).
            float f = float(i);
            positions.emplace_back(f, f * 0.5f, -f);
            scales.emplace_back(1.0f + f * 0.001f, 1.0f, 2.0f);
            rotations.push_back(EulerToQuaternion(f * 0.01f, f * 0.02f, f * 0.03f));
            Matrix4x4f m;
            m.SetTRS(positions.back(), rotations.back(), scales.back());
            matrices.push_back(m);
        }
    }
};

const Locals& GetLocals()
{
    static Locals locals;
    return locals;
}

void BM_SetTRS(benchmark::State& state)
{
    const Locals& l = GetLocals();
    Matrix4x4f m;
    int i = 0;
    for (auto _ : state)
    {
        m.SetTRS(l.positions[i], l.rotations[i], l.scales[i]);
        benchmark::DoNotOptimize(m);
        // The mask wraps only because kCount is a power of two: 1024 & 1023 is 0, so entry 0
        // follows entry 1023.
        i = (i + 1) & (kCount - 1);
    }
}
BENCHMARK(BM_SetTRS);

void BM_MultiplyMatrices4x4(benchmark::State& state)
{
    const Locals& l = GetLocals();
    Matrix4x4f world;
    int i = 0;
    for (auto _ : state)
    {
        MultiplyMatrices4x4(l.matrices[i], l.matrices[(i + 1) & (kCount - 1)], world);
        benchmark::DoNotOptimize(world);
        i = (i + 1) & (kCount - 1);
    }
}
BENCHMARK(BM_MultiplyMatrices4x4);

void BM_InvertMatrix4x4Full(benchmark::State& state)
{
    const Locals& l = GetLocals();
    Matrix4x4f inverse;
    int i = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(InvertMatrix4x4Full(l.matrices[i], inverse));
        benchmark::DoNotOptimize(inverse);
        i = (i + 1) & (kCount - 1);
    }
}
BENCHMARK(BM_InvertMatrix4x4Full);

void BM_TransformAABBByMatrix4x4(benchmark::State& state)
{
    const Locals& l = GetLocals();
    const AABB box(Vector3f(0, 1, 0), Vector3f(1, 2, 3));
    // The transform type is the benchmark's argument, so the same box and matrices are timed once
    // per type.
    const int type = int(state.range(0));
    AABB out;
    int i = 0;
    for (auto _ : state)
    {
        TransformAABBByMatrix4x4(box, l.matrices[i], type, out);
        benchmark::DoNotOptimize(out);
        i = (i + 1) & (kCount - 1);
    }
}
BENCHMARK(BM_TransformAABBByMatrix4x4)->Arg(kNoScaleTransform)->Arg(kNonUniformScaleTransform);

void BM_QuaternionSlerp(benchmark::State& state)
{
    const Locals& l = GetLocals();
    int i = 0;
    for (auto _ : state)
    {
        // The partner lies 100 entries ahead and wraps as well: 1000 pairs with 1100 & 1023 = 76.
        benchmark::DoNotOptimize(
            QuaternionSlerp(l.rotations[i], l.rotations[(i + 100) & (kCount - 1)], 0.3f));
        i = (i + 1) & (kCount - 1);
    }
}
BENCHMARK(BM_QuaternionSlerp);
} // namespace
