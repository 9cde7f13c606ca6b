// The persistent manager: files written by the writer and read back with
// their references between files, lazy loading, unloading and reopening,
// memory files, instance-ID allocation, path rules and unpersisting.

#include "Runtime/BaseClasses/TextAsset.h"
#include "Runtime/Serialize/Remapper.h"
#include "Tests/Runtime/Serialize/DataFolderTestSupport.h"
#include "Tests/Runtime/Serialize/SerializedFileLayout.h"
#include "Tests/Runtime/Serialize/TransferTestClasses.h"
#include "Tests/TestSupport/ConsoleCapture.h"
#include "Tests/TestSupport/DataFolderRecordReset.h"
#include "Tests/TestSupport/LogEntryCapture.h"
#include "Tools/SerializedFileWriter/SerializedFileWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace
{
// The two paths WriteTwoFileScene writes. The first test also compares them with the pathName in
// each file's externals, so the spelling here is the spelling expected in the files.
const char* kShared = "sharedassets0.assets";
const char* kLevelPath = "level0";

// Builds a reference from a bare ID without looking the object up, so it can name an object that
// is not loaded. Ref(0) is the null reference.
PPtr<Object> Ref(int instanceID)
{
    return PPtr<Object>::FromInstanceID(instanceID);
}

// Every reference of the sample object points at t, h or b.
void PointSamplesAt(AllFieldsObject& a, int t, int h, int b)
{
    // The second entry holds a null reference, so a round trip through a file covers ID 0 inside a
    // nested element too.
    a.m_Entries = {{1, "first", Ref(t)}, {2, "second", Ref(0)}};
    a.m_Ref = Ref(t);
    a.m_Cached.SetInstanceID(h);
    a.m_Refs = {Ref(b), Ref(t)};
    a.m_RefSet = {Ref(t), Ref(h)};
    a.m_RefMap = {{5, Ref(b)}, {6, Ref(h)}};
}

// The caller owns the object and has to hand it to DeleteObject, as each use below does.
template <class T> T* Make()
{
    return CreateObjectFromCode<T>();
}

// Two files with references both ways:
//   sharedassets0.assets: 1 TextAsset, 2 BoolsThenInt, 3 AllFieldsObject (-> 1, level0:1, 2)
//   level0:               1 ReferenceHolder (-> shared:1, shared:3, 2, null), 2 ReferenceHolder (-> 1,
//   shared:2)
// The live objects are destroyed after writing.
void WriteTwoFileScene(const std::string& folder)
{
    // The five objects exist before any reference is set, because they point at each other in
    // cycles (holder to all and back, holder to second and back) and a reference needs its
    // target's ID.
    auto* text = Make<TextAsset>();
    text->SetName("notes");
    text->SetScript("text body");
    auto* flags = Make<BoolsThenInt>();
    flags->m_First = true;
    flags->m_Value = 77;
    auto* all = Make<AllFieldsObject>();
    auto* holder = Make<ReferenceHolder>();
    auto* second = Make<ReferenceHolder>();
    all->FillWithSamples();
    PointSamplesAt(*all, text->GetInstanceID(), holder->GetInstanceID(), flags->GetInstanceID());
    holder->SetName("holder");
    holder->m_Value = 5;
    holder->m_Refs = {Ref(text->GetInstanceID()), Ref(all->GetInstanceID()), Ref(second->GetInstanceID()),
                      Ref(0)};
    second->SetName("second");
    second->m_Value = 6;
    second->m_Refs = {Ref(holder->GetInstanceID()), Ref(flags->GetInstanceID())};

    // AddObject answers with the path ID, counted from 1 in each file in the order of the calls.
    // The tests name objects by these numbers (shared 1 to 3, level0 1 and 2), so changing the
    // order here changes what they resolve.
    SerializedFileWriter writer;
    EXPECT_EQ(writer.AddObject(kShared, text), 1);
    EXPECT_EQ(writer.AddObject(kShared, flags), 2);
    EXPECT_EQ(writer.AddObject(kShared, all), 3);
    EXPECT_EQ(writer.AddObject(kLevelPath, holder), 1);
    EXPECT_EQ(writer.AddObject(kLevelPath, second), 2);
    EXPECT_TRUE(writer.WriteDataFolder(folder));
    // With the originals gone, whatever a test resolves afterwards was read from the files and is
    // not one of these objects found in memory.
    for (Object* object : std::initializer_list<Object*>{text, flags, all, holder, second})
        DeleteObject(object);
}

class PersistentManagerTest : public DataFolderTest
{
protected:
    // Asking for a pair's ID also gives it one if it has none. The file need not be open or even
    // exist, as the tests with paths such as "a" and "nowhere.assets" show.
    int ID(const std::string& path, int pathID)
    {
        return Manager().GetInstanceIDFromPathAndFileID(path, pathID);
    }
    // Looks only among the loaded objects, so the check does not itself cause the load it is
    // looking for. It may still give the pair an ID through ID().
    bool InMemory(const std::string& path, int pathID)
    {
        return Object::FindByInstanceID(ID(path, pathID)) != nullptr;
    }
};

// Starts from the holder and follows references through both files until each of the five objects
// was reached. Some are reached by two routes, and both routes have to end at the same ID or the
// same pointer.
TEST_F(PersistentManagerTest, WrittenFilesReadBackWithReferencesBetweenThemResolvingToOneID)
{
    WriteTwoFileScene(m_Folder.Path());

    auto* holder = dynamic_object_cast<ReferenceHolder>(Resolve(kLevelPath, 1));
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(std::string(holder->GetName()), "holder");
    EXPECT_EQ(holder->m_Value, 5);
    ASSERT_EQ(holder->m_Refs.size(), 4u);
    EXPECT_EQ(holder->m_Refs[0].GetInstanceID(), ID(kShared, 1));
    EXPECT_EQ(holder->m_Refs[1].GetInstanceID(), ID(kShared, 3));
    EXPECT_EQ(holder->m_Refs[2].GetInstanceID(), ID(kLevelPath, 2));
    EXPECT_EQ(holder->m_Refs[3].GetInstanceID(), 0);

    auto* all = dynamic_object_cast<AllFieldsObject>(holder->m_Refs[1].Get());
    ASSERT_NE(all, nullptr);
    // Builds the object that should come back. It is filled as in WriteTwoFileScene, but its
    // references use the IDs the manager gives to the file pairs, since the IDs of the destroyed
    // originals mean nothing after reading.
    AllFieldsObject* expected = Make<AllFieldsObject>();
    expected->FillWithSamples();
    PointSamplesAt(*expected, ID(kShared, 1), holder->GetInstanceID(), ID(kShared, 2));
    EXPECT_TRUE(expected->SameFields(*all));
    DeleteObject(expected);
    // The reference back into level0 is the object already loaded.
    EXPECT_EQ(all->m_Cached.Get(), holder);

    auto* second = dynamic_object_cast<ReferenceHolder>(holder->m_Refs[2].Get());
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->m_Value, 6);
    ASSERT_EQ(second->m_Refs.size(), 2u);
    EXPECT_EQ(second->m_Refs[0].Get(), holder);
    // Both references name shared:2, one from level0 through its externals and one from inside the
    // shared file. Two ways of writing the same target have to give one ID.
    EXPECT_EQ(second->m_Refs[1].GetInstanceID(), all->m_Refs[0].GetInstanceID());

    auto* flags = dynamic_object_cast<BoolsThenInt>(second->m_Refs[1].Get());
    ASSERT_NE(flags, nullptr);
    EXPECT_TRUE(flags->m_First);
    EXPECT_FALSE(flags->m_Second);
    EXPECT_EQ(flags->m_Value, 77);

    auto* text = dynamic_object_cast<TextAsset>(all->m_Ref.Get());
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text, holder->m_Refs[0].Get());
    EXPECT_EQ(text->GetScript(), "text body");

    // Each file names the other once.
    ASSERT_NE(Manager().GetSerializedFileByPath(kShared), nullptr);
    ASSERT_EQ(Manager().GetSerializedFileByPath(kShared)->GetExternals().size(), 1u);
    EXPECT_EQ(Manager().GetSerializedFileByPath(kShared)->GetExternals()[0].pathName, kLevelPath);
    // The objects of level0 hold three references into the shared file, two from the holder and
    // one from the second holder, yet they share a single external entry.
    ASSERT_EQ(Manager().GetSerializedFileByPath(kLevelPath)->GetExternals().size(), 1u);
    EXPECT_EQ(Manager().GetSerializedFileByPath(kLevelPath)->GetExternals()[0].pathName, kShared);
}

