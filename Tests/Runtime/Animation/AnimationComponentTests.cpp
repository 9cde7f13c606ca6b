// The animation component: building states, playing, cross-fading,
// queueing, the manager's lists, visibility culling.

#include "Runtime/Camera/Renderer.h"
#include "Tests/Runtime/Animation/AnimationFixture.h"
#include "Tests/TestSupport/HangGuard.h"
#include "Tests/TestSupport/LogEntryCapture.h"

#include <functional>

// Exercises the Animation component through its public calls and checks the states, weights, queue
// and manager lists they leave behind. Time moves in two ways: some tests pass a time straight to
// UpdateAnimation, while others set the clock of the time manager and let manager->Update() run
// the pass over the components in its lists. A component takes part in that pass only while it is
// in a list, so several tests check membership next to the state times. States are built from the
// clips on demand, and queued plays add clones to the same set.
TEST_F(AnimationTest, StatesAreBuiltOnFirstNeedOnePerClipThatExists)
{
    AnimationClip* run = MakeClip("run", 0.0f, 1.0f);
    AnimationClip* walk = MakeClip("walk", 0.0f, 1.0f, {}, kWrapOnce);
    // The null entry yields no state and leaves no gap: three entries give two states, with walk
    // at index 1.
    Animation* animation = MakeAnimation("runner", {run, nullptr, walk});
    animation->SetWrapMode(kWrapLoop);
    // Neither of these two checks builds the states. GetStateCount below does, and the component
    // is in the manager's list afterwards.
    EXPECT_TRUE(animation->GetStates().empty());
    EXPECT_FALSE(animation->IsInManagerList());
    ASSERT_EQ(animation->GetStateCount(), 2);
    EXPECT_EQ(animation->GetStateAtIndex(0)->GetName(), "run");
    // The run clip is made without a wrap mode, so its state takes the component's loop mode;
    // walk's clip brings kWrapOnce, which wins over the component's.
    EXPECT_EQ(animation->GetStateAtIndex(0)->GetWrapMode(), kWrapLoop);
    EXPECT_EQ(animation->GetStateAtIndex(1)->GetWrapMode(), kWrapOnce);
    // With two states the valid indices are 0 and 1; one past the end and a negative index both
    // give null.
    EXPECT_EQ(animation->GetStateAtIndex(2), nullptr);
    EXPECT_EQ(animation->GetStateAtIndex(-1), nullptr);
    EXPECT_TRUE(animation->IsInManagerList());
}

TEST_F(AnimationTest, ACrossFadeOfAtMostAMillisecondSwitchesAtOnce)
{
    Animation* animation =
        MakeAnimation("runner", {MakeClip("run", 0.0f, 1.0f), MakeClip("walk", 0.0f, 1.0f)});
    animation->Play("run", Animation::kStopSameLayer);
    AnimationState* run = animation->GetState("run");
    AnimationState* walk = animation->GetState("walk");
    // Exactly one millisecond is the limit itself and still counts as a switch, so the weights are
    // final without an update.
    animation->CrossFade("walk", 0.001f, Animation::kStopSameLayer);
    EXPECT_FALSE(run->GetEnabled());
    EXPECT_EQ(run->GetWeight(), 0.0f);
    EXPECT_TRUE(walk->GetEnabled());
    EXPECT_EQ(walk->GetWeight(), 1.0f);
    EXPECT_FALSE(walk->IsFading());

    // A longer fade runs the two weights toward 1 and 0; the faded-out
    // state stops.
    animation->CrossFade("run", 0.5f, Animation::kStopSameLayer);
    EXPECT_TRUE(run->IsFading());
    EXPECT_TRUE(walk->GetStopWhenFadedOut());

    // Playing a playing state restarts nothing.
    animation->Play("run", Animation::kStopSameLayer);
    // No update runs between the cross-fade and this Play, so the full weight comes from Play and
    // not from the fade having advanced.
    EXPECT_TRUE(run->GetEnabled());
    EXPECT_EQ(run->GetWeight(), 1.0f);
}

