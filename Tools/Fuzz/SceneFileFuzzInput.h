#pragma once
// What the scene-file fuzz target does with one input, shared with the test
// that replays its committed corpus (Tests/Runtime/Serialize). Include it
// from one .cpp per program (it defines the SceneFuzzLink class).
//
// The serialized-file target mutates raw bytes, so its damage rarely reaches
// the readers of game objects. This one writes a small valid scene through
// the writer and then damages it knowing its structure:
//
//   byte 0       the number of game objects (1 to 8)
//   per object   two bytes: its father (none or an earlier object) and
//                whether it is active; whether it has a link component and
//                what its up to three references point to (game objects,
//                transforms, links, an asset of a second file, nothing)
//   one byte     the order in which the objects go into the file
//   the rest     damage, four bytes an operation (kind, entry, two values):
//                record bytes padded, cut, overwritten, flipped or inserted;
//                a table entry's start, size, class, path ID or destroyed
//                flag changed, the entry removed or repeated; the object and
//                external counts changed
//
// The damaged file is loaded twice, each time by a fresh persistent manager:
// on first use on this thread (every table entry, then every component,
// father, child and reference of what loaded), and whole with preallocated
// IDs on a loading thread, integrated here and walked the same way. What
// loaded is then destroyed as a scene close does. Any outcome is fine as
// long as nothing crashes, hangs, leaks or touches memory it should not; an
// object left behind aborts.

#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/TextAsset.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Serialize/PathNamePersistentManager.h"
#include "Runtime/Serialize/SerializeUtility.h"
#include "Runtime/Threads/Semaphore.h"
#include "Tests/Runtime/Serialize/SerializedFileLayout.h"
#include "Tools/SerializedFileWriter/SerializedFileWriter.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

constexpr int ClassID_SceneFuzzLink = 196;

// A component with references of its own.
class SceneFuzzLink : public Component
{
    REGISTER_DERIVED_CLASS(SceneFuzzLink, Component)
    DECLARE_OBJECT_SERIALIZE(SceneFuzzLink)
public:
    SceneFuzzLink(BaseAllocator* allocator, ObjectCreationMode mode) : Component(allocator, mode) {}

    PPtr<Object> m_Target;
    std::vector<PPtr<Object>> m_Targets;
};

template <class TransferFunction> void SceneFuzzLink::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Target, "m_Target");
    transfer.Transfer(m_Targets, "m_Targets");
}

IMPLEMENT_CLASS(SceneFuzzLink)
IMPLEMENT_OBJECT_SERIALIZE(SceneFuzzLink)

