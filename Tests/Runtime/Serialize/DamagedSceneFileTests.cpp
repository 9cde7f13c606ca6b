// Scene files whose game-object records are damaged. A record whose read
// ends before its size stays as read, with the size message; one whose read
// would pass its end is discarded, and discarding it loads, destroys and
// touches no other object. Links the damage leaves one-sided are repaired as
// the objects awaken. Both the loading on first use and the whole-file load
// in the background are checked, and so is the copy that integration drops
// when another object holds its ID.

#include "Runtime/Graphics/Transform.h"
#include "Tests/Runtime/Serialize/DataFolderTestSupport.h"
#include "Tests/Runtime/Serialize/SerializedFileLayout.h"
#include "Tests/TestSupport/LogEntryCapture.h"
#include "Tools/SerializedFileWriter/SerializedFileWriter.h"

#include <gtest/gtest.h>

#include <functional>

constexpr int ClassID_WorldPositionAsker = 195;

// A component that asks for its world position as it awakens, as colliders
// and sound sources do: it walks the father chain before the transforms that
// load with it have been repaired.
class WorldPositionAsker : public Component
{
    REGISTER_DERIVED_CLASS(WorldPositionAsker, Component)
    DECLARE_OBJECT_SERIALIZE(WorldPositionAsker)
public:
    WorldPositionAsker(BaseAllocator* allocator, ObjectCreationMode mode) : Component(allocator, mode) {}
    void Awaken(AwakenMode mode) override
    {
        Super::Awaken(mode);
        if (GameObject* gameObject = GetGameObjectPtr())
            if (Transform* transform = gameObject->QueryComponent<Transform>())
            {
                transform->GetPosition();
                ++s_Asked;
            }
    }
    static inline int s_Asked = 0;
};

template <class TransferFunction> void WorldPositionAsker::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
}

IMPLEMENT_CLASS(WorldPositionAsker)
IMPLEMENT_OBJECT_SERIALIZE(WorldPositionAsker)

namespace
{
const char* const kLevel = "level0";
const char* const kSizeMessage = "position - byteStart != info.byteSize";
const char* const kDiscardMessage = "could not be read and was not loaded";

// Path IDs of the two-level hierarchy: Root (1) with its transform (2), and
// Child (3) with its transform (4) below Root's.
enum
{
    kRoot = 1,
    kRootTransform = 2,
    kChild = 3,
    kChildTransform = 4,
};

enum class LoadPath
{
    kOnFirstUse,
    kWholeFilePreallocated,
};

class DamagedSceneFileTest : public DataFolderTest
{
protected:
    // The hierarchy as the writer lays it out, taken apart.
    layout::File WrittenHierarchy()
    {
        GameObject* root = CreateGameObject("Root", {ClassID_Transform});
        GameObject* child = CreateGameObject("Child", {ClassID_Transform});
        child->QueryComponent<Transform>()->SetParentInternal(root->QueryComponent<Transform>());
        SerializedFileWriter writer;
        EXPECT_EQ(writer.AddObject(kLevel, root), kRoot);
        EXPECT_EQ(writer.AddObject(kLevel, root->QueryComponent<Transform>()), kRootTransform);
        EXPECT_EQ(writer.AddObject(kLevel, child), kChild);
        EXPECT_EQ(writer.AddObject(kLevel, child->QueryComponent<Transform>()), kChildTransform);
        layout::Bytes bytes;
        EXPECT_TRUE(writer.WriteFileToMemory(kLevel, bytes));
        DeleteObject(root); // and, through its transform, Child
        layout::File file;
        EXPECT_TRUE(layout::FromFile(bytes, file));
        return file;
    }

    int ID(int pathID) { return Manager().GetInstanceIDFromPathAndFileID(kLevel, pathID); }

    // Destroying a file object marks its entry destroyed: each load path
    // starts from a manager that has not seen the file.
    void FreshManager()
    {
        m_Manager.reset();
        m_Manager = std::make_unique<PathNamePersistentManager>(2);
    }

