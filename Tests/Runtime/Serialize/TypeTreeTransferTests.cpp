/*
 * Checks the type trees that come from running a Transfer method: node order, sizes, flags,
 * indices and byte offsets. The fixture registers the test classes, creates objects by class id
 * and deletes them after each test, and several tests compare a whole tree as text through
 * DebugString. Nodes are numbered depth first with a parent before its children, so inserting one
 * field shifts the indices after it. Other tests build small trees by hand to check path lookup
 * and the father links of copies.
 */
#include "Runtime/BaseClasses/TextAsset.h"
#include "Tests/Runtime/Serialize/TransferTestClasses.h"
#include "Tests/Runtime/Serialize/TransferTestSupport.h"

#include <gtest/gtest.h>

namespace
{
class TypeTreeTest : public ::testing::Test
{
protected:
    void SetUp() override { RegisterTransferTestClasses(); }
    // Runs after a failed ASSERT as well, so objects are released even when a test stops early.
    void TearDown() override
    {
        for (Object* object : m_Objects)
            DeleteObject(object);
    }
    // Goes through the class registry, so T must be registered first. The cast is unchecked and
    // relies on the id coming from T itself. The fixture owns the result, so a test must not
    // delete it.
    template <class T> T* Make()
    {
        T* object =
            static_cast<T*>(Object::CreateByClassID(T::GetClassIDStatic(), 0, nullptr, kCreateObjectDefault));
        m_Objects.push_back(object);
        return object;
    }
    std::vector<Object*> m_Objects;
};

TEST_F(TypeTreeTest, BoolsThenIntAlignsAfterTheSecondBool)
{
    TypeTree tree;
    GenerateTypeTree(*Make<BoolsThenInt>(), tree, 0);
    // The root's size is 1 + 1 + 4 = 6. Align marks the node before it, m_Second, with 0x4000, and
    // 0x8000 on the root says that something below it aligns.
    EXPECT_EQ(tree.DebugString(), "BoolsThenInt Base size 6 index 0 flags 0x8000\n"
                                  "  bool m_First size 1 index 1 flags 0x0\n"
                                  "  bool m_Second size 1 index 2 flags 0x4000\n"
                                  "  int m_Value size 4 index 3 flags 0x0\n")
        << "padding is not counted in the sizes";
}

TEST_F(TypeTreeTest, TextAssetStringsAreVariableAndAlignInside)
{
    TypeTree tree;
    GenerateTypeTree(*Make<TextAsset>(), tree, 0);
    std::string expected = "TextAsset Base size -1 index 0 flags 0x8000\n";
    // Index 0 is the root. Each string takes four nodes (string, Array, size, data), so the three
    // fields start at 1, 5 and 9.
    int index = 1;
    for (const char* field : {"m_Name", "m_Script", "m_PathName"})
    {
        auto at = [&](int i) { return std::to_string(index + i); };
        expected += std::string("  string ") + field + " size -1 index " + at(0) + " flags 0x8001\n" +
                    "    Array Array size -1 index " + at(1) + " flags 0x4001 array\n" +
                    "      SInt32 size size 4 index " + at(2) + " flags 0x1\n" +
                    "      char data size 1 index " + at(3) + " flags 0x1\n";
        index += 4;
    }
    EXPECT_EQ(tree.DebugString(), expected);
}

// Every kind of field, checked node by node against the layout rules.
TEST_F(TypeTreeTest, EveryFieldKind)
{
    TypeTree tree;
    GenerateTypeTree(*Make<AllFieldsObject>(), tree, 0);
    // The object's containers are empty, yet their element nodes appear, because the layout
    // follows the types and not the content. Size -1 marks a variable length and spreads to the
    // enclosing nodes, while fixed parts add up: the pair in m_RefMap has 4 + 8 = 12. Reference
    // options pass down to children: m_Ref has 0x2 and its m_FileID 0x2 | 0x1 = 0x3. Alignment is
    // reported upward instead: the Array inside a string has 0x4000, so m_Strings and the root
    // carry 0x8000.
    const char* expected = R"(AllFieldsObject Base size -1 index 0 flags 0x8000 version 3
  string m_Name size -1 index 1 flags 0x8001
    Array Array size -1 index 2 flags 0x4001 array
      SInt32 size size 4 index 3 flags 0x1
      char data size 1 index 4 flags 0x1
  int m_Int size 4 index 5 flags 0x0
  float m_Float size 4 index 6 flags 0x0
  bool m_Bool size 1 index 7 flags 0x0
  UInt8 m_Byte size 1 index 8 flags 0x0
  char m_Char size 1 index 9 flags 0x4000
  UInt32 m_UInt size 4 index 10 flags 0x0
  SInt16 m_Short size 2 index 11 flags 0x4000
  double m_Double size 8 index 12 flags 0x0
  SInt64 m_Long size 8 index 13 flags 0x0
  string m_Text size -1 index 14 flags 0x8000
    Array Array size -1 index 15 flags 0x4001 array
      SInt32 size size 4 index 16 flags 0x1
      char data size 1 index 17 flags 0x1
  vector m_Ints size -1 index 18 flags 0x0
    Array Array size -1 index 19 flags 0x0 array
      SInt32 size size 4 index 20 flags 0x0
      int data size 4 index 21 flags 0x0
  vector m_Strings size -1 index 22 flags 0x8000
    Array Array size -1 index 23 flags 0x8000 array
      SInt32 size size 4 index 24 flags 0x0
      string data size -1 index 25 flags 0x8000
        Array Array size -1 index 26 flags 0x4001 array
          SInt32 size size 4 index 27 flags 0x1
          char data size 1 index 28 flags 0x1
  set m_Set size -1 index 29 flags 0x0
    Array Array size -1 index 30 flags 0x0 array
      SInt32 size size 4 index 31 flags 0x0
      int data size 4 index 32 flags 0x0
  map m_Map size -1 index 33 flags 0x8000
    Array Array size -1 index 34 flags 0x8000 array
      SInt32 size size 4 index 35 flags 0x0
      pair data size -1 index 36 flags 0x8000
        string first size -1 index 37 flags 0x8000
          Array Array size -1 index 38 flags 0x4001 array
            SInt32 size size 4 index 39 flags 0x1
            char data size 1 index 40 flags 0x1
        int second size 4 index 41 flags 0x0
  map m_MultiMap size -1 index 42 flags 0x8000
    Array Array size -1 index 43 flags 0x8000 array
      SInt32 size size 4 index 44 flags 0x0
      pair data size -1 index 45 flags 0x8000
        int first size 4 index 46 flags 0x0
        string second size -1 index 47 flags 0x8000
          Array Array size -1 index 48 flags 0x4001 array
            SInt32 size size 4 index 49 flags 0x1
            char data size 1 index 50 flags 0x1
  pair m_Pair size 8 index 51 flags 0x0
    int first size 4 index 52 flags 0x0
    float second size 4 index 53 flags 0x0
  TwoInts m_Record size 8 index 54 flags 0x0
    int a size 4 index 55 flags 0x0
    int b size 4 index 56 flags 0x0
  vector m_Entries size -1 index 57 flags 0x8000
    Array Array size -1 index 58 flags 0x8000 array
      SInt32 size size 4 index 59 flags 0x0
      AssetEntry data size -1 index 60 flags 0x8000
        int preloadIndex size 4 index 61 flags 0x0
        string name size -1 index 62 flags 0x8000
          Array Array size -1 index 63 flags 0x4001 array
            SInt32 size size 4 index 64 flags 0x1
            char data size 1 index 65 flags 0x1
        PPtr<Object> asset size 8 index 66 flags 0x0
          SInt32 m_FileID size 4 index 67 flags 0x1
          SInt32 m_PathID size 4 index 68 flags 0x1
  PPtr<Object> m_Ref size 8 index 69 flags 0x2
    SInt32 m_FileID size 4 index 70 flags 0x3
    SInt32 m_PathID size 4 index 71 flags 0x3
  PPtr<Object> m_Cached size 8 index 72 flags 0x0
    SInt32 m_FileID size 4 index 73 flags 0x1
    SInt32 m_PathID size 4 index 74 flags 0x1
  vector m_Refs size -1 index 75 flags 0x40
    Array Array size -1 index 76 flags 0x40 array
      SInt32 size size 4 index 77 flags 0x40
      PPtr<Object> data size 8 index 78 flags 0x40
        SInt32 m_FileID size 4 index 79 flags 0x41
        SInt32 m_PathID size 4 index 80 flags 0x41
  set m_RefSet size -1 index 81 flags 0x0
    Array Array size -1 index 82 flags 0x0 array
      SInt32 size size 4 index 83 flags 0x0
      PPtr<Object> data size 8 index 84 flags 0x0
        SInt32 m_FileID size 4 index 85 flags 0x1
        SInt32 m_PathID size 4 index 86 flags 0x1
  map m_RefMap size -1 index 87 flags 0x80
    Array Array size -1 index 88 flags 0x80 array
      SInt32 size size 4 index 89 flags 0x80
      pair data size 12 index 90 flags 0x80
        int first size 4 index 91 flags 0x80
        PPtr<Object> second size 8 index 92 flags 0x80
          SInt32 m_FileID size 4 index 93 flags 0x81
          SInt32 m_PathID size 4 index 94 flags 0x81
  vector m_Bytes size -1 index 95 flags 0x4000
    Array Array size -1 index 96 flags 0x0 array
      SInt32 size size 4 index 97 flags 0x0
      UInt8 data size 1 index 98 flags 0x0
  TypelessData image data size -1 index 99 flags 0x4001 array
    SInt32 size size 4 index 100 flags 0x1
    UInt8 data size 1 index 101 flags 0x1
)";
    // The two byte fields differ in shape. m_Bytes has a vector node with an Array below it and
    // gets 0x4000 from the explicit Align, whereas the typeless block is itself the array and has
    // 0x4000 without an Align call after it.
    EXPECT_EQ(tree.DebugString(), expected);
}

