// Small-object allocation: the fixed-size pool and the frame arena against
// malloc/free. Each iteration takes kBatch objects of kObjectSize bytes,
// touches them, and gives them all back (the arena by rewinding).

#include "Runtime/Utilities/MemoryPool.h"
#include "Runtime/Utilities/TemporaryArena.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <vector>

namespace
{
constexpr size_t kBatch = 1000;

void Touch(void* p)
{
    *static_cast<volatile char*>(p) = 1;
}

// A fixed shuffled order in which the batch is given back, like records that
// die out of order.
const std::vector<size_t>& ShuffledOrder()
{
    static std::vector<size_t> order = []
    {
        std::vector<size_t> v(kBatch);
        for (size_t i = 0; i < kBatch; ++i)
            v[i] = i;
        std::shuffle(v.begin(), v.end(), std::mt19937(12345));
        return v;
    }();
    return order;
}

void BM_MallocFree(benchmark::State& state)
{
    size_t size = static_cast<size_t>(state.range(0));
    bool shuffled = state.range(1) != 0;
    const std::vector<size_t>& order = ShuffledOrder();
    std::vector<void*> blocks(kBatch);
    for (auto _ : state)
    {
        for (size_t i = 0; i < kBatch; ++i)
        {
            blocks[i] = std::malloc(size);
            Touch(blocks[i]);
        }
        for (size_t i = 0; i < kBatch; ++i)
            std::free(blocks[shuffled ? order[i] : i]);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kBatch));
}

void BM_MemoryPool(benchmark::State& state)
{
    size_t size = static_cast<size_t>(state.range(0));
    bool shuffled = state.range(1) != 0;
    const std::vector<size_t>& order = ShuffledOrder();
    MemoryPool pool(false, "bench", size, 32768);
    std::vector<void*> blocks(kBatch);
    for (auto _ : state)
    {
        for (size_t i = 0; i < kBatch; ++i)
        {
            blocks[i] = pool.AllocateBlock();
            Touch(blocks[i]);
        }
        for (size_t i = 0; i < kBatch; ++i)
            pool.Deallocate(blocks[shuffled ? order[i] : i]);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kBatch));
}

void BM_TemporaryArena(benchmark::State& state)
{
    size_t size = static_cast<size_t>(state.range(0));
    TemporaryArena arena;
    std::vector<void*> blocks(kBatch);
    for (auto _ : state)
    {
        for (size_t i = 0; i < kBatch; ++i)
        {
            blocks[i] = arena.Allocate(size, 16);
            Touch(blocks[i]);
        }
        arena.Clear(true);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kBatch));
}

// Args: object size, give back in shuffled order (0/1).
BENCHMARK(BM_MallocFree)->ArgsProduct({{16, 32, 64}, {0, 1}});
BENCHMARK(BM_MemoryPool)->ArgsProduct({{16, 32, 64}, {0, 1}});
BENCHMARK(BM_TemporaryArena)->ArgsProduct({{16, 32, 64}, {0}});
} // namespace
