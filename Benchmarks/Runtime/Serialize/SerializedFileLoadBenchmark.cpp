// Loading a 20 MB serialized file of small objects through the persistent
// manager, beside reading the same file with fread in the same iterations:
//
// - BM_LoadFileOfSmallObjects: the file as a level's shared assets load:
//   every object read in one batch (open, read, create), then registered
//   and awakened in one integration.
// - BM_LoadSmallObjectsOneByOne: every object by its instance ID, as
//   references resolve on first use (open, read, create, register, awaken).
//
// Both sides are warmed up (one untimed round each); the time is the wall
// time of the loads, and the counters give the medians: ns_per_object,
// fread_ms and ratio = load / fread, with cpu_ns_per_object (the loading
// thread's CPU time, steadier on a shared machine). Finding the loaded
// objects afterwards and destroying them is not timed.

#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/Serialize/FileUtilities.h"
#include "Runtime/Serialize/PathNamePersistentManager.h"
#include "Runtime/Serialize/SerializeUtility.h"
#include "Runtime/Utilities/PathNameUtility.h"
#include "Tools/SerializedFileWriter/SerializedFileWriter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <vector>

namespace
{
constexpr int ClassID_SmallAsset = 194;
constexpr std::int64_t kTargetFileSize = 20 * 1024 * 1024;
const char* kFileName = "sharedassets0.assets";

// About 90 bytes in the file: a name, a few numbers, a vector and a
// reference to the next object.
class SmallAsset : public NamedObject
{
    REGISTER_DERIVED_CLASS(SmallAsset, NamedObject)
    DECLARE_OBJECT_SERIALIZE(SmallAsset)
public:
    SmallAsset(BaseAllocator* allocator, ObjectCreationMode mode) : NamedObject(allocator, mode) {}

    int m_Layer = 0;
    float m_Speed = 0;
    bool m_Enabled = false;
    Vector3f m_Position;
    Quaternionf m_Rotation;
    PPtr<Object> m_Next;
    std::vector<int> m_Indices;
};

template <class TransferFunction> void SmallAsset::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Layer, "m_Layer");
    transfer.Transfer(m_Speed, "m_Speed");
    transfer.Transfer(m_Enabled, "m_Enabled");
    transfer.Align();
    transfer.Transfer(m_Position, "m_Position");
    transfer.Transfer(m_Rotation, "m_Rotation");
    transfer.Transfer(m_Next, "m_Next");
    transfer.Transfer(m_Indices, "m_Indices");
}

IMPLEMENT_CLASS(SmallAsset)
IMPLEMENT_OBJECT_SERIALIZE(SmallAsset)

struct BenchmarkData
{
    ~BenchmarkData()
    {
        std::error_code ignored;
        if (!folder.empty())
            std::filesystem::remove_all(folder, ignored);
    }
    std::string folder;
    std::string path;
    std::int64_t fileSize = 0;
    int objectCount = 0;
};

// Writes the file once per process with the writer.
const BenchmarkData& Data()
{
    static BenchmarkData data;
    static const bool made = [](BenchmarkData& d)
    {
        RegisterAllClasses();
        RegisterClass_SmallAsset();
        Object::InitializeAllClasses();

        std::string pattern = (std::filesystem::temp_directory_path() / "quelt-bench-XXXXXX").string();
        d.folder = mkdtemp(pattern.data());
        SetCurrentDirectory(d.folder);
        d.path = AppendPathName(d.folder, kFileName);

        std::vector<SmallAsset*> objects;
        std::int64_t estimate = 0;
        for (int i = 0; estimate < kTargetFileSize; ++i)
        {
            auto* a = CreateObjectFromCode<SmallAsset>();
            a->SetName(("asset" + std::to_string(i)).c_str());
            a->m_Layer = i % 32;
            a->m_Speed = static_cast<float>(i) * 0.25f;
            a->m_Enabled = (i & 1) != 0;
            a->m_Position = Vector3f(static_cast<float>(i), 1, 2);
            a->m_Rotation = Quaternionf(0, 0, 0, 1);
            a->m_Indices = {i, i + 1, i + 2};
            if (!objects.empty())
                objects.back()->m_Next = PPtr<Object>(a);
            objects.push_back(a);
            estimate += 96;
        }
        SerializedFileWriter writer;
        for (SmallAsset* a : objects)
            writer.AddObject(kFileName, a);
        writer.WriteDataFolder(d.folder);
        for (SmallAsset* a : objects)
            DeleteObject(a);
        d.fileSize = GetFileLengthAtPath(d.path);
        d.objectCount = static_cast<int>(objects.size());
        return true;
    }(data);
    (void)made;
    return data;
}

double MillisecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.empty()           ? 0.0
           : values.size() % 2 != 0 ? values[middle]
                                    : (values[middle - 1] + values[middle]) / 2;
}

// The whole file into memory with fread.
double FreadMilliseconds(const BenchmarkData& data, std::vector<char>& buffer)
{
    buffer.resize(static_cast<size_t>(data.fileSize));
    const auto start = std::chrono::steady_clock::now();
    std::FILE* f = std::fopen(data.path.c_str(), "rb");
    size_t read = f != nullptr ? std::fread(buffer.data(), 1, buffer.size(), f) : 0;
    if (f != nullptr)
        std::fclose(f);
    benchmark::DoNotOptimize(read);
    return read == buffer.size() ? MillisecondsSince(start) : -1.0;
}

double ThreadCpuMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

struct LoadTime
{
    double wallMs = -1.0;
    double cpuMs = -1.0;
};

// Loads every object of the file with `load` (a new manager each time), then
// finds and destroys them; the load's times, or -1 when an object is missing.
// `load` may fill in the loaded objects itself, or return what `find` then
// takes to fill them in.
template <class Load, class Find> LoadTime TimeLoad(const BenchmarkData& data, Load load, Find find)
{
    std::vector<Object*> loaded(static_cast<size_t>(data.objectCount));
    auto manager = std::make_unique<PathNamePersistentManager>(2);
    const double cpuStart = ThreadCpuMilliseconds();
    const auto start = std::chrono::steady_clock::now();
    auto result = load(*manager, loaded);
    LoadTime time;
    time.wallMs = MillisecondsSince(start);
    time.cpuMs = ThreadCpuMilliseconds() - cpuStart;
    find(result, loaded);
    bool complete = true;
    for (Object* object : loaded)
    {
        if (object == nullptr)
        {
            complete = false;
            continue;
        }
        object->SetIsPersistent(false);
        DeleteObject(object);
    }
    return complete ? time : LoadTime{};
}

template <class Load, class Find> void RunBesideFread(benchmark::State& state, Load load, Find find)
{
    const BenchmarkData& data = Data();
    std::vector<char> buffer;
    if (TimeLoad(data, load, find).wallMs < 0.0 || FreadMilliseconds(data, buffer) < 0.0)
    {
        state.SkipWithError("an object did not load");
        return;
    }
    std::vector<double> loads, cpus, freads;
    for (auto _ : state)
    {
        const LoadTime time = TimeLoad(data, load, find);
        const double freadMs = FreadMilliseconds(data, buffer);
        if (time.wallMs < 0.0 || freadMs < 0.0)
        {
            state.SkipWithError("an object did not load");
            return;
        }
        state.SetIterationTime(time.wallMs / 1000.0);
        loads.push_back(time.wallMs);
        cpus.push_back(time.cpuMs);
        freads.push_back(freadMs);
    }
    state.SetBytesProcessed(state.iterations() * data.fileSize);
    state.counters["objects"] = data.objectCount;
    state.counters["MB"] = static_cast<double>(data.fileSize) / (1024.0 * 1024.0);
    state.counters["ns_per_object"] = Median(loads) * 1e6 / data.objectCount;
    state.counters["cpu_ns_per_object"] = Median(cpus) * 1e6 / data.objectCount;
    state.counters["fread_ms"] = Median(freads);
    state.counters["ratio"] = Median(loads) / Median(freads);
}

void BM_LoadFileOfSmallObjects(benchmark::State& state)
{
    RunBesideFread(
        state,
        [](PersistentManager& manager, std::vector<Object*>&)
        {
            std::vector<int> ids;
            manager.LoadFileCompletelyThreaded(kFileName, nullptr, ids, false);
            manager.IntegrateAllThreadedObjects();
            return ids;
        },
        [](const std::vector<int>& ids, std::vector<Object*>& loaded)
        {
            for (size_t k = 0; k < ids.size() && k < loaded.size(); ++k)
                loaded[k] = Object::FindByInstanceID(ids[k]);
        });
}
BENCHMARK(BM_LoadFileOfSmallObjects)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_LoadSmallObjectsOneByOne(benchmark::State& state)
{
    RunBesideFread(
        state,
        [](PersistentManager& manager, std::vector<Object*>& loaded)
        {
            for (size_t k = 0; k < loaded.size(); ++k)
                loaded[k] = manager.LoadObject(
                    manager.GetInstanceIDFromPathAndFileID(kFileName, static_cast<int>(k) + 1));
            return 0;
        },
        [](int, std::vector<Object*>&) {});
}
BENCHMARK(BM_LoadSmallObjectsOneByOne)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);
} // namespace