TEST_F(AnimationTest, PlayModeOneQueuesACloneThatStartsWhenItsLayerIsFree)
{
    Animation* animation =
        MakeAnimation("runner", {MakeClip("run", 0.0f, 1.0f), MakeClip("walk", 0.0f, 1.0f)});
    AnimationState* run = animation->GetState("run");
    // Playing once lets run end after its one second. A looping run would keep the layer busy and
    // the clone would go on waiting.
    run->SetWrapMode(kWrapOnce);
    animation->Play("run", Animation::kStopSameLayer);
    // The result is true although walk only waits; the queue holds a disabled clone and not the
    // walk state itself.
    EXPECT_TRUE(animation->Play("walk", Animation::kPlayQueued));
    ASSERT_EQ(animation->GetQueued().size(), 1u);
    AnimationState* clone = animation->GetQueued()[0].state;
    EXPECT_EQ(clone->GetName(), "walk - Queued Clone");
    // The clone has a name of its own, so looking up "walk" still finds the parent; the parent
    // name is what links the two.
    EXPECT_EQ(clone->GetParentName(), "walk");
    EXPECT_TRUE(clone->IsClone());
    EXPECT_FALSE(clone->GetEnabled());

    // At 0.5 run is halfway through its one-second clip, so its layer is not free yet.
    animation->UpdateAnimation(0.5);
    EXPECT_FALSE(clone->GetEnabled());
    // The run ends; the clone starts in that update.
    animation->UpdateAnimation(1.2);
    // 1.2 lies past the end of run at 1.0. One update both stops run and starts the clone, and
    // takes the clone out of the queue.
    EXPECT_FALSE(run->GetEnabled());
    EXPECT_TRUE(clone->GetEnabled());
    EXPECT_TRUE(animation->GetQueued().empty());

    // Stopped while enabled, the clone goes at the next update; its parent stays.
    clone->Stop();
    animation->UpdateAnimation(1.3);
    // The clone may be gone by now, so its pointer serves only as a key for the lookup and must
    // not be dereferenced here.
    EXPECT_EQ(animation->FindState(clone), nullptr);
    EXPECT_NE(animation->GetState("walk"), nullptr);
    EXPECT_EQ(animation->GetStateCount(), 2);
}

TEST_F(AnimationTest, ACrossFadeDropsTheWaitingClonesOfItsLayer)
{
    Animation* animation =
        MakeAnimation("runner", {MakeClip("run", 0.0f, 1.0f), MakeClip("walk", 0.0f, 1.0f)});
    animation->Play("run", Animation::kStopSameLayer);
    animation->Play("walk", Animation::kPlayQueued);
    animation->Play("walk", Animation::kPlayQueued);
    // Queueing the same state twice makes two separate clones: run, walk and two clones give four
    // states.
    EXPECT_EQ(animation->GetStateCount(), 4);
    animation->CrossFade("walk", 0.0f, Animation::kStopSameLayer);
    // The queue is empty right after the cross-fade; the state count is back at two once the next
    // update has run.
    EXPECT_TRUE(animation->GetQueued().empty());
    animation->UpdateAnimation(0.1);
    EXPECT_EQ(animation->GetStateCount(), 2);
}

TEST_F(AnimationTest, PlayingWhatIsNotThereIsReported)
{
    Animation* animation = MakeAnimation("runner", {MakeClip("run", 0.0f, 1.0f)});
    Animation* other = MakeAnimation("other", {MakeClip("jump", 0.0f, 1.0f)});
    LogEntryCapture log;
    // Play by name returns true even when no such state exists, so the log entry is the only sign
    // of the failure here.
    EXPECT_TRUE(animation->Play("swim", Animation::kStopSameLayer));
    EXPECT_EQ(animation->QueueCrossFade("swim", 0.0f, Animation::kCompleteOthers, 0), nullptr);
    animation->CrossFade(*other->GetState("jump"), 0.0f, Animation::kStopSameLayer, true);
    EXPECT_EQ(animation->QueueCrossFade(*other->GetState("jump"), 0.0f, Animation::kCompleteOthers, 0),
              nullptr);
    // SetClip alone does not attach the clip: dive becomes the default but is not among the
    // attached animations, so the Play without a name fails and returns false.
    animation->SetClip(MakeClip("dive", 0.0f, 1.0f));
    EXPECT_FALSE(animation->Play(Animation::kStopSameLayer));
    const std::vector<CapturedLogEntry> entries = log.Entries();
    // Five failing calls give five entries in call order. The two queued ones, at index 1 and 3,
    // have only their file and line checked below.
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries[0].message,
              "The animation state swim could not be played because it couldn't be found!\n"
              "Please attach an animation clip with the name 'swim' or call this function "
              "only for existing animations.");
    EXPECT_EQ(entries[0].mode, kLogModeError);
    EXPECT_EQ(entries[2].message,
              "The animation state jump could not be played because it is not attached to the "
              "animation component!\nYou have to provide an animation state that is attached "
              "to the same animation component.");
    EXPECT_EQ(entries[4].message, "Default clip could not be found in attached animations list.");
    EXPECT_EQ(entries[4].mode, kLogModeLog);
    // Each message reports the source and line of its situation: a play or
    // cross-fade, a queued play, a state of another component cross-faded or
    // queued, the default clip.
    const int lines[5] = {402, 411, 497, 505, 381};
    // The expected numbers are matched to the calls by position, so adding or moving a failing
    // call above means changing the array in the same way.
    for (size_t i = 0; i < entries.size(); ++i)
    {
        EXPECT_EQ(entries[i].file, "Runtime/Animation/Animation") << i;
        EXPECT_EQ(entries[i].line, lines[i]) << i;
    }
}

