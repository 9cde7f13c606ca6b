/*
 * Exercises registering, posting and removing notifications about destroyed components, with a
 * manager placed in the manager table. Posting finds registrations by their target, while removal
 * finds them by their user data, so the two work on different keys. Deleting a component posts the
 * notification, so several tests just delete objects and then compare the shared list of calls,
 * which also shows the order. The last test does without the fixture and runs with no manager.
 */
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/ManagerTable.h"
#include "Runtime/BaseClasses/NotificationManager.h"
#include "Tests/TestSupport/ConsoleCapture.h"
#include "Tests/TestSupport/ScopedClassRegistry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Names of the listeners called, in call order. It outlives a single test, so SetUp empties it.
std::vector<std::string> gNotificationCalls;

// A listener bound to components, as an animation binds its curves: it
// registers once per bound component and drops every binding when any of
// them goes away.
struct BindingListener
{
    std::string name;
    std::vector<Object*> bound;

    void Bind(Object* target)
    {
        bound.push_back(target);
        // The user data is this listener's own address. OnDestroyed casts it back and
        // ClearBindings removes by it, so a listener must not move or go away while it has
        // registrations.
        GetNotificationManager().AddNotification(kOnDestroyedComponent, &BindingListener::OnDestroyed, this,
                                                 target);
    }
    void ClearBindings()
    {
        bound.clear();
        // One call drops every registration with this user data, whatever its target.
        GetNotificationManager().RemoveNotification(kOnDestroyedComponent, this);
    }
    static void OnDestroyed(Object* target, void* userData)
    {
        BindingListener* self = static_cast<BindingListener*>(userData);
        gNotificationCalls.push_back(self->name);
        // This runs inside the manager's own posting, so the manager has to cope with
        // registrations vanishing during its walk.
        self->ClearBindings();
    }
};

class NotificationManagerTest : public ::testing::Test
{
protected:
    // The classes of this test and the engine's, in a registry of its own.
    ScopedClassRegistry m_ClassRegistry;

    void SetUp() override
    {
        gNotificationCalls.clear();
        RegisterAllClasses();
        Object::InitializeAllClasses();
        // The manager is itself an object of a registered class, so it can be created only after
        // the classes are set up.
        manager = CreateObjectFromCode<NotificationManager>();
        SetManagerPtrInTable(kManagerNotificationManager, manager);
    }
    // TearDown runs before the fixture's members are destroyed, so the manager is deleted while
    // the class registry still exists.
    void TearDown() override { DeleteObject(manager); }

    NotificationManager* manager = nullptr;
};
} // namespace

TEST_F(NotificationManagerTest, TheNotificationSetIsNumberedByName)
{
    // Kept for the end of the test, where the second numbering must have left it unchanged.
    const int messageID = kOnTransformChanged.GetMessageID();
    EXPECT_EQ(kOnDestroyedComponent.GetMessageID(), 0);
    EXPECT_EQ(manager->GetNotificationNames(), (std::vector<std::string>{"OnDestroyedComponent"}));
    EXPECT_EQ(GetNotificationManagerPtr(), manager);
    EXPECT_STREQ(manager->GetName(), "NotificationManager");

    // A notification defined elsewhere takes its place in byte order; every
    // record of a name gets the same ID.
    MessageIdentifier another("OnAnotherNotice", MessageIdentifier::kUseNotificationManager);
    MessageIdentifier again("OnAnotherNotice", MessageIdentifier::kUseNotificationManager);
    // Creating a manager numbers the set again. "OnAnotherNotice" sorts before
    // "OnDestroyedComponent", so it takes 0 and moves the other from 0 to 1; an ID read earlier is
    // then out of date.
    NotificationManager* second = CreateObjectFromCode<NotificationManager>();
    EXPECT_EQ(second->GetNotificationNames(),
              (std::vector<std::string>{"OnAnotherNotice", "OnDestroyedComponent"}));
    EXPECT_EQ(another.GetMessageID(), 0);
    EXPECT_EQ(again.GetMessageID(), 0);
    EXPECT_EQ(kOnDestroyedComponent.GetMessageID(), 1);
    // Messages are not numbered here.
    EXPECT_EQ(kOnTransformChanged.GetMessageID(), messageID);
    DeleteObject(second);
}