// Separates giving a reference its ID, which happens when the holder is read, from loading its
// target, which waits for Get().
TEST_F(PersistentManagerTest, AnObjectLoadsOnTheFirstUseOfAReferenceToIt)
{
    WriteTwoFileScene(m_Folder.Path());
    auto* holder = dynamic_object_cast<ReferenceHolder>(Resolve(kLevelPath, 1));
    ASSERT_NE(holder, nullptr);

    // Reading the holder gave its targets IDs but loaded none of them.
    EXPECT_FALSE(InMemory(kShared, 1));
    EXPECT_FALSE(InMemory(kLevelPath, 2));
    // An ID needs only the path from the externals and the path ID, so reading level0 does not
    // open the shared file. The first Get() below opens it.
    EXPECT_FALSE(Manager().HasOpenSerializedFile(kShared));

    Object* text = holder->m_Refs[0].Get();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(Object::FindByInstanceID(holder->m_Refs[0].GetInstanceID()), text);
    EXPECT_TRUE(Manager().HasOpenSerializedFile(kShared));
    EXPECT_FALSE(InMemory(kShared, 3)) << "only the object asked for";
    EXPECT_EQ(holder->m_Refs[0].Get(), text) << "the second use finds it in memory";
}

// Closing files must not disturb the objects read from them: IDs, pointers and references between
// old and newly loaded objects have to fit together across a reopen.
TEST_F(PersistentManagerTest, UnloadedFilesReopenAndGiveTheSameObjects)
{
    WriteTwoFileScene(m_Folder.Path());
    Object* holder = Resolve(kLevelPath, 1);
    Object* text = Resolve(kShared, 1);
    ASSERT_NE(holder, nullptr);
    ASSERT_NE(text, nullptr);
    const int holderID = holder->GetInstanceID();

    {
        // Each of the two Resolve calls opened one file, hence "Unloading 2" and none left. The
        // text is compared whole, so the capture covers this one call and nothing else that might
        // print.
        ConsoleCapture console;
        Manager().UnloadUnusedSerializedFiles();
        EXPECT_EQ(console.Text(), "Unloading 2 Unused Serialized files (Serialized files now loaded: 0 / "
                                  "Dirty serialized files: 0)\n");
    }
    EXPECT_FALSE(Manager().HasOpenSerializedFile(kLevelPath));
    EXPECT_FALSE(Manager().HasOpenSerializedFile(kShared));

    // Objects in memory stay; their IDs still name the same pairs.
    EXPECT_EQ(Resolve(kLevelPath, 1), holder);
    EXPECT_EQ(ID(kLevelPath, 1), holderID);

    // An object not yet loaded comes from the reopened file, and its
    // references find the objects already loaded.
    auto* second = dynamic_object_cast<ReferenceHolder>(Resolve(kLevelPath, 2));
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(Manager().HasOpenSerializedFile(kLevelPath));
    // The second holder is read after the unload, but its reference must lead to the holder loaded
    // before it. This works only while the pair (level0, 1) keeps its ID.
    EXPECT_EQ(second->m_Refs[0].Get(), holder);
    auto* all = dynamic_object_cast<AllFieldsObject>(Resolve(kShared, 3));
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(all->m_Ref.Get(), text);

    // An object read again from the reopened file is the same object with
    // the same fields.
    static_cast<TextAsset*>(text)->SetScript("edited");
    // The edit exists only in memory. Closing the files again makes ReloadFromDisk reopen the
    // shared file, and the old text coming back shows that the fields were read from it into the
    // existing object.
    Manager().UnloadUnusedSerializedFiles();
    EXPECT_TRUE(Manager().ReloadFromDisk(text));
    EXPECT_EQ(static_cast<TextAsset*>(text)->GetScript(), "text body");
    EXPECT_EQ(Resolve(kShared, 1), text);
}

