// Scripts play clips by name and read the states through the
// QueltEngine.Animation internal calls (Tests/Runtime/Mono/Scripts/
// AnimationScripts.cs); the managed curve and event release their records.

#include "Runtime/Export/AnimationBindings.h"
#include "Runtime/Mono/ManagedReleaseQueue.h"
#include "Runtime/Mono/MonoObjectBinding.h"
#include "Tests/Runtime/Animation/AnimationFixture.h"

namespace
{
// Drives the Animation script bindings from both sides of the managed boundary: scripts are called
// by name and their answers compared as text, while curve and event wrappers are built by hand
// around native records and then released. Call turns a script's result into a string, so expected
// exceptions are checked the same way as values. MakeReleasedWrappers hands back weak handles
// only, and CountFinalised polls them to tell when the collector has reclaimed the wrappers. The
// release tests turn on one rule: a release clears the wrapper's native pointer, so a later
// release of the same wrapper finds nothing.
class AnimationCallsTest : public AnimationTest
{
protected:
    // A null answer becomes a marker string, so a call that returns nothing shows up as a failed
    // comparison and null never reaches Text.
    static std::string Call(const char* method, void** args)
    {
        MonoObject* answer = CallStaticMonoMethodNoOut(TestMethod("AnimationCalls", method), args);
        return answer != nullptr ? Text(answer) : "<no answer>";
    }

    // Managed curves and events owning native records, each released through
    // its own managed method and then dropped. Weak handles that track them
    // through finalisation are appended; no reference stays in the caller's
    // frame.
    [[gnu::noinline]] static void MakeReleasedWrappers(int count, std::vector<std::uint32_t>& curves,
                                                       std::vector<std::uint32_t>& events)
    {
        MonoMethod* cleanup = mono_class_get_method_from_name(EngineClass("AnimationCurve"), "Cleanup", 0);
        MonoMethod* destroy = mono_class_get_method_from_name(EngineClass("AnimationEvent"), "Destroy", 0);
        // A failed ASSERT leaves only this helper, not the test that called it. The handle lists
        // then stay empty, and the caller's check for more than zero finalised wrappers fails.
        ASSERT_NE(cleanup, nullptr);
        ASSERT_NE(destroy, nullptr);
        for (int i = 0; i < count; ++i)
        {
            MonoObject* curve = mono_object_new(mono_domain_get(), EngineClass("AnimationCurve"));
            // mono_object_new runs no constructor, so the native record is attached by hand, here
            // and for the event below.
            reinterpret_cast<ScriptingAnimationCurve*>(curve)->curve =
                new AnimationCurve(MakeCurve({{0, 1, 0, 0}}));
            mono_runtime_invoke(cleanup, curve, nullptr, nullptr);
            EXPECT_EQ(reinterpret_cast<ScriptingAnimationCurve*>(curve)->curve, nullptr);
            // The second argument makes the handle track resurrection: its target stays set until
            // the object is really reclaimed, not merely queued for its finaliser. A null target
            // therefore means the finaliser has had its turn.
            curves.push_back(mono_gchandle_new_weakref(curve, 1));

            MonoObject* event = mono_object_new(mono_domain_get(), EngineClass("AnimationEvent"));
            reinterpret_cast<ScriptingAnimationEvent*>(event)->event = new AnimationEvent();
            reinterpret_cast<ScriptingAnimationEvent*>(event)->source = 1;
            mono_runtime_invoke(destroy, event, nullptr, nullptr);
            EXPECT_EQ(reinterpret_cast<ScriptingAnimationEvent*>(event)->event, nullptr);
            events.push_back(mono_gchandle_new_weakref(event, 1));
        }
    }

    static int CountFinalised(const std::vector<std::uint32_t>& handles)
    {
        int finalised = 0;
        for (std::uint32_t handle : handles)
            finalised += mono_gchandle_get_target(handle) == nullptr ? 1 : 0;
        return finalised;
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
    // Mono takes a reference argument as the object pointer itself and a value type by address,
    // hence name but &mode.
    void* playArgs[] = {wrapper, name, &mode};
    EXPECT_EQ(Call("Play", playArgs), "true");
    EXPECT_TRUE(animation->GetState("bow")->GetEnabled());
    // A missing name only logs.
    MonoString* missing = CreateMonoString("swim");
    void* missingArgs[] = {wrapper, missing, &mode};
    EXPECT_EQ(Call("Play", missingArgs), "true");

    void* stateArgs[] = {wrapper};
    EXPECT_EQ(Call("States", stateArgs), "2");
    // Two states make 0 and 1 the valid indices, so -1 and 2 are the nearest misses at either end.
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
    // The strong handle keeps the state's managed object alive across the deletion, so that IsNull
    // is asked about that same object.
    const uint32_t pin = mono_gchandle_new(first, 0);
    // The animation pointer dangles from here on; later calls reach the deleted component only
    // through its managed wrapper.
    DeleteGameObjectWithComponents(animation->GetGameObject());
    void* nullArgs[] = {first};
    MonoObject* isNull = CallStaticMonoMethodNoOut(TestMethod("AnimationCalls", "IsNull"), nullArgs);
    ASSERT_NE(isNull, nullptr);
    EXPECT_TRUE(*static_cast<MonoBoolean*>(mono_object_unbox(isNull)));
    mono_gchandle_free(pin);

    // playArgs still holds the wrapper of the deleted component. It must fail just as the plain
    // null reference below does.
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

TEST_F(AnimationCallsTest, ACurveOrEventReleasedByItsMethodIsFinalisedWithoutASecondFree)
{
    std::vector<std::uint32_t> curves;
    std::vector<std::uint32_t> events;
    MakeReleasedWrappers(16, curves, events);

    // The finalisers run on the runtime's own thread and call the release
    // again; the collector may keep a few alive through stale stack words.
    for (int attempt = 0; attempt < 8 && (CountFinalised(curves) == 0 || CountFinalised(events) == 0);
         ++attempt)
    {
        // Each round asks for a collection, then runs the queued releases on this thread. Rounds
        // stop once at least one curve and one event are gone, or after eight.
        CallStaticMonoMethodNoOut(TestMethod("AnimationCalls", "Collect"), nullptr);
        RunQueuedManagedReleases();
    }
    EXPECT_GT(CountFinalised(curves), 0);
    EXPECT_GT(CountFinalised(events), 0);
    // A weak handle keeps its slot in the runtime's table even when its target is gone, so each
    // one is freed.
    for (const std::vector<std::uint32_t>* handles : {&curves, &events})
        for (std::uint32_t handle : *handles)
            mono_gchandle_free(handle);
}
