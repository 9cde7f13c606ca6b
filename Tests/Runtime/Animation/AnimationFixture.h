/*
 * Gives animation tests a fixture that swaps the engine's global state for its own and builds
 * small animated objects. SetUp registers the script hooks, installs the clip callback and the
 * renderer services, saves the manager slots and then fills them. The static helpers make clips,
 * animations and scripts that rely on this state, so they may be called only after SetUp. TearDown
 * destroys the objects first and then puts the slots, services and callback back. What scripts do
 * comes back as text through TakeEvents, which both ends of a test also use to empty the log.
 */
#pragma once
// Animation components over the engine's classes and the test scripts
// (Tests/Runtime/Mono/Scripts/AnimationScripts.cs): clips built from key
// tables, game objects with an Animation, the animation and notification
// managers, and the scripts' event log. Everything is put back when a test
// ends.

#include "Runtime/Animation/Animation.h"
#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Animation/AnimationManager.h"
#include "Runtime/BaseClasses/ManagerTable.h"
#include "Runtime/BaseClasses/NotificationManager.h"
#include "Runtime/Camera/RendererAnimationServices.h"
#include "Runtime/Export/ScriptingRecords.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoMethodCall.h"
#include "Tests/Runtime/Animation/AnimationTestSupport.h"
#include "Tests/Runtime/Mono/ScriptBehaviourFixture.h"

#include <optional>
#include <vector>

// "QueltTests.AnimationHooks::EventPointer".
inline MonoBoolean AnimationHooks_EventPointer(MonoObject* animationEvent)
{
    // The managed object is read through its native record, so the argument has to be an animation
    // event or null. The result is false once the record's native pointer has been cleared, which
    // is how a script can tell that an event it kept is detached.
    return animationEvent != nullptr &&
           reinterpret_cast<ScriptingAnimationEvent*>(animationEvent)->event != nullptr;
}

// "QueltTests.AnimationHooks::DisableAnimation".
inline void AnimationHooks_DisableAnimation(MonoString* name)
{
    std::vector<Object*> animations;
    Object::FindObjectsOfType(ClassID_Animation, &animations);
    const std::string wanted = MonoStringToStd(name);
    // The matches are collected before the first one is disabled, so the list walked here does not
    // depend on what disabling does. Each animation of that name is disabled, not just the first.
    for (Object* object : animations)
        if (wanted == object->GetName())
            static_cast<Animation*>(object)->SetEnabled(false);
}

class AnimationTest : public ScriptBehaviourTest
{
protected:
    // SetUp fills only the first two slots. The time manager's slot is listed as well because
    // UseTimeManager may replace it during a test, and TearDown has to restore it.
    static constexpr int kManagerSlots[] = {kManagerAnimationManager, kManagerNotificationManager,
                                            kManagerTimeManager};

    void SetUp() override
    {
        ScriptBehaviourTest::SetUp();
        mono_add_internal_call("QueltTests.AnimationHooks::EventPointer",
                               reinterpret_cast<void*>(&AnimationHooks_EventPointer));
        mono_add_internal_call("QueltTests.AnimationHooks::DisableAnimation",
                               reinterpret_cast<void*>(&AnimationHooks_DisableAnimation));
        previousCallback = AnimationClip::SetDidModifyClipCallback(&AnimationState::DidModifyClip);
        rendererServices.emplace(&GetRendererAnimationServices());
        // The old managers have to be read out before the new ones are stored below, or TearDown
        // would restore this fixture's own.
        for (std::size_t i = 0; i < std::size(kManagerSlots); ++i)
            savedManagers[i] = GetManagerPtrFromTable(kManagerSlots[i]);
        manager = CreateObjectFromCode<AnimationManager>();
        SetManagerPtrInTable(kManagerAnimationManager, manager);
        SetManagerPtrInTable(kManagerNotificationManager, CreateObjectFromCode<NotificationManager>());
        TakeEvents();
    }

    void TearDown() override
    {
        // The objects go first, while the managers, services and clip callback they were used with
        // are still in place.
        objects.reset();
        for (std::size_t i = 0; i < std::size(kManagerSlots); ++i)
            SetManagerPtrInTable(kManagerSlots[i], savedManagers[i]);
        rendererServices.reset();
        AnimationClip::SetDidModifyClipCallback(previousCallback);
        TakeEvents();
        ScriptBehaviourTest::TearDown();
    }

