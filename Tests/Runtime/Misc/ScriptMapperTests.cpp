/*
 * Checks ScriptMapper, which finds shaders by name, in two settings. ScriptMapperTest builds a
 * mapper in code and adds entries of instance ID and name, to try lookup, removal, serialization
 * and parsing on demand. ScriptMapperFileTest writes a mapper and two shaders to data files,
 * deletes the originals and reads them back through a persistent manager, so that a lookup has to
 * load the shader. In both, an entry holds only an ID, so it can outlast its object, and a lookup
 * then has to load the object or pass the entry over.
 */
#include "External/shaderlab/Library/IntShader.h"
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/ManagerTable.h"
#include "Runtime/BaseClasses/TextAsset.h"
#include "Runtime/GfxDevice/GraphicsServices.h"
#include "Runtime/Misc/ScriptMapper.h"
#include "Runtime/Serialize/GenerateIDFunctor.h"
#include "Runtime/Serialize/PPtrRemapTransfer.h"
#include "Runtime/Serialize/PathNamePersistentManager.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Utilities/PathNameUtility.h"
#include "Tests/Runtime/Serialize/TransferTestSupport.h"
#include "Tests/TestSupport/ConsoleCapture.h"
#include "Tests/TestSupport/LoadedObjectsScope.h"
#include "Tests/TestSupport/ScopedClassRegistry.h"
#include "Tests/TestSupport/TemporaryFolder.h"
#include "Tools/SerializedFileWriter/SerializedFileWriter.h"

#include <gtest/gtest.h>

#include <memory>

class ScriptMapperTest : public ::testing::Test
{
protected:
    // The engine's classes and the test's own, in a registry of the test's own.
    ScopedClassRegistry m_ClassRegistry;
    // The objects a test leaves go at its end, before the registry goes back.
    LoadedObjectsScope m_Objects;

    void SetUp() override
    {
        RegisterAllClasses();
        Object::InitializeAllClasses();
        ManagerTable::InitializeClassIDs();
        mapper = CreateObjectFromCode<ScriptMapper>();
        // From here GetScriptMapperPtr returns this mapper, so the tests work on the global
        // manager and not on a loose object.
        SetManagerPtrInTable(kManagerScriptMapper, mapper);
    }
    void TearDown() override
    {
        DeleteObject(mapper);
        // Everything in created is deleted here, so a test that deletes an object itself must keep
        // it out of the list. That is why such tests call CreateObjectFromCode directly instead of
        // MakeShader.
        for (Object* object : created)
            DeleteObject(object);
    }
    // The name goes into the mapper's entry only; the shader gets no text, so tests that parse
    // must call SetScript themselves. Flags of 13 or 15 make the shader count as built-in, 0 as
    // one from the build. The fixture owns the result.
    Shader* MakeShader(const char* name, int flags = 0)
    {
        auto* object = CreateObjectFromCode<Shader>();
        object->SetObjectFlags(flags);
        mapper->AddShader(object->GetInstanceID(), name);
        created.push_back(object);
        return object;
    }

    ScriptMapper* mapper = nullptr;
    std::vector<Object*> created;
};

TEST_F(ScriptMapperTest, IsTheGlobalManagerInSlotFour)
{
    EXPECT_EQ(GetScriptMapperPtr(), mapper);
    EXPECT_EQ(mapper->GetClassID(), 94);
    EXPECT_EQ(Object::StringToClassID("ScriptMapper"), 94);
    // The map's entries do not count as uses of a shader: the unused-asset tests expect an asset
    // that only this map holds to be destroyed.
    EXPECT_TRUE(mapper->SkipReferenceTracking());
}

