// Finding assets by name: the resources container, asset bundles' records and
// the built-in resources table with its file.

#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/Misc/AssetBundle.h"
#include "Runtime/Misc/BuiltinResourceManager.h"
#include "Runtime/Misc/ResourceManager.h"
#include "Runtime/Serialize/PathNamePersistentManager.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Runtime/Serialize/TypeTreeTransfer.h"
#include "Tests/Runtime/Serialize/TransferTestSupport.h"
#include "Tests/TestSupport/LoadedObjectsScope.h"
#include "Tests/TestSupport/LogEntryCapture.h"
#include "Tests/TestSupport/ScopedClassRegistry.h"
#include "Tests/TestSupport/TemporaryFolder.h"
#include "Tools/SerializedFileWriter/SerializedFileWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>

namespace
{
// Copies the four bytes, so the offset needs no alignment. There is no bounds check: callers must
// make sure that at + 4 lies within the bytes.
std::int32_t ReadInt(const Bytes& bytes, size_t at)
{
    std::int32_t value = 0;
    std::memcpy(&value, bytes.data() + at, 4);
    return value;
}

class ResourcesTest : public ::testing::Test
{
protected:
    // The engine's classes and the test's own, in a registry of the test's own.
    ScopedClassRegistry m_ClassRegistry;
    // The objects a test leaves go at its end, before the registry goes back.
    LoadedObjectsScope m_Objects;