TEST_F(PersistentManagerTest, PathsThatDifferOnlyInCaseAreOneFile)
{
    // With true, an unknown path is added; with false, it is only looked up and -1 means not
    // found. The first spelling, "Level0", is the one kept and returned, whatever case later calls
    // use.
    const int first = Manager().InsertPathName("Level0", true);
    EXPECT_EQ(Manager().InsertPathName("LEVEL0", true), first);
    EXPECT_EQ(Manager().InsertPathName("level0", false), first);
    EXPECT_EQ(Manager().FileIndexToPathName(first), "Level0");
    EXPECT_EQ(Manager().InsertPathName("level1", false), -1);
    EXPECT_EQ(ID("LeVeL0", 3), ID("level0", 3));
}

// IDs of file objects go up by 2 in the order pairs are first asked for, over all files together:
// a:1 gets 2, a:2 gets 4, b:1 gets 6. None of these files exists, as an ID needs no file.
TEST_F(PersistentManagerTest, FileObjectIDsAreEvenFromTwoAndFrom10002AfterTheReserve)
{
    EXPECT_EQ(ID("a", 1), 2);
    EXPECT_EQ(ID("a", 2), 4);
    EXPECT_EQ(ID("b", 1), 6);
    EXPECT_EQ(ID("a", 1), 2) << "a pair keeps its ID";
    EXPECT_EQ(ID("a", 0), 0) << "path ID 0 is the null reference";
    // Raises the highest ID used to 10000, so the next pair gets 10002 although only 2, 4 and 6
    // were handed out.
    Manager().ReserveLowInstanceIDs();
    EXPECT_EQ(ID("c", 1), 10002);
    Object* runtime = Make<TextAsset>();
    // Objects made by code count downwards in negative IDs, so they cannot meet the positive IDs
    // of file objects. The reserve applies on that side too.
    EXPECT_LE(runtime->GetInstanceID(), -10002);
    DeleteObject(runtime);

    // Past the reserve already: nothing changes.
    Manager().GetRemapper().ReserveInstanceIDsUpTo(20000);
    Manager().ReserveLowInstanceIDs();
    EXPECT_EQ(ID("c", 2), 20002);
}

// Two below the largest ID there is room for exactly one more. The request after that gets 0, the
// null ID, and a log entry instead of a number that wrapped around.
TEST_F(PersistentManagerTest, InstanceIDsNeverOverflow)
{
    Remapper& remapper = Manager().GetRemapper();
    remapper.ReserveInstanceIDsUpTo(Remapper::kMaxInstanceID - 2);
    EXPECT_EQ(ID("a", 1), Remapper::kMaxInstanceID);
    LogEntryCapture log;
    EXPECT_EQ(ID("a", 2), 0);
    EXPECT_NE(log.Find("No instance IDs are left"), nullptr);
    EXPECT_EQ(ID("a", 1), Remapper::kMaxInstanceID) << "known pairs still answer";
}

