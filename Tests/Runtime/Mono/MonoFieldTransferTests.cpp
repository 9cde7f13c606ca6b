// Script fields in transfers: a write and read back over every field form and
// skip rule, the type tree, the reference remap, references between two
// files, references of the wrong class and damaged counts (the scripts are in
// Scripts/FieldScripts.cs).

#include "Tests/Runtime/Mono/ScriptBehaviourFixture.h"

#include "Runtime/Animation/AnimationCurve.h"
#include "Runtime/BaseClasses/TextAsset.h"
#include "Runtime/Export/AnimationBindings.h"
#include "Runtime/Export/ScriptingRecords.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Mono/MonoFieldTransfer.h"
#include "Runtime/Mono/MonoIncludes.h"
#include "Runtime/Mono/MonoObjectBinding.h"
#include "Runtime/Serialize/SerializeUtility.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Tests/Runtime/Serialize/TransferTestSupport.h"
#include "Tests/TestSupport/DataFolderFixture.h"
#include "Tests/TestSupport/TestPaths.h"
#include "Tools/SerializedFileWriter/SerializedFileWriter.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
// Checks how script fields pass through every kind of transfer. The helpers build a behaviour from
// a test script, fill it through managed code and print a field as text. A test then writes the
// behaviour to bytes, reads them into an empty behaviour and compares the printed fields, or runs
// the type tree or reference remap over it. Damaged input is built by hand, word by word, in the
// order the fields are stored. The file-based tests at the end write real data files, delete the
// live objects and load everything back, once on the calling thread and once on a loader thread.
class ScriptFieldTest : public ScriptBehaviourTest
{
protected:
    void SetUp() override
    {
        ScriptBehaviourTest::SetUp();
        RebuildClassIDTables();
    }

    // A behaviour of the script without a game object, its instance built.
    static MonoBehaviour* MakeStandalone(MonoScript* script)
    {
        auto* behaviour = static_cast<MonoBehaviour*>(
            Object::CreateByClassID(ClassID_MonoBehaviour, 0, nullptr, kCreateObjectDefault));
        // With a null script no instance is built here, so a later read has to build one from the
        // m_Script value it finds in the bytes.
        if (script != nullptr)
            behaviour->SetupScript(script);
        return behaviour;
    }

    // The target of the read tests. As it starts without a script or instance, whatever a test
    // finds in it afterwards came from the read.
    static MonoBehaviour* NewEmptyBehaviour() { return MakeStandalone(nullptr); }

    // Prints one field through the managed FieldTables.Show, so the tests see the value as script
    // code does. The path steps into nested objects with dots, as in "aNested.number".
    static std::string Show(MonoObject* target, const std::string& path)
    {
        // Reference arguments go into the array as the object pointers themselves, in the order of
        // the managed method's parameters.
        void* arguments[] = {target, CreateMonoStringFromStd(path)};
        return Text(CallStaticMonoMethodNoOut(TestMethod("FieldTables", "Show"), arguments));
    }

    static std::string Show(MonoBehaviour* behaviour, const std::string& path)
    {
        // The behaviour needs a built instance: one from NewEmptyBehaviour can be shown only after
        // a read has set up its script.
        return Show(behaviour->GetInstance(), path);
    }

    // Sets a reference field by name in managed code. The value is a managed wrapper, so callers
    // first convert a native object with ObjectToMonoObject.
    static void SetReference(MonoBehaviour* behaviour, const char* field, MonoObject* value)
    {
        void* arguments[] = {behaviour->GetInstance(), CreateMonoString(field), value};
        CallStaticMonoMethodNoOut(TestMethod("FieldTables", "SetReference"), arguments);
    }

    // Builds the text that Show gives for a reference: the class name, "#" and the instance ID.
    // For a script behaviour the name is that of the script class, such as AllFields.
    static std::string Tag(const char* className, Object* object)
    {
        return std::string(className) + "#" + std::to_string(object->GetInstanceID());
    }

    // A game object with a transform, and the wrappers of both.
    struct Target
    {
        // Plain pointers: a Target going out of scope deletes neither object.
        GameObject* gameObject = nullptr;
        Transform* transform = nullptr;
    };
    static Target MakeTarget(const char* name)
    {
        Target target;
        target.gameObject = CreateGameObject(name, {ClassID_Transform});
        target.transform = target.gameObject->QueryComponent<Transform>();
        return target;
    }

