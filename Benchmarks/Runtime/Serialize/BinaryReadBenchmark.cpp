// Reading 10,000 small objects from web-data memory blocks through the binary
// reader, beside a memcpy of the same bytes.

#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/Serialize/BlockMemoryCacher.h"
#include "Runtime/Serialize/MemoryCacherReadBlocks.h"
#include "Runtime/Serialize/SerializeUtility.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace
{
// Serialises a set of filled objects into one continuous stream, cuts that stream into fixed-size
// blocks, and times two ways of getting the bytes back out. The shared fixture does the writing
// once, on first use and outside the timed loops, and keeps the objects, their byte ranges and the
// blocks. One benchmark deserialises each range into the object that wrote it; the other copies
// the blocks into a flat buffer, as a baseline for the same byte count.
constexpr int ClassID_BenchThing = 194;
constexpr int kObjectCount = 10000;

class BenchThing : public NamedObject
{
    REGISTER_DERIVED_CLASS(BenchThing, NamedObject)
    DECLARE_OBJECT_SERIALIZE(BenchThing)
public:
    BenchThing(BaseAllocator* allocator, ObjectCreationMode mode) : NamedObject(allocator, mode) {}
    // Values follow from the index, so the data is the same in every run: i = 37 gives layer 5,
    // speed 9.25, enabled true and indices 37, 38, 39.
    void Fill(int i)
    {
        m_Name = "thing" + std::to_string(i);
        m_Layer = i % 32;
        m_Speed = static_cast<float>(i) * 0.25f;
        m_Enabled = (i & 1) != 0;
        m_Position = Vector3f(static_cast<float>(i), 1, 2);
        m_Rotation = Quaternionf(0, 0, 0, 1);
        m_Target = PPtr<Object>::FromInstanceID(2 * i);
        m_Indices = {i, i + 1, i + 2};
    }

    int m_Layer = 0;
    float m_Speed = 0;
    bool m_Enabled = false;
    Vector3f m_Position;
    Quaternionf m_Rotation;
    PPtr<Object> m_Target;
    std::vector<int> m_Indices;
};

template <class TransferFunction> void BenchThing::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Layer, "m_Layer");
    transfer.Transfer(m_Speed, "m_Speed");
    transfer.Transfer(m_Enabled, "m_Enabled");
    // The bool before this leaves the stream off a four-byte boundary; reading and writing share
    // this function, so both pad at the same place.
    transfer.Align();
    transfer.Transfer(m_Position, "m_Position");
    transfer.Transfer(m_Rotation, "m_Rotation");
    transfer.Transfer(m_Target, "m_Target");
    transfer.Transfer(m_Indices, "m_Indices");
}

IMPLEMENT_CLASS(BenchThing)
IMPLEMENT_OBJECT_SERIALIZE(BenchThing)

// 10,000 written objects laid out one after another in 102400-byte blocks.
struct Fixture
{
    Fixture()
    {
        RegisterAllClasses();
        // The class must be registered before InitializeAllClasses, and both must precede
        // CreateByClassID, which finds the type by its ID.
        RegisterClass_BenchThing();
        Object::InitializeAllClasses();
        BlockMemoryCacher stream;
        int position = 0;
        for (int i = 0; i < kObjectCount; ++i)
        {
            auto* object = static_cast<BenchThing*>(
                Object::CreateByClassID(ClassID_BenchThing, 0, nullptr, kCreateObjectDefault));
            object->Fill(i);
            BinaryWriteTransfer writer;
            writer.SetupWrite(stream, 0, 0, position);
            object->TransferWrite(writer);
            int end = writer.CompleteWriting();
            // Stored as offset and size: an object written from 200 to 290 gives {200, 90}, and
            // the next starts at 290. Block edges play no part here, so an object may straddle two
            // blocks.
            ranges.push_back({position, end - position});
            position = end;
            objects.push_back(object);
        }
        length = position;
        std::vector<std::uint8_t> bytes = stream.CopyBytes();
        for (int start = 0; start < length; start += MemoryCacherReadBlocks::kBlockSize)
        {
            // Each block has full size and starts zeroed, so the tail of a partly filled last
            // block stays zero.
            blocks.emplace_back(MemoryCacherReadBlocks::kBlockSize);
            int n = std::min(MemoryCacherReadBlocks::kBlockSize, length - start);
            std::memcpy(blocks.back().data(), bytes.data() + start, static_cast<size_t>(n));
            // This pointer survives growth of the outer vector, because moving an inner vector
            // keeps its heap buffer.
            blockPointers.push_back(blocks.back().data());
        }
        copy.resize(static_cast<size_t>(length));
    }

    std::vector<BenchThing*> objects;
    std::vector<std::pair<int, int>> ranges;
    std::vector<std::vector<std::uint8_t>> blocks;
    std::vector<std::uint8_t*> blockPointers;
    std::vector<std::uint8_t> copy;
    int length = 0;
};

Fixture& GetFixture()
{
    // Never deleted, so the cached pointers stay valid until the process ends.
    static Fixture* fixture = new Fixture();
    return *fixture;
}

void BM_ReadSmallObjectsFromMemoryBlocks(benchmark::State& state)
{
    Fixture& f = GetFixture();
    MemoryCacherReadBlocks cache(f.blockPointers.data(), f.length);
    for (auto _ : state)
    {
        for (int i = 0; i < kObjectCount; ++i)
        {
            BinaryReadTransfer reader;
            reader.SetupRead(cache, f.ranges[i].first, f.ranges[i].second, 0);
            // Reuses the existing object, so object creation is not timed.
            f.objects[i]->TransferRead(reader);
            benchmark::DoNotOptimize(reader.CompleteReading());
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * f.length);
    state.counters["bytes_per_object"] = static_cast<double>(f.length) / kObjectCount;
}
BENCHMARK(BM_ReadSmallObjectsFromMemoryBlocks)->Unit(benchmark::kMicrosecond);

void BM_MemcpySameBytes(benchmark::State& state)
{
    Fixture& f = GetFixture();
    for (auto _ : state)
    {
        int offset = 0;
        for (size_t b = 0; b < f.blocks.size(); ++b)
        {
            // Limits the last copy to what remains: a length of 250000 is copied as 102400, 102400
            // and 45200.
            int n = std::min(MemoryCacherReadBlocks::kBlockSize, f.length - offset);
            std::memcpy(f.copy.data() + offset, f.blocks[b].data(), static_cast<size_t>(n));
            offset += n;
        }
        benchmark::DoNotOptimize(f.copy.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * f.length);
}
BENCHMARK(BM_MemcpySameBytes)->Unit(benchmark::kMicrosecond);
} // namespace
