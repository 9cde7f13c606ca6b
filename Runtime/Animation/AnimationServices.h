#pragma once
// What the player loop calls of animation: one update pass of the animation
// manager (managers table slot 8), run in every fixed step and once per
// frame after the behaviour updates. The pass picks its list by the time
// manager's in-fixed-step flag. The base class does nothing; the animation
// subsystem installs its implementation at engine start:
//   ServiceSlot<AnimationServices>::Install(&gAnimationServices);

#include "Runtime/Utilities/ServiceSlot.h"

class AnimationServices
{
public:
    virtual ~AnimationServices() = default;
    // Nothing while the world does not play or no manager is loaded.
    virtual void Update() {}
};