    // The managed Fill method sets the fields of the new instance, private ones included. It gets
    // the target's transform and game object as wrappers, so both objects must exist before the
    // call.
    static MonoBehaviour* MakeFilledAllFields(const Target& target)
    {
        MonoBehaviour* source = MakeStandalone(MakeScript("AllFields"));
        void* arguments[] = {source->GetInstance(), ObjectToMonoObject(target.transform),
                             ObjectToMonoObject(target.gameObject)};
        CallStaticMonoMethodNoOut(TestMethod("FieldTables", "Fill"), arguments);
        return source;
    }
};

std::string Repeat(const std::string& part, int times)
{
    std::string text;
    for (int i = 0; i < times; ++i)
        text += part;
    return text;
}

std::string Replace(std::string text, const std::string& from, const std::string& to)
{
    // The search goes on behind the inserted text, so a replacement that contains the searched
    // text isn't replaced again. The searched text must not be empty: it would match at every
    // position and the loop would not end.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

TEST_F(ScriptFieldTest, EveryFormAndSkipRuleSurvivesAWriteAndRead)
{
    Target target = MakeTarget("Target");
    MonoBehaviour* source = MakeFilledAllFields(target);
    // The capture opens before the write, so that it holds the reports of both the write and the
    // read that follows.
    LogEntryCapture log;
    const Bytes bytes = WriteObjectBytes(*source);

    MonoBehaviour* copy = NewEmptyBehaviour();
    // Starts as true, so the check below passes only if the read itself clears it.
    bool error = true;
    // The returned count has to equal the whole size: a field form that reads fewer or more bytes
    // than it wrote shows up here, even if its own value looks right.
    EXPECT_EQ(ByteStream(bytes).ReadObject(*copy, 0, &error), static_cast<int>(bytes.size()));
    EXPECT_FALSE(error);
    ASSERT_NE(copy->GetInstance(), nullptr) << "the read built the instance for the script it read";
    EXPECT_EQ(copy->GetScriptClassName(), "AllFields");

    struct Row
    {
        std::string field;
        const char* expected; // {t}, {g}, {s}: the transform, game object and source behaviour
    };
    // aChain itself is depth 1 and each "next." goes one deeper, so six of them reach depth 7,
    // where value is 7 and after is 70.
    const std::string chain = "aChain." + Repeat("next.", 6); // the object at depth 7
    // Some values change on purpose: a null string comes back empty, a null array comes back with
    // no elements, and a list comes back with a capacity equal to its count. A skipped field shows
    // what a new instance holds, 0 or null, whatever Fill put into the source.
    const std::vector<Row> rows = {
        {"baseFirst", "12"},
        {"basePrivate", "13"}, // private, but its class serializes private fields
        {"anInt", "-7"},
        {"aFloat", "1.5"},
        {"aDouble", "2.25"},
        {"aBool", "true"},
        {"aByte", "200"},
        {"anIntEnum", "Big"},
        {"aByteEnum", "B"},
        {"aShortEnum", "0"}, // reported, not stored
        {"aString", "\"h\xC3\xA9llo\""},
        {"aNullString", "\"\""},
        {"aVector2", "(1, 2)"},
        {"aVector3", "(3, 4, 5)"},
        {"aVector4", "(6, 7, 8, 9)"},
        {"aRect", "(1, 2, 3, 4)"},
        {"aQuaternion", "(0.5, 0.5, 0.5, 0.5)"},
        {"aMatrix", "(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15)"},
        {"aColor", "(0.25, 0.5, 0.75, 1)"},
        {"aLayerMask", "(-1)"},
        {"aReference", "{t}"},
        {"aGameObject", "{g}"},
        {"aScript", "{s}"},
        {"aNested.number", "42"},
        {"aNested.text", "\"inner\""},
        {"aNested.self", "null"}, // a field of its own class
        {"aNested.target", "{t}"},
        {"aNested.targets", "[{t}, null] capacity 2"},
        {"aChain.value", "1"},
        {"aChain.after", "10"},
        {(chain + "value"), "7"},
        {(chain + "after"), "70"},
        {(chain + "next.value"), "8"},
        {(chain + "next.after"), "0"}, // depth 8: the level ends at its nested field
        {(chain + "next.next"), "null"},
        {"ints", "[1, -2, 3]"},
        {"floats", "[0.5]"},
        {"bytes", "[1, 2, 3, 4, 5]"},
        {"strings", "[\"a\", \"\", \"c\"]"},
        {"vectors", "[(1, 2, 3), (4, 5, 6)]"},
        {"matrices", "[(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15)]"},
        {"bools", "[true, false, true]"},
        {"byteEnums", "[B, A]"},
        {"intEnums", "[Big]"},
        {"references", "[{t}, null]"},
        {"nestedArray", "[(7, \"nested\", null), (1, \"nested\", null)]"},
        {"aNullArray", "[]"},
        {"aList", "[1, 2, 3] capacity 3"},
        {"stringList", "[\"x\", \"y\"] capacity 2"},
        {"nestedList", "[(1, \"nested\", {t})] capacity 1"},
        {"doubles", "null"},
        {"doubleList", "null"},
        {"privateField", "0"},
        {"privateSerialized", "11"},
        {"protectedField", "0"},
        {"internalField", "0"},
        {"readonlyField", "0"},
        {"notSerialized", "0"},
        {"aShort", "0"},
        {"aLong", "0"},
        {"aUint", "0"},
        {"anSbyte", "0"},
        {"anObject", "null"},
        {"aCoreList", "null"},
        {"notSerializable", "null"},
        {"aDictionary", "null"},
        {"aGrid", "null"},
        {"jagged", "null"},
    };
    for (const Row& row : rows)
    {
        // Instance IDs are known only at run time, so the placeholders are filled in here. {s}
        // stands for the source and not the copy: a reference to the behaviour itself still names
        // the object it was written from.
        std::string expected = Replace(row.expected, "{t}", Tag("Transform", target.transform));
        expected = Replace(expected, "{g}", Tag("GameObject", target.gameObject));
        expected = Replace(expected, "{s}", Tag("AllFields", source));
        EXPECT_EQ(Show(copy, row.field), expected) << row.field;
    }
    // The skipped enum is reported by name, in the write and in the read.
    int reports = 0;
    // Counted before the copy is written again below, since each write that meets the enum is
    // expected to report it too.
    for (const CapturedLogEntry& entry : log.Entries())
        if (entry.message == "Unsupported enum type: aShortEnum")
        {
            ++reports;
            EXPECT_EQ(entry.mode & kLogModeError, kLogModeError);
        }
    EXPECT_EQ(reports, 2);
    // Writing the copy gives the same bytes.
    EXPECT_EQ(WriteObjectBytes(*copy), bytes);
}

// Writes the tree as text next to the test with QUELT_UPDATE_GOLDENS=1.
TEST_F(ScriptFieldTest, AnAnimationCurveFieldStoresItsNativeCurve)
{
    MonoBehaviour* source = MakeStandalone(MakeScript("CurveField"));
    MonoClass* klass = source->GetClass();
    auto field = [klass](MonoObject* instance, const char* name)
    {
        // Mono's field offset for a class already includes the object header, so it is added to
        // the object pointer directly. The same class serves source and copy, as both have the
        // same script.
        return reinterpret_cast<char*>(instance) +
               mono_field_get_offset(mono_class_get_field_from_name(klass, name));
    };
    *reinterpret_cast<std::int32_t*>(field(source->GetInstance(), "before")) = 3;
    *reinterpret_cast<std::int32_t*>(field(source->GetInstance(), "after")) = 4;

    // A null field gets a managed curve with an empty native one.
    const Bytes empty = WriteObjectBytes(*source);
    // Fetched only after the first write, because that write is what puts a managed curve into the
    // null field.
    auto* managed = *reinterpret_cast<ScriptingAnimationCurve**>(field(source->GetInstance(), "curve"));
    ASSERT_NE(managed, nullptr);
    ASSERT_NE(managed->curve, nullptr);
    auto& curve = *static_cast<AnimationCurve*>(managed->curve);
    EXPECT_EQ(curve.GetKeyCount(), 0);
    curve.AddKey(Keyframe(0.0f, 1.0f));
    curve.AddKey(Keyframe(2.0f, 5.0f));
    curve.SetPostInfinity(kInfinityRepeat);
    const Bytes bytes = WriteObjectBytes(*source);
    // The empty curve already stored its key count and its other settings, so two keys must add
    // exactly their own size, with no padding between or after them.
    EXPECT_EQ(bytes.size(), empty.size() + 2 * sizeof(Keyframe));

    MonoBehaviour* copy = NewEmptyBehaviour();
    bool error = true;
    EXPECT_EQ(ByteStream(bytes).ReadObject(*copy, 0, &error), static_cast<int>(bytes.size()));
    EXPECT_FALSE(error);
    ASSERT_NE(copy->GetInstance(), nullptr);
    auto* read = *reinterpret_cast<ScriptingAnimationCurve**>(field(copy->GetInstance(), "curve"));
    ASSERT_NE(read, nullptr);
    ASSERT_NE(read->curve, nullptr);
    auto& readCurve = *static_cast<AnimationCurve*>(read->curve);
    ASSERT_EQ(readCurve.GetKeyCount(), 2);
    EXPECT_EQ(readCurve.GetKey(1).value, 5.0f);
    EXPECT_EQ(readCurve.GetPostInfinity(), kInfinityRepeat);
    // The field behind the curve proves that the read stopped at the curve's end: a wrong length
    // would shift this value.
    EXPECT_EQ(*reinterpret_cast<std::int32_t*>(field(copy->GetInstance(), "after")), 4);

    TypeTree tree;
    GenerateTypeTree(*copy, tree, 0);
    const TypeTree* node = FindTypeTreeNodeByPath(tree, "curve");
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->m_Type, "AnimationCurve");
    EXPECT_EQ(node->m_MetaFlag & 0x800, 0x800);
    EXPECT_NE(FindTypeTreeNodeByPath(tree, "curve.m_Curve"), nullptr);
    EXPECT_NE(FindTypeTreeNodeByPath(tree, "after"), nullptr);

    // The native curves go now, not whenever the collector finalises their
    // managed curves (it need not before the process ends).
    AnimationCurve_Cleanup(reinterpret_cast<MonoObject*>(managed));
    AnimationCurve_Cleanup(reinterpret_cast<MonoObject*>(read));
    // The cleanup also clears the pointer, so when the collector finalises the managed curve later
    // it finds no native curve left to free.
    EXPECT_EQ(managed->curve, nullptr);
}