// IDs handed out for a whole list at once (kept as a block when the list
// ascends) are those one-by-one requests in list order would give, and the
// pairs behave as mapped ones afterwards: found both ways, forgotten one by
// one in any order, given a fresh ID when asked for again.
TEST(RemapperBlockTest, ListsGetTheIDsOfOneByOneRequests)
{
    std::vector<int> dense, sparse, unsorted, shortList;
    for (int p = 1; p <= 100; ++p)
        dense.push_back(p);
    // The list becomes 0, -4, then 40 path IDs from 3 to 276 in steps of 7, and last 2^30. The
    // first two name no object and must get ID 0, and the far last value checks that large gaps
    // are handled.
    sparse = {0, -4};
    for (int p = 3; p < 3 + 40 * 7; p += 7)
        sparse.push_back(p);
    sparse.push_back(1 << 30);
    unsorted = dense;
    // Exchanges path IDs 11 and 61, so the list holds the same values as the dense one but no
    // longer ascends.
    std::swap(unsorted[10], unsorted[60]);
    shortList.assign(dense.begin(), dense.begin() + 5);
    const struct
    {
        const char* name;
        const std::vector<int>& pathIDs;
        // These pairs already have IDs when the list arrives and must keep them. In {7, 50, 100,
        // 200} the 200 is not in the dense list, so it also has to survive when the list is
        // forgotten.
        std::vector<int> askedBefore; // pairs of the file that references asked for first
    } cases[] = {
        {"dense", dense, {}},
        {"sparse, with 0 and a negative", sparse, {}},
        {"some pairs asked for before", dense, {7, 50, 100, 200}},
        {"not ascending", unsorted, {3}},
        {"short", shortList, {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        constexpr int kFile = 3;
        // Both remappers get the same history first. After that one takes the list in a single
        // call and the other takes single requests, and they are compared at each stage.
        Remapper together, oneByOne;
        for (Remapper* r : {&together, &oneByOne})
        {
            // As the first request this pair gets ID 2, the value the last check of the loop
            // expects to find unchanged.
            r->GetOrCreateInstanceID({1, 9}); // another file's pair
            for (int pathID : c.askedBefore)
                r->GetOrCreateInstanceID({kFile, pathID});
        }
        std::vector<int> ids;
        together.GetOrCreateInstanceIDs(kFile, c.pathIDs, ids);
        ASSERT_EQ(ids.size(), c.pathIDs.size());
        for (size_t k = 0; k < ids.size(); ++k)
        {
            const int pathID = c.pathIDs[k];
            // The single requests are made here, inside the comparison, so this loop has to run in
            // list order. Path IDs of 0 or less are not requested from the other remapper, because
            // they use up no ID.
            EXPECT_EQ(ids[k], pathID > 0 ? oneByOne.GetOrCreateInstanceID({kFile, pathID}) : 0) << pathID;
            if (pathID <= 0)
                continue;
            SerializedObjectIdentifier back;
            ASSERT_TRUE(together.InstanceIDToSerializedObjectIdentifier(ids[k], back)) << pathID;
            EXPECT_EQ(back.fileIndex, kFile);
            EXPECT_EQ(back.pathID, pathID);
            EXPECT_EQ(together.FindInstanceID({kFile, pathID}), ids[k]);
        }
        // Only comparable after the loop above, when the other remapper has seen the whole list
        // too.
        EXPECT_EQ(together.GetHighestInstanceID(), oneByOne.GetHighestInstanceID());
        EXPECT_EQ(together.GetPairCount(), oneByOne.GetPairCount());
        // Highest plus 2 is the ID the next new pair would get; it must not count as known before
        // it is handed out.
        EXPECT_FALSE(together.IsKnownInstanceID(together.GetHighestInstanceID() + 2));
        EXPECT_FALSE(together.IsKnownInstanceID(ids.back() + 1)) << "odd IDs are never handed out";

        // Forgotten from the back, the middle and the front, then all.
        std::vector<size_t> order;
        // Even positions from the back to the front, then odd ones from the front. For 100 entries
        // that is 98, 96, down to 0, then 1, 3, up to 99, so a block loses entries at its end, in
        // its middle and at its start.
        for (size_t k = ids.size(); k-- > 0;)
            if (k % 2 == 0)
                order.push_back(k);
        for (size_t k = 1; k < ids.size(); k += 2)
            order.push_back(k);
        for (size_t k : order)
        {
            const int pathID = c.pathIDs[k];
            // Entries of 0 or less have ID 0 and no pair to forget, so they are passed over. Each
            // removal is made in both remappers to keep their counts comparable.
            if (pathID <= 0 || !together.IsKnownInstanceID(ids[k]))
                continue;
            together.Remove(ids[k]);
            oneByOne.Remove(ids[k]);
            EXPECT_FALSE(together.IsKnownInstanceID(ids[k])) << pathID;
            EXPECT_EQ(together.FindInstanceID({kFile, pathID}), 0) << pathID;
            EXPECT_EQ(together.GetPairCount(), oneByOne.GetPairCount());
            // Done once per case. The list has to end up with no mapped pairs, so the fresh ID is
            // removed again in both remappers. It lies above ids.back() because freed IDs are not
            // handed out again.
            if (k == order.front())
            {
                // Asked for again: a fresh ID, mapped.
                const int fresh = together.GetOrCreateInstanceID({kFile, pathID});
                EXPECT_EQ(fresh, oneByOne.GetOrCreateInstanceID({kFile, pathID}));
                EXPECT_GT(fresh, ids.back());
                together.Remove(fresh);
                oneByOne.Remove(fresh);
            }
        }
        EXPECT_EQ(together.GetPairCount(), oneByOne.GetPairCount());
        // Counts the earlier pairs that are not in the list. For {7, 50, 100, 200} and the dense
        // list only 200 is outside, so two pairs remain: that one and the other file's.
        size_t outsideList = 0;
        for (int pathID : c.askedBefore)
            outsideList += std::find(c.pathIDs.begin(), c.pathIDs.end(), pathID) == c.pathIDs.end() ? 1 : 0;
        EXPECT_EQ(together.GetPairCount(), 1 + outsideList)
            << "the other file's pair and those asked for outside the list";
        // The whole list again: new IDs, as one by one.
        together.GetOrCreateInstanceIDs(kFile, c.pathIDs, ids);
        for (size_t k = 0; k < ids.size(); ++k)
        {
            const int pathID = c.pathIDs[k];
            EXPECT_EQ(ids[k], pathID > 0 ? oneByOne.GetOrCreateInstanceID({kFile, pathID}) : 0) << pathID;
        }
        EXPECT_EQ(together.GetOrCreateInstanceID({1, 9}), 2) << "the other file's pair stays";
    }
}

// Near the largest ID, a list gets what is left one by one, and the rest is
// reported as for single requests.
TEST(RemapperBlockTest, AListPastTheLastIDGetsWhatIsLeft)
{
    Remapper remapper;
    // With steps of 2, a distance of 20 leaves ten IDs: the largest minus 18 goes to the first
    // path ID and the largest itself to the tenth. The other thirty of the forty get 0.
    remapper.ReserveInstanceIDsUpTo(Remapper::kMaxInstanceID - 20);
    std::vector<int> pathIDs(40);
    for (int k = 0; k < 40; ++k)
        pathIDs[static_cast<size_t>(k)] = k + 1;
    std::vector<int> ids;
    LogEntryCapture log;
    remapper.GetOrCreateInstanceIDs(0, pathIDs, ids);
    EXPECT_EQ(ids[0], Remapper::kMaxInstanceID - 18);
    EXPECT_EQ(ids[9], Remapper::kMaxInstanceID);
    EXPECT_EQ(ids[10], 0);
    EXPECT_NE(log.Find("No instance IDs are left"), nullptr);
}

// A preallocated block sets aside consecutive even IDs for a file's listed path IDs. It answers
// lookups both ways while it is set, but pairs mapped earlier come first.
TEST_F(PersistentManagerTest, PreallocatedBlocksHoldOneIDPerListedPathID)
{
    Remapper& remapper = Manager().GetRemapper();
    const int file = Manager().InsertPathName("level1", true);
    EXPECT_EQ(ID("level1", 5), 2) << "mapped before the block";
    // Listed in any order, repeated, with path IDs that name no object.
    ASSERT_TRUE(remapper.SetPreallocatedRange(file, {1 << 30, 7, 5, 1, 7, 0, -3}));
    // One ID each for 1, 5, 7 and 2^30, in path-ID order.
    EXPECT_EQ(remapper.GetPreallocatedFirstID(), 4);
    EXPECT_EQ(remapper.GetPreallocatedLastID(), 10);
    EXPECT_EQ(remapper.GetHighestInstanceID(), 10);
    const struct
    {
        int pathID;
        int id;
    } cases[] = {{1, 4}, {5, 2}, {7, 8}, {1 << 30, 10}, {3, 12}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.pathID);
        EXPECT_EQ(remapper.GetOrCreateInstanceID({file, c.pathID}), c.id)
            << "listed, mapped before, or mapped now";
        SerializedObjectIdentifier back;
        ASSERT_TRUE(remapper.InstanceIDToSerializedObjectIdentifier(c.id, back));
        EXPECT_EQ(back.fileIndex, file);
        EXPECT_EQ(back.pathID, c.pathID);
    }
    {
        LogEntryCapture log;
        EXPECT_FALSE(remapper.SetPreallocatedRange(file, {1})) << "one block at a time";
    }
    // Clearing ends the block's IDs even though they were asked for above: 10 no longer leads to a
    // pair. Path 5, mapped on its own, keeps 2, and the highest ID stays at 12 so that no ID from
    // the block is given out again.
    remapper.ClearPreallocatedRange();
    SerializedObjectIdentifier back;
    EXPECT_FALSE(remapper.InstanceIDToSerializedObjectIdentifier(10, back));
    EXPECT_EQ(back.fileIndex, -1);
    EXPECT_EQ(remapper.GetOrCreateInstanceID({file, 5}), 2);
    EXPECT_EQ(remapper.GetHighestInstanceID(), 12);

    struct Case
    {
        int highest;
        std::vector<int> pathIDs;
        bool accepted;
    };
    // A block needs 2 per listed path ID, whatever their values: {1, INT_MAX} moves 100 to 104.
    // From the largest minus 12, six path IDs end exactly at the largest and are accepted, while
    // seven would pass it and are refused.
    const Case limits[] = {
        {100, {1, INT_MAX}, true},
        {100, {}, true},
        {Remapper::kMaxInstanceID - 2, {9}, true},
        {Remapper::kMaxInstanceID - 2, {1, 2}, false},
        {Remapper::kMaxInstanceID - 12, {1, 2, 3, 4, 5, 6}, true},
        {Remapper::kMaxInstanceID - 12, {1, 2, 3, 4, 5, 6, 7}, false},
    };
    for (const Case& c : limits)
    {
        SCOPED_TRACE(c.pathIDs.size());
        Remapper fresh;
        fresh.ReserveInstanceIDsUpTo(c.highest);
        LogEntryCapture log;
        EXPECT_EQ(fresh.SetPreallocatedRange(0, c.pathIDs), c.accepted);
        EXPECT_EQ(log.Entries().empty(), c.accepted);
        // The sum holds because each of these lists has only distinct, positive path IDs. A
        // refused block leaves the highest ID where it was.
        EXPECT_EQ(fresh.GetHighestInstanceID(),
                  c.accepted ? c.highest + 2 * static_cast<int>(c.pathIDs.size()) : c.highest);
    }
}

// A file that cannot be had loads nothing, however often its objects are
// asked for, and says so once: one line naming it and why. Unknown IDs stay
// quiet.
TEST_F(PersistentManagerTest, AFileThatCannotBeHadLoadsNothingAndIsReportedOnce)
{
    struct Case
    {
        const char* file;
        // Puts the unusable thing at the path before anything asks for it. The first case creates
        // nothing, the second a directory and the third a file of 5 bytes.
        std::function<void(const std::string& path)> make;
        const char* reason;
    } cases[] = {
        {"nowhere.assets", [](const std::string&) {}, "it cannot be opened: No such file or directory"},
        {"folder.assets", [](const std::string& path) { std::filesystem::create_directory(path); },
         "it is not a regular file"},
        {"short.assets", [](const std::string& path) { std::ofstream(path) << "short"; },
         "it is 5 bytes long, shorter than a header"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.file);
        c.make(m_Folder / c.file);
        const int id = ID(c.file, 1);
        LogEntryCapture log;
        // Two rounds of four different requests, and still one log entry is expected: the failure
        // is remembered for the file and not for each way of asking.
        for (int attempt = 0; attempt < 2; ++attempt)
        {
            EXPECT_EQ(Manager().LoadObject(id), nullptr);
            EXPECT_EQ(PPtr<Object>::FromInstanceID(id).Get(), nullptr);
            EXPECT_FALSE(Manager().IsObjectAvailable(id));
            EXPECT_EQ(Manager().GetClassIDFromPathAndFileID(c.file, 1), -1);
        }
        ASSERT_EQ(log.Entries().size(), 1u);
        EXPECT_EQ(log.Entries()[0].message,
                  "The serialized file '" + (m_Folder / c.file) + "' can not be read: " + c.reason);
        EXPECT_EQ(Manager().GetSerializedFileFailure(c.file), c.reason);
    }
    LogEntryCapture log;
    EXPECT_EQ(Manager().LoadObject(-40), nullptr);
    // The number is odd, and file objects get even IDs, so it cannot happen to belong to a pair.
    EXPECT_EQ(Manager().LoadObject(123457), nullptr);
    EXPECT_TRUE(log.Entries().empty());
}

// With the data build's record of the folder, a file that differs from it is
// damaged however well it reads (another file of the build in its place):
// it is refused as a file that cannot be read and reported once; the files
// that match open.
TEST_F(PersistentManagerTest, AFileThatDiffersFromTheDataRecordIsRefusedAsDamaged)
{
    DataFolderRecordReset resetRecord;
    WriteTwoFileScene(m_Folder.Path());
    std::string error;
    // The record has to be taken before the copy below and loaded after it. It then describes the
    // shared file as written, while the folder holds level0's bytes under that name.
    ASSERT_TRUE(RecordFolderFiles(m_Folder.Path(), error)) << error;
    std::filesystem::copy_file(m_Folder / kLevelPath, m_Folder / kShared,
                               std::filesystem::copy_options::overwrite_existing);
    ASSERT_EQ(GetDataFolderRecord().Load(m_Folder.Path(), error), DataFolderRecord::Coverage::kEveryFile);
    {
        const int id = ID(kShared, 1);
        LogEntryCapture log;
        for (int attempt = 0; attempt < 2; ++attempt)
        {
            EXPECT_EQ(Manager().LoadObject(id), nullptr);
            EXPECT_EQ(Manager().GetClassIDFromPathAndFileID(kShared, 1), -1);
        }
        // Only the start of the reason is fixed here, up to the size of the file now in place. The
        // comparisons with rfind(..., 0) therefore test that the text begins with it and leave the
        // rest open.
        const std::string reason =
            "it is damaged (" + std::to_string(std::filesystem::file_size(m_Folder / kShared));
        ASSERT_EQ(log.Entries().size(), 1u);
        EXPECT_EQ(log.Entries()[0].message.rfind(
                      "The serialized file '" + (m_Folder / kShared) + "' can not be read: " + reason, 0),
                  0u)
            << log.Entries()[0].message;
        EXPECT_EQ(Manager().GetSerializedFileFailure(kShared).rfind(reason, 0), 0u);
    }
    // A mismatch in one file must not block the folder: level0 still matches its record, opens,
    // and has no failure text.
    EXPECT_NE(Resolve(kLevelPath, 2), nullptr);
    EXPECT_EQ(Manager().GetSerializedFileFailure(kLevelPath), "");
}

// An unmapped path lies in the data folder. The second mapping differs only in case, so it names
// the same path and is ignored in favour of "/first". An empty replacement removes the mapping and
// the data folder applies again.
TEST_F(PersistentManagerTest, PathRemapsKeepTheFirstAndAnEmptyReplacementRemoves)
{
    EXPECT_EQ(Manager().RemapToAbsolutePath("level0"), m_Folder / "level0");
    Manager().SetPathRemap("Library/Thing", "/first");
    Manager().SetPathRemap("library/thing", "/second");
    EXPECT_EQ(Manager().RemapToAbsolutePath("LIBRARY/THING"), "/first");
    Manager().SetPathRemap("library/THING", "");
    EXPECT_EQ(Manager().RemapToAbsolutePath("library/thing"), m_Folder / "library/thing");
}

TEST_F(PersistentManagerTest, TheBuiltinResourcesFileIsReadFromItsRemappedPlace)
{
    // Another engine version and a remapped place: the built-in file is read anyway.
    layout::File spec;
    spec.engineVersion = "2.9.9";
    spec.objects.push_back({7, ClassID_ReferenceHolder, layout::HolderBytes("builtin", 3, {})});
    std::filesystem::create_directories(m_Folder / "bundle");
    WriteDataFile("bundle/builtin resources", layout::Build(spec));
    Manager().SetPathRemap(PersistentManager::kBuiltinResourcesPath, m_Folder / "bundle/builtin resources");
    // This has to name the same path as kBuiltinResourcesPath, apart from case. Otherwise the
    // mapping would not apply, and there is no such file in the data folder to fall back on.
    Object* object = Resolve("Library/Quelt Default Resources", 7);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->GetObjectFlags(), 15);
    EXPECT_EQ(static_cast<ReferenceHolder*>(object)->m_Value, 3);
}

