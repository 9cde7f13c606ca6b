// Animation states: wrapping, the event walk of every wrap mode, fades and
// the automatic fade-out, and the clip's change notice.

#include "Tests/Runtime/Animation/AnimationFixture.h"

namespace
{
class AnimationStateTest : public AnimationTest
{
protected:
    // A state of a clip over (0, 2) with events a..d on a game object with
    // the event script, enabled at full weight at `time`, its last global
    // time 10.
    AnimationState& PlayingState(int wrapMode, float time)
    {
        AnimationClip* clip =
            MakeClip("walk", 0.0f, 2.0f,
                     {{0.0f, "Mark", "a"}, {0.1f, "Mark", "b"}, {1.95f, "Mark", "c"}, {2.0f, "Mark", "d"}});
        animation = MakeAnimation("walker", {clip});
        AddScript(animation->GetGameObject(), "EventReceiver");
        AnimationState& state = *animation->GetState("walk");
        state.Init("walk", clip, 10.0, wrapMode, false);
        state.SetEnabledFlag(true);
        state.SetWeightTargetImmediate(1.0f, false);
        state.SetTime(time);
        return state;
    }

    Animation* animation = nullptr;
};
} // namespace

TEST_F(AnimationStateTest, EachWrapModeWrapsTheAdvanceAndWalksTheEventsItPasses)
{
    struct Case
    {
        int wrapMode;
        float from, delta;
        double time;
        float wrapped;
        const char* events;
        // Once and Default stop at the range end (the fade-out of length
        // 0 completes in the same update): the stop time keeps the wrap.
        bool stops = false;
    } cases[] = {
        // Loop: the first walk ends at 2 (the event there included), the
        // second starts again at 0.
        {kWrapLoop, 1.9f, 0.3f, 2.2, 0.2f, "c d a b"},
        {kWrapLoop, 0.05f, 0.5f, 0.55, 0.55f, "b"},
        // An event exactly at the time set fires on the next advance.
        {kWrapLoop, 0.1f, 0.05f, 0.15, 0.15f, "b"},
        {kWrapOnce, 1.9f, 0.3f, 0.0, 2.0f, "c d", true},
        {kWrapClampForever, 1.9f, 0.3f, 2.2, 2.0f, "c d"},
        {kWrapDefault, 1.9f, 0.3f, 0.0, 2.2f, "c d", true},
        // Ping-pong turns at the end: the event on the end fires once, the
        // one before it on the way out and on the way back.
        {kWrapPingPong, 1.9f, 0.3f, 2.2, 1.8f, "c d c"},
        {kWrapPingPong, 0.5f, 0.3f, 0.8, 0.8f, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "mode " << c.wrapMode << " from " << c.from);
        AnimationState& state = PlayingState(c.wrapMode, c.from);
        TakeEvents();
        EXPECT_EQ(state.UpdateAnimation(10.0 + c.delta, *animation), c.stops);
        EXPECT_NEAR(state.GetTime(), c.time, 1e-5);
        EXPECT_NEAR(c.stops ? state.StopWrappedTime() : state.GetWrappedTime(), c.wrapped, 1e-5f);
        EXPECT_EQ(TakeEvents(), c.events);
        DeleteGameObjectWithComponents(animation->GetGameObject());
    }
}

TEST_F(AnimationStateTest, WrapTimeAtTheRangeEnd)
{
    struct Case
    {
        int wrapMode;
        float wrapped;
    } cases[] = {{kWrapLoop, 0.0f},
                 {kWrapOnce, 2.0f},
                 {kWrapClampForever, 2.0f},
                 {kWrapDefault, 2.0f},
                 {kWrapPingPong, 2.0f}};
    for (const Case& c : cases)
    {
        AnimationState& state = PlayingState(c.wrapMode, 0.0f);
        EXPECT_FLOAT_EQ(state.WrapTime(2.0f), c.wrapped) << c.wrapMode;
        EXPECT_FLOAT_EQ(state.WrapTime(2.5f), c.wrapMode == kWrapLoop       ? 0.5f
                                              : c.wrapMode == kWrapPingPong ? 1.5f
                                              : c.wrapMode == kWrapDefault  ? 2.5f
                                                                            : 2.0f)
            << c.wrapMode;
        DeleteGameObjectWithComponents(animation->GetGameObject());
    }
}

