// Scripts reach engine objects through the Object, GameObject, Component and
// Transform internal calls. The tables of cases are in
// Tests/Runtime/Mono/Scripts/ObjectBindingCalls.cs; each call answers "" when
// every row holds.

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/TagManager.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Misc/Player.h"
#include "Runtime/Mono/MonoMethodCall.h"
#include "Runtime/Mono/MonoObjectBinding.h"
#include "Tests/TestSupport/LoadedObjectsScope.h"
#include "Tests/TestSupport/ScopedEngineClasses.h"
#include "Tests/TestSupport/ScriptingTestFixture.h"

#include <optional>
#include <set>

namespace
{
// Ninety degrees in radians. Arm is turned by a third of it, 30 degrees.
const float kQuarterTurn = 1.57079633f;

// Each test gets the same small scene, built in native code, then calls a static method of the
// managed ObjectBindingCalls class and compares the string it answers. Some tests also pass in a
// wrapped native object, or change one natively, so that script and engine must agree on the same
// object.
class ObjectCalls : public ScriptingTest
{
protected:
    void SetUp() override
    {
        ScriptingTest::SetUp();
        classes.emplace();
        TagManager::RegisterDefaultTagsAndLayers();
        objects.emplace();
        BuildScene();
    }
    void TearDown() override
    {
        // The object scope ends before the class scope, the reverse of SetUp, because objects must
        // not outlive the classes they were created from.
        objects.reset();
        classes.reset();
    }

    // The scene ObjectBindingCalls.cs describes.
    void BuildScene()
    {
        GameObject* pivot = Make("Pivot");
        Transform& pivotTransform = TransformOf(pivot);
        pivotTransform.SetLocalPosition(Vector3f(1.0f, 2.0f, 3.0f));
        pivotTransform.SetLocalRotation(AxisAngleToQuaternion(Vector3f(0.0f, 1.0f, 0.0f), kQuarterTurn));
        // The scale differs on each axis and the turn about Y swaps X and Z, so a child's world
        // position comes out wrong if scale and rotation are applied in the wrong order.
        pivotTransform.SetLocalScale(Vector3f(2.0f, 0.5f, 3.0f));
        GameObject* arm = Make("Arm", pivot);
        // In world space Arm sits at (1, 2.5, 3): its offset of 1 is halved by Pivot's Y scale,
        // and the turn about Y leaves it alone.
        TransformOf(arm).SetLocalPosition(Vector3f(0.0f, 1.0f, 0.0f));
        TransformOf(arm).SetLocalRotation(
            AxisAngleToQuaternion(Vector3f(1.0f, 0.0f, 0.0f), kQuarterTurn / 3.0f));
        TransformOf(Make("Hand", arm)).SetLocalPosition(Vector3f(0.0f, 0.0f, 2.0f));
        Make("Leg", pivot)->SetTag(5);
        lonely = Make("Lonely");
        lonely->SetTag(4);
        hidden = Make("Hidden");
        hidden->Deactivate(kDeactivateOrdinary);
    }

    // The new object has a Transform and nothing else. Without a father it stays a root. Callers
    // set local values after this returns, so parenting cannot disturb them.
    static GameObject* Make(const char* name, GameObject* father = nullptr)
    {
        GameObject* gameObject = CreateGameObject(name, {ClassID_Transform});
        if (father != nullptr)
            TransformOf(gameObject).SetParentInternal(&TransformOf(father));
        return gameObject;
    }

    // The query's result is dereferenced unchecked, so the object must have a Transform.
    static Transform& TransformOf(GameObject* gameObject) { return *gameObject->QueryComponent<Transform>(); }

    // The check's answer; "<no answer>" when it threw instead (the exception
    // is logged).
    static std::string Run(const char* method, void** args = nullptr)
    {
        MonoObject* answer = CallStaticMonoMethodNoOut(TestMethod("ObjectBindingCalls", method), args);
        return answer != nullptr ? Text(answer) : "<no answer>";
    }

    static std::string Run(const char* method, Object* argument)
    {
        void* args[] = {ObjectToMonoObject(argument)};
        return Run(method, args);
    }