// Compares two questions about a table entry: which class it records, and whether an object could
// be loaded from it. They differ for path 2, whose abstract class is reported although no object
// can be made of it.
TEST_F(PersistentManagerTest, ClassIDsAndAvailabilityComeFromTheObjectTable)
{
    layout::File spec;
    spec.objects.push_back(
        {1, ClassID_TextAsset, layout::ObjectBytes().String("t").String("").String("").Get()});
    spec.objects.push_back({2, ClassID_NamedObject, {}});  // abstract
    spec.objects.push_back({3, 108, {}});                  // not a class here
    spec.objects.push_back({4, ClassID_TextAsset, {}, 1}); // destroyed
    WriteDataFile("table.assets", layout::Build(spec));
    EXPECT_EQ(Manager().GetClassIDFromPathAndFileID("table.assets", 1), ClassID_TextAsset);
    EXPECT_EQ(Manager().GetClassIDFromPathAndFileID("table.assets", 2), ClassID_NamedObject);
    EXPECT_EQ(Manager().GetClassIDFromPathAndFileID("table.assets", 4), -1);
    // Path 5 is not in the table. It answers -1 just as the destroyed entry 4 does.
    EXPECT_EQ(Manager().GetClassIDFromPathAndFileID("table.assets", 5), -1);
    EXPECT_TRUE(Manager().IsObjectAvailable(ID("table.assets", 1)));
    EXPECT_FALSE(Manager().IsObjectAvailable(ID("table.assets", 2)));
    EXPECT_FALSE(Manager().IsObjectAvailable(ID("table.assets", 3)));
    EXPECT_FALSE(Manager().IsObjectAvailable(ID("table.assets", 4)));
    EXPECT_FALSE(Manager().IsObjectAvailable(ID("table.assets", 5)));
    EXPECT_TRUE(Object::IsInstanceIDAvailable(ID("table.assets", 1)));
    EXPECT_EQ(Manager().GetPathName(ID("table.assets", 1)), "table.assets");
    EXPECT_EQ(Manager().GetPathName(-20), "");
}

