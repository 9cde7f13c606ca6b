/*
 * Checks how PPtrRemapTransfer walks the references of an object or container: which instance IDs
 * it hands to a GenerateIDFunctor, in what order and with which meta flags, and where the answers
 * end up. RecordingFunctor logs each visit and returns a shifted ID, so one run shows both what
 * was visited and what was stored. The ReferenceWalk tests run it over a sample object, without
 * and with write-back. The remaining tests drive the flag stack and a map directly, with no object
 * involved.
 */
#include "Runtime/Serialize/SerializeUtility.h"
#include "Tests/Runtime/Serialize/TransferTestClasses.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
struct Visit
{
    int instanceID;
    TransferMetaFlags flags;
    bool operator==(const Visit& o) const { return instanceID == o.instanceID && flags == o.flags; }
};

std::ostream& operator<<(std::ostream& os, const Visit& v)
{
    // Switches the stream back to decimal, or the IDs of later visits in the same failure message
    // would print in hex.
    return os << "(" << v.instanceID << ", 0x" << std::hex << v.flags << std::dec << ")";
}

// Records every visit and answers with the ID moved by -1000.
class RecordingFunctor : public GenerateIDFunctor
{
public:
    int VisitReference(int instanceID, TransferMetaFlags flags) override
    {
        visits.push_back({instanceID, flags});
        // The shift keeps answers apart from the sample IDs, which lie between -116 and 0: -100
        // becomes -1100, so a stored answer can't be mistaken for an untouched reference.
        return instanceID - 1000;
    }
    std::vector<Visit> visits;
};

class ReferenceWalk : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RegisterTransferTestClasses();
        m_Object = static_cast<AllFieldsObject*>(
            Object::CreateByClassID(ClassID_AllFieldsObject, 0, nullptr, kCreateObjectDefault));
        m_Object->FillWithSamples();
    }
    void TearDown() override { DeleteObject(m_Object); }
    AllFieldsObject* m_Object = nullptr;
};

// Compared as a whole vector, so order and repeats count as well as content. The null reference is
// visited like the others, and the set yields -112 before -110 because it sorts by ID.
const std::vector<Visit> kEveryReference = {
    {-100, 0},    {0, 0},       // m_Entries[].asset
    {-102, 0x2},                // m_Ref
    {-104, 0},                  // m_Cached
    {-106, 0x40}, {-108, 0x40}, // m_Refs
    {-112, 0},    {-110, 0},    // m_RefSet, in set order
    {-114, 0x80}, {-116, 0x80}, // m_RefMap
};

TEST_F(ReferenceWalk, VisitsEveryReferenceWithItsFlags)
{
    RecordingFunctor functor;
    PPtrRemapTransfer transfer(0, false);
    transfer.SetGenerateIDFunctor(&functor);
    m_Object->TransferRemapPPtrs(transfer);
    EXPECT_EQ(functor.visits, kEveryReference);
    EXPECT_EQ(transfer.GetMetaFlags(), kNoTransferFlags) << "every push was popped";

    // A second object filled the same way stands in for the state before the walk, so
    // FillWithSamples has to give equal values on each call.
    AllFieldsObject* untouched = static_cast<AllFieldsObject*>(
        Object::CreateByClassID(ClassID_AllFieldsObject, 0, nullptr, kCreateObjectDefault));
    untouched->FillWithSamples();
    EXPECT_TRUE(m_Object->SameFields(*untouched)) << "without write-back nothing changes";
    DeleteObject(untouched);
}