namespace scenefuzz
{
inline const char* const kLevel = "level0";
inline const char* const kShared = "sharedassets0.assets";
constexpr int kMaxGameObjects = 8;
constexpr int kMaxDamage = 24;

// Engine classes unless some earlier caller registered them, and the link.
inline void RegisterClassesOnce()
{
    static bool s_Registered = false;
    if (s_Registered)
        return;
    s_Registered = true;
    if (!Object::IsClassRegistered(ClassID_GameObject))
        RegisterAllClasses();
    RegisterClass_SceneFuzzLink();
    Object::InitializeAllClasses();
}

// The input, read front to back; zeros once it ends.
class Input
{
public:
    Input(const std::uint8_t* data, size_t size) : m_Data(data), m_Size(size) {}
    std::uint8_t Byte() { return m_At < m_Size ? m_Data[m_At++] : 0; }
    bool AtEnd() const { return m_At >= m_Size; }
    size_t Position() const { return m_At; }

private:
    const std::uint8_t* m_Data;
    size_t m_Size;
    size_t m_At = 0;
};

struct WrittenScene
{
    layout::Bytes level;
    layout::Bytes shared;
};

// Builds the scene the input describes and writes both files; the live
// objects are destroyed again.
inline WrittenScene WriteScene(Input& input)
{
    const int count = 1 + input.Byte() % kMaxGameObjects;
    auto* asset = CreateObjectFromCode<TextAsset>();
    asset->SetName("shared");
    asset->SetScript("text");
    std::vector<GameObject*> gameObjects;
    std::vector<SceneFuzzLink*> links;
    std::vector<std::uint8_t> linkBytes;
    for (int i = 0; i < count; ++i)
    {
        const std::uint8_t shape = input.Byte();
        const std::uint8_t link = input.Byte();
        GameObject* go = CreateGameObject("object " + std::to_string(i), {ClassID_Transform});
        const int father = shape % (i + 1) - 1;
        if (father >= 0)
            go->QueryComponent<Transform>()->SetParentInternal(
                gameObjects[father]->QueryComponent<Transform>());
        gameObjects.push_back(go);
        links.push_back((link & 1) != 0
                            ? static_cast<SceneFuzzLink*>(AddComponent(*go, ClassID_SceneFuzzLink))
                            : nullptr);
        linkBytes.push_back(link);
        if ((shape & 0x80) != 0)
            go->Deactivate(kDeactivateOrdinary);
    }
    // What a reference byte points at: the low three bits pick the kind,
    // the rest the game object.
    auto target = [&](std::uint8_t value) -> Object*
    {
        GameObject* go = gameObjects[static_cast<size_t>((value >> 3) % count)];
        switch (value & 7)
        {
        case 1:
            return go;
        case 2:
            return go->QueryComponent<Transform>();
        case 3:
            return links[static_cast<size_t>((value >> 3) % count)];
        case 4:
            return asset;
        default:
            return nullptr;
        }
    };
    for (int i = 0; i < count; ++i)
    {
        if (links[static_cast<size_t>(i)] == nullptr)
            continue;
        const int references = (linkBytes[static_cast<size_t>(i)] >> 1) % 4;
        for (int r = 0; r < references; ++r)
        {
            const PPtr<Object> reference(target(input.Byte()));
            if (r == 0)
                links[static_cast<size_t>(i)]->m_Target = reference;
            else
                links[static_cast<size_t>(i)]->m_Targets.push_back(reference);
        }
    }

    std::vector<Object*> order;
    for (GameObject* go : gameObjects)
    {
        order.push_back(go);
        for (int c = 0; c < go->GetComponentCount(); ++c)
            order.push_back(go->GetComponentPtrAtIndex(c));
    }
    const std::uint8_t shuffle = input.Byte();
    std::rotate(order.begin(), order.begin() + static_cast<long>(shuffle % order.size()), order.end());
    if ((shuffle & 0x80) != 0)
        std::reverse(order.begin(), order.end());

    WrittenScene scene;
    {
        SerializedFileWriter writer;
        writer.AddObject(kShared, asset);
        for (Object* object : order)
            writer.AddObject(kLevel, object);
        writer.WriteFileToMemory(kLevel, scene.level);
        writer.WriteFileToMemory(kShared, scene.shared);
    }
    // A root takes its components and its children's game objects along.
    std::vector<int> roots;
    for (GameObject* go : gameObjects)
        if (go->QueryComponent<Transform>()->GetParent() == nullptr)
            roots.push_back(go->GetInstanceID());
    for (int id : roots)
        DeleteObject(Object::FindByInstanceID(id));
    DeleteObject(asset);
    return scene;
}

// The bytes of the input that describe the scene, in the order WriteScene
// reads them (zeros past the input's end): the same bytes write the same
// files.
inline layout::Bytes ReadSceneBytes(Input& input)
{
    layout::Bytes bytes;
    auto take = [&]()
    {
        bytes.push_back(input.Byte());
        return bytes.back();
    };
    const int count = 1 + take() % kMaxGameObjects;
    std::vector<std::uint8_t> linkBytes;
    for (int i = 0; i < count; ++i)
    {
        take();
        linkBytes.push_back(take());
    }
    for (std::uint8_t link : linkBytes)
        if ((link & 1) != 0)
            for (int r = 0; r < (link >> 1) % 4; ++r)
                take();
    take(); // the order
    return bytes;
}

// Scenes written before, by the bytes that describe them: mutations mostly
// change the damage, and writing a scene cost as much as one of its loads.
// The table is made once and never grows: an input that leaves memory
// allocated has libFuzzer run it again to look for a leak.
class KeptScenes
{
public:
    static constexpr size_t kSlots = 1024;
    static constexpr size_t kMaxKey = 64; // a scene takes at most 42 bytes
    static constexpr size_t kMaxLevel = 4096;
    static constexpr size_t kMaxShared = 1024;