    void SetUp() override
    {
        // Registration has to come before initialization, and both before a test creates its first
        // object.
        RegisterAllClasses();
        Object::InitializeAllClasses();
    }
};

TEST_F(ResourcesTest, NamesAreFoundLowerCasedAndEqualNamesKeepTheirOrder)
{
    // The managers made below serve as plain assets: only their instance IDs are compared, so any
    // object class would do.
    auto* resources = CreateObjectFromCode<ResourceManager>();
    auto* first = CreateObjectFromCode<ResourceManager>();
    auto* second = CreateObjectFromCode<ResourceManager>();
    auto* capital = CreateObjectFromCode<ResourceManager>();
    resources->AddResource("ball/skin", first);
    resources->AddResource("ball/skin", second);
    // Stored with capitals on purpose. A lookup lowers the name it is given but not the stored
    // keys, so "Ball/Capital" is searched as "ball/capital" and misses this entry.
    resources->AddResource("Ball/Capital", capital);

    // Through bytes and back, as the manager comes from "mainData".
    const Bytes bytes = WriteObjectBytes(*resources);
    auto* loaded = CreateObjectFromCode<ResourceManager>();
    ByteStream(bytes).ReadObject(*loaded);

    auto found = loaded->FindResourcesByName("Ball/SKIN");
    // Both results are dereferenced next, so a wrong count has to end the test here.
    ASSERT_EQ(std::distance(found.first, found.second), 2);
    // The object added first must also come first after the round trip, so equal names resolve in
    // the order they were added.
    EXPECT_EQ(found.first->second.GetInstanceID(), first->GetInstanceID());
    EXPECT_EQ(std::next(found.first)->second.GetInstanceID(), second->GetInstanceID());
    auto none = loaded->FindResourcesByName("Ball/Capital");
    EXPECT_EQ(none.first, none.second) << "a name stored with capitals is never found";
    EXPECT_TRUE(loaded->SkipReferenceTracking());
}

TEST_F(ResourcesTest, EmptyAssetBundleLayout)
{
    auto* bundle = CreateObjectFromCode<AssetBundle>();
    EXPECT_NE(bundle->GetObjectFlags() & kObjectFlagKeepAcrossLevels, 0) << "bundles survive level changes";
    bundle->SetName("abc");
    // Distinct values for index, size and reference, so that two swapped fields would show up in
    // the bytes.
    bundle->m_MainAsset.preloadIndex = 7;
    bundle->m_MainAsset.preloadSize = 3;
    bundle->m_MainAsset.asset.SetInstanceID(1234);
    const Bytes bytes = WriteObjectBytes(*bundle);
    // name (length, "abc", pad), preload table count, container count, then
    // the main asset's index, size and reference (instance ID, 0).
    ASSERT_EQ(bytes.size(), 8u + 4u + 4u + 16u);
    // Three letters pad to four, so with its length the name takes 8 bytes. The two counts follow
    // at 8 and 12, and the main asset fills 16 to 31.
    EXPECT_EQ(ReadInt(bytes, 0), 3);
    EXPECT_EQ(std::memcmp(bytes.data() + 4, "abc", 3), 0);
    EXPECT_EQ(ReadInt(bytes, 8), 0);
    EXPECT_EQ(ReadInt(bytes, 12), 0);
    EXPECT_EQ(ReadInt(bytes, 16), 7);
    EXPECT_EQ(ReadInt(bytes, 20), 3);
    EXPECT_EQ(ReadInt(bytes, 24), 1234);
    EXPECT_EQ(ReadInt(bytes, 28), 0);
}

TEST_F(ResourcesTest, AssetBundleKeepsDoubledKeysInFileOrder)
{
    auto* bundle = CreateObjectFromCode<AssetBundle>();
    // The two records share a key, so their preload indices 1 and 2 are what tells them apart
    // after reading.
    AssetInfo a;
    a.preloadIndex = 1;
    a.asset.SetInstanceID(10);
    AssetInfo b;
    b.preloadIndex = 2;
    b.asset.SetInstanceID(20);
    bundle->m_Container.emplace("same", a);
    bundle->m_Container.emplace("same", b);
    bundle->m_PreloadTable = {PPtr<Object>::FromInstanceID(10), PPtr<Object>::FromInstanceID(20)};
    const Bytes bytes = WriteObjectBytes(*bundle);
    auto* loaded = CreateObjectFromCode<AssetBundle>();
    // Starts as true, so the check after the read shows that ReadObject reported success rather
    // than leaving the variable alone.
    bool error = true;
    EXPECT_EQ(ByteStream(bytes).ReadObject(*loaded, 0, &error), static_cast<int>(bytes.size()));
    EXPECT_FALSE(error);
    // Guards the std::next below, which needs a second record under the key.
    ASSERT_EQ(loaded->m_Container.count("same"), 2u);
    auto range = loaded->m_Container.equal_range("same");
    EXPECT_EQ(range.first->second.preloadIndex, 1);
    EXPECT_EQ(std::next(range.first)->second.preloadIndex, 2);
    ASSERT_EQ(loaded->m_PreloadTable.size(), 2u);
    EXPECT_EQ(loaded->m_PreloadTable[1].GetInstanceID(), 20);

    TypeTree tree;
    GenerateTypeTree(*loaded, tree, 0);
    // The path goes through the container's array and its key and value pair, so it resolves only
    // if the tree describes the record inside each element.
    EXPECT_NE(FindTypeTreeNodeByPath(tree, "m_Container.Array.data.second.preloadSize"), nullptr)
        << tree.DebugString();
}

// Stand-ins for the graphics classes the built-in file holds, registered
// under their names and class IDs. Only their class matters here.
template <int kClassID> class BuiltinStandIn : public NamedObject
{
public:
    BuiltinStandIn(BaseAllocator* allocator, ObjectCreationMode mode) : NamedObject(allocator, mode) {}
    // Each template argument gives a separate class that reports the ID it is registered under,
    // which is what lookups by class depend on.
    int GetClassID() const override { return kClassID; }
};

template <int kClassID> void RegisterStandIn(int baseClassID, const char* name)
{
    Object::RegisterClassRTTI(kClassID, baseClassID, name, sizeof(BuiltinStandIn<kClassID>),
                              &ProduceObject<BuiltinStandIn<kClassID>>, false);
}

class BuiltinResourcesTest : public ::testing::Test
{
protected:
    // The engine's classes and the test's own, in a registry of the test's own.
    ScopedClassRegistry m_ClassRegistry;