TEST_F(TypeTreeTest, ByteOffsetsOfFieldsInsideTheObject)
{
    AllFieldsObject* object = Make<AllFieldsObject>();
    TypeTree tree;
    GenerateTypeTree(*object, tree, 0);
    // Measures from the start of the whole object, so m_Record.b is not counted from m_Record, and
    // the expected values follow the compiler's own layout.
    auto offset = [&](const void* field)
    { return static_cast<int>(static_cast<const char*>(field) - reinterpret_cast<const char*>(object)); };
    struct
    {
        const char* path;
        int expected;
    } cases[] = {
        {"m_Int", offset(&object->m_Int)},
        {"m_Record.b", offset(&object->m_Record.b)},
        {"m_Pair.second", offset(&object->m_Pair.second)},
        {"m_Ints.Array", -1},      // array nodes have no data of their own
        {"m_Ints.Array.data", -1}, // elements are described from a temporary
        {"m_Ref.m_FileID", -1},    // the stream's reference fields are not in memory
    };
    for (auto& c : cases)
    {
        const TypeTree* node = FindTypeTreeNodeByPath(tree, c.path);
        ASSERT_NE(node, nullptr) << c.path;
        EXPECT_EQ(node->m_ByteOffset, c.expected) << c.path;
    }
    EXPECT_EQ(tree.m_ByteOffset, 0);
    // m_DirectPtr is the address of the live field, so it is good only while the object exists.
    // The loop has already shown that m_Int is found, which allows the dereference.
    EXPECT_EQ(FindTypeTreeNodeByPath(tree, "m_Int")->m_DirectPtr, &object->m_Int);
}

