// Instance-ID lookup: the engine's open-addressing map against
// std::unordered_map<int, Object*> on the same keys. Keys mix run-time IDs
// (-12, -14, ...) and file IDs (2, 4, ...) as a loaded level has them; the
// lookup order is shuffled so neither table gets a sequential walk.

#include "Runtime/BaseClasses/InstanceIDMap.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <unordered_map>
#include <vector>

namespace
{
std::vector<int> MakeKeys(int count)
{
    std::vector<int> keys;
    for (int i = 0; i < count; ++i)
        keys.push_back(i % 2 == 0 ? -12 - 2 * (i / 2) : 2 + 2 * (i / 2));
    return keys;
}

std::vector<int> ShuffledLookups(const std::vector<int>& keys, bool hits)
{
    std::vector<int> lookups = keys;
    if (!hits)
        for (int& k : lookups)
            k += k < 0 ? -2000000 : 2000000; // same shape, never present
    std::mt19937 rng(1234);
    std::shuffle(lookups.begin(), lookups.end(), rng);
    return lookups;
}

Object* Tag(int key)
{
    return reinterpret_cast<Object*>(static_cast<std::uintptr_t>(key) << 4);
}

void BM_InstanceIDMap(benchmark::State& state)
{
    const std::vector<int> keys = MakeKeys(static_cast<int>(state.range(0)));
    const std::vector<int> lookups = ShuffledLookups(keys, state.range(1) != 0);
    InstanceIDMap map(131072); // the engine's starting size
    for (int k : keys)
        map.Insert(k, Tag(k));
    for (auto _ : state)
    {
        for (int k : lookups)
            benchmark::DoNotOptimize(map.Find(k));
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(lookups.size()));
}

void BM_UnorderedMap(benchmark::State& state)
{
    const std::vector<int> keys = MakeKeys(static_cast<int>(state.range(0)));
    const std::vector<int> lookups = ShuffledLookups(keys, state.range(1) != 0);
    std::unordered_map<int, Object*> map;
    for (int k : keys)
        map.emplace(k, Tag(k));
    for (auto _ : state)
    {
        for (int k : lookups)
        {
            auto it = map.find(k);
            benchmark::DoNotOptimize(it != map.end() ? it->second : nullptr);
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(lookups.size()));
}
} // namespace

// Arguments: entry count, hits (1) or misses (0).
BENCHMARK(BM_InstanceIDMap)->Args({1000, 1})->Args({20000, 1})->Args({60000, 1})->Args({20000, 0});
BENCHMARK(BM_UnorderedMap)->Args({1000, 1})->Args({20000, 1})->Args({60000, 1})->Args({20000, 0});
