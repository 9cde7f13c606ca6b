#pragma once
// Native bodies of the QueltEngine.Animation, AnimationCurve and
// AnimationEvent internal calls. A null self, or one whose component is
// gone, raises a null-reference exception.

#include "Runtime/Mono/MonoTypes.h"

// Plays the state of that name: mode 1 queues it after the others, any other
// mode cross-fades with fade length 0. True also when no state has the name
// (that is logged).
MonoBoolean Animation_Play(MonoObject* self, MonoString* name, int playMode);
// Builds the states first.
int Animation_GetStateCount(MonoObject* self);
// The state's managed wrapper (one per state); an index outside the states
// raises QueltException "Animation State out of bounds!".
MonoObject* Animation_GetStateAtIndex(MonoObject* self, int index);
// Frees the native curve the managed curve holds and clears its pointer.
void AnimationCurve_Cleanup(MonoObject* self);
// Frees the native event the managed event holds and clears its pointer.
void AnimationEvent_Destroy(MonoObject* self);