TEST_F(ScriptFieldTest, TypeTreeNamesEveryStoredFieldWithItsTypeAndFlags)
{
    Target target = MakeTarget("Target");
    MonoBehaviour* behaviour = MakeFilledAllFields(target);
    TypeTree tree;
    GenerateTypeTree(*behaviour, tree, 0);

    struct Row
    {
        const char* path;
        const char* type;
        TransferMetaFlags flags;
    };
    // Every row for a script field has 0x800 in its flags. 0x900 adds the bit 0x100: aBool, aByte
    // and bools have it, while aByteEnum doesn't, though it is stored as the same UInt8. An array
    // of nested objects takes the element's class name as its type and calls its elements "Generic
    // Mono", where other arrays and lists are a "vector".
    const Row rows[] = {
        {"m_Script", "PPtr<MonoScript>", 0x22},
        {"m_Name", "string", 0x1 | kTransferAlignAfter | kTransferAnyChildAligns},
        {"anInt", "int", 0x800},
        {"anIntEnum", "int", 0x800},
        {"aDouble", "double", 0x800},
        {"aBool", "UInt8", 0x900 | kTransferAlignAfter},
        {"aByte", "UInt8", 0x900 | kTransferAlignAfter},
        {"aByteEnum", "UInt8", 0x800 | kTransferAlignAfter},
        {"aString", "string", 0x800 | kTransferAnyChildAligns},
        {"aVector3", "Vector3f", 0x800 | kTransferValueType},
        {"aLayerMask", "BitField", 0x800},
        {"aReference", "PPtr<$Transform>", 0x800},
        {"aScript", "PPtr<$AllFields>", 0x800},
        {"aNested", "Nested", 0x800 | kTransferAnyChildAligns},
        {"aNested.target", "PPtr<$Transform>", 0x800},
        {"aNested.targets", "vector", 0x800},
        {"aNested.targets.Array.data", "PPtr<$Transform>", 0x800},
        {"bools", "vector", 0x900 | kTransferAlignAfter},
        {"bools.Array.data", "UInt8", 0x900},
        {"nestedArray", "Nested", 0x800 | kTransferAnyChildAligns},
        {"nestedArray.Array", "Array", 0x800 | kTransferAnyChildAligns},
        {"nestedArray.Array.size", "SInt32", 0x800},
        {"nestedArray.Array.data", "Generic Mono", 0x800 | kTransferAnyChildAligns},
        {"nestedArray.Array.data.number", "int", 0x800},
        {"aList", "vector", 0x800},
        {"aList.Array.data", "int", 0x800},
    };
    for (const Row& row : rows)
    {
        const TypeTree* node = FindTypeTreeNodeByPath(tree, row.path);
        // Stops the test at a missing node, which the next two lines would otherwise dereference.
        // The message names the path.
        ASSERT_NE(node, nullptr) << row.path;
        EXPECT_EQ(node->m_Type, row.type) << row.path;
        EXPECT_EQ(node->m_MetaFlag, row.flags) << row.path << std::hex << " 0x" << node->m_MetaFlag;
    }
    for (const char* skipped :
         {"privateField", "protectedField", "internalField", "staticField", "readonlyField", "notSerialized",
          "aShortEnum", "doubles", "doubleList", "aShort", "aLong", "anObject", "aCoreList",
          "notSerializable", "aDictionary", "aGrid", "jagged", "aNested.self"})
        EXPECT_EQ(FindTypeTreeNodeByPath(tree, skipped), nullptr) << skipped;

    // Base class fields first, then the class's own in declaration order.
    ASSERT_GE(tree.m_Children.size(), 7u);
    // The size check above covers the seven names below, so the iterator can't run past the end.
    // basePrivate and baseFirst come from the script's base class and so stand before anInt.
    auto child = tree.m_Children.begin();
    for (const char* name :
         {"m_GameObject", "m_Enabled", "m_Script", "m_Name", "basePrivate", "baseFirst", "anInt"})
    {
        EXPECT_EQ(child->m_Name, name);
        ++child;
    }

    const std::string golden = TestSourcePath("Tests/Runtime/Mono/Goldens/AllFieldsTypeTree.txt");
    const std::string text = tree.DebugString();
    // Only a value that begins with 1 rewrites the stored text, and then nothing is compared. The
    // files are opened as binary in both directions, so line ends stay the same on every platform.
    if (const char* update = std::getenv("QUELT_UPDATE_GOLDENS"); update != nullptr && *update == '1')
    {
        std::ofstream(golden, std::ios::binary) << text;
        return;
    }
    // If the stored text can't be opened, the expected string stays empty and the comparison below
    // fails, so a missing file doesn't pass unnoticed.
    std::ifstream stored(golden, std::ios::binary);
    std::stringstream expected;
    expected << stored.rdbuf();
    EXPECT_EQ(text, expected.str()) << "rewrite with QUELT_UPDATE_GOLDENS=1 after checking the difference";
}