TEST_F(AnimationStateTest, AZeroSpeedAdvancesNothingButFadesStillRun)
{
    AnimationState& state = PlayingState(kWrapLoop, 0.05f);
    state.SetSpeed(0.0f);
    state.SetupFading(0.0f, 1.0f, false);
    TakeEvents();
    EXPECT_FALSE(state.UpdateAnimation(10.5, *animation));
    EXPECT_DOUBLE_EQ(state.GetTime(), static_cast<double>(0.05f));
    EXPECT_EQ(TakeEvents(), "");
    EXPECT_NEAR(state.GetWeight(), 0.5f, 1e-5f);
}

TEST_F(AnimationStateTest, AOnceStateWithFadeLengthZeroStopsInTheUpdateThatPassesTheEnd)
{
    AnimationState& state = PlayingState(kWrapOnce, 1.9f);
    animation->CrossFade(state, 0.0f, Animation::kStopSameLayer, true);
    state.SetTime(1.9f);
    EXPECT_FALSE(state.UpdateAnimation(10.05, *animation));
    EXPECT_TRUE(state.GetEnabled());
    EXPECT_TRUE(state.UpdateAnimation(10.15, *animation));
    EXPECT_FALSE(state.GetEnabled());
    EXPECT_DOUBLE_EQ(state.GetTime(), 0.0);
    EXPECT_FLOAT_EQ(state.StopWrappedTime(), 2.0f);
}

TEST_F(AnimationStateTest, AFasterFadeTowardTheSameTargetKeepsItsSpeed)
{
    AnimationState& state = PlayingState(kWrapLoop, 0.0f);
    state.SetupFading(0.0f, 0.1f, false);
    EXPECT_FLOAT_EQ(state.GetFadeSpeed(), -10.0f);
    state.SetupFading(0.0f, 1.0f, true);
    EXPECT_FLOAT_EQ(state.GetFadeSpeed(), -10.0f);
    EXPECT_TRUE(state.GetStopWhenFadedOut());
    // Another target takes the new speed; a fade of no change runs at 1000.
    state.SetupFading(0.5f, 1.0f, false);
    EXPECT_FLOAT_EQ(state.GetFadeSpeed(), -0.5f);
    state.SetWeightTargetImmediate(0.5f, false);
    state.SetupFading(0.5f, 1.0f, false);
    EXPECT_FLOAT_EQ(state.GetFadeSpeed(), 1000.0f);
}

TEST_F(AnimationStateTest, AClipChangeReachesItsStatesAndADestroyedClipDetachesThem)
{
    AnimationState& state = PlayingState(kWrapLoop, 0.0f);
    AnimationClip* clip = state.GetClip();
    state.ClearDirtyMask();
    clip->GetEvents().clear();
    clip->GetPositionCurves()[0].curve.GetKeys()[1].time = 4.0f;
    clip->ClipWasModified();
    EXPECT_EQ(state.GetClipRange(), std::make_pair(0.0f, 4.0f));
    EXPECT_FALSE(state.HasEvents());
    EXPECT_EQ(state.GetDirtyMask(), static_cast<std::uint32_t>(kAnimationRebind));
    DeleteObject(clip);
    EXPECT_EQ(state.GetClip(), nullptr);
    // A state without a clip still advances and walks nothing.
    EXPECT_FALSE(state.UpdateAnimation(10.5, *animation));
    EXPECT_NEAR(state.GetTime(), 0.5, 1e-6);
}