TEST_F(ReferenceWalk, WriteBackStoresAnswersExceptInMaps)
{
    RecordingFunctor functor;
    PPtrRemapTransfer transfer(0, true);
    transfer.SetGenerateIDFunctor(&functor);
    m_Object->TransferRemapPPtrs(transfer);
    EXPECT_EQ(functor.visits, kEveryReference) << "the visitor sees map references too";

    EXPECT_EQ(m_Object->m_Entries[0].asset.GetInstanceID(), -1100);
    // The null reference gets an answer too: 0 - 1000 is stored as -1000.
    EXPECT_EQ(m_Object->m_Entries[1].asset.GetInstanceID(), -1000);
    EXPECT_EQ(m_Object->m_Ref.GetInstanceID(), -1102);
    EXPECT_TRUE(m_Object->m_Cached.IsUnresolved()) << "a cached reference stores the answer unresolved";
    EXPECT_EQ(m_Object->m_Cached.GetInstanceID(), -1104);
    EXPECT_EQ(m_Object->m_Refs, (std::vector<PPtr<Object>>{PPtr<Object>::FromInstanceID(-1106),
                                                           PPtr<Object>::FromInstanceID(-1108)}));
    // Elements of a std::set are const and can't be overwritten in place, so the check is on the
    // resulting set: -110 and -112 give -1110 and -1112.
    EXPECT_EQ(m_Object->m_RefSet, (std::set<PPtr<Object>>{PPtr<Object>::FromInstanceID(-1110),
                                                          PPtr<Object>::FromInstanceID(-1112)}));
    EXPECT_EQ(m_Object->m_RefMap.at(5).GetInstanceID(), -114) << "map entries are walked on copies";
    EXPECT_EQ(m_Object->m_RefMap.at(6).GetInstanceID(), -116);
}

TEST(PPtrRemapTransfer, MetaFlagStackCombinesAndRestores)
{
    PPtrRemapTransfer transfer(0, false);
    EXPECT_EQ(transfer.GetMetaFlags(), 0u);
    transfer.PushMetaFlag(0x2);
    transfer.PushMetaFlag(0x40);
    EXPECT_EQ(transfer.GetMetaFlags(), 0x42u);
    transfer.PopMetaFlag();
    EXPECT_EQ(transfer.GetMetaFlags(), 0x2u);

    // Deeper than the inline stack.
    for (int i = 0; i < 40; ++i)
        transfer.PushMetaFlag(1u << (i % 20));
    // Forty pushes run through bits 0 to 19 twice, and the 0x2 still on the stack is one of those
    // bits.
    EXPECT_EQ(transfer.GetMetaFlags(), 0xFFFFFu);
    // Popping must bring back the earlier combination, not clear the popped bit. With i = 25 bit 5
    // is popped but stays set, since the first round pushed it as well; with i = 3 the result is
    // 0x2 | 0x7 = 0x7.
    for (int i = 39; i >= 0; --i)
    {
        transfer.PopMetaFlag();
        TransferMetaFlags expected = 0x2;
        for (int j = 0; j < i; ++j)
            expected |= 1u << (j % 20);
        ASSERT_EQ(transfer.GetMetaFlags(), expected) << i;
    }
    // Takes off the 0x2 pushed first, which lay beneath the forty.
    transfer.PopMetaFlag();
    EXPECT_EQ(transfer.GetMetaFlags(), 0u);
}

TEST(PPtrRemapTransfer, MapKeysAndValuesAreVisitedAndLeftUnchanged)
{
    std::map<PPtr<Object>, PPtr<Object>> map = {
        {PPtr<Object>::FromInstanceID(2), PPtr<Object>::FromInstanceID(4)},
        {PPtr<Object>::FromInstanceID(6), PPtr<Object>::FromInstanceID(0)},
        {PPtr<Object>::FromInstanceID(8), PPtr<Object>::FromInstanceID(10)},
    };
    std::map<int, std::string> noReferences = {{1, "a"}};
    auto before = map;
    RecordingFunctor functor;
    PPtrRemapTransfer transfer(0, true);
    transfer.SetGenerateIDFunctor(&functor);
    transfer.Transfer(map, "m_Map", kTransferStrongReference);
    transfer.Transfer(noReferences, "m_Names");
    // Each key comes just before its value, in key order, and the int-to-string map adds no
    // visits.
    EXPECT_EQ(functor.visits,
              (std::vector<Visit>{{2, 0x40}, {4, 0x40}, {6, 0x40}, {0, 0x40}, {8, 0x40}, {10, 0x40}}));
    EXPECT_EQ(map, before);
}
} // namespace
