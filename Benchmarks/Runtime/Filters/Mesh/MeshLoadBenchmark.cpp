// A 50,000-vertex mesh (positions, normals, UV0, colours, 294,000 indices)
// read from its stream form, stored plain and packed at level 1, both in every
// iteration after a warm-up. The read includes the checks a loaded mesh gets.
//
// Counters: MB_per_s_plain and MB_per_s_packed (each over its own stream
// size; the iteration time is the plain read's), vertices_per_s of each, and
// ratio = packed read time / plain read time.
// Run: cmake --build build --target run_MeshLoadBenchmark

#include "Benchmarks/BenchmarkSupport/Median.h"
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/Filters/Mesh/LodMesh.h"
#include "Tools/Fuzz/ObjectFuzzBytes.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace
{
const int kSide = 250; // 250 x 200 vertices
const int kRows = 200;

std::vector<uint8_t> WriteGrid(int level)
{
    Mesh* mesh = static_cast<Mesh*>(Object::CreateByClassID(ClassID_Mesh, 0, nullptr, kCreateObjectDefault));
    for (int y = 0; y < kRows; ++y)
    {
        for (int x = 0; x < kSide; ++x)
        {
            const float fx = static_cast<float>(x), fy = static_cast<float>(y);
            mesh->GetVertices().push_back(Vector3f(fx, 0.1f * fx * fy / kSide, fy));
            mesh->GetNormals().push_back(NormalizeSafe(Vector3f(0.1f * fy / kSide, 1.0f, 0.1f * fx / kSide)));
            mesh->GetUV().push_back(Vector2f(fx / kSide, fy / kRows));
            mesh->GetColors().push_back(
                ColorRGBA32(static_cast<uint8_t>(x), static_cast<uint8_t>(y), 128, 255));
        }
    }
    std::vector<uint32_t> indices;
    for (int y = 0; y + 1 < kRows; ++y)
    {
        for (int x = 0; x + 1 < kSide; ++x)
        {
            const uint32_t a = static_cast<uint32_t>(y * kSide + x), b = a + 1, c = a + kSide, d = c + 1;
            indices.insert(indices.end(), {a, c, b, b, c, d});
        }
    }
    mesh->SetUse16BitIndices(false);
    mesh->SetSubMeshIndices(indices.data(), static_cast<int>(indices.size()), 0,
                            Mesh::kIndicesRebuildCollision);
    mesh->SetMeshCompression(level);
    std::vector<uint8_t> bytes = WriteObjectToFuzzBytes(*mesh);
    DeleteObject(mesh);
    return bytes;
}

// Milliseconds to read the bytes into a new mesh (its deletion not timed).
double ReadMilliseconds(const std::vector<uint8_t>& bytes, bool& clean)
{
    auto start = std::chrono::steady_clock::now();
    Object* mesh = nullptr;
    clean = ReadObjectFromFuzzBytes(ClassID_Mesh, bytes.data(), static_cast<int>(bytes.size()), mesh);
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    clean = clean && static_cast<Mesh*>(mesh)->GetVertexCount() == kSide * kRows;
    DeleteObject(mesh);
    return ms;
}

void BM_LoadMeshPlainAndPacked(benchmark::State& state)
{
    RegisterAllClasses();
    Object::InitializeAllClasses();
    const std::vector<uint8_t> plain = WriteGrid(0);
    const std::vector<uint8_t> packed = WriteGrid(1);
    bool clean = true, packedClean = true;
    for (int i = 0; i < 3; ++i)
    {
        ReadMilliseconds(plain, clean);
        ReadMilliseconds(packed, packedClean);
    }
    if (!clean || !packedClean)
    {
        state.SkipWithError("the mesh did not read back");
        return;
    }
    std::vector<double> plainTimes, packedTimes;
    for (auto _ : state)
    {
        const double p = ReadMilliseconds(plain, clean);
        const double q = ReadMilliseconds(packed, packedClean);
        state.SetIterationTime(p / 1000.0);
        plainTimes.push_back(p);
        packedTimes.push_back(q);
    }
    const double p = Median(plainTimes), q = Median(packedTimes);
    const double mb = 1024.0 * 1024.0;
    state.counters["plain_MB"] = plain.size() / mb;
    state.counters["packed_MB"] = packed.size() / mb;
    state.counters["MB_per_s_plain"] = plain.size() / mb / (p / 1000.0);
    state.counters["MB_per_s_packed"] = packed.size() / mb / (q / 1000.0);
    state.counters["vertices_per_s_plain"] = kSide * kRows / (p / 1000.0);
    state.counters["vertices_per_s_packed"] = kSide * kRows / (q / 1000.0);
    state.counters["ratio"] = q / p;
}
BENCHMARK(BM_LoadMeshPlainAndPacked)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
} // namespace