    // Loads the whole file by the path; the IDs of its four objects.
    std::vector<int> Load(LoadPath path)
    {
        if (path == LoadPath::kOnFirstUse)
        {
            std::vector<int> ids;
            for (int pathID : {kRoot, kRootTransform, kChild, kChildTransform})
            {
                ids.push_back(ID(pathID));
                PPtr<Object>::FromInstanceID(ids.back()).Get();
            }
            return ids;
        }
        std::vector<int> ids;
        EXPECT_EQ(Manager().LoadFileCompletelyThreaded(kLevel, nullptr, ids, true), 0);
        Manager().IntegrateAllThreadedObjects();
        return ids;
    }

    template <class T> T* Find(int id) { return dynamic_object_cast<T>(Object::FindByInstanceID(id)); }

    // Writes the file, then on each load path loads it with a fresh manager,
    // hands the four IDs and the log to check, and destroys what loaded.
    void LoadOnEachPath(const layout::File& file,
                        const std::function<void(const std::vector<int>&, const LogEntryCapture&)>& check)
    {
        WriteDataFile(kLevel, layout::Build(file));
        for (LoadPath path : {LoadPath::kOnFirstUse, LoadPath::kWholeFilePreallocated})
        {
            SCOPED_TRACE(path == LoadPath::kOnFirstUse ? "on first use" : "whole file, preallocated");
            FreshManager();
            const std::size_t loadedBefore = Object::GetLoadedObjectCount();
            LogEntryCapture log;
            const std::vector<int> ids = Load(path);
            ASSERT_EQ(ids.size(), 4u);
            check(ids, log);
            DestroyAll(ids);
            EXPECT_EQ(Object::GetLoadedObjectCount(), loadedBefore);
        }
    }

