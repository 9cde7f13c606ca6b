// The class registry over the engine's class tree. The tree is entered as
// records (no factories) so the type tests can be checked before the classes
// themselves exist.

#include "Runtime/BaseClasses/Object.h"
#include "Tests/TestSupport/ConsoleCapture.h"
#include "Tests/TestSupport/ScopedClassRegistry.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// One class of the tree as plain data, so the registry can be filled without the classes
// themselves.
struct ClassRow
{
    int id;
    const char* name;
    // Class ID of the direct base. Object's -1 matches no row, which ends the climb in
    // RegisterRow.
    int base;
    bool isAbstract;
};

// Sorted by ID, not by depth, so a base may stand below its derived class: GameObject (1) derives
// from EditorExtension (18). RegisterRow puts the order right. The expected lists in the tests
// below are worked out from these rows, so a new row under Behaviour or GameManager changes them.
const ClassRow kClassTree[] = {
    {0, "Object", -1, true},           {1, "GameObject", 18, false},
    {2, "Component", 18, false},       {3, "LevelGameManager", 9, true},
    {4, "Transform", 2, false},        {5, "TimeManager", 6, false},
    {6, "GlobalGameManager", 9, true}, {7, "BehaviourManager", 34, false},
    {8, "Behaviour", 2, true},         {9, "GameManager", 0, true},
    {18, "EditorExtension", 0, false}, {20, "Camera", 8, false},
    {25, "Renderer", 2, true},         {34, "BaseBehaviourManager", 3, true},
    {67, "RenderLayer", 8, true},      {81, "AudioListener", 180, false},
    {82, "AudioSource", 180, false},   {92, "GUILayer", 67, false},
    {111, "Animation", 8, false},      {114, "MonoBehaviour", 8, false},
    {124, "FlareLayer", 67, false},    {130, "NamedObject", 18, true},
    {132, "GUIText", 133, false},      {133, "GUIElement", 8, true},
    {180, "AudioBehaviour", 8, true},
};

// Registers the rows so that each base is entered before its derived classes,
// as the register functions do.
void RegisterRow(const ClassRow& row)
{
    // A row may already have been entered as the base of an earlier one, as 18 is on behalf of 1.
    if (Object::IsClassRegistered(row.id))
        return;
    // Recurses to the base before entering the row itself. For BehaviourManager (7) it finds 34,
    // whose base 3 is already in, so 34 is entered and then 7.
    for (const ClassRow& other : kClassTree)
        if (other.id == row.base)
            RegisterRow(other);
    Object::RegisterClassRTTI(row.id, row.base, row.name, 16, nullptr, row.isAbstract);
}

class ClassRegistry : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const ClassRow& row : kClassTree)
            RegisterRow(row);
        // The maximum has to be set before InitializeAllClasses, which builds the type test's
        // table to that size.
        Object::SetMaxClassID(kDefaultMaxClassID);
        Object::InitializeAllClasses();
    }

    // As a member it is constructed before SetUp runs, so the rows go into this test's own
    // registry.
    ScopedClassRegistry m_Registry;
};
} // namespace

// The relation includes the class itself and runs upwards only: Transform derives from Component,
// not the reverse, and siblings such as AudioSource and AudioListener are unrelated.
TEST_F(ClassRegistry, DerivedFromAnswers)
{
    struct Case
    {
        int derived, base;
        bool expected;
    } cases[] = {
        {ClassID_Transform, ClassID_Transform, true},
        {ClassID_Transform, ClassID_Component, true},
        {ClassID_Transform, ClassID_EditorExtension, true},
        {ClassID_Transform, ClassID_Object, true},
        {ClassID_Transform, ClassID_Behaviour, false},
        {ClassID_Component, ClassID_Transform, false},
        {ClassID_GUIText, ClassID_Behaviour, true},
        {ClassID_GUIText, ClassID_GUIElement, true},
        {ClassID_AudioSource, ClassID_AudioBehaviour, true},
        {ClassID_AudioSource, ClassID_AudioListener, false},
        {ClassID_TimeManager, ClassID_GameManager, true},
        {ClassID_TimeManager, ClassID_LevelGameManager, false},
        {ClassID_BehaviourManager, ClassID_LevelGameManager, true},
        {ClassID_NamedObject, ClassID_Component, false},
        // Unregistered and out-of-range IDs answer false.
        {10, ClassID_Object, false},
        {ClassID_Transform, 10, false},
        {-1, ClassID_Object, false},
        {5000, ClassID_Object, false},
        {ClassID_Transform, 5000, false},
    };
    // The pair is streamed into the message because the line number alone would not tell which
    // case failed.
    for (const Case& c : cases)
        EXPECT_EQ(Object::IsDerivedFromClassID(c.derived, c.base), c.expected)
            << c.derived << " from " << c.base;
}

