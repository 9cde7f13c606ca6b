#pragma once
// What the serialized-file fuzz target does with one input, shared with the
// test that runs the committed corpus (Tests/Runtime/Serialize). Include it
// from one .cpp per program (it defines the FuzzAsset class).
//
// Input: the first byte picks where the file lies (bit 0: a disk file in a
// temporary data folder, else web-data memory blocks; bit 1: under the
// built-in resources path, which skips the engine-version check); the rest
// is the file. The persistent manager opens it, loads every object of its
// table and every object those refer to, then destroys them and closes the
// file. Any outcome is fine as long as it does not crash, hang, leak or touch
// memory it should not.

#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/BaseClasses/TextAsset.h"
#include "Runtime/Serialize/FileUtilities.h"
#include "Runtime/Serialize/MemoryCacherReadBlocks.h"
#include "Runtime/Serialize/PathNamePersistentManager.h"
#include "Runtime/Serialize/SerializeUtility.h"
#include "Runtime/Utilities/PathNameUtility.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

constexpr int ClassID_FuzzAsset = 195;

// An asset with strings, containers and references of every kind.
class FuzzAsset : public NamedObject
{
    REGISTER_DERIVED_CLASS(FuzzAsset, NamedObject)
    DECLARE_OBJECT_SERIALIZE(FuzzAsset)
public:
    FuzzAsset(BaseAllocator* allocator, ObjectCreationMode mode) : NamedObject(allocator, mode) {}

    int m_Number = 0;
    bool m_Flag = false;
    float m_Value = 0;
    PPtr<Object> m_Target;
    std::vector<PPtr<Object>> m_Targets;
    std::map<std::string, PPtr<Object>> m_Named;
    std::vector<std::string> m_Lines;
    std::vector<Vector3f> m_Points;
};

template <class TransferFunction> void FuzzAsset::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Number, "m_Number");
    transfer.Transfer(m_Flag, "m_Flag");
    transfer.Align();
    transfer.Transfer(m_Value, "m_Value");
    transfer.Transfer(m_Target, "m_Target");
    transfer.Transfer(m_Targets, "m_Targets");
    transfer.Transfer(m_Named, "m_Named");
    transfer.Transfer(m_Lines, "m_Lines");
    transfer.Transfer(m_Points, "m_Points");
}

IMPLEMENT_CLASS(FuzzAsset)
IMPLEMENT_OBJECT_SERIALIZE(FuzzAsset)

void RegisterClass_EditorExtension();
void RegisterClass_NamedObject();
void RegisterClass_TextAsset();

namespace serializedfuzz
{
inline void RegisterClassesOnce()
{
    // Once per class registry: a test may run the input in a registry of its own.
    if (Object::IsClassRegistered(ClassID_FuzzAsset))
        return;
    Object::SetMaxClassID(kDefaultMaxClassID);
    RegisterClass_EditorExtension();
    RegisterClass_TextAsset();
    RegisterClass_NamedObject();
    RegisterClass_FuzzAsset();
    Object::InitializeAllClasses();
}

// A data folder for the disk files, made once per process and removed at exit.
struct FuzzDataFolder
{
    FuzzDataFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "quelt-fuzz-XXXXXX").string();
        char* made = mkdtemp(pattern.data());
        path = made != nullptr ? std::string(made) : std::string();
    }
    ~FuzzDataFolder()
    {
        std::error_code ignored;
        if (!path.empty())
            std::filesystem::remove_all(path, ignored);
    }
    std::string path;
};

inline const std::string& DataFolder()
{
    static const FuzzDataFolder folder;
    return folder.path;
}

// Loads the object and, one level deep, what it refers to.
inline void LoadWithReferences(int instanceID, std::vector<int>& loaded)
{
    Object* object = PPtr<Object>::FromInstanceID(instanceID).Get();
    if (object == nullptr)
        return;
    loaded.push_back(instanceID);
    if (auto* asset = dynamic_object_cast<FuzzAsset>(object))
    {
        std::vector<int> targets{asset->m_Target.GetInstanceID()};
        for (const PPtr<Object>& target : asset->m_Targets)
            targets.push_back(target.GetInstanceID());
        for (const auto& entry : asset->m_Named)
            targets.push_back(entry.second.GetInstanceID());
        for (int target : targets)
            if (target != 0 && Object::FindByInstanceID(target) == nullptr &&
                PPtr<Object>::FromInstanceID(target).Get() != nullptr)
                loaded.push_back(target);
    }
}
} // namespace serializedfuzz

