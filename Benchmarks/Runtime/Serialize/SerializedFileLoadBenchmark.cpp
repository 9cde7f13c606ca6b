// Loading a 20 MB serialized file of small objects through the persistent
// manager (every object by its instance ID: open, read, create, awaken),
// beside reading the same file with fread.

#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/Serialize/FileUtilities.h"
#include "Runtime/Serialize/PathNamePersistentManager.h"
#include "Runtime/Serialize/SerializeUtility.h"
#include "Runtime/Utilities/PathNameUtility.h"
#include "Tools/SerializedFileWriter/SerializedFileWriter.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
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
    static const bool made = [](BenchmarkData& d) {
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

void BM_LoadFileOfSmallObjects(benchmark::State& state)
{
    const BenchmarkData& data = Data();
    std::vector<Object*> loaded(static_cast<size_t>(data.objectCount));
    for (auto _ : state)
    {
        auto manager = std::make_unique<PathNamePersistentManager>(2);
        for (int pathID = 1; pathID <= data.objectCount; ++pathID)
            loaded[static_cast<size_t>(pathID - 1)] =
                manager->LoadObject(manager->GetInstanceIDFromPathAndFileID(kFileName, pathID));
        benchmark::DoNotOptimize(loaded.data());
        state.PauseTiming();
        for (Object* object : loaded)
        {
            if (object == nullptr)
            {
                state.SkipWithError("an object did not load");
                return;
            }
            object->SetIsPersistent(false); // destroying is not part of loading
            DeleteObject(object);
        }
        manager.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * data.fileSize);
    state.counters["objects"] = data.objectCount;
    state.counters["MB"] = static_cast<double>(data.fileSize) / (1024.0 * 1024.0);
}
BENCHMARK(BM_LoadFileOfSmallObjects)->Unit(benchmark::kMillisecond);

void BM_FreadSameFile(benchmark::State& state)
{
    const BenchmarkData& data = Data();
    std::vector<char> buffer(static_cast<size_t>(data.fileSize));
    for (auto _ : state)
    {
        std::FILE* f = std::fopen(data.path.c_str(), "rb");
        size_t read = std::fread(buffer.data(), 1, buffer.size(), f);
        std::fclose(f);
        benchmark::DoNotOptimize(read);
    }
    state.SetBytesProcessed(state.iterations() * data.fileSize);
}
BENCHMARK(BM_FreadSameFile)->Unit(benchmark::kMillisecond);
} // namespace