    bool Find(const layout::Bytes& key, WrittenScene& out) const
    {
        const Slot& slot = m_Slots[SlotOf(key)];
        if (slot.keySize != key.size() || !std::equal(key.begin(), key.end(), slot.key))
            return false;
        out.level.assign(slot.level, slot.level + slot.levelSize);
        out.shared.assign(slot.shared, slot.shared + slot.sharedSize);
        return true;
    }
    // Files too large for a slot are not kept.
    void Keep(const layout::Bytes& key, const WrittenScene& scene)
    {
        if (key.size() > kMaxKey || scene.level.size() > kMaxLevel || scene.shared.size() > kMaxShared)
            return;
        Slot& slot = m_Slots[SlotOf(key)];
        slot.keySize = key.size();
        std::copy(key.begin(), key.end(), slot.key);
        slot.levelSize = scene.level.size();
        std::copy(scene.level.begin(), scene.level.end(), slot.level);
        slot.sharedSize = scene.shared.size();
        std::copy(scene.shared.begin(), scene.shared.end(), slot.shared);
    }

private:
    struct Slot
    {
        size_t keySize = 0; // 0: empty
        size_t levelSize = 0;
        size_t sharedSize = 0;
        std::uint8_t key[kMaxKey];
        std::uint8_t level[kMaxLevel];
        std::uint8_t shared[kMaxShared];
    };

    static size_t SlotOf(const layout::Bytes& key)
    {
        std::uint32_t hash = 2166136261u;
        for (std::uint8_t byte : key)
            hash = (hash ^ byte) * 16777619u;
        return hash % kSlots;
    }