    // Destroys what is left of the four; a run-time game object takes its
    // components and its children's game objects with it.
    void DestroyAll(const std::vector<int>& ids)
    {
        for (int id : ids)
            if (Object* object = Object::FindByInstanceID(id))
                DeleteObject(object);
    }
};

// Each game-object record holds one zero byte its read leaves over: every
// object loads, each game object with the size message, and the hierarchy
// is whole.
TEST_F(DamagedSceneFileTest, GameObjectRecordsWithBytesLeftOverLoadWithTheMessage)
{
    layout::File file = WrittenHierarchy();
    for (layout::Object& object : file.objects)
        if (object.classID == ClassID_GameObject)
            object.bytes.push_back(0);
    LoadOnEachPath(file,
                   [this](const std::vector<int>& ids, const LogEntryCapture& log)
                   {
                       int sizeMessages = 0;
                       for (const CapturedLogEntry& entry : log.Entries())
                           sizeMessages += entry.message == kSizeMessage;
                       EXPECT_EQ(sizeMessages, 2);
                       EXPECT_EQ(log.Find(kDiscardMessage), nullptr);

                       auto* root = Find<GameObject>(ids[0]);
                       auto* rootTransform = Find<Transform>(ids[1]);
                       auto* child = Find<GameObject>(ids[2]);
                       auto* childTransform = Find<Transform>(ids[3]);
                       ASSERT_TRUE(root != nullptr && rootTransform != nullptr && child != nullptr &&
                                   childTransform != nullptr);
                       EXPECT_STREQ(root->GetName(), "Root");
                       EXPECT_STREQ(child->GetName(), "Child");
                       ASSERT_EQ(root->GetComponentCount(), 1);
                       EXPECT_EQ(root->GetComponentPtrAtIndex(0), rootTransform);
                       EXPECT_EQ(childTransform->GetGameObjectPtr(), child);
                       EXPECT_EQ(childTransform->GetParent(), rootTransform);
                       ASSERT_EQ(rootTransform->GetChildrenCount(), 1);
                       EXPECT_EQ(rootTransform->GetChild(0), childTransform);
                   });
}

// A game-object record ends aligned after its one-byte fields: the engine's
// own records, and records built by hand with the padding for names of every
// length, load without the size message.
TEST_F(DamagedSceneFileTest, GameObjectRecordsEndAlignedAfterTheirOneByteFields)
{
    layout::File written = WrittenHierarchy();
    for (const layout::Object& object : written.objects)
        EXPECT_TRUE(object.classID != ClassID_GameObject || object.bytes.size() % 4 == 0) << object.pathID;

    const struct
    {
        const char* name;
        bool active;
    } cases[] = {{"R", true}, {"Ro", false}, {"Roo", true}, {"Root", false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        layout::File file = written;
        // Components (one pair: the Transform's class and reference), the
        // layer, the name, then the tag (2 bytes), the active flag and one
        // byte of padding.
        layout::Bytes bytes = layout::ObjectBytes()
                                  .Int(1)
                                  .Int(ClassID_Transform)
                                  .Reference(0, kRootTransform)
                                  .Int(5)
                                  .String(c.name)
                                  .Get();
        bytes.insert(bytes.end(), {0, 0, static_cast<std::uint8_t>(c.active ? 1 : 0), 0});
        file.objects[kRoot - 1].bytes = bytes;
        LoadOnEachPath(file,
                       [&](const std::vector<int>& ids, const LogEntryCapture& log)
                       {
                           EXPECT_EQ(log.Find(kSizeMessage), nullptr);
                           EXPECT_EQ(log.Find(kDiscardMessage), nullptr);
                           auto* root = Find<GameObject>(ids[0]);
                           ASSERT_NE(root, nullptr);
                           EXPECT_STREQ(root->GetName(), c.name);
                           EXPECT_EQ(root->GetLayer(), 5u);
                           EXPECT_EQ(root->IsActive(), c.active);
                           ASSERT_EQ(root->GetComponentCount(), 1);
                           EXPECT_EQ(root->GetComponentPtrAtIndex(0), Find<Transform>(ids[1]));
                           EXPECT_EQ(log.Find(kSizeMessage), nullptr);
                       });
    }
}

// Root's record is cut short, so its read would pass the end: Root is
// discarded, with the message, and nothing else goes with it. Its transform
// and the child load, and the transform still lists the child.
TEST_F(DamagedSceneFileTest, AGameObjectRecordCutShortIsDiscardedAloneWithoutACrash)
{
    layout::File file = WrittenHierarchy();
    layout::Bytes& rootBytes = file.objects[kRoot - 1].bytes;
    rootBytes.resize(rootBytes.size() - 4);
    LoadOnEachPath(file,
                   [this](const std::vector<int>& ids, const LogEntryCapture& log)
                   {
                       EXPECT_NE(log.Find(kDiscardMessage), nullptr);
                       EXPECT_EQ(Object::FindByInstanceID(ids[0]), nullptr);
                       auto* rootTransform = Find<Transform>(ids[1]);
                       auto* child = Find<GameObject>(ids[2]);
                       auto* childTransform = Find<Transform>(ids[3]);
                       ASSERT_TRUE(rootTransform != nullptr && child != nullptr && childTransform != nullptr);
                       EXPECT_EQ(rootTransform->GetGameObjectPtr(), nullptr)
                           << "Root does not load on a later use either";
                       ASSERT_EQ(rootTransform->GetChildrenCount(), 1);
                       EXPECT_EQ(rootTransform->GetChild(0), childTransform);
                       EXPECT_EQ(childTransform->GetGameObjectPtr(), child);
                       EXPECT_STREQ(child->GetName(), "Child");
                   });
}

// Links a damaged file leaves one-sided are repaired when the objects
// awaken, so that destroying the scene follows no link to a destroyed
// object: a transform whose game object does not list it is detached, and a
// component listed twice keeps one entry.
TEST_F(DamagedSceneFileTest, OneSidedLinksAreRepairedAtLoadAndTheSceneIsDestroyedSafely)
{
    struct Case
    {
        const char* what;
        std::function<void(layout::Bytes&)> damageRoot;
        const char* message;
        int rootComponents;
        bool rootTransformAttached;
    } cases[] = {
        {"Root lists no component", [](layout::Bytes& bytes) { bytes[0] = 0; },
         "is not listed by its game object", 0, false},
        {"Root lists its transform twice",
         [](layout::Bytes& bytes)
         {
             bytes[0] = 2;
             bytes.insert(bytes.begin() + 4, bytes.begin() + 4, bytes.begin() + 16);
         },
         "is listed twice", 1, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        layout::File file = WrittenHierarchy();
        c.damageRoot(file.objects[kRoot - 1].bytes);
        LoadOnEachPath(file,
                       [&](const std::vector<int>& ids, const LogEntryCapture& log)
                       {
                           EXPECT_NE(log.Find(c.message), nullptr);
                           auto* root = Find<GameObject>(ids[0]);
                           auto* rootTransform = Find<Transform>(ids[1]);
                           ASSERT_TRUE(root != nullptr && rootTransform != nullptr);
                           EXPECT_EQ(root->GetComponentCount(), c.rootComponents);
                           EXPECT_EQ(rootTransform->GetGameObjectPtr() == root, c.rootTransformAttached);
                           EXPECT_EQ(rootTransform->GetChildrenCount(), 1);
                       });
    }
}

// Hierarchy links that disagree, loaded starting from each transform in
// turn and as a whole file. Loading one transform loads the others through
// its links, and the repair of each may add to or take from the children of
// a transform that is itself still loading or awakening (whose awaken walks
// them). Whatever the order, the links end up agreeing and the scene is
// destroyed without touching freed memory.
TEST_F(DamagedSceneFileTest, HierarchyLinksThatDisagreeAreRepairedWhicheverTransformLoadsFirst)
{
    // A chain of four game objects, each with its transform: 0 above 1
    // above 2 above 3. Game object k has path ID 2k+1, its transform 2k+2.
    constexpr int kCount = 4;
    auto transformPathID = [](int k) { return 2 * k + 2; };
    struct Links
    {
        std::vector<int> children; // by chain index
        int father;                // chain index, -1 for none
    };
    struct Case
    {
        const char* what;
        Links links[kCount];
    } cases[] = {
        {"3 names 1 as its father but is listed by 2", {{{1}, -1}, {{2}, 0}, {{3}, 1}, {{}, 1}}},
        {"3 names 0 as its father but is listed by 2", {{{1}, -1}, {{2}, 0}, {{3}, 1}, {{}, 0}}},
        {"1 and 2 name each other as father", {{{1}, -1}, {{2}, 2}, {{3}, 1}, {{}, 2}}},
        {"every transform lists every other",
         {{{1, 2, 3}, -1}, {{0, 2, 3}, 0}, {{0, 1, 3}, 1}, {{0, 1, 2}, 2}}},
    };

    layout::File written;
    {
        std::vector<GameObject*> chain;
        SerializedFileWriter writer;
        for (int k = 0; k < kCount; ++k)
        {
            chain.push_back(CreateGameObject("Node" + std::to_string(k), {ClassID_Transform}));
            if (k > 0)
                chain[k]->QueryComponent<Transform>()->SetParentInternal(
                    chain[k - 1]->QueryComponent<Transform>());
            EXPECT_EQ(writer.AddObject(kLevel, chain[k]), 2 * k + 1);
            EXPECT_EQ(writer.AddObject(kLevel, chain[k]->QueryComponent<Transform>()), transformPathID(k));
        }
        layout::Bytes bytes;
        EXPECT_TRUE(writer.WriteFileToMemory(kLevel, bytes));
        DeleteObject(chain[0]);
        ASSERT_TRUE(layout::FromFile(bytes, written));
    }

    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        layout::File file = written;
        for (int k = 0; k < kCount; ++k)
        {
            // The game-object reference and the ten floats stay; the links
            // are written anew.
            layout::Bytes& bytes = file.objects[static_cast<size_t>(transformPathID(k) - 1)].bytes;
            layout::ObjectBytes links;
            links.Int(static_cast<int>(c.links[k].children.size()));
            for (int child : c.links[k].children)
                links.Reference(0, transformPathID(child));
            const int father = c.links[k].father;
            links.Reference(0, father >= 0 ? transformPathID(father) : 0);
            bytes.resize(8 + 10 * 4);
            bytes.insert(bytes.end(), links.Get().begin(), links.Get().end());
        }
        WriteDataFile(kLevel, layout::Build(file));

        // Each transform first on first use, then the whole file.
        for (int first = 0; first <= kCount; ++first)
        {
            SCOPED_TRACE(first < kCount ? "transform " + std::to_string(first) + " first" : "whole file");
            FreshManager();
            const std::size_t loadedBefore = Object::GetLoadedObjectCount();
            LogEntryCapture log;
            std::vector<int> ids;
            if (first < kCount)
            {
                ids.push_back(ID(transformPathID(first)));
                PPtr<Object>::FromInstanceID(ids.back()).Get();
                for (int pathID = 1; pathID <= 2 * kCount; ++pathID)
                {
                    ids.push_back(ID(pathID));
                    PPtr<Object>::FromInstanceID(ids.back()).Get();
                }
            }
            else
            {
                EXPECT_EQ(Manager().LoadFileCompletelyThreaded(kLevel, nullptr, ids, true), 0);
                Manager().IntegrateAllThreadedObjects();
            }
            // A whole-file load hands out fresh IDs in path-ID order.
            auto transformAt = [&](int k)
            {
                return Find<Transform>(first < kCount ? ID(transformPathID(k))
                                                      : ids[static_cast<size_t>(transformPathID(k) - 1)]);
            };

            // Every child names its father, is listed once, and no father
            // chain comes back to where it started.
            for (int k = 0; k < kCount; ++k)
            {
                SCOPED_TRACE(k);
                Transform* transform = transformAt(k);
                ASSERT_NE(transform, nullptr);
                for (int i = 0; i < transform->GetChildrenCount(); ++i)
                {
                    Transform* child = transform->GetChild(i);
                    ASSERT_NE(child, nullptr);
                    EXPECT_EQ(child->GetParent(), transform);
                    EXPECT_EQ(transform->FindChild(child), i);
                }
                if (Transform* father = transform->GetParent())
                {
                    EXPECT_GE(father->FindChild(transform), 0);
                }
                int steps = 0;
                for (Transform* t = transform->GetParent(); t != nullptr && steps <= kCount;
                     t = t->GetParent())
                    ++steps;
                EXPECT_LE(steps, kCount - 1);
            }
            EXPECT_NE(log.Find("CheckConsistency: Transform"), nullptr);
            DestroyAll(ids);
            EXPECT_EQ(Object::GetLoadedObjectCount(), loadedBefore);
        }
    }
}

// Two transforms that name each other as father, in a file where a
// component that asks for its world position as it awakens comes first: the
// whole-file load awakens it before either transform is repaired, and its walk
// up the loop ends. The repair then cuts the loop with its line, on each load
// path, and the scene is destroyed.
TEST_F(DamagedSceneFileTest, AFatherLoopIsCutAtLoadAndAWalkBeforeTheRepairEnds)
{
    if (!Object::IsClassRegistered(ClassID_WorldPositionAsker))
    {
        RegisterClass_WorldPositionAsker();
        Object::InitializeAllClasses();
    }
    // Path IDs: the asker 1, A 2 with its transform 3, B 4 with its
    // transform 5 (below A's).
    layout::File file;
    {
        GameObject* a = CreateGameObject("A", {ClassID_Transform, ClassID_WorldPositionAsker});
        GameObject* b = CreateGameObject("B", {ClassID_Transform});
        b->QueryComponent<Transform>()->SetParentInternal(a->QueryComponent<Transform>());
        SerializedFileWriter writer;
        EXPECT_EQ(writer.AddObject(kLevel, a->QueryComponent<WorldPositionAsker>()), 1);
        EXPECT_EQ(writer.AddObject(kLevel, a), 2);
        EXPECT_EQ(writer.AddObject(kLevel, a->QueryComponent<Transform>()), 3);
        EXPECT_EQ(writer.AddObject(kLevel, b), 4);
        EXPECT_EQ(writer.AddObject(kLevel, b->QueryComponent<Transform>()), 5);
        layout::Bytes bytes;
        EXPECT_TRUE(writer.WriteFileToMemory(kLevel, bytes));
        DeleteObject(a);
        ASSERT_TRUE(layout::FromFile(bytes, file));
    }
    // Each transform lists the other as its child and names it as father.
    for (const auto& [transform, other] : {std::pair{3, 5}, std::pair{5, 3}})
    {
        layout::Bytes& bytes = file.objects[static_cast<size_t>(transform - 1)].bytes;
        layout::ObjectBytes links;
        links.Int(1);
        links.Reference(0, other);
        links.Reference(0, other);
        bytes.resize(8 + 10 * 4); // the game object and the ten floats stay
        bytes.insert(bytes.end(), links.Get().begin(), links.Get().end());
    }
    WriteDataFile(kLevel, layout::Build(file));

    for (LoadPath path : {LoadPath::kOnFirstUse, LoadPath::kWholeFilePreallocated})
    {
        SCOPED_TRACE(path == LoadPath::kOnFirstUse ? "on first use" : "whole file, preallocated");
        FreshManager();
        const std::size_t loadedBefore = Object::GetLoadedObjectCount();
        WorldPositionAsker::s_Asked = 0;
        LogEntryCapture log;
        std::vector<int> ids;
        if (path == LoadPath::kOnFirstUse)
        {
            for (int pathID = 1; pathID <= 5; ++pathID)
            {
                ids.push_back(ID(pathID));
                PPtr<Object>::FromInstanceID(ids.back()).Get();
            }
        }
        else
        {
            EXPECT_EQ(Manager().LoadFileCompletelyThreaded(kLevel, nullptr, ids, true), 0);
            Manager().IntegrateAllThreadedObjects();
        }
        ASSERT_EQ(ids.size(), 5u);
        EXPECT_EQ(WorldPositionAsker::s_Asked, 1);
        const CapturedLogEntry* cut = log.Find("CheckConsistency: Transform hierarchy loops");
        ASSERT_NE(cut, nullptr);
        EXPECT_EQ(cut->mode, kLogModeError);
        // One of the two became a root, the other stays below it.
        auto* transformA = Find<Transform>(ids[2]);
        auto* transformB = Find<Transform>(ids[4]);
        ASSERT_TRUE(transformA != nullptr && transformB != nullptr);
        EXPECT_EQ(transformA->GetHierarchyDepth() + transformB->GetHierarchyDepth(), 1);
        for (Transform* t : {transformA, transformB})
            if (Transform* father = t->GetParent())
            {
                EXPECT_EQ(father->GetParent(), nullptr);
                EXPECT_EQ(father->FindChild(t), 0);
            }
        DestroyAll(ids);
        EXPECT_EQ(Object::GetLoadedObjectCount(), loadedBefore);
    }
}

// Root is read in the background while another object takes its ID: the
// copy is dropped at integration, and Root's transform, which the copy
// lists and which is integrated with it, stays (detached: the object that
// holds Root's ID does not list it).
TEST_F(DamagedSceneFileTest, ACopyDroppedAtIntegrationLeavesTheObjectsItListsAlone)
{
    WriteDataFile(kLevel, layout::Build(WrittenHierarchy()));
    const std::size_t loadedBefore = Object::GetLoadedObjectCount();
    std::vector<int> ids;
    ASSERT_EQ(Manager().LoadFileCompletelyThreaded(kLevel, nullptr, ids, false), 0);
    ASSERT_EQ(ids.size(), 4u);
    Object* holder = Object::CreateByClassID(ClassID_GameObject, ids[0], nullptr, kCreateObjectDefault);
    ASSERT_NE(holder, nullptr);

    LogEntryCapture log;
    Manager().IntegrateAllThreadedObjects();
    EXPECT_NE(log.Find("was read twice"), nullptr);
    EXPECT_EQ(Object::FindByInstanceID(ids[0]), holder);
    auto* rootTransform = Find<Transform>(ids[1]);
    ASSERT_NE(rootTransform, nullptr);
    EXPECT_EQ(rootTransform->GetGameObjectPtr(), nullptr);
    ASSERT_EQ(rootTransform->GetChildrenCount(), 1);
    EXPECT_EQ(rootTransform->GetChild(0), Find<Transform>(ids[3]));

    DestroyAll(ids);
    EXPECT_EQ(Object::GetLoadedObjectCount(), loadedBefore);
}
} // namespace
