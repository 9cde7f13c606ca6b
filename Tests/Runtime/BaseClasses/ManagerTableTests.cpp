/*
 * Checks the table that gives each global manager a fixed slot. The fixture registers the classes
 * and then has the table look up each slot's expected class ID by name; the tests put managers
 * into slots, read them back by index or through typed getters, and destroy them. Destroying a
 * manager has to empty its slot, which is also how the tests leave the table clean for one
 * another. Slots outside the table read as null and are reported on the console.
 */
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/ManagerTable.h"
#include "Runtime/BaseClasses/PipelineManager.h"
#include "Runtime/GameCode/DelayedCallManager.h"
#include "Runtime/Input/TimeManager.h"
#include "Tests/TestSupport/ConsoleCapture.h"
#include "Tests/TestSupport/ScopedClassRegistry.h"

#include <gtest/gtest.h>

namespace
{
class ManagerTableTest : public ::testing::Test
{
protected:
    // The classes of this test and the engine's, in a registry of its own.
    ScopedClassRegistry m_ClassRegistry;

    // The order matters: the class IDs are looked up by name, so every class, including the extra
    // record, has to be registered before InitializeClassIDs runs.
    void SetUp() override
    {
        RegisterAllClasses();
        // A record for a global manager whose class is not part of this test,
        // to show slots are filled by name.
        Object::RegisterClassRTTI(ClassID_MasterServerInterface, ClassID_GlobalGameManager,
                                  "MasterServerInterface", 8, nullptr, false);
        Object::InitializeAllClasses();
        ManagerTable::InitializeClassIDs();
    }
};
} // namespace

TEST_F(ManagerTableTest, ClassIDsAreFilledByName)
{
    const ManagerTable& table = GetManagerTable();
    struct Case
    {
        int slot;
        int classID;
    } cases[] = {
        {kManagerTimeManager, ClassID_TimeManager},
        {kManagerDelayedCallManager, ClassID_DelayedCallManager},
        {kManagerPipelineManager, ClassID_PipelineManager},
        {kManagerMasterServerInterface, ClassID_MasterServerInterface},
        {kManagerNetworkManager, -1}, // never a registered class
    };
    for (const Case& c : cases)
        EXPECT_EQ(table.classIDs[c.slot], c.classID) << ManagerTable::GetSlotName(c.slot);
    // Checks each slot against a fresh lookup of its name, including slots whose class is not
    // registered. Filling the class IDs puts no manager in place, so all pointers are still null.
    for (int slot = 0; slot < kManagerCount; ++slot)
    {
        EXPECT_EQ(table.classIDs[slot], Object::StringToClassID(ManagerTable::GetSlotName(slot))) << slot;
        EXPECT_EQ(table.managers[slot], nullptr) << slot;
    }
    EXPECT_STREQ(ManagerTable::GetSlotName(0), "PlayerSettings");
    EXPECT_STREQ(ManagerTable::GetSlotName(25), "LightmapSettings");
    // Slot 25 is the last one. The first index past it yields an empty string, not a null pointer.
    EXPECT_STREQ(ManagerTable::GetSlotName(26), "");
}

TEST_F(ManagerTableTest, SlotsByIndexAndTypedGetters)
{
    TimeManager* time = CreateObjectFromCode<TimeManager>();
    DelayedCallManager* calls = CreateObjectFromCode<DelayedCallManager>();
    PipelineManager* pipeline = CreateObjectFromCode<PipelineManager>();
    SetManagerPtrInTable(kManagerTimeManager, time);
    SetManagerPtrInTable(kManagerDelayedCallManager, calls);
    SetManagerPtrInTable(kManagerPipelineManager, pipeline);

    EXPECT_EQ(&GetTimeManager(), time);
    EXPECT_EQ(&GetDelayedCallManager(), calls);
    // The bare numbers pin the layout: the time manager must stay in slot 7 and the pipeline
    // manager in slot 22. The reference getter is used only on a filled slot, while the pointer
    // getter can also report an empty one as null.
    EXPECT_EQ(&GetManagerFromTable(7), time);
    EXPECT_EQ(GetManagerPtrFromTable(22), pipeline);
    EXPECT_EQ(GetManagerPtrFromTable(kManagerPhysicsManager), nullptr);

    // A manager sits in the slot whose expected class it derives from.
    const ManagerTable& table = GetManagerTable();
    for (int slot : {kManagerTimeManager, kManagerDelayedCallManager, kManagerPipelineManager})
        EXPECT_TRUE(table.managers[slot]->IsDerivedFrom(table.classIDs[slot])) << slot;

    EXPECT_STREQ(time->GetName(), "TimeManager");
    EXPECT_STREQ(pipeline->GetName(), "PipelineManager");
    DeleteObject(time);
    DeleteObject(calls);
    DeleteObject(pipeline);
}

TEST_F(ManagerTableTest, ABareGameManagerHasNoName)
{
    // Constructed directly, without an allocator or CreateObjectFromCode, to see what the base
    // class itself answers.
    GameManager bare(nullptr, kCreateObjectDefault);
    EXPECT_STREQ(bare.GetName(), "");
    EXPECT_EQ(bare.GetClassID(), ClassID_GameManager);
}

TEST_F(ManagerTableTest, DestroyingAManagerEmptiesExactlyItsSlots)
{
    TimeManager* time = CreateObjectFromCode<TimeManager>();
    DelayedCallManager* calls = CreateObjectFromCode<DelayedCallManager>();
    // Never put into a slot, so that its destruction can be told apart from that of a manager the
    // table knows.
    PipelineManager* outside = CreateObjectFromCode<PipelineManager>();
    SetManagerPtrInTable(kManagerTimeManager, time);
    SetManagerPtrInTable(kManagerDelayedCallManager, calls);

    DeleteObject(time);
    EXPECT_EQ(GetManagerPtrFromTable(kManagerTimeManager), nullptr);
    EXPECT_EQ(GetManagerPtrFromTable(kManagerDelayedCallManager), calls);

    // A manager that is in no slot leaves the table alone.
    DeleteObject(outside);
    EXPECT_EQ(GetManagerPtrFromTable(kManagerDelayedCallManager), calls);
    // Sweeps the whole table, so a destruction that filled or left behind any other slot would
    // show.
    for (int slot = 0; slot < kManagerCount; ++slot)
    {
        if (slot != kManagerDelayedCallManager)
        {
            EXPECT_EQ(GetManagerPtrFromTable(slot), nullptr) << slot;
        }
    }
    DeleteObject(calls);
    EXPECT_EQ(GetManagerPtrFromTable(kManagerDelayedCallManager), nullptr);
}

TEST_F(ManagerTableTest, OutOfRangeSlotsAreReportedAndEmpty)
{
    ConsoleCapture console;
    // Covers one below the first slot, one past the last, and a number far beyond.
    for (int slot : {-1, 26, 1000})
    {
        // Without clearing, the report for an earlier slot would satisfy the check for a later
        // one.
        console.Clear();
        EXPECT_EQ(GetManagerPtrFromTable(slot), nullptr);
        EXPECT_TRUE(console.Contains("out of range")) << slot;
    }
    TimeManager* time = CreateObjectFromCode<TimeManager>();
    SetManagerPtrInTable(26, time);
    // The console was last cleared before slot 1000 was read, so a text naming slot 26 can only
    // come from the attempt to store. The manager was not taken in and is deleted here.
    EXPECT_TRUE(console.Contains("Manager table slot 26 is out of range"));
    DeleteObject(time);
}