TEST_F(PersistentManagerTest, AnObjectThatCannotBeReadIsNotLoadedAndIsReportedOnce)
{
    const layout::Bytes bytes = layout::HolderBytes("bad", 1, {});
    layout::File spec;
    spec.objects.push_back({1, ClassID_ReferenceHolder, bytes});
    // The read passes the object's end: its last field lies beyond it.
    spec.objects.back().byteSizeOverride = static_cast<int>(bytes.size()) - 2;
    WriteDataFile("bad.assets", layout::Build(spec));
    const int id = ID("bad.assets", 1);
    // Compared after each attempt, so that a half-read object left in memory would show up as a
    // higher count.
    const std::size_t loadedBefore = Object::GetLoadedObjectCount();
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        // A new capture for each attempt: the first must contain the report and the next two must
        // not.
        LogEntryCapture log;
        EXPECT_EQ(PPtr<Object>::FromInstanceID(id).Get(), nullptr);
        // Every lookup of a damaged object reported it again, a line each frame.
        EXPECT_EQ(log.Find("could not be read and was not loaded") != nullptr, attempt == 0);
        EXPECT_EQ(Object::GetLoadedObjectCount(), loadedBefore);
    }
    EXPECT_EQ(ID("bad.assets", 1), id) << "the object keeps its place";
}