inline int RunSerializedFileFuzzInput(const std::uint8_t* data, size_t size)
{
    if (size == 0 || size > (1u << 24))
        return 0;
    serializedfuzz::RegisterClassesOnce();
    const std::uint8_t selector = data[0];
    const std::uint8_t* bytes = data + 1;
    const int length = static_cast<int>(size - 1);

    PathNamePersistentManager manager(2);
    const std::string path = (selector & 2) ? PersistentManager::kBuiltinResourcesPath : "fuzz.assets";
    std::vector<std::vector<std::uint8_t>> blocks;
    std::vector<std::uint8_t*> blockPointers;
    if (selector & 1)
    {
        const std::string& folder = serializedfuzz::DataFolder();
        SetCurrentDirectory(folder);
        const std::string onDisk = AppendPathName(folder, "fuzz.assets");
        if (!WriteBytesToFile(bytes, length, onDisk))
            return 0;
        manager.SetPathRemap(PersistentManager::kBuiltinResourcesPath, onDisk);
    }
    else
    {
        const int blockSize = MemoryCacherReadBlocks::kBlockSize;
        for (int start = 0; start < length || start == 0; start += blockSize)
        {
            blocks.emplace_back(static_cast<size_t>(blockSize), 0);
            std::copy(bytes + start, bytes + std::min(length, start + blockSize), blocks.back().begin());
            blockPointers.push_back(blocks.back().data());
        }
        if (!manager.LoadMemoryBlockStream(path, blockPointers.data(), length, 0))
            return 0;
    }

    manager.Lock();
    std::vector<int> pathIDs;
    if (SerializedFile* file = manager.GetSerializedFileByPath(path))
        for (const SerializedObjectInfo& info : file->GetObjects())
            pathIDs.push_back(info.pathID);
    manager.Unlock();

    std::vector<int> loaded;
    for (int pathID : pathIDs)
        serializedfuzz::LoadWithReferences(manager.GetInstanceIDFromPathAndFileID(path, pathID), loaded);
    for (int id : loaded)
        if (Object* object = Object::FindByInstanceID(id))
            DeleteObject(object);
    manager.UnloadStream(path);
    if (selector & 1)
        DeleteFileOrDirectory(AppendPathName(serializedfuzz::DataFolder(), "fuzz.assets"));
    return 0;
}

// A clean file of version 8 with a FuzzAsset, a TextAsset and two external
// references (itself and a missing file), for the fuzzer to start from.
inline std::vector<std::vector<std::uint8_t>> MakeSerializedFileFuzzSeeds()
{
    auto u32 = [](std::vector<std::uint8_t>& out, std::uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    auto str = [&](std::vector<std::uint8_t>& out, const std::string& s)
    {
        u32(out, static_cast<std::uint32_t>(s.size()));
        out.insert(out.end(), s.begin(), s.end());
        while (out.size() % 4 != 0)
            out.push_back(0);
    };
    auto cstr = [](std::vector<std::uint8_t>& out, const std::string& s)
    {
        out.insert(out.end(), s.begin(), s.end());
        out.push_back(0);
    };

    std::vector<std::uint8_t> asset;
    str(asset, "fuzz");
    u32(asset, 7);                // m_Number
    u32(asset, 1);                // m_Flag, aligned
    u32(asset, 0x3F800000);       // m_Value 1.0
    u32(asset, 0), u32(asset, 2); // m_Target (0, 2)
    u32(asset, 2);                // m_Targets
    u32(asset, 1), u32(asset, 1); // (1, 1): this file again, through an external
    u32(asset, 2), u32(asset, 5); // (2, 5): a missing file
    u32(asset, 1);                // m_Named
    str(asset, "key"), u32(asset, 0), u32(asset, 2);
    u32(asset, 2); // m_Lines
    str(asset, "one"), str(asset, "");
    u32(asset, 1); // m_Points
    u32(asset, 0), u32(asset, 0x3F800000), u32(asset, 0x40000000);

    std::vector<std::uint8_t> text;
    str(text, "notes");
    str(text, "script");
    str(text, "");

    std::vector<std::uint8_t> file(12, 0);
    const int assetStart = 12;
    file.insert(file.end(), asset.begin(), asset.end());
    const int textStart = static_cast<int>(file.size());
    file.insert(file.end(), text.begin(), text.end());

    std::vector<std::uint8_t> meta;
    meta.push_back(0);
    cstr(meta, "3.0.0f5");
    u32(meta, 9);
    u32(meta, 0);
    u32(meta, 0);
    u32(meta, 2);
    for (auto [pathID, start, bytes, classID] : {std::tuple{1, assetStart, asset.size(), ClassID_FuzzAsset},
                                                 std::tuple{2, textStart, text.size(), ClassID_TextAsset}})
    {
        u32(meta, static_cast<std::uint32_t>(pathID));
        u32(meta, static_cast<std::uint32_t>(start));
        u32(meta, static_cast<std::uint32_t>(bytes));
        u32(meta, static_cast<std::uint32_t>(classID));
        meta.push_back(static_cast<std::uint8_t>(classID));
        meta.push_back(0);
        meta.push_back(0);
        meta.push_back(0);
    }
    u32(meta, 2);
    for (const char* external : {"fuzz.assets", "missing.assets"})
    {
        cstr(meta, "");
        for (int i = 0; i < 5; ++i)
            u32(meta, 0);
        cstr(meta, external);
    }
    cstr(meta, "seed");
    file.insert(file.end(), meta.begin(), meta.end());
    auto big = [&](size_t at, std::uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            file[at + static_cast<size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * (3 - i)));
    };
    big(0, static_cast<std::uint32_t>(meta.size()));
    big(4, static_cast<std::uint32_t>(file.size()));
    big(8, 8);

    std::vector<std::vector<std::uint8_t>> seeds;
    for (std::uint8_t selector : {0, 1, 2, 3})
    {
        std::vector<std::uint8_t> seed{selector};
        seed.insert(seed.end(), file.begin(), file.end());
        seeds.push_back(seed);
    }
    return seeds;
}
