#pragma once
// An event of an animation clip: at `time` on the clip's axis a playing state
// calls the script method `functionName` on the animated game object, with at
// most one argument taken from the event (data for a string parameter,
// floatParameter, intParameter for an int or enum, objectReferenceParameter
// for an object). A clip keeps its events in ascending time order and copies
// them by value.

#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Serialize/SerializeMacros.h"

#include <cstdint>
#include <string>

class AnimationState;
class Object;
namespace Quelt
{
class Component;
}

struct AnimationEvent
{
    DECLARE_SERIALIZE(AnimationEvent)

    // Calls functionName on every script of the sender's game object that
    // has it (disabled ones too), in component order, with the argument its
    // parameter asks for; a method with another signature is reported and
    // skipped. False, calling nothing, when the game object is inactive.
    bool Fire(AnimationState& state, Quelt::Component& sender);

    float time = 0.0f;
    std::string functionName;
    std::string data;
    PPtr<Object> objectReferenceParameter;
    float floatParameter = 0.0f;
    std::int32_t intParameter = 0;
    // Stored and written; firing does not read it.
    std::int32_t messageOptions = 0;
    // The firing state, only while the event's method runs with the event as
    // its argument. Not serialized.
    AnimationState* m_StateSender = nullptr;
};