// External references may name only files inside the data folder.
TEST_F(PersistentManagerTest, ExternalReferencesOutsideTheDataFolderAreDropped)
{
    std::filesystem::create_directories(m_Folder / "sub");
    layout::File target;
    target.objects.push_back({4, ClassID_ReferenceHolder, layout::HolderBytes("inside", 1, {})});
    WriteDataFile("sub/inside.assets", layout::Build(target));
    // A copy outside the data folder that a bad path could reach.
    const std::string outsideName = "quelt-outside-" + std::to_string(getpid()) + ".assets";
    const std::string outside = (std::filesystem::path(m_Folder.Path()).parent_path() / outsideName).string();
    // Build runs twice, once for the bytes and once for their number, so it has to give the same
    // result each time. Both temporaries live until the write returns.
    ASSERT_TRUE(WriteBytesToFile(layout::Build(target).data(), static_cast<int>(layout::Build(target).size()),
                                 outside));

    struct Case
    {
        std::string path;
        bool allowed;
    };
    // The refused paths leave the folder by "..", by going into sub and back out twice, with a
    // backslash, or by an absolute path; the empty one names no file. The outside file really
    // exists, so following such a path would find an object.
    const Case cases[] = {
        {"sub/inside.assets", true},
        {"./sub/inside.assets", true},
        {"../" + outsideName, false},
        {"sub/../../" + outsideName, false},
        {"..\\" + outsideName, false},
        {outside, false},
        {"", false},
    };
    int index = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        layout::File spec;
        // The reference is the pair {1, 4}: file 1 is the first external, as 0 means the file
        // itself, and 4 is the object's path ID in the target.
        spec.objects.push_back({1, ClassID_ReferenceHolder, layout::HolderBytes("refers", 1, {{1, 4}})});
        spec.externals = {c.path};
        // Each case gets its own file name, because the manager would otherwise answer with the
        // file and the holder it already has from the case before.
        const std::string name = "refers" + std::to_string(index++) + ".assets";
        WriteDataFile(name, layout::Build(spec));
        LogEntryCapture log;
        auto* holder = dynamic_object_cast<ReferenceHolder>(Resolve(name, 1));
        ASSERT_NE(holder, nullptr) << "the file itself loads";
        ASSERT_EQ(holder->m_Refs.size(), 1u);
        if (c.allowed)
        {
            auto* inside = dynamic_object_cast<ReferenceHolder>(holder->m_Refs[0].Get());
            ASSERT_NE(inside, nullptr);
            EXPECT_EQ(std::string(inside->GetName()), "inside");
            EXPECT_TRUE(log.Entries().empty());
        }
        else
        {
            // Only the reference is lost. It becomes null while the holder that contains it still
            // loads, and the log says why.
            EXPECT_EQ(holder->m_Refs[0].GetInstanceID(), 0);
            EXPECT_NE(log.Find("which is not inside the data folder"), nullptr);
        }
    }
    // This copy lies outside the data folder, so it has to be removed by hand.
    std::filesystem::remove(outside);
}

TEST_F(PersistentManagerTest, MemoryFilesStayOpenUntilUnloadedAsStreams)
{
    WriteTwoFileScene(m_Folder.Path());
    std::string bytes;
    ASSERT_TRUE(ReadStringFromFile(&bytes, m_Folder / kLevelPath));
    // Cuts the bytes of level0 into blocks of 100, the same block size that is given to
    // LoadMemoryBlockStream. The failing load at the end passes 99 for these blocks.
    layout::MemoryBlocks blocks(layout::Bytes(bytes.begin(), bytes.end()), 100);
    const std::string stream = "BuildPlayer-Maze";

    ASSERT_TRUE(Manager().LoadMemoryBlockStream(stream, blocks.Blocks(), blocks.Length(), 100));
    EXPECT_TRUE(Manager().IsStreamLoaded(stream));
    // Memory files are kept by the rule of every path: without regard to case.
    EXPECT_TRUE(Manager().IsStreamLoaded("buildplayer-maze"));
    EXPECT_TRUE(Manager().HasOpenSerializedFile(stream));
    {
        LogEntryCapture log;
        // A name that is already loaded is refused, and the first stream goes on being used below.
        EXPECT_FALSE(Manager().LoadMemoryBlockStream(stream, blocks.Blocks(), blocks.Length(), 100));
    }

    auto* holder = dynamic_object_cast<ReferenceHolder>(Resolve(stream, 1));
    ASSERT_NE(holder, nullptr);
    // Its external reference names the shared file on disk.
    ASSERT_NE(holder->m_Refs[0].Get(), nullptr);
    EXPECT_EQ(std::string(holder->m_Refs[0].Get()->GetName()), "notes");

    {
        ConsoleCapture console;
        Manager().UnloadUnusedSerializedFiles();
        // Two files are open: the stream, and the shared file opened by the holder's reference.
        // Only the one on disk is closed, as it can be opened again from its path.
        EXPECT_EQ(console.Text(), "Unloading 1 Unused Serialized files (Serialized files now loaded: 1 / "
                                  "Dirty serialized files: 0)\n");
    }
    EXPECT_TRUE(Manager().HasOpenSerializedFile(stream));
    Manager().UnloadStream("BUILDPLAYER-MAZE");
    EXPECT_FALSE(Manager().IsStreamLoaded(stream));
    EXPECT_FALSE(Manager().HasOpenSerializedFile(stream));
    // Path 2 was not loaded while the stream was open and now cannot be. The holder on the next
    // line was, so it is still found in memory by its pair.
    EXPECT_EQ(Resolve(stream, 2), nullptr) << "a closed memory file has nothing to reopen";
    EXPECT_EQ(Resolve(stream, 1), holder);

    // A memory file that does not read is not registered.
    LogEntryCapture log;
    EXPECT_FALSE(Manager().LoadMemoryBlockStream("BuildPlayer-Bad", blocks.Blocks(), blocks.Length(), 99));
    EXPECT_FALSE(Manager().IsStreamLoaded("BuildPlayer-Bad"));
    EXPECT_FALSE(log.Entries().empty());
}