TEST_F(NotificationManagerTest, AComponentDestroyedWithoutListenersCallsNobody)
{
    GameObject* quiet = CreateGameObject("Quiet", {ClassID_Component});
    GameObject* watched = CreateGameObject("Watched", {ClassID_Component});
    BindingListener watcher{"watcher", {}};
    watcher.Bind(watched->GetComponentPtrAtIndex(0));
    int untargeted = 0;
    // The lambda captures nothing, as its state comes in through the user data pointer, here the
    // address of the counter.
    manager->AddNotification(
        kOnDestroyedComponent, [](Object*, void* count) { ++*static_cast<int*>(count); }, &untargeted,
        nullptr);

    // Started after the set-up, so the text holds just what the deletion prints.
    ConsoleCapture console;
    DeleteObject(quiet);
    EXPECT_TRUE(gNotificationCalls.empty()) << "the listener of another component was called";
    EXPECT_EQ(untargeted, 0) << "a registration without a target listens to no component";
    EXPECT_EQ(manager->GetRegistrationCount(kOnDestroyedComponent), 2u) << "both registrations stay";
    EXPECT_EQ(console.Text(), "");

    DeleteObject(watched);
    EXPECT_EQ(gNotificationCalls, (std::vector<std::string>{"watcher"}));
    // The watcher's registration went with its callback, but this one was not called and has to be
    // removed by hand. The true result shows it was still there.
    EXPECT_TRUE(manager->RemoveNotification(kOnDestroyedComponent, &untargeted));
}

TEST_F(NotificationManagerTest, EveryListenerOfTheTargetHearsTheDestruction)
{
    GameObject* go = CreateGameObject("Bound", {ClassID_Component, ClassID_Component});
    Component* first = go->GetComponentPtrAtIndex(0);
    Component* second = go->GetComponentPtrAtIndex(1);
    BindingListener early{"early", {}};
    BindingListener late{"late", {}};
    BindingListener elsewhere{"elsewhere", {}};
    early.Bind(first);
    early.Bind(second); // bound twice: registers twice
    late.Bind(first);
    elsewhere.Bind(second);
    // Two for early, one for late and one for elsewhere. Binding the same listener to a second
    // component does not merge the registrations.
    EXPECT_EQ(manager->GetRegistrationCount(kOnDestroyedComponent), 4u);

    // The component is taken off the game object before it is deleted, so that deleting the game
    // object later reaches just the second one.
    go->RemoveComponent(*first, kDeactivateRemoving);
    DeleteObject(first);
    // Both listeners of the first component, in registration order; each
    // callback dropped all of its listener's registrations.
    EXPECT_EQ(gNotificationCalls, (std::vector<std::string>{"early", "late"}));
    EXPECT_TRUE(early.bound.empty());
    EXPECT_TRUE(late.bound.empty());
    // Of the four, early's callback removed two, including the one on the second component, and
    // late's removed one. The registration of elsewhere is left.
    EXPECT_EQ(manager->GetRegistrationCount(kOnDestroyedComponent), 1u);

    // Deleting the game object destroys its second component too. Early was also bound to it but
    // is not called again, since its registrations are gone.
    DeleteObject(go);
    EXPECT_EQ(gNotificationCalls, (std::vector<std::string>{"early", "late", "elsewhere"}));
    EXPECT_EQ(manager->GetRegistrationCount(kOnDestroyedComponent), 0u);
}

TEST_F(NotificationManagerTest, AListenerRemovedByAnEarlierCallbackIsNotCalled)
{
    GameObject* go = CreateGameObject("Chain", {ClassID_Component});
    Component* target = go->GetComponentPtrAtIndex(0);
    // The first callback tears down the second listener (as destroying an
    // animation would); the second must not be called with its stale data.
    static BindingListener* s_Second = nullptr;
    BindingListener second{"second", {}};
    // The static pointer gives the lambda access to the second listener without a capture.
    s_Second = &second;
    manager->AddNotification(
        kOnDestroyedComponent,
        [](Object*, void*)
        {
            gNotificationCalls.push_back("first");
            s_Second->ClearBindings();
        },
        nullptr, target);
    // Registered after the lambda, so its turn comes later. Its registration still exists when the
    // posting starts and is gone when its turn comes.
    second.Bind(target);

    DeleteObject(go);
    EXPECT_EQ(gNotificationCalls, (std::vector<std::string>{"first"}));
}

