#pragma once
// The common base of the audio source and the audio listener: a behaviour
// with nothing of its own. Sources and listeners are not in the behaviour
// managers' lists; the audio manager updates them (AudioManager.h).

#include "Runtime/GameCode/Behaviour.h"
#include "Runtime/Math/Vector3.h"

class AudioBehaviour : public Behaviour
{
    REGISTER_DERIVED_ABSTRACT_CLASS(AudioBehaviour, Behaviour)
public:
    AudioBehaviour(BaseAllocator* allocator, ObjectCreationMode mode) : Behaviour(allocator, mode) {}

protected:
    // The world position of the game object's transform; zero without one.
    Vector3f GetWorldPosition() const;
};