TEST(FindTypeTreeNodeByPath, MatchesExactComponents)
{
    // References to a, b and other are held across further AddChild calls, so the test depends on
    // nodes staying in place when siblings are added.
    TypeTree root;
    TypeTree& a = root.AddChild();
    a.m_Name = "a";
    TypeTree& b = a.AddChild();
    b.m_Name = "b";
    TypeTree& other = root.AddChild();
    other.m_Name = "ab";
    struct
    {
        // Lookup starts among the root's children, respects case and does not search deeper by
        // itself: "b" fails where "a.b" succeeds, and "ab" is not confused with "a".
        const char* path;
        const TypeTree* expected;
    } cases[] = {
        {"a", &a},       {"a.b", &b},   {"ab", &other},     {"A", nullptr}, {"a.B", nullptr},
        {"a.", nullptr}, {"", nullptr}, {"a.b.c", nullptr}, {"b", nullptr},
    };
    for (auto& c : cases)
        EXPECT_EQ(FindTypeTreeNodeByPath(root, c.path), c.expected) << "'" << c.path << "'";

    TypeTree& unnamed = a.AddChild();
    EXPECT_EQ(FindTypeTreeNodeByPath(root, "a."), &unnamed)
        << "a trailing '.' finds a child with an empty name";
}

// The flagged field stands in the middle, so a skipped index shows both on it and on the field
// after it.
struct FlaggedRecord
{
    DECLARE_SERIALIZE_NO_PPTR(FlaggedRecord)
    int first = 0;
    int hidden = 0;
    int last = 0;
};