TEST_F(AnimationTest, AnAnimationThatCullsWaitsForAVisibleRendererAndThenCatchesUp)
{
    TimeManager& time = UseTimeManager();
    Animation* animation = MakeAnimation("culled", {MakeClip("run", 0.0f, 10.0f)});
    GameObject& go = animation->GetGameObject();
    auto* renderer = static_cast<Renderer*>(AddComponent(go, ClassID_MeshRenderer));
    // Culling is switched on before Play, and with no visible renderer the playing animation stays
    // out of the manager's list.
    animation->SetAnimateOnlyIfVisible(true);
    animation->Play("run", Animation::kStopSameLayer);
    animation->RecomputeContainedRenderers();
    ASSERT_EQ(animation->GetContainedRenderers().size(), 1u);
    EXPECT_EQ(renderer->GetAnimation(), animation);
    EXPECT_FALSE(animation->IsInManagerList());

    // Unseen, it stands still while time goes on.
    time.SetTime(3.0);
    // The pass does not reach the component, because it is in no list; its state therefore stays
    // at 0 although the clock reads 3.
    manager->Update();
    AnimationState& run = *animation->GetState("run");
    EXPECT_DOUBLE_EQ(run.GetTime(), 0.0);

    // The renderer becomes visible: the animation joins the manager and its
    // states jump to the current time at once, the transform with them.
    animation->SetVisible(true);
    EXPECT_TRUE(animation->IsInManagerList());
    // The state started at 0 and the clock stands at 3, so it lands on 3.0 without another manager
    // pass. That is three tenths of the ten-second clip, which puts x at 0.3.
    EXPECT_DOUBLE_EQ(run.GetTime(), 3.0);
    EXPECT_NEAR(go.QueryComponent<Transform>()->GetLocalPosition().x, 0.3f, 1e-5f);
    animation->SetVisible(false);
    EXPECT_FALSE(animation->IsInManagerList());

    // A destroyed renderer leaves the list.
    DeleteObject(renderer);
    // The list holds plain pointers, so an entry left behind would dangle once the renderer is
    // deleted.
    EXPECT_TRUE(animation->GetContainedRenderers().empty());
}

TEST_F(AnimationTest, TwoCullingAnimationsOverOneRendererTurnTheSecondsCullingOffWithOneLog)
{
    Animation* upper = MakeAnimation("upper", {MakeClip("a", 0.0f, 1.0f)});
    Animation* lower = MakeAnimation("lower", {MakeClip("b", 0.0f, 1.0f)});
    // Parenting lower under upper puts lower's renderer below both animations, which is what makes
    // them compete for it.
    lower->GetGameObject().QueryComponent<Transform>()->SetParentInternal(
        upper->GetGameObject().QueryComponent<Transform>());
    AddComponent(lower->GetGameObject(), ClassID_MeshRenderer);
    upper->SetAnimateOnlyIfVisible(true);
    lower->SetAnimateOnlyIfVisible(true);
    // The order decides who loses: upper takes the renderer first, so lower finds it taken and
    // gives up its own culling.
    upper->RecomputeContainedRenderers();
    LogEntryCapture log;
    lower->RecomputeContainedRenderers();
    EXPECT_FALSE(lower->GetAnimateOnlyIfVisible());
    EXPECT_TRUE(upper->GetAnimateOnlyIfVisible());
    EXPECT_TRUE(lower->GetContainedRenderers().empty());
    ASSERT_EQ(log.Entries().size(), 1u);
    EXPECT_EQ(log.Entries()[0].message,
              "Multiple visibility culling animations in the same hierarchy, animation "
              "culling for animation component in lower will be turned off.");
    EXPECT_EQ(log.Entries()[0].mode, kLogModeLog);
    EXPECT_EQ(log.Entries()[0].file, "Runtime/Animation/Animation");
    EXPECT_EQ(log.Entries()[0].line, 1719);
    lower->RecomputeContainedRenderers();
    // With its culling now off, lower has no conflict left to report, so a second recompute adds
    // no entry.
    EXPECT_EQ(log.Entries().size(), 1u);
}