// Indirect descendants count too: GUIText (132) is reached through GUIElement (133). With the last
// argument true, the abstract classes 8, 67, 133 and 180 drop out; with false they stay, Behaviour
// itself among them. Both lists come out in ascending ID order.
TEST_F(ClassRegistry, FindAllDerivedClassesOfBehaviour)
{
    std::vector<int> concrete;
    Object::FindAllDerivedClasses(ClassID_Behaviour, concrete, true);
    EXPECT_EQ(concrete, (std::vector<int>{20, 81, 82, 92, 111, 114, 124, 132}));

    std::vector<int> all;
    Object::FindAllDerivedClasses(ClassID_Behaviour, all, false);
    EXPECT_EQ(all, (std::vector<int>{8, 20, 67, 81, 82, 92, 111, 114, 124, 132, 133, 180}));
}

TEST_F(ClassRegistry, FindAllDerivedClassesAppends)
{
    // The -5 is a marker that must survive in front, showing that the call neither clears the
    // vector nor sorts what was already there.
    std::vector<int> out{-5};
    Object::FindAllDerivedClasses(ClassID_GameManager, out, false);
    EXPECT_EQ(out, (std::vector<int>{-5, 3, 5, 6, 7, 9, 34}));
}

TEST_F(ClassRegistry, NamesAndBases)
{
    EXPECT_EQ(Object::StringToClassID("Transform"), 4);
    EXPECT_EQ(Object::StringToClassID(std::string("MonoBehaviour")), 114);
    EXPECT_EQ(Object::StringToClassID("NoSuchClass"), -1);
    // Lookup is case-sensitive.
    EXPECT_EQ(Object::StringToClassID("transform"), -1);
    EXPECT_EQ(Object::StringToClassID(static_cast<const char*>(nullptr)), -1);
    EXPECT_EQ(Object::ClassIDToString(114), "MonoBehaviour");
    EXPECT_EQ(Object::ClassIDToString(10), "");
    EXPECT_EQ(Object::ClassIDToString(-3), "");
    EXPECT_EQ(Object::GetSuperClassID(ClassID_Transform), ClassID_Component);
    // Object's recorded base is -1, yet the answer is 0, the same as for an unregistered ID. A
    // caller cannot tell the two apart by this result.
    EXPECT_EQ(Object::GetSuperClassID(ClassID_Object), 0);
    EXPECT_EQ(Object::GetSuperClassID(10), 0);
    // ASSERT rather than EXPECT, since the next line dereferences the record.
    ASSERT_NE(Object::FindClassRecord(ClassID_Behaviour), nullptr);
    EXPECT_TRUE(Object::FindClassRecord(ClassID_Behaviour)->isAbstract);
    EXPECT_EQ(Object::FindClassRecord(10), nullptr);
}

TEST_F(ClassRegistry, SecondRecordForAnIDIsIgnored)
{
    // Name, base and abstract flag all differ from the first record, so the checks would notice a
    // partial overwrite. Callbacks behave the other way round: there the later registration wins.
    Object::RegisterClassRTTI(ClassID_Transform, ClassID_Behaviour, "NotTransform", 4, nullptr, true);
    EXPECT_EQ(Object::ClassIDToString(ClassID_Transform), "Transform");
    EXPECT_EQ(Object::StringToClassID("NotTransform"), -1);
    EXPECT_EQ(Object::GetSuperClassID(ClassID_Transform), ClassID_Component);
}