// Answers every reference to `from` with `to`, and records the flags it saw.
class SwapReferences final : public GenerateIDFunctor
{
public:
    SwapReferences(int from, int to) : m_From(from), m_To(to) {}
    // An ID other than the searched one is returned unchanged, so the walk leaves those references
    // as they are. Flags are recorded only for matches, which makes the list's size the number of
    // matching references.
    int VisitReference(int instanceID, TransferMetaFlags flags) override
    {
        if (instanceID == m_From)
            m_FlagsSeen.push_back(flags);
        return instanceID == m_From ? m_To : instanceID;
    }
    std::vector<TransferMetaFlags> m_FlagsSeen;

private:
    int m_From;
    int m_To;
};

TEST_F(ScriptFieldTest, TheRemapReachesReferencesInsideNestedObjectsAndLists)
{
    Target first = MakeTarget("First");
    Target second = MakeTarget("Second");
    MonoBehaviour* behaviour = MakeFilledAllFields(first);
    // Kept to show that the remap works on the existing instance and doesn't build another one.
    MonoObject* before = behaviour->GetInstance();

    SwapReferences swap(first.transform->GetInstanceID(), second.transform->GetInstanceID());
    // The second argument turns write-back on: the IDs the functor returns are stored in the
    // fields. The walk further down passes false.
    PPtrRemapTransfer remap(0, true);
    remap.SetGenerateIDFunctor(&swap);
    behaviour->TransferRemapPPtrs(remap);

    EXPECT_EQ(behaviour->GetInstance(), before) << "the same script keeps its instance";
    const std::string t = Tag("Transform", second.transform);
    // nestedList keeps capacity 4 here, where a read gives 1: the remap changes the elements of
    // the list that is there and doesn't refill it. aGameObject refers to an object that isn't
    // swapped and must stay.
    for (const auto& [path, expected] : std::vector<std::pair<const char*, std::string>>{
             {"aReference", t},
             {"aNested.target", t},
             {"aNested.targets", "[" + t + ", null] capacity 2"},
             {"references", "[" + t + ", null]"},
             {"nestedList", "[(1, \"nested\", " + t + ")] capacity 4"},
             {"aGameObject", Tag("GameObject", first.gameObject)},
         })
        EXPECT_EQ(Show(behaviour, path), expected) << path;
    // The five are aReference, aNested.target, the first element of aNested.targets, the first of
    // references, and the target inside nestedList. Null elements don't match the searched ID and
    // so aren't counted.
    ASSERT_EQ(swap.m_FlagsSeen.size(), 5u);
    for (TransferMetaFlags flags : swap.m_FlagsSeen)
        EXPECT_EQ(flags & kTransferSettingMark, kTransferSettingMark);

    // Without write-back the walk only looks.
    SwapReferences back(second.transform->GetInstanceID(), first.transform->GetInstanceID());
    // This functor searches for the second transform, so finding five again also shows that the
    // first walk replaced all of them. It answers with the first transform, but the field checked
    // below must keep the second.
    PPtrRemapTransfer look(0, false);
    look.SetGenerateIDFunctor(&back);
    behaviour->TransferRemapPPtrs(look);
    EXPECT_EQ(back.m_FlagsSeen.size(), 5u);
    EXPECT_EQ(Show(behaviour, "aNested.target"), t);
}