TEST_F(ScriptMapperTest, PresentAndFormerNamesFindTheirShader)
{
    Object* specular = MakeShader("Specular");
    Object* diffuse = MakeShader("Diffuse");
    Object* legacy = MakeShader("Legacy Shaders/Lightmapped/Bumped Specular");
    Object* decal = MakeShader("Decal");
    struct Case
    {
        const char* name;
        Object* expected;
    };
    // No entry is added under a former name, so the mapper has to translate it. " Glossy" leads to
    // "Specular", and both spellings of the lightmapped name lead to the one under "Legacy
    // Shaders/". A translated name still needs an entry of its own, which is why " Bumped" gives
    // null here.
    const Case cases[] = {
        {"Specular", specular},
        {" Glossy", specular}, // former name
        {"Glossy", nullptr},   // without the leading space it is no former name
        {" Diffuse", diffuse},
        {"Diffuse", diffuse},
        {"diffuse", nullptr}, // names are case-sensitive
        {"Lightmapped/BumpedSpecular", legacy},
        {"Lightmapped/Bumped Specular", legacy},
        {" Decal", decal},
        {" Bumped", nullptr}, // its present name has no shader
        {"Hidden/Camera-DepthTexture", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(mapper->FindShader(c.name), c.expected) << "\"" << c.name << "\"";
}

TEST_F(ScriptMapperTest, AFormerNameThatIsAlsoAPresentNameFindsItsOwnShader)
{
    // " Glossy" would translate to "Specular", which also has a shader. Getting own back shows
    // that a name is looked up as it stands before it is translated.
    Object* own = MakeShader(" Glossy");
    MakeShader("Specular");
    EXPECT_EQ(mapper->FindShader(" Glossy"), own);
}

TEST_F(ScriptMapperTest, BuildShadersWinOverBuiltInOnesOfTheSameName)
{
    // Built-in first or last: the build's shader is chosen.
    Object* builtinFirst = MakeShader("Diffuse", 13);
    Object* build = MakeShader("Diffuse");
    EXPECT_EQ(mapper->FindShader("Diffuse"), build);
    Object* build2 = MakeShader("Bumped");
    MakeShader("Bumped", 15);
    EXPECT_EQ(mapper->FindShader("Bumped"), build2);
    // Two built-ins: the lower instance ID; two from the build: the higher instance ID.
    Object* builtinA = MakeShader("Unlit", 13);
    Object* builtinB = MakeShader("Unlit", 13);
    // The IDs are compared because the test does not rely on the order in which they are handed
    // out. With IDs 10 and 12, "Unlit" would give the shader with 10, and "Twice" below the one
    // with 12.
    EXPECT_EQ(mapper->FindShader("Unlit"),
              builtinA->GetInstanceID() < builtinB->GetInstanceID() ? builtinA : builtinB);
    Object* a = MakeShader("Twice");
    Object* b = MakeShader("Twice");
    EXPECT_EQ(mapper->FindShader("Twice"), a->GetInstanceID() > b->GetInstanceID() ? a : b);
    EXPECT_NE(builtinFirst, nullptr);
}

TEST_F(ScriptMapperTest, EntriesWhoseShaderIsGoneAreSkipped)
{
    Object* kept = MakeShader("Diffuse");
    Object* gone = CreateObjectFromCode<TextAsset>();
    // Read while the object lives; after DeleteObject only the number may be used.
    const int goneID = gone->GetInstanceID();
    mapper->AddShader(goneID, "Diffuse");
    // An ID for which this test has made no object: the lookup must give null and not fail.
    mapper->AddShader(goneID - 1000, "Missing");
    DeleteObject(gone);
    EXPECT_EQ(mapper->FindShader("Diffuse"), kept);
    EXPECT_EQ(mapper->FindShader("Missing"), nullptr);
}

TEST_F(ScriptMapperTest, RemoveShaderDropsEveryEntryAndMarksDirty)
{
    Object* shader = MakeShader("Diffuse");
    // A second entry for the same shader, so that one RemoveShader call has to clear both.
    mapper->AddShader(shader->GetInstanceID(), "Diffuse");
    MakeShader("Other");
    // AddShader may have set the flag; clearing it makes the check below speak for RemoveShader
    // alone.
    mapper->ClearDirty();
    EXPECT_TRUE(mapper->RemoveShader(shader->GetInstanceID()));
    EXPECT_TRUE(mapper->IsDirty());
    EXPECT_EQ(mapper->FindShader("Diffuse"), nullptr);
    // The entry left is "Other". Removing the same ID again then finds nothing and returns false.
    EXPECT_EQ(mapper->GetShaders().GetObjectToName().size(), 1u);
    EXPECT_FALSE(mapper->RemoveShader(shader->GetInstanceID()));
}

TEST_F(ScriptMapperTest, BinaryLayoutReadsBackAndRebuildsTheNameMap)
{
    Object* a = MakeShader("Specular");
    Object* b = MakeShader("Diffuse");
    Bytes bytes = WriteObjectBytes(*mapper);
    // Count, then per entry in ascending instance-ID order: file ID, path ID
    // (the instance ID and 0 without file references), the name, padding.
    Object* first = a->GetInstanceID() < b->GetInstanceID() ? a : b;
    Object* second = first == a ? b : a;
    Bytes expected = Ints({2, first->GetInstanceID(), 0});
    // Writes the length, the characters and zeros up to a multiple of four. "Specular" takes 4 + 8
    // bytes with no padding, "Diffuse" 4 + 7 + 1. With 8 bytes of reference before each name and
    // the count in front, the whole is 4 + 20 + 20 = 44 bytes.
    auto appendName = [&](const std::string& name)
    {
        AppendInt(expected, static_cast<int>(name.size()));
        for (char c : name)
            expected.push_back(static_cast<std::uint8_t>(c));
        while (expected.size() % 4 != 0)
            expected.push_back(0);
    };
    appendName(first == a ? "Specular" : "Diffuse");
    AppendInt(expected, second->GetInstanceID());
    AppendInt(expected, 0);
    appendName(second == a ? "Specular" : "Diffuse");
    EXPECT_EQ(bytes, expected);

    // A second mapper, not entered in the manager table. It reads the same instance IDs, so its
    // lookups must reach the same live shaders as the first one's.
    auto* read = static_cast<ScriptMapper*>(
        Object::CreateByClassID(ClassID_ScriptMapper, 0, nullptr, kCreateObjectDefault));
    created.push_back(read);
    ByteStream stream(bytes);
    // Starts as true, so the read has to clear it.
    bool error = true;
    stream.ReadObject(*read, 0, &error);
    EXPECT_FALSE(error);
    // The bytes hold only pairs of reference and name. Finding a shader by name therefore shows
    // that the map from names was rebuilt after the read.
    EXPECT_EQ(read->FindShader(" Glossy"), a);
    EXPECT_EQ(read->FindShader("Diffuse"), b);
    EXPECT_EQ(read->GetShaders().GetNameCount(), 2u);
}

TEST_F(ScriptMapperTest, DuplicateReferencesInDataKeepTheFirstName)
{
    Object* shader = MakeShader("Ignored");
    const int id = shader->GetInstanceID();
    // Two entries with the same ID: "First" with length 5 and three zeros, then "Second" with
    // length 6 and two zeros. The explicit size of 8 given to std::string keeps those zeros, which
    // a plain literal would lose at the first one.
    Bytes bytes = Ints({2, id, 0, 5});
    for (char c : std::string("First\0\0\0", 8))
        bytes.push_back(static_cast<std::uint8_t>(c));
    AppendInt(bytes, id);
    AppendInt(bytes, 0);
    AppendInt(bytes, 6);
    for (char c : std::string("Second\0\0", 8))
        bytes.push_back(static_cast<std::uint8_t>(c));
    auto* read = static_cast<ScriptMapper*>(
        Object::CreateByClassID(ClassID_ScriptMapper, 0, nullptr, kCreateObjectDefault));
    created.push_back(read);
    ByteStream stream(bytes);
    bool error = true;
    stream.ReadObject(*read, 0, &error);
    EXPECT_FALSE(error);
    EXPECT_EQ(read->FindShader("First"), shader);
    EXPECT_EQ(read->FindShader("Second"), nullptr);
}

TEST_F(ScriptMapperTest, CorruptCountReadsAsAnEmptyMap)
{
    // The count claims a million entries, but only eight bytes follow. The read has to report the
    // error and leave no half-read entry behind.
    Bytes bytes = Ints({1000000, 2, 0});
    auto* read = static_cast<ScriptMapper*>(
        Object::CreateByClassID(ClassID_ScriptMapper, 0, nullptr, kCreateObjectDefault));
    created.push_back(read);
    ConsoleCapture quiet;
    ByteStream stream(bytes);
    // Starts as false, the reverse of the tests above, so the read has to set it.
    bool error = false;
    stream.ReadObject(*read, 0, &error);
    EXPECT_TRUE(error);
    EXPECT_EQ(read->GetShaders().GetNameCount(), 0u);
}

TEST_F(ScriptMapperTest, TypeTreeNamesTheMapAndItsShaderReferences)
{
    TypeTree tree;
    GenerateTypeTree(*mapper, tree, 0);
    // The mapper adds a single child to the tree. These ASSERTs guard the calls of front() that
    // follow, which need a child to be there.
    ASSERT_EQ(tree.m_Children.size(), 1u);
    const TypeTree& shaders = tree.m_Children.front();
    EXPECT_EQ(shaders.m_Type + " " + shaders.m_Name, "NameToObjectMap m_Shaders");
    // Only the map from object to name is described, as the map from names is not part of the
    // data.
    ASSERT_EQ(shaders.m_Children.size(), 1u);
    EXPECT_EQ(shaders.m_Children.front().m_Type + " " + shaders.m_Children.front().m_Name,
              "map m_ObjectToName");
    const std::string dump = tree.DebugString();
    EXPECT_NE(dump.find("PPtr<Shader> first"), std::string::npos) << dump;
    EXPECT_NE(dump.find("string second"), std::string::npos) << dump;
}

namespace
{
// Answers each reference with a different ID, its own plus 2, so a walker that stored the answer
// would visibly change the map.
struct RecordingVisitor : GenerateIDFunctor
{
    std::vector<int> seen;
    int VisitReference(int instanceID, TransferMetaFlags) override
    {
        seen.push_back(instanceID);
        return instanceID + 2;
    }
};
} // namespace

TEST_F(ScriptMapperTest, ReferenceWalkSeesEveryShaderButNeverChangesTheMap)
{
    Object* shader = MakeShader("Diffuse");
    RecordingVisitor visitor;
    PPtrRemapTransfer walker(0, true);
    walker.SetGenerateIDFunctor(&visitor);
    mapper->TransferRemapPPtrs(walker);
    EXPECT_EQ(visitor.seen, std::vector<int>{shader->GetInstanceID()});
    // Had the returned ID been written back, the entry would no longer lead to this shader.
    EXPECT_EQ(mapper->FindShader("Diffuse"), shader);
}

TEST_F(ScriptMapperTest, FindAndLoadShaderParsesOnlyTheFirstTime)
{
    Shader* shader = MakeShader("Specular");
    shader->SetScript("Shader \"Specular\" { SubShader { Pass { } } }");
    ASSERT_TRUE(shader->NeedsParsing()) << "made in code: not parsed yet";

    int id = -1;
    // The first call parses the text. The shader keeps the result, and the second call below
    // returns the same pointer.
    ShaderLab::IntShader* parsed = mapper->FindAndLoadShader(" Glossy", &id); // a former name
    ASSERT_NE(parsed, nullptr);
    EXPECT_EQ(id, shader->GetInstanceID());
    EXPECT_FALSE(shader->NeedsParsing());
    EXPECT_EQ(parsed->GetName(), "Specular");
    EXPECT_TRUE(parsed->IsPostLoaded());

    // Text changed behind the shader's back is not read: no second parse.
    shader->SetScript("Shader \"Changed\" { }");
    // Reset, so the second call has to write the ID again although it does not parse.
    id = -1;
    EXPECT_EQ(mapper->FindAndLoadShader("Specular", &id), parsed);
    EXPECT_EQ(id, shader->GetInstanceID());
    EXPECT_EQ(parsed->GetName(), "Specular");
}

TEST_F(ScriptMapperTest, FindAndLoadShaderOfTextThatDoesNotParseGivesTheSharedDefault)
{
    Shader* shader = MakeShader("Broken");
    // The name has no quotes and there is no body, so parsing fails. The caller still gets a
    // usable shader, the shared default; null is the answer for a name that is not found.
    shader->SetScript("Shader Broken");
    ConsoleCapture console;
    EXPECT_EQ(mapper->FindAndLoadShader("Broken"), GetDefaultShaderLabShader());
    EXPECT_EQ(console.Text(), "Unsupported: \n");
}

TEST_F(ScriptMapperTest, FindAndLoadShaderOfAnUnknownNameGivesNoneAndZero)
{
    MakeShader("Specular");
    // Starts at a value other than 0, so the failed lookup has to write the 0 itself. The ID
    // argument may also be left out, as in the last call.
    int id = 5;
    EXPECT_EQ(mapper->FindAndLoadShader("Glossy", &id), nullptr) << "a former name needs its leading space";
    EXPECT_EQ(id, 0);
    EXPECT_EQ(mapper->FindAndLoadShader("Nothing"), nullptr);
}

TEST_F(ScriptMapperTest, EntriesOfOtherClassesAreNotShaders)
{
    Object* text = CreateObjectFromCode<TextAsset>();
    created.push_back(text);
    // The object exists and the name matches, but its class is wrong. The entry must neither be
    // returned nor hide the real shader added later under the same name.
    mapper->AddShader(text->GetInstanceID(), "Diffuse");
    EXPECT_EQ(mapper->FindShader("Diffuse"), nullptr);
    Shader* shader = MakeShader("Diffuse");
    EXPECT_EQ(mapper->FindShader("Diffuse"), shader);
}

TEST_F(ScriptMapperTest, DestroyedShaderLeavesTheMapOnlyWhenMadeAtRunTime)
{
    struct Case
    {
        bool persistent;
        size_t entriesLeft;
    };
    // A shader made at run time cannot come back, so destroying it removes its entry and marks the
    // mapper dirty. A persistent one can be loaded again from its file, so its entry stays and the
    // mapper stays unchanged. In both cases the lookup gives null, since no object is left.
    for (const Case& c : {Case{false, 0u}, Case{true, 1u}})
    {
        auto* shader = CreateObjectFromCode<Shader>();
        mapper->AddShader(shader->GetInstanceID(), "Temporary");
        shader->SetIsPersistent(c.persistent);
        mapper->ClearDirty();
        const int id = shader->GetInstanceID();
        DeleteObject(shader); // no persistent manager here: a persistent object stays so
        EXPECT_EQ(mapper->GetShaders().GetObjectToName().size(), c.entriesLeft)
            << "persistent " << c.persistent;
        EXPECT_EQ(mapper->IsDirty(), !c.persistent);
        EXPECT_EQ(mapper->FindShader("Temporary"), nullptr);
        // Drops the entry the persistent case leaves; after the other case there is nothing to
        // remove.
        mapper->RemoveShader(id);
    }
}

// The manager and its shaders as the player reads them: the map from
// "mainData", the shaders from a shared-assets file, loaded on lookup.
class ScriptMapperFileTest : public ::testing::Test
{
protected:
    // The engine's classes and the test's own, in a registry of the test's own.
    ScopedClassRegistry m_ClassRegistry;

    void SetUp() override
    {
        RegisterAllClasses();
        Object::InitializeAllClasses();
        m_PreviousDirectory = GetCurrentDirectory();
        // The files are later asked for by relative path, such as "mainData", so the process has
        // to stand in the folder that holds them.
        SetCurrentDirectory(m_Folder.Path());

        auto* specular = CreateObjectFromCode<Shader>();
        specular->SetScript("Shader \"Specular\" { SubShader { Pass { } } }");
        auto* diffuse = CreateObjectFromCode<Shader>();
        diffuse->SetScript("Shader \"Diffuse\" { SubShader { Pass { } } }");
        auto* mapper = CreateObjectFromCode<ScriptMapper>();
        mapper->AddShader(specular->GetInstanceID(), "Specular");
        mapper->AddShader(diffuse->GetInstanceID(), "Diffuse");
        SerializedFileWriter writer;
        writer.AddObject("sharedassets0.assets", specular, 1);
        writer.AddObject("sharedassets0.assets", diffuse, 2);
        // The path ID is the manager's table index plus one; the test uses the same sum to find
        // the mapper again.
        writer.AddObject("mainData", mapper, kManagerScriptMapper + 1);
        ASSERT_TRUE(writer.WriteDataFolder(m_Folder.Path()));
        // The originals go once they are written, so that what the test finds later can only have
        // come from the files.
        DeleteObject(mapper);
        DeleteObject(specular);
        DeleteObject(diffuse);

        m_Manager = std::make_unique<PathNamePersistentManager>(2);
    }
    void TearDown() override
    {
        // The loaded shaders leave while their manager knows them; the
        // shader system their parsing started goes down with them.
        m_Objects.DestroyNewObjects();
        ServiceSlot<GraphicsServices>::Get().CleanupShaders();
        m_Manager.reset();
        // The folder is removed after TearDown, with the fixture's members, so the process has to
        // leave it first.
        SetCurrentDirectory(m_PreviousDirectory);
    }

    int ID(const std::string& path, int pathID)
    {
        return m_Manager->GetInstanceIDFromPathAndFileID(path, pathID);
    }
    // Counts the shaders now in memory, which shows whether a step has loaded one.
    static size_t LoadedShaderCount()
    {
        std::vector<Object*> shaders;
        Object::FindObjectsOfType(ClassID_Shader, &shaders);
        return shaders.size();
    }

    LoadedObjectsScope m_Objects;
    TemporaryFolder m_Folder;
    std::string m_PreviousDirectory;
    std::unique_ptr<PathNamePersistentManager> m_Manager;
};

TEST_F(ScriptMapperFileTest, ShadersLoadParsedWhenLookedUpByPresentOrFormerName)
{
    auto* mapper =
        dynamic_object_cast<ScriptMapper>(PPtrBase::Resolve(ID("mainData", kManagerScriptMapper + 1)));
    ASSERT_NE(mapper, nullptr);
    EXPECT_EQ(LoadedShaderCount(), 0u) << "the map keeps its shaders unloaded";

    // Looking up one name loads that shader alone: the count goes from 0 to 1 while "Diffuse"
    // stays in its file.
    Shader* specular = mapper->FindShader(" Glossy");
    ASSERT_NE(specular, nullptr);
    EXPECT_EQ(specular->GetInstanceID(), ID("sharedassets0.assets", 1));
    EXPECT_TRUE(specular->IsPersistent());
    EXPECT_FALSE(specular->NeedsParsing()) << "parsed as it loaded";
    EXPECT_STREQ(specular->GetName(), "Specular");
    EXPECT_EQ(LoadedShaderCount(), 1u);

    int id = 0;
    ShaderLab::IntShader* diffuse = mapper->FindAndLoadShader("Diffuse", &id);
    ASSERT_NE(diffuse, nullptr);
    EXPECT_EQ(id, ID("sharedassets0.assets", 2));
    EXPECT_EQ(diffuse->GetName(), "Diffuse");
    EXPECT_EQ(diffuse->GetSource(), "Shader \"Diffuse\" { SubShader { Pass { } } }");

    // Unloaded as the unused-asset collection does it: still in the map and
    // in its file, so the next lookup loads it again.
    const int specularID = specular->GetInstanceID();
    // DeleteObjectInternal is called with the instance ID map locked, unlike the plain
    // DeleteObject calls elsewhere. The specular pointer is dead afterwards, so its ID was saved
    // beforehand.
    Object::LockInstanceIDMap();
    DeleteObjectInternal(specular);
    Object::UnlockInstanceIDMap();
    EXPECT_EQ(mapper->GetShaders().GetObjectToName().size(), 2u);
    Shader* again = mapper->FindShader("Specular");
    ASSERT_NE(again, nullptr);
    // The instance ID belongs to the place in the file, so the new object has the old ID. The ID
    // is compared and not the address, which may differ.
    EXPECT_EQ(again->GetInstanceID(), specularID);
    EXPECT_TRUE(again->IsSupported());
}