    GameObject* lonely = nullptr;
    GameObject* hidden = nullptr;
    std::optional<ScopedEngineClasses> classes;
    std::optional<LoadedObjectsScope> objects;
};
} // namespace

TEST_F(ObjectCalls, FindFollowsNamePathsAmongActiveObjects)
{
    EXPECT_EQ(Run("FindPaths"), "");
}

TEST_F(ObjectCalls, WorldPositionAndRotationRoundTripUnderARotatedScaledFather)
{
    EXPECT_EQ(Run("WorldRoundTrips"), "");
}

TEST_F(ObjectCalls, LocalRotationIsNormalisedOnSetAndReadAsStored)
{
    EXPECT_EQ(Run("LocalRotationIsNormalisedOnSet"), "");

    // This quaternion has length 2 and is set from the native side, which stores it as it is. A
    // getter that normalised would answer 0,0,0,1.
    TransformOf(lonely).SetLocalRotation(Quaternionf(0.0f, 0.0f, 0.0f, 2.0f));
    void* args[] = {CreateMonoString("Lonely")};
    EXPECT_EQ(Run("ReadLocalRotation", args), "0,0,0,2");
}

TEST_F(ObjectCalls, RotateIgnoresAnAxisTooShortToNormalise)
{
    EXPECT_EQ(Run("RotateAroundTinyAxes"), "");
}

TEST_F(ObjectCalls, RotateTurnsAboutOwnOrWorldAxes)
{
    EXPECT_EQ(Run("RotateLocalAndWorld"), "");
}

TEST_F(ObjectCalls, ChildrenInOrderAndOutOfBounds)
{
    EXPECT_EQ(Run("Children"), "");
}

TEST_F(ObjectCalls, ComponentAccessorsAndTags)
{
    EXPECT_EQ(Run("ComponentAccessors"), "");
}

TEST_F(ObjectCalls, AComponentWithoutGameObjectRefusesItsAccessors)
{
    EXPECT_EQ(Run("DetachedComponent", CreateObjectFromCode<Transform>()), "");
}

TEST_F(ObjectCalls, NamesAreTheGameObjectsNames)
{
    EXPECT_EQ(Run("Names"), "");
}

TEST_F(ObjectCalls, SettingActiveLinksAndUnlinksTheGameObject)
{
    EXPECT_EQ(Run("Activate", hidden), "");
    // Hidden was inactive before the call, so the script has to leave it as it found it.
    EXPECT_FALSE(hidden->IsActive());
}

TEST_F(ObjectCalls, ADestroyedObjectEqualsNullAndRefusesEveryCall)
{
    GameObject* doomed = Make("Doomed");
    // The script must take hold of the object while it lives. Without that the later check would
    // prove nothing, so a failure here ends the test.
    ASSERT_EQ(Run("HoldDoomed"), "");
    DeleteObject(doomed);
    EXPECT_EQ(Run("DestroyedObjectIsNull"), "");
}

TEST_F(ObjectCalls, DontDestroyOnLoadKeepsLiveObjectsOnly)
{
    LevelState& level = GetLevelState();
    // The keep set belongs to the global level state, so the expectation is built on what it
    // already held.
    const std::set<int> keptBefore = level.GetKeepSet();
    const int levelBefore = level.GetLoadedLevelIndex();

    // Null goes first and must add nothing: the set compared below may grow by Lonely's ID alone.
    void* none[] = {nullptr};
    CallStaticMonoMethodNoOut(TestMethod("ObjectBindingCalls", "KeepAcrossLevels"), none);
    void* live[] = {ObjectToMonoObject(lonely)};
    CallStaticMonoMethodNoOut(TestMethod("ObjectBindingCalls", "KeepAcrossLevels"), live);
    std::set<int> expected = keptBefore;
    expected.insert(lonely->GetInstanceID());
    EXPECT_EQ(level.GetKeepSet(), expected);

    level.Reset();
    // The index and the earlier IDs are put back after the reset, without Lonely's ID, so later
    // tests find the state as it was.
    level.SetLoadedLevelIndex(levelBefore);
    for (int id : keptBefore)
        level.AddToKeepSet(id);
}