TEST_F(ScriptFieldTest, AReferenceToAnObjectOfAnotherClassReadsAsNull)
{
    Target target = MakeTarget("Target");
    MonoScript* transformScript = MakeScript("TransformRef");
    MonoBehaviour* source = MakeStandalone(MakeScript("GameObjectRef"));
    SetReference(source, "target", ObjectToMonoObject(target.gameObject));
    Bytes bytes = WriteObjectBytes(*source);

    // The same bytes read as a script whose field is a Transform: m_Script is
    // the first word after m_GameObject (8 bytes) and m_Enabled (4).
    const int scriptID = transformScript->GetInstanceID();
    // Only the first word of m_Script is replaced. The rest of the bytes stay as written, so the
    // game object's ID now lies where the new script expects a Transform.
    std::memcpy(bytes.data() + 12, &scriptID, 4);
    MonoBehaviour* copy = NewEmptyBehaviour();
    ByteStream(bytes).ReadObject(*copy);
    EXPECT_EQ(copy->GetScriptClassName(), "TransformRef");
    EXPECT_EQ(Show(copy, "target"), "null");

    // The class the field names is stored.
    MonoBehaviour* fitting = MakeStandalone(transformScript);
    // The counterpart to the null above: with a reference of the right class the same field is
    // filled, so the null came from the class check and not from a read that fails on all
    // references.
    SetReference(fitting, "target", ObjectToMonoObject(target.transform));
    ByteStream(WriteObjectBytes(*fitting)).ReadObject(*copy);
    EXPECT_EQ(Show(copy, "target"), Tag("Transform", target.transform));
}

