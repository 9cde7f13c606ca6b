// The comparison of a data file with the data build's record: a file of
// another size than recorded (a sparse file of 8 GiB) is refused by its size
// without being read, so it costs about what a small file that matches costs,
// not the time to read 8 GiB. Each run reads the record again (a record keeps
// its answer for a file).

#include "Runtime/Serialize/FileRecord.h"
#include "Tests/TestSupport/TemporaryFolder.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

namespace
{
constexpr std::uintmax_t kLargeFileBytes = std::uintmax_t(8) << 30;

// A recorded folder whose mainData (64 KiB when recorded) is then made
// largeBytes long when that is not zero.
void WriteFolder(const TemporaryFolder& folder, std::uintmax_t largeBytes)
{
    std::ofstream(folder / "mainData", std::ios::binary) << std::string(64 << 10, 'm');
    std::string error;
    RecordFolderFiles(folder.Path(), error);
    if (largeBytes != 0)
        std::filesystem::resize_file(folder / "mainData", largeBytes);
}

void CompareMainData(benchmark::State& state, std::uintmax_t largeBytes)
{
    TemporaryFolder folder;
    WriteFolder(folder, largeBytes);
    const std::string mainData = folder / "mainData";
    for (auto _ : state)
    {
        DataFolderRecord record;
        std::string error;
        record.Load(folder.Path(), error);
        benchmark::DoNotOptimize(record.FindDamage(mainData));
    }
}

void BM_FindDamageOfAMatchingFileOf64KiB(benchmark::State& state)
{
    CompareMainData(state, 0);
}
BENCHMARK(BM_FindDamageOfAMatchingFileOf64KiB)->Unit(benchmark::kMicrosecond);

void BM_FindDamageOfASparseFileOf8GiB(benchmark::State& state)
{
    CompareMainData(state, kLargeFileBytes);
}
BENCHMARK(BM_FindDamageOfASparseFileOf8GiB)->Unit(benchmark::kMicrosecond);
} // namespace