template <class TransferFunction> void FlaggedRecord::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(first, "first");
    transfer.Transfer(hidden, "hidden", kTransferNoIndex);
    transfer.Transfer(last, "last");
}

TEST(TypeTreeTransfer, FlaggedNodesTakeNoIndexWithTheOption)
{
    for (std::uint32_t options : {0u, std::uint32_t(kTypeTreeSkipFlaggedIndices)})
    {
        FlaggedRecord record;
        TypeTree tree;
        TypeTreeTransfer transfer(tree, options, &record, sizeof(record));
        transfer.Transfer(record, "Base");
        const TypeTree* hidden = FindTypeTreeNodeByPath(tree, "hidden");
        const TypeTree* last = FindTypeTreeNodeByPath(tree, "last");
        if (options == 0)
        {
            // Base takes index 0 and first takes 1, which leaves 2 and 3 for these.
            EXPECT_EQ(hidden->m_Index, 2);
            EXPECT_EQ(last->m_Index, 3);
        }
        else
        {
            EXPECT_EQ(hidden->m_Index, -1);
            EXPECT_EQ(last->m_Index, 2) << "the counter does not move for a node without index";
        }
        // The option affects numbering alone: hidden still counts its 4 bytes in 3 * 4 = 12.
        EXPECT_EQ(tree.m_ByteSize, 12);
    }
}

TEST(TypeTree, CopiesKeepTheirOwnFatherLinks)
{
    TypeTree root;
    root.m_Name = "root";
    TypeTree& child = root.AddChild();
    child.m_Name = "child";
    child.AddChild().m_Name = "grandchild";
    // Father links are addresses, so taking them over unchanged would leave the copy's children
    // pointing into root; copying has to relink each level.
    TypeTree copy = root;
    const TypeTree& copiedChild = copy.m_Children.front();
    EXPECT_EQ(copiedChild.m_Father, &copy);
    EXPECT_EQ(copiedChild.m_Children.front().m_Father, &copiedChild);

    // Assigning a node its own descendant.
    copy = copy.m_Children.front();
    // The source sat inside the target's own m_Children, so the assignment must not destroy the
    // old children before taking what it needs. copiedChild referred to one of them and should not
    // be used from here on.
    EXPECT_EQ(copy.m_Name, "child");
    EXPECT_EQ(copy.m_Children.front().m_Name, "grandchild");
    EXPECT_EQ(copy.m_Children.front().m_Father, &copy);
}
} // namespace