    std::vector<Slot> m_Slots = std::vector<Slot>(kSlots);
};

// Where Build puts each object: one after the other, each at a multiple of 4.
inline int RecordStart(const layout::File& file, size_t index)
{
    int at = 12;
    for (size_t i = 0;; ++i)
    {
        at = (at + 3) & ~3;
        if (i == index)
            return at;
        at += static_cast<int>(file.objects[i].bytes.size());
    }
}

inline void Damage(layout::File& file, Input& input)
{
    for (int n = 0; n < kMaxDamage && !input.AtEnd(); ++n)
    {
        const std::uint8_t kind = input.Byte() % 14;
        const std::uint8_t which = input.Byte();
        const std::uint8_t a = input.Byte();
        const std::uint8_t b = input.Byte();
        if (file.objects.empty())
            return;
        const size_t index = which % file.objects.size();
        layout::Object& object = file.objects[index];
        layout::Bytes& bytes = object.bytes;
        const int size = static_cast<int>(bytes.size());
        const int delta = static_cast<std::int8_t>(a);
        switch (kind)
        {
        case 0: // bytes left over at the end
            bytes.insert(bytes.end(), static_cast<size_t>(a % 8 + 1), 0);
            break;
        case 1: // the record cut short
            bytes.resize(static_cast<size_t>(std::max(0, size - (a % 8 + 1))));
            break;
        case 2:
            object.byteSizeOverride = std::max(0, size + delta);
            break;
        case 3:
            object.byteStartOverride = std::max(0, RecordStart(file, index) + delta);
            break;
        case 4: // a count, a class ID, a file ID or a path ID
            if (size >= 4)
            {
                const std::int32_t values[] = {
                    0, 1, -1, 2, 3, INT_MAX, INT_MIN, file.objects[b % file.objects.size()].pathID, b};
                const std::uint32_t value = static_cast<std::uint32_t>(values[b % 9]);
                const size_t at = static_cast<size_t>(a * 4 % (size - 3)) & ~size_t(3);
                for (int i = 0; i < 4; ++i)
                    bytes[at + static_cast<size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
            }
            break;
        case 5:
            if (size > 0)
                bytes[static_cast<size_t>(a % size)] ^= static_cast<std::uint8_t>(b | 1);
            break;
        case 6:
        {
            const int classes[] = {ClassID_GameObject,
                                   ClassID_Component,
                                   ClassID_Transform,
                                   ClassID_TextAsset,
                                   ClassID_SceneFuzzLink,
                                   0,
                                   108,
                                   b};
            object.classID = classes[b % 8];
            break;
        }
        case 7:
            object.isDestroyed = 1;
            break;
        case 8: // a path ID out of order, or twice
            object.pathID =
                (a & 1) != 0 ? static_cast<int>(b) - 8 : file.objects[b % file.objects.size()].pathID;
            break;
        case 9:
            file.objects.erase(file.objects.begin() + static_cast<long>(index));
            break;
        case 10:
        {
            const layout::Object copy = object;
            file.objects.insert(file.objects.begin() + static_cast<long>(index), copy);
            break;
        }
        case 11:
            file.objectCountOverride = std::max(0, static_cast<int>(file.objects.size()) + delta % 4);
            break;
        case 12:
            file.externalCountOverride = std::max(0, static_cast<int>(file.externals.size()) + delta % 3);
            break;
        case 13: // fields shifted inside the record
            bytes.insert(bytes.begin() + b % (size + 1), static_cast<size_t>(a % 16 + 1), (b & 1) ? 0xFF : 0);
            break;
        }
    }
}

// Resolves every component, father, child and reference of the objects,
// loading what is not in memory yet.
inline void Walk(const std::vector<int>& ids)
{
    for (int id : ids)
    {
        Object* object = Object::FindByInstanceID(id);
        if (auto* go = dynamic_object_cast<GameObject>(object))
        {
            for (int c = 0; c < go->GetComponentCount(); ++c)
                go->GetComponentPtrAtIndex(c);
        }
        if (auto* component = dynamic_object_cast<Component>(object))
            component->GetGameObjectPtr();
        if (auto* transform = dynamic_object_cast<Transform>(object))
        {
            transform->GetParent();
            for (int c = 0; c < transform->GetChildrenCount(); ++c)
                transform->GetChild(c);
        }
        if (auto* link = dynamic_object_cast<SceneFuzzLink>(object))
        {
            link->m_Target.Get();
            for (const PPtr<Object>& reference : link->m_Targets)
                reference.Get();
        }
    }
}

inline std::set<int> AllInstanceIDs()
{
    std::vector<int> ids;
    Object::FindInstanceIDsOfType(ClassID_Object, &ids);
    return std::set<int>(ids.begin(), ids.end());
}

// Destroys every object that is not in `before`: game objects first (each
// takes its components along), then the rest, each looked up again.
inline void DestroyAllBut(const std::set<int>& before)
{
    std::vector<int> made;
    for (int id : AllInstanceIDs())
        if (before.count(id) == 0)
            made.push_back(id);
    for (bool gameObjects : {true, false})
        for (int id : made)
            if (Object* object = Object::FindByInstanceID(id))
                if (!gameObjects || object->GetClassID() == ClassID_GameObject)
                    DeleteObject(object);
}

// What one load path gave.
struct PathOutcome
{
    int fileObjects = 0; // entries of the level's table (-1: the file did not open)
    int loaded = 0;      // objects in memory after the load and the walk
};

struct Outcome
{
    PathOutcome onFirstUse;
    PathOutcome wholeFile;
};

enum class LoadPath
{
    kOnFirstUse,
    kWholeFilePreallocated,
};

// The thread the whole file loads on, one for the process: starting a
// thread for each input cost more than the load.
class LoadingThread
{
public:
    LoadingThread() : m_Thread([this] { Loop(); }) {}
    ~LoadingThread()
    {
        m_Work = nullptr;
        m_Start.Post();
        m_Thread.join();
    }
    LoadingThread(const LoadingThread&) = delete;
    LoadingThread& operator=(const LoadingThread&) = delete;

    // Runs work there and waits for it.
    void Run(const std::function<void()>& work)
    {
        m_Work = &work;
        m_Start.Post();
        m_Done.Wait();
    }

private:
    void Loop()
    {
        for (;;)
        {
            m_Start.Wait();
            if (m_Work == nullptr)
                return;
            (*m_Work)();
            m_Done.Post();
        }
    }

    Semaphore m_Start;
    Semaphore m_Done;
    const std::function<void()>* m_Work = nullptr;
    std::thread m_Thread; // last: starts once the rest is made
};

// What every input reuses: the memory blocks the files are read from (each
// input would otherwise fill and free a 100 KB block per file), the loading
// thread and the scenes written before.
struct Scratch
{
    layout::MemoryBlocks file;
    layout::MemoryBlocks level;
    layout::MemoryBlocks shared;
    LoadingThread loading;
    KeptScenes scenes;
};

inline Scratch& GetScratch()
{
    static Scratch s_Scratch;
    return s_Scratch;
}

inline PathOutcome LoadAndDestroy(const layout::Bytes& level, const layout::Bytes& shared, LoadPath path)
{
    PathOutcome outcome;
    const std::set<int> before = AllInstanceIDs();
    layout::MemoryBlocks& levelBlocks = GetScratch().level;
    layout::MemoryBlocks& sharedBlocks = GetScratch().shared;
    levelBlocks.Assign(level);
    sharedBlocks.Assign(shared);
    {
        PathNamePersistentManager manager(2);
        manager.LoadMemoryBlockStream(kShared, sharedBlocks.Blocks(), sharedBlocks.Length(), 0);
        if (!manager.LoadMemoryBlockStream(kLevel, levelBlocks.Blocks(), levelBlocks.Length(), 0))
        {
            outcome.fileObjects = -1;
            manager.UnloadStream(kShared);
            return outcome;
        }
        manager.Lock();
        std::vector<int> pathIDs;
        if (SerializedFile* file = manager.GetSerializedFileByPath(kLevel))
            for (const SerializedObjectInfo& info : file->GetObjects())
                pathIDs.push_back(info.pathID);
        manager.Unlock();
        outcome.fileObjects = static_cast<int>(pathIDs.size());

        std::vector<int> ids;
        if (path == LoadPath::kOnFirstUse)
        {
            for (int pathID : pathIDs)
            {
                ids.push_back(manager.GetInstanceIDFromPathAndFileID(kLevel, pathID));
                PPtr<Object>::FromInstanceID(ids.back()).Get();
            }
        }
        else
        {
            GetScratch().loading.Run([&] { manager.LoadFileCompletelyThreaded(kLevel, nullptr, ids, true); });
            manager.IntegrateAllThreadedObjects();
        }
        Walk(ids);
        outcome.loaded = static_cast<int>(AllInstanceIDs().size() - before.size());
        DestroyAllBut(before);
        manager.UnloadStream(kLevel);
        manager.UnloadStream(kShared);
    }
    if (AllInstanceIDs() != before)
        std::abort(); // something loaded was left behind
    return outcome;
}

inline Outcome Run(const std::uint8_t* data, size_t size)
{
    Outcome outcome;
    RegisterClassesOnce();
    Input input(data, size);
    const layout::Bytes sceneBytes = ReadSceneBytes(input);
    WrittenScene scene;
    if (!GetScratch().scenes.Find(sceneBytes, scene))
    {
        Input sceneInput(sceneBytes.data(), sceneBytes.size());
        scene = WriteScene(sceneInput);
        if (sceneInput.Position() != sceneBytes.size())
            std::abort(); // ReadSceneBytes must take what WriteScene reads
        GetScratch().scenes.Keep(sceneBytes, scene);
    }
    layout::File file;
    if (!layout::FromFile(scene.level, file, GetScratch().file))
        std::abort(); // the writer's own file must read
    Damage(file, input);
    const layout::Bytes level = layout::Build(file);
    outcome.onFirstUse = LoadAndDestroy(level, scene.shared, LoadPath::kOnFirstUse);
    outcome.wholeFile = LoadAndDestroy(level, scene.shared, LoadPath::kWholeFilePreallocated);
    return outcome;
}
} // namespace scenefuzz

inline int RunSceneFileFuzzInput(const std::uint8_t* data, size_t size)
{
    if (size > 4096)
        return 0;
    scenefuzz::Run(data, size);
    return 0;
}
