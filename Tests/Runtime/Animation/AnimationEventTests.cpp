// Firing an animation event: the argument each parameter kind receives, the
// scripts that are called, and what is reported.

#include "Tests/Runtime/Animation/AnimationFixture.h"
#include "Tests/TestSupport/LogEntryCapture.h"

namespace
{
// One animation with one clip and one script on the same game object. The tests call Fire directly
// with the state and the animation, so no time has to pass and no clip event is involved.
class AnimationEventTest : public AnimationTest
{
protected:
    void SetUp() override
    {
        AnimationTest::SetUp();
        clip = MakeClip("wave", 0.0f, 1.0f);
        animation = MakeAnimation("waver", {clip});
        receiver = AddScript(animation->GetGameObject(), "EventReceiver");
        state = animation->GetState("wave");
    }

    AnimationClip* clip = nullptr;
    Animation* animation = nullptr;
    MonoBehaviour* receiver = nullptr;
    AnimationState* state = nullptr;
};
} // namespace

TEST_F(AnimationEventTest, EachParameterKindGetsItsArgument)
{
    // The column logged is what the script wrote to its log, and reported tells whether an error
    // is expected. A method with an unsuitable signature is reported and not run, while a name
    // that no script has is passed over silently; Fire returns true in both cases.
    struct Case
    {
        const char* function;
        const char* logged;
        bool reported;
    } cases[] = {
        {"NoArgument", "none", false},
        {"FloatArgument", "float:2.5", false},
        {"IntArgument", "int:1", false},
        {"StringArgument", "string:text", false},
        {"EnumArgument", "enum:Second", false},
        {"ObjectArgument", "object:Animation", false},
        {"EventArgument", "event:native", false},
        {"Routine", "routine-start", false},
        {"DoubleArgument", "", true},
        {"BoolArgument", "", true},
        {"TwoArguments", "", true},
        {"NoSuchMethod", "", false},
    };
    for (const Case& c : cases)
    {
        // All the parameters are set at once, so the type of the script method's own parameter is
        // what picks the one it receives. For example, the int 1 arrives as 1 in one method and as
        // the enum value Second in another.
        AnimationEvent event;
        event.functionName = c.function;
        event.floatParameter = 2.5f;
        event.intParameter = 1;
        event.data = "text";
        event.objectReferenceParameter = PPtr<Object>(animation);
        LogEntryCapture log;
        EXPECT_TRUE(event.Fire(*state, *animation)) << c.function;
        EXPECT_EQ(TakeEvents(), c.logged) << c.function;
        // The sending state is set only for the length of the call, so the event keeps no pointer
        // to a state that may be deleted later.
        EXPECT_EQ(event.m_StateSender, nullptr);
        if (c.reported)
        {
            ASSERT_EQ(log.Entries().size(), 1u) << c.function;
            EXPECT_EQ(
                log.Entries()[0].message,
                Format("Failed to call AnimationEvent %s of class EventReceiver.\nThe function must have "
                       "either 0 or 1 parameters and the parameter can only be: string, float, int, enum, "
                       "Object and AnimationEvent.",
                       c.function));
            EXPECT_EQ(log.Entries()[0].mode, kLogModeError);
            EXPECT_EQ(log.Entries()[0].contextInstanceID, receiver->GetInstanceID());
            EXPECT_EQ(log.Entries()[0].file, "Runtime/Animation/AnimationEvent");
            EXPECT_EQ(log.Entries()[0].line, 117);
        }
        else
        {
            EXPECT_TRUE(log.Entries().empty()) << c.function;
        }
    }
    // The event object kept by the script reaches no native event after
    // the call.
    EXPECT_EQ(Text(CallStaticMonoMethodNoOut(TestMethod("EventLog", "KeptEventState"), nullptr)), "detached");
    // A null reference arrives as null.
    AnimationEvent event;
    event.functionName = "ObjectArgument";
    event.Fire(*state, *animation);
    EXPECT_EQ(TakeEvents(), "object:null");
}

TEST_F(AnimationEventTest, EveryScriptWithTheMethodIsCalledEvenDisabledButNotOnAnInactiveObject)
{
    AddScript(animation->GetGameObject(), "SecondEventReceiver");
    // Being disabled does not keep a script from receiving events: both scripts log, in the order
    // in which they were added.
    receiver->SetEnabled(false);
    AnimationEvent event;
    event.functionName = "Mark";
    event.data = "x";
    EXPECT_TRUE(event.Fire(*state, *animation));
    EXPECT_EQ(TakeEvents(), "x second:x");

    // An exception is logged and the next script still runs.
    event.functionName = "Throws";
    LogEntryCapture log;
    EXPECT_TRUE(event.Fire(*state, *animation));
    EXPECT_NE(log.Find("event failed"), nullptr);

    // Here Fire returns false, unlike the case of a missing method, so a caller can tell an
    // inactive object from a call that found nothing to run.
    animation->GetGameObject().SetActiveFlagInternal(false);
    event.functionName = "Mark";
    EXPECT_FALSE(event.Fire(*state, *animation));
    EXPECT_EQ(TakeEvents(), "");
    animation->GetGameObject().SetActiveFlagInternal(true);
}