// Child lists linked by hand into a loop below the animation (A lists B, B
// lists A), as a damaged file leaves them until its transforms are repaired,
// beside a child with a renderer that a curve drives: each walk down the
// hierarchy ends, and finds the child once.
TEST_F(AnimationTest, EveryWalkDownAChildLoopEnds)
{
    // Each row pairs the name of a walk, used in the trace and the hang guard, with a function
    // that runs it and checks what it found.
    const struct
    {
        const char* walk;
        std::function<void(Animation&, Transform& child)> runAndCheck;
    } walks[] = {
        {"the renderers that culling watches",
         [](Animation& animation, Transform& child)
         {
             animation.SetAnimateOnlyIfVisible(true);
             animation.RecomputeContainedRenderers();
             EXPECT_EQ(animation.GetContainedRenderers(),
                       std::vector<Renderer*>{static_cast<Renderer*>(
                           child.GetGameObject().QueryComponentByClassID(ClassID_Renderer))});
             // Culling staying on shows that meeting the same transforms again through the loop is
             // not mistaken for a second culling animation.
             EXPECT_TRUE(animation.GetAnimateOnlyIfVisible());
         }},
        {"the transforms the curves move",
         [](Animation& animation, Transform& child)
         {
             // Looking up the state first makes sure it exists before Sample. A failed assertion
             // here leaves only this lambda, so the loop below still undoes its link.
             ASSERT_NE(animation.GetState("run"), nullptr);
             animation.Sample();
             EXPECT_EQ(animation.GetAffectedTransforms(), std::vector<Transform*>{&child});
         }},
    };
    for (const auto& [name, runAndCheck] : walks)
    {
        SCOPED_TRACE(name);
        // The clip's curve is bound to the path "Child", so the child is the one transform it
        // moves, and A and B must not appear in the result.
        Animation* animation =
            MakeAnimation("looped", {MakeClip("run", 0.0f, 1.0f, {}, kWrapDefault, "Child")});
        Transform& root = *animation->GetGameObject().QueryComponent<Transform>();
        GameObject* child = CreateGameObject("Child", {ClassID_Transform});
        child->QueryComponent<Transform>()->SetParentInternal(&root);
        AddComponent(*child, ClassID_MeshRenderer);
        Transform* a = CreateGameObject("A", {ClassID_Transform})->QueryComponent<Transform>();
        Transform* b = CreateGameObject("B", {ClassID_Transform})->QueryComponent<Transform>();
        a->SetParentInternal(&root);
        b->SetParentInternal(a);
        // Only B's child list is changed; A's parent is still the root. The loop therefore exists
        // on the way down but not on the way up.
        b->GetChildrenInternal().push_back(CachedPPtr<Transform>(a));
        {
            // The inner scope ends the guard right after the walk, so it times neither the setup
            // nor the cleanup.
            HangGuard guard(std::string("The walk down a child loop to ") + name);
            runAndCheck(*animation, *child->QueryComponent<Transform>());
        }
        // Removing the extra entry turns the hierarchy back into a tree before anything else walks
        // it.
        b->GetChildrenInternal().pop_back();
    }
}