TEST_F(ScriptFieldTest, DamagedCountsAndStringsAreRefusedBeforeAnythingIsMade)
{
    MonoScript* script = MakeScript("Counted");
    // m_GameObject, m_Enabled, m_Script, m_Name: then the fields ints, text,
    // list, nested, vectors.
    auto header = [script]
    {
        // Six words: m_GameObject takes two (0, 0), m_Enabled one (1), m_Script two (the ID and
        // 0), and m_Name one, a length of 0. The script's fields follow directly.
        Bytes bytes = Ints({0, 0, 1, script->GetInstanceID(), 0, 0});
        return bytes;
    };
    struct Row
    {
        const char* name;
        Bytes fields;
        const char* field; // keeps the value the constructor gave it
        const char* kept;
    };
    // The first word is an empty ints array. The text then claims 10 characters, but only 3
    // follow.
    Bytes truncated = Ints({0, 10});
    truncated.insert(truncated.end(), {'a', 'b', 'c'});
    // Each row gives the fields before the damaged one a count of 0, so the read reaches it
    // intact. In "int count one past the data" the count 3 needs 12 bytes and 8 are left. In the
    // last row the count is 2, and the three words behind it hold one vector of three floats.
    const Row rows[] = {
        {"int count beyond the data", Ints({0x7fffffff}), "ints", "null"},
        {"negative int count", Ints({-1}), "ints", "null"},
        {"int count one past the data", Ints({3, 1, 2}), "ints", "null"},
        {"string longer than the data", Ints({0, 0x7ffffff0}), "text", "\"kept\""},
        {"truncated string", truncated, "text", "\"kept\""},
        {"list count beyond the data", Ints({0, 0, 0x40000000}), "list", "null"},
        {"nested count beyond the data", Ints({0, 0, 0, 0x7fffffff}), "nested", "null"},
        {"vector count one past the data", Ints({0, 0, 0, 0, 2, 0, 0, 0}), "vectors", "null"},
    };
    for (const Row& row : rows)
    {
        Bytes bytes = header();
        bytes.insert(bytes.end(), row.fields.begin(), row.fields.end());
        MonoBehaviour* copy = NewEmptyBehaviour();
        LogEntryCapture log;
        // Starts as false, so the check after the read passes only if the read reports the error
        // itself.
        bool error = false;
        ByteStream(bytes).ReadObject(*copy, 0, &error);
        EXPECT_TRUE(error) << row.name;
        // The field must still hold its value from the constructor: null for the arrays and the
        // list, "kept" for the text. A refused count leaves no partly filled array behind.
        EXPECT_EQ(Show(copy, row.field), row.kept) << row.name;
        EXPECT_FALSE(log.Entries().empty()) << row.name << ": the damage is reported";
        DeleteObject(copy);
    }
}

