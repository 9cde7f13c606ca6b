// Scripts play clips by name and read the states through the
// QueltEngine.Animation internal calls (Tests/Runtime/Mono/Scripts/
// AnimationScripts.cs); the managed curve and event release their records.

#include "Runtime/Export/AnimationBindings.h"
#include "Runtime/Mono/MonoObjectBinding.h"
#include "Tests/Runtime/Animation/AnimationFixture.h"

namespace
{
class AnimationCallsTest : public AnimationTest
{
protected:
    static std::string Call(const char* method, void** args)
    {
        MonoObject* answer = CallStaticMonoMethodNoOut(TestMethod("AnimationCalls", method), args);
        return answer != nullptr ? Text(answer) : "<no answer>";
    }
};
} // namespace

TEST_F(AnimationCallsTest, AScriptPlaysAClipByNameAndReadsTheStates)
{
    Animation* animation =
        MakeAnimation("actor", {MakeClip("wave", 0.0f, 1.0f), MakeClip("bow", 0.0f, 1.0f)});
    MonoObject* wrapper = ObjectToMonoObject(animation);
    ASSERT_NE(wrapper, nullptr);

    MonoString* name = CreateMonoString("bow");
    int mode = 0;
    void* playArgs[] = {wrapper, name, &mode};
    EXPECT_EQ(Call("Play", playArgs), "true");
    EXPECT_TRUE(animation->GetState("bow")->GetEnabled());
    // A missing name only logs.
    MonoString* missing = CreateMonoString("swim");
    void* missingArgs[] = {wrapper, missing, &mode};
    EXPECT_EQ(Call("Play", missingArgs), "true");

    void* stateArgs[] = {wrapper};
    EXPECT_EQ(Call("States", stateArgs), "2");
    for (int index : {-1, 2})
    {
        void* args[] = {wrapper, &index};
        EXPECT_EQ(Call("StateAtOutcome", args), "QueltException: Animation State out of bounds!") << index;
    }

    // One handle per state while it lives; none after the component goes.
    int index = 0;
    void* atArgs[] = {wrapper, &index};
    MonoObject* first = CallStaticMonoMethodNoOut(TestMethod("AnimationCalls", "StateAt"), atArgs);
    MonoObject* again = CallStaticMonoMethodNoOut(TestMethod("AnimationCalls", "StateAt"), atArgs);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, again);
    const uint32_t pin = mono_gchandle_new(first, 0);
    DeleteGameObjectWithComponents(animation->GetGameObject());
    void* nullArgs[] = {first};
    MonoObject* isNull = CallStaticMonoMethodNoOut(TestMethod("AnimationCalls", "IsNull"), nullArgs);
    ASSERT_NE(isNull, nullptr);
    EXPECT_TRUE(*static_cast<MonoBoolean*>(mono_object_unbox(isNull)));
    mono_gchandle_free(pin);

    EXPECT_EQ(Call("Play", playArgs), "NullReferenceException");
    void* noneArgs[] = {nullptr};
    EXPECT_EQ(Call("States", noneArgs), "NullReferenceException");
}

TEST_F(AnimationCallsTest, ACurveOrEventReleasedTwiceFreesItsRecordOnce)
{
    MonoObject* curve = mono_object_new(mono_domain_get(), EngineClass("AnimationCurve"));
    reinterpret_cast<ScriptingAnimationCurve*>(curve)->curve = new AnimationCurve(MakeCurve({{0, 1, 0, 0}}));
    AnimationCurve_Cleanup(curve);
    EXPECT_EQ(reinterpret_cast<ScriptingAnimationCurve*>(curve)->curve, nullptr);
    // The finaliser's call after an explicit one finds nothing to free.
    AnimationCurve_Cleanup(curve);

    MonoObject* event = mono_object_new(mono_domain_get(), EngineClass("AnimationEvent"));
    auto* record = new AnimationEvent();
    record->functionName = "Jump";
    reinterpret_cast<ScriptingAnimationEvent*>(event)->event = record;
    reinterpret_cast<ScriptingAnimationEvent*>(event)->source = 1;
    AnimationEvent_Destroy(event);
    EXPECT_EQ(reinterpret_cast<ScriptingAnimationEvent*>(event)->event, nullptr);
    AnimationEvent_Destroy(event);
    AnimationCurve_Cleanup(nullptr);
    AnimationEvent_Destroy(nullptr);
}