TEST_F(AnimationTest, AComponentDisabledDuringThePassBeforeItsTurnIsNotUpdated)
{
    // The event at 0.5 calls DisableAnimation with "second" on the script of first, so second is
    // disabled from inside the running pass.
    Animation* first =
        MakeAnimation("first", {MakeClip("a", 0.0f, 10.0f, {{0.5f, "DisableAnimation", "second"}})});
    AddScript(first->GetGameObject(), "EventReceiver");
    Animation* second = MakeAnimation("second", {MakeClip("b", 0.0f, 10.0f)});
    Animation* third = MakeAnimation("third", {MakeClip("c", 0.0f, 10.0f)});
    for (Animation* animation : {first, second, third})
        animation->Play(Animation::kStopSameLayer);
    ASSERT_EQ(manager->GetNormalList().Size(), 3u);
    // Every state last ran at -1, the manager's time is 0: one second each.
    for (Animation* animation : {first, second, third})
        animation->GetStateAtIndex(0)->Init(animation->GetStateAtIndex(0)->GetName(),
                                            animation->GetStateAtIndex(0)->GetClip(), -1.0, kWrapLoop, false);
    for (Animation* animation : {first, second, third})
    {
        AnimationState& state = *animation->GetStateAtIndex(0);
        state.SetEnabledFlag(true);
        state.SetWeight(1.0f);
    }
    // Starting at 0.4 with one second to advance, first crosses its event at 0.5 in this pass,
    // before second has its turn.
    first->GetStateAtIndex(0)->SetTime(0.4f);
    manager->Update();
    EXPECT_GT(first->GetStateAtIndex(0)->GetTime(), 0.4);
    // second had a full second waiting as well, so a time of 0 means it was skipped. third moving
    // on shows that the pass survives the removal of the entry after the current one.
    EXPECT_DOUBLE_EQ(second->GetStateAtIndex(0)->GetTime(), 0.0);
    EXPECT_GT(third->GetStateAtIndex(0)->GetTime(), 0.0);
    // The order stays; re-enabling moves a component to the end.
    EXPECT_EQ(manager->GetNormalList().begin()->GetData(), first);
    second->SetEnabled(true);
    EXPECT_EQ(manager->GetNormalList().Size(), 3u);
    // end() is one past the last entry, so stepping back once gives the component added last.
    EXPECT_EQ((--manager->GetNormalList().end())->GetData(), second);
}

TEST_F(AnimationTest, TwoFixedStepsAdvanceAPhysicsAnimationTwiceAndTheFramePassLeavesIt)
{
    TimeManager& time = UseTimeManager();
    time.SetFixedDeltaTime(0.25f);
    time.SetMaximumDeltaTime(1.0f);
    // The first fixed step is granted at time 0.
    while (time.StepFixedTime())
    {
    }
    Animation* physics = MakeAnimation("physics", {MakeClip("a", 0.0f, 10.0f)});
    // This is set before Play, so the component joins the physics list and not the normal one when
    // it starts.
    physics->SetAnimatePhysics(true);
    Animation* frame = MakeAnimation("frame", {MakeClip("b", 0.0f, 10.0f)});
    for (Animation* animation : {physics, frame})
        ASSERT_TRUE(animation->Play(Animation::kStopSameLayer));
    ASSERT_EQ(manager->GetPhysicsList().Size(), 1u);
    ASSERT_EQ(manager->GetNormalList().Size(), 1u);

    // A frame at 0.6 holds the fixed steps at 0.25 and 0.5; the frame pass
    // after them would move a physics animation on to 0.6.
    time.SetTime(0.6);
    std::vector<double> physicsTimes;
    std::vector<double> frameTimes;
    // Steps of 0.25 fit twice into 0.6, at 0.25 and 0.5; the next would be at 0.75 and ends the
    // loop. The earlier loop used up the step at 0, which would otherwise show up here as a third
    // entry.
    while (time.StepFixedTime())
    {
        manager->Update();
        physicsTimes.push_back(physics->GetStateAtIndex(0)->GetTime());
        frameTimes.push_back(frame->GetStateAtIndex(0)->GetTime());
    }
    // The same call now acts as the frame pass, since no fixed step is in progress: frame moves to
    // 0.6 and physics stays at 0.5.
    manager->Update();
    EXPECT_EQ(physicsTimes, (std::vector<double>{0.25, 0.5}));
    EXPECT_EQ(frameTimes, (std::vector<double>{0.0, 0.0}));
    EXPECT_DOUBLE_EQ(physics->GetStateAtIndex(0)->GetTime(), 0.5);
    EXPECT_NEAR(frame->GetStateAtIndex(0)->GetTime(), 0.6, 1e-6);
    // Half a second into the ten-second clip is one twentieth of it, so x is 0.05; a frame pass
    // that also moved this animation would give 0.06.
    EXPECT_NEAR(physics->GetGameObject().QueryComponent<Transform>()->GetLocalPosition().x, 0.05f, 1e-5f);
}