TEST_F(ScriptFieldTest, AThrowingConstructorOfANestedObjectIsLoggedAndTheWalkGoesOn)
{
    MonoBehaviour* source = MakeStandalone(MakeScript("NestedThrows"));
    // The six header words are followed by before = 5, nested.value = 3 and after = 6. The bytes
    // are written by hand, and the source is there only to supply the script's ID.
    const Bytes bytes = Ints({0, 0, 1, source->GetScript()->GetInstanceID(), 0, 0, 5, 3, 6});
    MonoBehaviour* copy = NewEmptyBehaviour();
    LogEntryCapture log;
    bool error = true;
    ByteStream(bytes).ReadObject(*copy, 0, &error);
    EXPECT_FALSE(error);
    EXPECT_NE(log.Find("nested constructor"), nullptr);
    EXPECT_EQ(Show(copy, "before"), "5");
    // The nested object is kept although its constructor threw, and its stored value is read into
    // it. That also keeps the stream in step, so "after" gets its 6.
    EXPECT_EQ(Show(copy, "nested.value"), "3");
    EXPECT_EQ(Show(copy, "after"), "6");
}

const char* kShared = "sharedassets0.assets";
const char* kLevel = "level0";

// Script behaviours in two files of a data folder, each referring to the
// same text asset.
class ScriptFieldFileTest : public ScriptFieldTest
{
protected:
    void SetUp() override
    {
        ScriptFieldTest::SetUp();
        m_Folder.emplace();
        // Saved before the change, so that TearDown can put it back. The data files are named
        // without a folder and are looked up from the current directory, which must therefore be
        // the temporary one before the manager is used.
        m_PreviousDirectory = GetCurrentDirectory();
        SetCurrentDirectory(m_Folder->Path());
        m_Manager = std::make_unique<PathNamePersistentManager>(2);
    }
    // Takes things down in the reverse order of SetUp. The manager goes before the folder whose
    // files it reads, and the old current directory returns before the folder goes, because
    // Windows, for one, refuses to remove a directory that is still current.
    void TearDown() override
    {
        objects.reset();
        m_Manager.reset();
        SetCurrentDirectory(m_PreviousDirectory);
        m_Folder.reset();
        ScriptFieldTest::TearDown();
    }

    // Gives the instance ID the manager uses for an object in a file. The tests compare it with
    // the ID behind a managed wrapper to show which stored object a reference reached.
    int ID(const std::string& path, int pathID)
    {
        return m_Manager->GetInstanceIDFromPathAndFileID(path, pathID);
    }

