#pragma once
// What the binary-reader fuzz target does with one input, shared with the
// test that runs the committed corpus (Tests/Runtime/Serialize).
//
// Input: the first byte picks the options (bit 0: references through the
// persistent manager) and the cache (bit 1: web-data memory blocks, else the
// 256-byte memory stream); the rest is the stream, read as one FuzzRecord.
// A read without error must round-trip: written again and read again it
// gives the same bytes. Any other outcome is fine as long as it does not
// crash, leak or touch memory it should not.

#include "Runtime/Serialize/BlockMemoryCacher.h"
#include "Runtime/Serialize/MemoryCacherReadBlocks.h"
#include "Runtime/Serialize/SerializeUtility.h"

#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

struct FuzzEntry
{
    DECLARE_SERIALIZE(FuzzEntry)
    std::string name;
    PPtr<Object> asset;
    std::vector<float> weights;
};

template <class TransferFunction> void FuzzEntry::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(name, "name");
    transfer.Transfer(asset, "asset");
    transfer.Transfer(weights, "weights");
}

struct FuzzRecord
{
    DECLARE_SERIALIZE(FuzzRecord)
    int number = 0;
    bool flag = false;
    std::uint8_t byte = 0;
    float value = 0;
    std::string text;
    std::vector<FuzzEntry> entries;
    std::map<std::string, std::vector<int>> table;
    std::multimap<int, PPtr<Object>> references;
    std::set<std::string> names;
    std::vector<Vector3f> points;
    std::vector<Matrix4x4f> matrices;
    Rectf rect;
    ColorRGBA32 color;
    BitField mask;
    std::vector<std::vector<std::uint8_t>> nested;
    std::vector<std::uint8_t> blob;
};

template <class TransferFunction> void FuzzRecord::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(number, "number");
    transfer.Transfer(flag, "flag");
    transfer.Transfer(byte, "byte");
    transfer.Align();
    transfer.Transfer(value, "value");
    transfer.Transfer(text, "text");
    transfer.Transfer(entries, "entries");
    transfer.Transfer(table, "table");
    transfer.Transfer(references, "references", kTransferStrongReference);
    transfer.Transfer(names, "names");
    transfer.Transfer(points, "points");
    transfer.Transfer(matrices, "matrices");
    transfer.Transfer(rect, "rect");
    transfer.Transfer(color, "color");
    transfer.Transfer(mask, "mask");
    transfer.Transfer(nested, "nested");
    transfer.Align();
    int blobSize = static_cast<int>(blob.size());
    transfer.TransferTypelessDataHeader(blobSize, "blob", kTransferInternalField);
    if (transfer.IsReading())
        blob.resize(static_cast<size_t>(blobSize));
    transfer.TransferTypelessData(blobSize, blob.empty() ? nullptr : blob.data());
}

namespace fuzz
{
// Reads the record from bytes through the cache the selector picks; returns
// whether the read reported no error and ended exactly at the end.
inline bool ReadRecord(const std::uint8_t* bytes, int size, std::uint8_t selector, FuzzRecord& record)
{
    std::uint32_t options = (selector & 1) ? static_cast<std::uint32_t>(kSerializeFileReferences) : 0u;
    std::unique_ptr<CacheBase> cache;
    std::vector<std::vector<std::uint8_t>> blocks;
    std::vector<std::uint8_t*> blockPointers;
    if (selector & 2)
    {
        const int blockSize = MemoryCacherReadBlocks::kBlockSize;
        for (int start = 0; start < size; start += blockSize)
        {
            blocks.emplace_back(static_cast<size_t>(blockSize), 0);
            std::copy(bytes + start, bytes + std::min(size, start + blockSize), blocks.back().begin());
            blockPointers.push_back(blocks.back().data());
        }
        cache = std::make_unique<MemoryCacherReadBlocks>(blockPointers.data(), size);
    }
    else
    {
        auto memory = std::make_unique<BlockMemoryCacher>();
        memory->SetFileLength(size);
        memory->DirectWrite(bytes, 0, size);
        cache = std::move(memory);
    }
    BinaryReadTransfer transfer;
    transfer.SetupRead(*cache, 0, size, options);
    transfer.Transfer(record, "Base");
    bool error = transfer.HasError();
    int end = transfer.CompleteReading();
    return !error && end == size;
}

inline std::vector<std::uint8_t> WriteRecord(FuzzRecord& record)
{
    BlockMemoryCacher memory;
    BinaryWriteTransfer transfer;
    transfer.SetupWrite(memory, 0);
    transfer.Transfer(record, "Base");
    int end = transfer.CompleteWriting();
    std::vector<std::uint8_t> bytes = memory.CopyBytes();
    bytes.resize(static_cast<size_t>(end));
    return bytes;
}

// Counts references, so the walker runs over whatever was read.
class CountingFunctor : public GenerateIDFunctor
{
public:
    int VisitReference(int instanceID, TransferMetaFlags) override
    {
        ++count;
        return instanceID;
    }
    int count = 0;
};
} // namespace fuzz

inline int RunBinaryReadFuzzInput(const std::uint8_t* data, size_t size)
{
    if (size == 0 || size > (1u << 24))
        return 0;
    std::uint8_t selector = data[0];
    const std::uint8_t* bytes = data + 1;
    int length = static_cast<int>(size - 1);

    FuzzRecord record;
    bool clean = fuzz::ReadRecord(bytes, length, selector, record);

    fuzz::CountingFunctor functor;
    PPtrRemapTransfer walk(0, true);
    walk.SetGenerateIDFunctor(&functor);
    walk.Transfer(record, "Base");

    if (clean && (selector & 1) == 0)
    {
        std::vector<std::uint8_t> first = fuzz::WriteRecord(record);
        FuzzRecord again;
        if (!fuzz::ReadRecord(first.data(), static_cast<int>(first.size()), 0, again))
            std::abort();
        if (fuzz::WriteRecord(again) != first)
            std::abort();
    }
    return 0;
}

// Inputs worth starting from: clean records of several shapes, each behind
// both cache selectors.
inline std::vector<std::vector<std::uint8_t>> MakeBinaryReadFuzzSeeds()
{
    std::vector<FuzzRecord> records(3);
    records[1].number = 42;
    records[1].flag = true;
    records[1].text = "abc";
    records[1].entries.push_back({"entry", PPtr<Object>::FromInstanceID(8), {0.5f, 1.5f}});
    records[1].table["key"] = {1, 2, 3};
    records[1].references.insert({1, PPtr<Object>::FromInstanceID(4)});
    records[1].names = {"a", "bb"};
    records[2] = records[1];
    records[2].points = {Vector3f(1, 2, 3), Vector3f(4, 5, 6)};
    records[2].matrices.resize(1);
    records[2].rect = Rectf(1, 2, 3, 4);
    records[2].mask = BitField(0xF0F0F0F0);
    records[2].nested = {{1, 2, 3}, {}, {4}};
    records[2].blob = {9, 8, 7, 6, 5};
    std::vector<std::vector<std::uint8_t>> seeds;
    for (FuzzRecord& record : records)
    {
        std::vector<std::uint8_t> bytes = fuzz::WriteRecord(record);
        for (std::uint8_t selector : {0, 3})
        {
            std::vector<std::uint8_t> seed{selector};
            seed.insert(seed.end(), bytes.begin(), bytes.end());
            seeds.push_back(seed);
        }
    }
    return seeds;
}