    void SetUp() override
    {
        // Only the stand-ins and their bases: the real graphics classes are
        // not registered in this process.
        Object::SetMaxClassID(kDefaultMaxClassID);
        RegisterObjectClass<NamedObject>();
        RegisterStandIn<ClassID_Texture>(ClassID_NamedObject, "Texture");
        // Registered below Texture rather than NamedObject, so that a lookup for the base class
        // Texture can find a Texture2D.
        RegisterStandIn<ClassID_Texture2D>(ClassID_Texture, "Texture2D");
        RegisterStandIn<ClassID_Material>(ClassID_NamedObject, "Material");
        RegisterStandIn<ClassID_Font>(ClassID_NamedObject, "Font");
        RegisterStandIn<ClassID_Shader>(ClassID_NamedObject, "Shader");
        Object::InitializeAllClasses();

        // Runs after the classes are initialized because it creates objects by class ID, and
        // before the manager is pointed at the file it writes.
        WriteResourceFile();
        m_Manager = std::make_unique<PathNamePersistentManager>(2);
        // Sends the built-in resources path to the file in the temporary folder. The last part
        // must match the file name that WriteResourceFile gives to the writer.
        m_Manager->SetPathRemap(PersistentManager::kBuiltinResourcesPath,
                                m_Folder / "Data/quelt default resources");
    }
    void TearDown() override
    {
        // Loaded objects are destroyed by hand while the manager still exists. Left to the
        // members' destructors they would go last, since m_Objects is declared before m_Manager
        // and C++ destroys members in reverse order. The built-in table is shared between tests,
        // so it is emptied as well.
        m_Objects.DestroyNewObjects();
        GetBuiltinResourceManager().Clear();
        m_Manager.reset();
    }

    // The built-in file: the font, texture and material named "Arial.ttf",
    // the diffuse shader, and a material where the table expects the texture
    // "Soft.psd".
    void WriteResourceFile()
    {
        struct Stored
        {
            int pathID;
            int classID;
        };
        // The first four entries load as the class the table expects, and the last does not. Other
        // table entries, such as "Default-Particle.psd", have no object here, which gives the
        // tests a resource that is missing from the file.
        const Stored stored[] = {{7, ClassID_Shader},
                                 {10100, ClassID_Material},
                                 {10102, ClassID_Font},
                                 {10103, ClassID_Texture2D},
                                 {10001, ClassID_Material}};
        SerializedFileWriter writer;
        std::vector<Object*> objects;
        for (const Stored& s : stored)
        {
            Object* object = Object::CreateByClassID(s.classID, 0, nullptr, kCreateObjectDefault);
            // The name carries the path ID, so a lookup's result shows which stored object it came
            // from: "stored 10102" is the font.
            object->SetName(Format("stored %d", s.pathID).c_str());
            writer.AddObject("quelt default resources", object, s.pathID);
            objects.push_back(object);
        }
        ASSERT_TRUE(writer.WriteDataFolder(m_Folder / "Data"));
        // The originals are deleted only once the file is written. What GetResource returns later
        // is therefore loaded from the file and not one of these.
        for (Object* object : objects)
            DeleteObject(object);
    }