    // sharedassets0.assets: 1 the script TextRefs, 2 a text asset, 3 a
    // behaviour of the script referring to 2; level0: 1 another such
    // behaviour. The live objects are deleted after writing.
    void WriteFiles()
    {
        MonoScript* script = MakeScript("TextRefs");
        auto* text = CreateObjectFromCode<TextAsset>();
        text->SetName("notes");
        MonoBehaviour* inShared = MakeStandalone(script);
        MonoBehaviour* inLevel = MakeStandalone(script);
        for (MonoBehaviour* behaviour : {inShared, inLevel})
            SetReference(behaviour, "text", ObjectToMonoObject(text));
        SerializedFileWriter writer;
        // Path IDs count up from 1 in each file in the order of adding. The tests look objects up
        // by these numbers, so a changed order here changes them too.
        EXPECT_EQ(writer.AddObject(kShared, script), 1);
        EXPECT_EQ(writer.AddObject(kShared, text), 2);
        EXPECT_EQ(writer.AddObject(kShared, inShared), 3);
        EXPECT_EQ(writer.AddObject(kLevel, inLevel), 1);
        ASSERT_TRUE(writer.WriteDataFolder(m_Folder->Path()));
        // Once the live objects are gone, whatever the tests find must come from the files. The
        // list type is spelled out because the pointers have different classes and no common type
        // could be deduced.
        for (Object* object : std::initializer_list<Object*>{inShared, inLevel, text, script})
            DeleteObject(object);
    }

    static MonoObject* TextField(MonoBehaviour* behaviour)
    {
        MonoClassField* field = mono_class_get_field_from_name(TestClass("TextRefs"), "text");
        MonoObject* value = nullptr;
        // For a field of reference type Mono writes the object pointer itself, so it takes the
        // address of a pointer. The behaviour must have its instance by now.
        mono_field_get_value(behaviour->GetInstance(), field, &value);
        return value;
    }

    // Optional, so that the folder is created in SetUp and removed at a chosen point of TearDown
    // instead of with the fixture.
    std::optional<TemporaryFolder> m_Folder;
    std::string m_PreviousDirectory;
    std::unique_ptr<PathNamePersistentManager> m_Manager;
};

TEST_F(ScriptFieldFileTest, ReferencesBetweenTwoFilesResolveToTheSameWrappers)
{
    WriteFiles();
    auto* level = dynamic_object_cast<MonoBehaviour>(PPtr<Object>::FromInstanceID(ID(kLevel, 1)).Get());
    auto* shared = dynamic_object_cast<MonoBehaviour>(PPtr<Object>::FromInstanceID(ID(kShared, 3)).Get());
    ASSERT_NE(level, nullptr);
    ASSERT_NE(shared, nullptr);
    ASSERT_NE(level->GetInstance(), nullptr);
    ASSERT_NE(shared->GetInstance(), nullptr);
    MonoObject* fromLevel = TextField(level);
    MonoObject* fromShared = TextField(shared);
    ASSERT_NE(fromLevel, nullptr);
    // Compares the pointers and not just the IDs: both behaviours must hold the very same managed
    // object, although one of them refers to the text from another file.
    EXPECT_EQ(fromLevel, fromShared);
    EXPECT_EQ(GetInstanceIDOfMonoWrapper(fromLevel), ID(kShared, 2));
    // The list was never filled before writing, and it comes back empty, not null.
    EXPECT_EQ(Show(level, "texts"), "[]");
}

// The loading thread reads the script, the text and the behaviour into the
// integration queue: the behaviour's instance is built there, before any of
// them is registered.
TEST_F(ScriptFieldFileTest, ABehaviourReadOnTheLoadingThreadGetsItsInstanceAndFields)
{
    WriteFiles();
    std::vector<int> ids;
    int result = -1;
    std::thread loader(
        [&]
        {
            result = m_Manager->LoadFileCompletelyThreaded(kShared, nullptr, ids, false);
            // Building the instance ran managed code on this thread, so the thread has to leave
            // the Mono runtime before it ends, and it does so itself.
            mono_thread_detach(mono_thread_current());
        });
    // After the join, result and ids can be read without a lock, since the loader no longer runs.
    loader.join();
    ASSERT_EQ(result, 0);
    // Registers the queued objects. The lookups by instance ID below depend on it and so must come
    // after.
    m_Manager->IntegrateAllThreadedObjects();

    auto* behaviour = dynamic_object_cast<MonoBehaviour>(Object::FindByInstanceID(ID(kShared, 3)));
    ASSERT_NE(behaviour, nullptr);
    ASSERT_NE(behaviour->GetInstance(), nullptr);
    EXPECT_EQ(behaviour->GetScriptClassName(), "TextRefs");
    MonoObject* text = TextField(behaviour);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(GetInstanceIDOfMonoWrapper(text), ID(kShared, 2));
    // The wrapper was put into the field while the text asset was still unregistered. This checks
    // that it now leads to the registered native object and doesn't merely carry the right ID.
    EXPECT_EQ(MonoObjectToObjectOrNull(text), Object::FindByInstanceID(ID(kShared, 2)));
}
} // namespace
