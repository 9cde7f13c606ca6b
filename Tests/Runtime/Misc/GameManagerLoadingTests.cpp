// Entering managers into the managers table: the rebuild after a load with its
// problem text, the registration of a level's managers, managers made with
// defaults.

#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/ManagerTable.h"
#include "Runtime/BaseClasses/TextAsset.h"
#include "Runtime/Misc/GameManagerLoading.h"
#include "Tests/TestSupport/LoadedObjectsScope.h"
#include "Tests/TestSupport/LogEntryCapture.h"
#include "Tests/TestSupport/ScopedClassRegistry.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
class GameManagerLoadingTest : public ::testing::Test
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
    }
    void TearDown() override
    {
        std::vector<Object*> objects;
        Object::FindObjectsOfType(ClassID_Object, &objects);
        for (Object* object : objects)
            DeleteObject(object);
    }

    // One manager of each class the table expects in slots first..last.
    static void MakeManagers(int first, int last)
    {
        for (int slot = first; slot <= last; ++slot)
        {
            const int classID = GetManagerTable().classIDs[slot];
            if (classID >= 0)
                CreateObjectFromCode(classID);
        }
    }
};

TEST_F(GameManagerLoadingTest, RebuildEntersEachManagerAndNamesTheGlobalProblems)
{
    MakeManagers(0, kManagerCount - 1);
    EXPECT_EQ(RebuildManagerTable(), "");
    for (int slot = 0; slot < kManagerCount; ++slot)
    {
        const int classID = GetManagerTable().classIDs[slot];
        GameManager* manager = GetManagerPtrFromTable(slot);
        if (classID < 0)
        {
            EXPECT_EQ(manager, nullptr) << slot;
            continue;
        }
        ASSERT_NE(manager, nullptr) << slot;
        EXPECT_EQ(manager->GetClassID(), classID);
    }

    // A second tag manager and a second behaviour manager; no time manager.
    CreateObjectFromCode(ClassID_TagManager);
    CreateObjectFromCode(ClassID_BehaviourManager);
    DeleteObject(GetManagerPtrFromTable(kManagerTimeManager));
    EXPECT_EQ(RebuildManagerTable(), " Too many instances of TagManager Missing TimeManager")
        << "in slot order";
    EXPECT_EQ(GetManagerPtrFromTable(kManagerTagManager), nullptr);
    EXPECT_EQ(GetManagerPtrFromTable(kManagerBehaviourManager), nullptr)
        << "level slots stay empty without a word";
    EXPECT_NE(GetManagerPtrFromTable(kManagerInputManager), nullptr);
}

TEST_F(GameManagerLoadingTest, RegisteringALevelsManagers)
{
    MakeManagers(0, kGlobalManagerCount - 1);
    GameManager* first = static_cast<GameManager*>(CreateObjectFromCode(ClassID_BehaviourManager));
    [[maybe_unused]] GameManager* second =
        static_cast<GameManager*>(CreateObjectFromCode(ClassID_BehaviourManager));
    GameManager* late = static_cast<GameManager*>(CreateObjectFromCode(ClassID_LateBehaviourManager));
    auto* text = CreateObjectFromCode<TextAsset>();

    LogEntryCapture log;
    RegisterLoadedManagers({late->GetInstanceID(), text->GetInstanceID(), 0});
    std::vector<std::string> messages;
    for (const CapturedLogEntry& entry : log.Entries())
        messages.push_back(entry.message);
    EXPECT_EQ(messages, (std::vector<std::string>{"manager == NULL", "manager == NULL",
                                                  "Multiple managers are loaded of type: BehaviourManager"}));

    EXPECT_EQ(GetManagerPtrFromTable(kManagerBehaviourManager), first)
        << "none of them listed: the first made";
    EXPECT_EQ(GetManagerPtrFromTable(kManagerLateBehaviourManager), late);
    // The update manager was not loaded: made with defaults and named after its class.
    GameManager* update = GetManagerPtrFromTable(kManagerUpdateManager);
    ASSERT_NE(update, nullptr);
    EXPECT_STREQ(update->GetName(), "UpdateManager");
    EXPECT_FALSE(update->IsPersistent());
}

TEST_F(GameManagerLoadingTest, OfTwoManagersOfOneClassTheFirstInLoadOrderIsTaken)
{
    MakeManagers(0, kGlobalManagerCount - 1);
    const int first = CreateObjectFromCode(ClassID_BehaviourManager)->GetInstanceID();
    const int second = CreateObjectFromCode(ClassID_BehaviourManager)->GetInstanceID();
    const struct
    {
        std::vector<int> justLoaded;
        int expected;
    } cases[] = {
        {{first, second}, first},
        {{second, first}, second},
        {{second}, second}, // a listed manager comes before one that was there already
        {{}, first},        // none listed: the one that got its ID first
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.justLoaded.empty() ? 0 : c.justLoaded.front());
        LogEntryCapture log;
        RegisterLoadedManagers(c.justLoaded);
        ASSERT_NE(GetManagerPtrFromTable(kManagerBehaviourManager), nullptr);
        EXPECT_EQ(GetManagerPtrFromTable(kManagerBehaviourManager)->GetInstanceID(), c.expected);
        EXPECT_NE(log.Find("Multiple managers are loaded of type: BehaviourManager"), nullptr);
    }
}

TEST_F(GameManagerLoadingTest, DefaultManagersOnlyForManagerClasses)
{
    LogEntryCapture log;
    EXPECT_EQ(CreateDefaultManager(ClassID_TextAsset), nullptr);
    EXPECT_EQ(CreateDefaultManager(-1), nullptr);
    EXPECT_EQ(log.Entries().size(), 2u);
    GameManager* time = CreateDefaultManager(ClassID_TimeManager);
    ASSERT_NE(time, nullptr);
    EXPECT_STREQ(time->GetName(), "TimeManager");
}
} // namespace