// Forgetting an object's place always breaks the link between its ID and its pair. Whether the
// file's table also marks the entry destroyed depends on the mode.
TEST_F(PersistentManagerTest, UnpersistingForgetsThePlaceAndDeletingMarksTheEntryDestroyed)
{
    WriteTwoFileScene(m_Folder.Path());
    Object* holder = Resolve(kLevelPath, 1);
    ASSERT_NE(holder, nullptr);
    const int holderID = holder->GetInstanceID();

    // Mode 0 (closing a scene): the table keeps the entry.
    Manager().MakeObjectUnpersistent(holderID, 0);
    EXPECT_FALSE(holder->IsPersistent());
    EXPECT_EQ(Manager().GetPathName(holderID), "");
    EXPECT_TRUE(Manager().GetSerializedFileByPath(kLevelPath)->IsAvailable(1));
    // The pair no longer has an ID, so asking again gives a new one, under which the entry can be
    // loaded a second time. The object in memory keeps its old ID and has no path.
    const int fresh = ID(kLevelPath, 1);
    EXPECT_NE(fresh, holderID);
    EXPECT_TRUE(Manager().IsObjectAvailable(fresh));
    // Unpersistent objects are left alone afterwards.
    Manager().MakeObjectUnpersistent(holderID, 1);
    EXPECT_TRUE(Manager().GetSerializedFileByPath(kLevelPath)->IsAvailable(1));
    DeleteObject(holder);

    // Deleting a loaded file object (mode 1): the entry becomes destroyed.
    Object* text = Resolve(kShared, 1);
    ASSERT_NE(text, nullptr);
    const int textID = text->GetInstanceID();
    // No call to MakeObjectUnpersistent is needed here: deleting an object that still has its
    // place is enough to have the entry marked.
    DeleteObject(text);
    EXPECT_EQ(Manager().GetPathName(textID), "");
    // ID() gives the pair a new ID, so it is the destroyed entry and not an unknown ID that makes
    // the object unavailable.
    EXPECT_FALSE(Manager().IsObjectAvailable(ID(kShared, 1)));
    EXPECT_EQ(Resolve(kShared, 1), nullptr);
}

TEST_F(PersistentManagerTest, ReloadReportsObjectsThatAreNotOnDisk)
{
    WriteTwoFileScene(m_Folder.Path());
    auto* holder = dynamic_object_cast<ReferenceHolder>(Resolve(kLevelPath, 1));
    ASSERT_NE(holder, nullptr);
    holder->m_Value = 99;
    holder->SetDirty();
    ASSERT_TRUE(Manager().ReloadFromDisk(holder));
    EXPECT_EQ(holder->m_Value, 5);
    // Woken once by the load and once more by the reload, which also clears the dirty mark set
    // above.
    EXPECT_EQ(holder->m_AwakeCount, 2);
    EXPECT_FALSE(holder->IsDirty());

    LogEntryCapture log;
    Object* runtime = Make<TextAsset>();
    EXPECT_FALSE(Manager().ReloadFromDisk(runtime));
    EXPECT_NE(log.Find("Trying to reload asset from disk that is not stored on disk"), nullptr);
    DeleteObject(runtime);

    // The file is deleted first and then closed, so that the reload has to open the path again and
    // finds nothing there.
    std::filesystem::remove(m_Folder / kLevelPath);
    Manager().UnloadUnusedSerializedFiles();
    holder->m_Value = 99;
    EXPECT_FALSE(Manager().ReloadFromDisk(holder));
    EXPECT_NE(log.Find("Trying to reload asset but can't find object on disk"), nullptr);
    // A reload that fails must leave the object's fields as they were.
    EXPECT_EQ(holder->m_Value, 99);
}

// Turns instance IDs into the pairs stored in a file and back. The file IDs are relative to the
// file on top of the stack, and a target in a file not yet named adds an external.
TEST_F(PersistentManagerTest, WritingThroughTheManagerAddsExternalsForOtherFiles)
{
    WriteTwoFileScene(m_Folder.Path());
    const int level = Manager().InsertPathName(kLevelPath, true);
    // This file does not exist in the folder; its path alone is enough for an ID and for an
    // external.
    const int otherText = ID("other.assets", 9);
    const int sharedText = ID(kShared, 1);
    Manager().Lock();
    ASSERT_NE(Manager().GetSerializedFile(level), nullptr);
    Manager().PushFileStack(level);
    int fileID = -1;
    int pathID = -1;
    Manager().InstanceIDToFileID(sharedText, fileID, pathID);
    // The shared file is already the first external of level0, so it is reused as file ID 1. For
    // other.assets a second entry is added, which gives 2.
    EXPECT_EQ(fileID, 1);
    EXPECT_EQ(pathID, 1);
    Manager().InstanceIDToFileID(otherText, fileID, pathID);
    EXPECT_EQ(fileID, 2);
    EXPECT_EQ(pathID, 9);
    EXPECT_EQ(Manager().FileIDToInstanceID(2, 9), otherText);
    Manager().InstanceIDToFileID(ID(kLevelPath, 2), fileID, pathID);
    // 0 stands for the file on top of the stack, so a target in level0 itself needs no external.
    EXPECT_EQ(fileID, 0);
    EXPECT_EQ(pathID, 2);
    // An ID without a place in any file becomes the pair 0, 0, which is the null reference, and
    // adds no external. The count of 2 below confirms that.
    Manager().InstanceIDToFileID(-30, fileID, pathID);
    EXPECT_EQ(fileID, 0);
    EXPECT_EQ(pathID, 0);
    Manager().PopFileStack();
    Manager().Unlock();
    EXPECT_EQ(Manager().GetSerializedFile(level)->GetExternals().size(), 2u);
    EXPECT_EQ(Manager().GetSerializedFile(level)->GetExternals()[1].pathName, "other.assets");
}

TEST_F(PersistentManagerTest, ShuttingDownRemovesTheProvider)
{
    EXPECT_EQ(GetPersistentManagerPtr(), &Manager());
    EXPECT_EQ(GetPersistentObjectProvider(), &Manager());
    // Destroys the fixture's manager before the fixture itself ends. Both global pointers must be
    // cleared by that, or the reference below would call into a destroyed object instead of giving
    // null.
    m_Manager.reset();
    EXPECT_EQ(GetPersistentManagerPtr(), nullptr);
    EXPECT_EQ(GetPersistentObjectProvider(), nullptr);
    EXPECT_EQ(PPtr<Object>::FromInstanceID(2).Get(), nullptr);
}
} // namespace
