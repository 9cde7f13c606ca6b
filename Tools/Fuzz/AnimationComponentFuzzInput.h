#pragma once
// What the animation-component fuzz target does with one input, shared with
// the test that runs the committed corpus (Tests/Runtime/Animation).
//
// Input: the first byte picks the reader, the animation component (class
// 111) or the animation manager (class 71); the rest is read by its binary
// transfer and awakened as a loaded object. An animation is then asked for
// its states, played and sampled (without a game object it binds nothing).
// A read without error must write back the bytes it read. Any other outcome
// is fine as long as it does not crash, leak or touch memory it should not.

#include "Runtime/Animation/Animation.h"
#include "Runtime/Animation/AnimationManager.h"
#include "Tools/Fuzz/ObjectFuzzBytes.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace animationfuzz
{
enum Reader
{
    kAnimation = 0,
    kManager = 1,
    kReaderCount = 2,
};

inline int ClassIDOfReader(int reader)
{
    return reader == kManager ? ClassID_AnimationManager : ClassID_Animation;
}
} // namespace animationfuzz

inline int RunAnimationComponentFuzzInput(const std::uint8_t* data, size_t size)
{
    if (size == 0 || size > (1u << 20))
        return 0;
    RegisterAllClassesOnce();
    const int reader = data[0] % animationfuzz::kReaderCount;
    Object* object = nullptr;
    const bool clean = ReadObjectFromFuzzBytes(animationfuzz::ClassIDOfReader(reader), data + 1,
                                               static_cast<int>(size - 1), object);
    if (auto* animation = dynamic_object_cast<Animation>(object))
    {
        animation->GetStateCount();
        animation->Play(Animation::kStopAll);
        animation->UpdateAnimation(0.5);
        animation->Sample();
    }
    if (clean && !WritesAndReadsBack(*object, true))
        std::abort();
    DeleteObject(object);
    return 0;
}

// An animation with its defaults, one with every setting changed, and the
// manager, behind their selectors.
inline std::vector<std::vector<std::uint8_t>> MakeAnimationComponentFuzzSeeds()
{
    RegisterAllClassesOnce();
    std::vector<std::vector<std::uint8_t>> seeds;
    auto add = [&seeds](int reader, Object& object)
    {
        std::vector<std::uint8_t> seed{static_cast<std::uint8_t>(reader)};
        const std::vector<std::uint8_t> bytes = WriteObjectToFuzzBytes(object);
        seed.insert(seed.end(), bytes.begin(), bytes.end());
        seeds.push_back(seed);
    };
    auto* plain =
        static_cast<Animation*>(Object::CreateByClassID(ClassID_Animation, 0, nullptr, kCreateObjectDefault));
    add(animationfuzz::kAnimation, *plain);
    auto* changed =
        static_cast<Animation*>(Object::CreateByClassID(ClassID_Animation, 0, nullptr, kCreateObjectDefault));
    changed->SetWrapMode(kWrapPingPong);
    changed->SetPlayAutomatically(false);
    changed->SetAnimatePhysics(true);
    changed->SetAnimateOnlyIfVisible(true);
    changed->GetAnimations().resize(3);
    add(animationfuzz::kAnimation, *changed);
    Object* manager = Object::CreateByClassID(ClassID_AnimationManager, 0, nullptr, kCreateObjectDefault);
    add(animationfuzz::kManager, *manager);
    DeleteObject(plain);
    DeleteObject(changed);
    DeleteObject(manager);
    return seeds;
}