namespace
{
// Globals, because the callbacks are plain functions without arguments and have nowhere else to
// leave their traces.
int gCalls[3];
std::vector<int> gOrder;
void RegA()
{
    gOrder.push_back(1);
}
void RegB()
{
    gOrder.push_back(2);
}
void PostA()
{
    ++gCalls[0];
}
void CleanA()
{
    ++gCalls[1];
}

// Each test starts from an empty registry and no recorded calls.
class ClassCallbacks : public ::testing::Test
{
protected:
    // The globals outlive each test, so counts from an earlier one would otherwise leak into the
    // next.
    void SetUp() override
    {
        gOrder.clear();
        gCalls[0] = gCalls[1] = gCalls[2] = 0;
    }

    ScopedClassRegistry m_Registry;
};
} // namespace

TEST_F(ClassCallbacks, DuplicateRegistrationIsReportedAndTheLaterWins)
{
    ConsoleCapture console;
    Object::RegisterClassCallbacks(150, &RegA, nullptr, nullptr);
    EXPECT_EQ(console.Text(), "");
    Object::RegisterClassCallbacks(150, &RegB, nullptr, nullptr);
    EXPECT_TRUE(console.Contains("ClassID: 150 is already registered. ClassID's have to be unique"))
        << console.Text();
    Object::InitializeAllClasses();
    // Only RegB's 2 is there: the second registration replaced RegA instead of running after it.
    EXPECT_EQ(gOrder, std::vector<int>{2});
}

TEST_F(ClassCallbacks, RunInAscendingClassIDOrder)
{
    // Registered with the higher ID first, so the expected {1, 2} can only come from sorting by
    // ID, not from registration order. Class 40 has null post-initialize and cleanup callbacks,
    // which the later passes must skip.
    Object::RegisterClassCallbacks(120, &RegB, &PostA, &CleanA);
    Object::RegisterClassCallbacks(40, &RegA, nullptr, nullptr);
    Object::InitializeAllClasses();
    EXPECT_EQ(gOrder, (std::vector<int>{1, 2}));
    Object::PostInitializeAllClasses();
    EXPECT_EQ(gCalls[0], 1);
    Object::CleanupAllClasses();
    EXPECT_EQ(gCalls[1], 1);
    // The callback table is gone; a second cleanup does nothing.
    Object::CleanupAllClasses();
    EXPECT_EQ(gCalls[1], 1);
}

TEST_F(ClassCallbacks, TooSmallMaxClassIDIsReported)
{
    ConsoleCapture console;
    Object::RegisterClassRTTI(0, -1, "Object", 8, nullptr, true);
    Object::RegisterClassRTTI(150, 0, "Late", 8, nullptr, false);
    // The highest ID is 150, so the table would need 151 entries; 100 is less and triggers the
    // report.
    Object::SetMaxClassID(100);
    Object::InitializeAllClasses();
    EXPECT_TRUE(console.Contains("ms_MaxClassID < (--gRTTI.end ())->first + 1")) << console.Text();
    // The table covers only 100 classes: a type test beyond it answers false.
    EXPECT_FALSE(Object::IsDerivedFromClassID(150, 0));
    // Classes inside the table still answer properly after the report.
    EXPECT_TRUE(Object::IsDerivedFromClassID(0, 0));
}

TEST_F(ClassCallbacks, ZeroMaxClassIDTakesHighestPlusOne)
{
    Object::RegisterClassRTTI(0, -1, "Object", 8, nullptr, true);
    Object::RegisterClassRTTI(42, 0, "Answer", 8, nullptr, false);
    // Zero asks InitializeAllClasses to work out the size itself: highest ID 42 plus one gives 43,
    // just enough for 42 to be a valid index.
    Object::SetMaxClassID(0);
    Object::InitializeAllClasses();
    EXPECT_EQ(Object::GetMaxClassID(), 43);
    EXPECT_TRUE(Object::IsDerivedFromClassID(42, 0));
}