    LoadedObjectsScope m_Objects;
    TemporaryFolder m_Folder;
    std::unique_ptr<PathNamePersistentManager> m_Manager;
};

TEST_F(BuiltinResourcesTest, TableHoldsEveryEntryOnce)
{
    LogEntryCapture log;
    BuiltinResourceManager& builtins = GetBuiltinResourceManager();
    builtins.InitializeResources();
    EXPECT_EQ(builtins.GetEntries().size(), 112u);
    // The message is evaluated only when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(log.Entries().empty()) << log.Entries().front().message;
    // "Arial.ttf" three times, in registration order: material, font, texture.
    std::vector<int> arial;
    BuiltinResourceManager::Entry key;
    // Only the name is set. Entries are ordered by name alone, so this key matches all three even
    // though their path IDs differ.
    key.name = "Arial.ttf";
    auto range = builtins.GetEntries().equal_range(key);
    for (auto it = range.first; it != range.second; ++it)
        arial.push_back(it->pathID);
    EXPECT_EQ(arial, (std::vector<int>{10100, 10102, 10103}));

    // ID 7 already belongs to the diffuse shader. The repeat is logged but not dropped, so the
    // count goes from 112 to 113.
    builtins.RegisterBuiltinResource(7, "again", "Shader");
    ASSERT_FALSE(log.Entries().empty());
    EXPECT_EQ(log.Entries().back().message, "File ID 7 is registered twice (again)");
    EXPECT_EQ(builtins.GetEntries().size(), 113u) << "both entries stay";
}

TEST_F(BuiltinResourcesTest, LookupByClassAndName)
{
    LogEntryCapture log;
    BuiltinResourceManager& builtins = GetBuiltinResourceManager();
    builtins.InitializeResources();
    struct Case
    {
        int classID;
        const char* name;
        const char* found; // the stored object's name, or null
    };
    // A lookup takes the first entry of that name whose class is the requested one or derives from
    // it. Font passes over the material 10100 and gets 10102, Texture accepts the Texture2D 10103,
    // and NamedObject fits all three, so the first registered, 10100, wins. Names are
    // case-sensitive here, unlike in ResourceManager.
    const Case cases[] = {
        {ClassID_Font, "Arial.ttf", "stored 10102"},
        {ClassID_Texture2D, "Arial.ttf", "stored 10103"},
        {ClassID_Texture, "Arial.ttf", "stored 10103"},
        {ClassID_Material, "Arial.ttf", "stored 10100"},
        {ClassID_Shader, "Arial.ttf", nullptr},
        {ClassID_Shader, "Normal-Diffuse.shader", "stored 7"},
        {ClassID_Shader, "normal-diffuse.shader", nullptr},
        {ClassID_Shader, "No-Such.shader", nullptr},
        {ClassID_NamedObject, "Arial.ttf", "stored 10100"},
    };
    for (const Case& c : cases)
    {
        Object* object = builtins.GetResource(c.classID, c.name);
        if (c.found == nullptr)
        {
            EXPECT_EQ(object, nullptr) << c.classID << " " << c.name;
            continue;
        }
        ASSERT_NE(object, nullptr) << c.classID << " " << c.name;
        EXPECT_STREQ(object->GetName(), c.found);
        EXPECT_EQ(object->GetObjectFlags(), 15) << "built-in objects are kept across levels";
    }
    // Three of the rows find nothing, so this also shows that a name or class absent from the
    // table gives null without a log line.
    EXPECT_TRUE(log.Entries().empty()) << log.Entries().front().message;
}

// Reported once each: the GUI and the renderers ask for their resources
// every frame, and a line per lookup buried the console.
TEST_F(BuiltinResourcesTest, EntryThatDoesNotLoadAsItsClassIsReportedOnce)
{
    LogEntryCapture log;
    BuiltinResourceManager& builtins = GetBuiltinResourceManager();
    builtins.InitializeResources();
    struct Case
    {
        const char* name;
        const char* why;
    };
    // Two ways for a table entry to fail: the file holds an object of another class at its ID, or
    // none at all. Both must produce the same message.
    const Case cases[] = {{"Soft.psd", "the file holds a material there"},
                          {"Default-Particle.psd", "not in the file"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty log, so the single entry counted below belongs to this
        // name.
        log.Clear();
        // All three lookups return null, but only one may log.
        for (int lookup = 0; lookup < 3; ++lookup)
            EXPECT_EQ(builtins.GetResource(ClassID_Texture2D, c.name), nullptr) << c.why;
        const std::string line =
            std::string("The resource ") + c.name + " could not be loaded from the resource file!";
        ASSERT_EQ(log.Entries().size(), 1u);
        EXPECT_EQ(log.Entries()[0].message, line);
    }
    // A table filled anew reports again.
    builtins.InitializeResources();
    // Removes anything the refill may have logged, so the one entry expected at the end comes from
    // the lookup. It appears although this name was already reported, because refilling the table
    // forgets earlier reports.
    log.Clear();
    EXPECT_EQ(builtins.GetResource(ClassID_Texture2D, "Soft.psd"), nullptr);
    EXPECT_EQ(log.Entries().size(), 1u);
}
} // namespace