    // A clip with one position curve over the root from `start` to `end`
    // (x goes from 0 to 1) and events calling "Mark" with their data.
    struct EventRow
    {
        float time;
        const char* function;
        const char* data;
    };
    // The slope is the rise of 1 over the length, which makes the curve a straight line: from 0 to
    // 2 it is 0.5, and x is 0.5 at time 1. The two times must differ, as the length is a divisor.
    // ClipWasModified comes last, after the curves and events are in.
    static AnimationClip* MakeClip(const char* name, float start, float end,
                                   std::vector<EventRow> events = {}, int wrapMode = kWrapDefault,
                                   const char* path = "")
    {
        auto* clip = CreateObjectFromCode<AnimationClip>();
        clip->SetName(name);
        clip->SetWrapMode(wrapMode);
        Vector3Curve position;
        position.path = path;
        position.curve.GetKeys().push_back(Vector3Keyframe(start, Vector3f(0.0f, 0.0f, 0.0f)));
        position.curve.GetKeys().push_back(Vector3Keyframe(end, Vector3f(1.0f, 0.0f, 0.0f)));
        const float slope = 1.0f / (end - start);
        for (Vector3Keyframe& key : position.curve.GetKeys())
            key.inSlope = key.outSlope = Vector3f(slope, 0.0f, 0.0f);
        clip->GetPositionCurves().push_back(position);
        for (const EventRow& row : events)
        {
            AnimationEvent event;
            event.time = row.time;
            event.functionName = row.function;
            event.data = row.data;
            clip->GetEvents().push_back(event);
        }
        clip->ClipWasModified();
        return clip;
    }

    // A game object with a transform and an animation of these clips (the
    // first is the default clip), not playing automatically.
    static Animation* MakeAnimation(const char* name, std::vector<AnimationClip*> clips)
    {
        // The clips and the default clip are set before Awaken, so the component wakes up
        // complete. An empty list is allowed and leaves the animation without a default clip,
        // which is enough for tests that only bind.
        GameObject* go = CreateGameObject(name, {ClassID_Transform});
        auto* animation = static_cast<Animation*>(
            Object::CreateByClassID(ClassID_Animation, 0, nullptr, kCreateObjectDefault));
        animation->SetPlayAutomatically(false);
        for (AnimationClip* clip : clips)
            animation->GetAnimations().push_back(clip);
        if (!clips.empty())
            animation->SetClip(clips.front());
        go->AddComponentInternal(*animation);
        animation->Awaken(kAwakenFromCode);
        return animation;
    }

    static MonoBehaviour* AddScript(GameObject& go, const char* className)
    {
        auto* behaviour = static_cast<MonoBehaviour*>(
            Object::CreateByClassID(ClassID_MonoBehaviour, 0, nullptr, kCreateObjectDefault));
        // The behaviour joins its game object before its script is set up and is awakened last, so
        // the script starts with its object in place.
        go.AddComponentInternal(*behaviour);
        behaviour->SetupScript(MakeScript(className));
        behaviour->Awaken(kAwakenFromCode);
        return behaviour;
    }

    // A time manager at time 0; the animations read their time from it.
    static TimeManager& UseTimeManager()
    {
        auto* time = CreateObjectFromCode<TimeManager>();
        SetManagerPtrInTable(kManagerTimeManager, time);
        return *time;
    }

    static std::string TakeEvents()
    {
        // Taking also empties the log, so each call returns just what was logged since the one
        // before, with entries separated by a space.
        return Text(CallStaticMonoMethodNoOut(TestMethod("EventLog", "Take"), nullptr));
    }

    // Optional, so that the services are swapped in during SetUp and back out at a chosen point of
    // TearDown, not when the fixture is constructed and destroyed.
    std::optional<ScopedService<RendererAnimationServices>> rendererServices;
    AnimationManager* manager = nullptr;
    AnimationClip::DidModifyClipCallback previousCallback = nullptr;
    GameManager* savedManagers[std::size(kManagerSlots)] = {};
};