TEST_F(NotificationManagerTest, RegistrationsStayUntilRemoved)
{
    GameObject* go = CreateGameObject("Kept", {ClassID_Component});
    Component* target = go->GetComponentPtrAtIndex(0);
    int calls = 0;
    manager->AddNotification(
        kOnDestroyedComponent, [](Object*, void* count) { ++*static_cast<int*>(count); }, &calls, target);
    // Posted by hand while the component is alive. Posting does not use up a registration, so two
    // posts give two calls.
    manager->PostNotification(kOnDestroyedComponent, target);
    manager->PostNotification(kOnDestroyedComponent, target);
    EXPECT_EQ(calls, 2);
    // Posting for another target, or for none, reaches nobody here.
    manager->PostNotification(kOnDestroyedComponent, go);
    manager->PostNotification(kOnDestroyedComponent, nullptr);
    EXPECT_EQ(calls, 2);

    // Its address was not registered as user data, so the removal returns false and leaves the one
    // registration in place.
    int unknown = 0;
    EXPECT_FALSE(manager->RemoveNotification(kOnDestroyedComponent, &unknown));
    EXPECT_EQ(manager->GetRegistrationCount(kOnDestroyedComponent), 1u);
    // Removed before the game object is deleted, so the deletion calls nobody and the count stays
    // at 2.
    EXPECT_TRUE(manager->RemoveNotification(kOnDestroyedComponent, &calls));
    DeleteObject(go);
    EXPECT_EQ(calls, 2);
}

TEST_F(NotificationManagerTest, RegistrationWithoutATargetIsKeyedZero)
{
    int calls = 0;
    manager->AddNotification(
        kOnDestroyedComponent, [](Object*, void* count) { ++*static_cast<int*>(count); }, &calls, nullptr);
    // A null target matches a registration made with a null target. It is a key of its own and no
    // wildcard: such a registration is not called when a component is destroyed.
    manager->PostNotification(kOnDestroyedComponent, nullptr);
    EXPECT_EQ(calls, 1);
}

TEST_F(NotificationManagerTest, UnknownNotificationsAreReportedAndIgnored)
{
    ConsoleCapture console;
    int calls = 0;
    // A message is not a notification; a notification defined after the
    // manager numbered the set has no ID.
    MessageIdentifier late("OnLateNotice", MessageIdentifier::kUseNotificationManager);
    manager->AddNotification(
        kOnTransformChanged, [](Object*, void* count) { ++*static_cast<int*>(count); }, &calls, nullptr);
    manager->PostNotification(late, nullptr);
    EXPECT_FALSE(manager->RemoveNotification(late, &calls));
    // A registration without a callback is reported and dropped, so the count for this
    // notification stays 0.
    manager->AddNotification(kOnDestroyedComponent, nullptr, &calls, nullptr);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(manager->GetRegistrationCount(kOnDestroyedComponent), 0u);
    EXPECT_EQ(manager->GetRegistrationCount(kOnTransformChanged), 0u);
    EXPECT_TRUE(console.Contains("'OnTransformChanged' is not a notification"));
    EXPECT_TRUE(console.Contains("'OnLateNotice' is not a notification"));
    EXPECT_TRUE(console.Contains("registered without a callback"));
}

TEST(NotificationManagerAbsent, ComponentsDestroyWithoutAManager)
{
    ScopedClassRegistry registry;
    RegisterAllClasses();
    Object::InitializeAllClasses();
    // The test needs an empty table entry, so it stops here if an earlier test left a manager
    // behind.
    ASSERT_EQ(GetNotificationManagerPtr(), nullptr);
    GameObject* go = CreateGameObject("Early", {ClassID_Component});
    // Read before the deletion, because the component's pointer is dead afterwards and its ID is
    // then the way to ask whether it is gone.
    const int componentID = go->GetComponentPtrAtIndex(0)->GetInstanceID();
    ConsoleCapture console;
    DeleteObject(go);
    EXPECT_EQ(Object::FindByInstanceID(componentID), nullptr);
    EXPECT_EQ(console.Text(), "") << "no manager is nothing to report";
}
