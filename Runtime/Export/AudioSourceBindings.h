#pragma once
// Native bodies of the QueltEngine.AudioSource internal calls. A null self, or
// one whose source is gone, raises a null-reference exception.

#include "Runtime/Mono/MonoTypes.h"

// Plays the clip once at volume x volumeScale; a null or missing clip does nothing.
void AudioSource_PlayOneShot(MonoObject* self, MonoObject* clip, float volumeScale);
// True from Play until the main channel ends or pauses.
MonoBoolean AudioSource_get_isPlaying(MonoObject* self);
// Clamped to [0, 1]; every channel of the source follows.
void AudioSource_set_volume(MonoObject* self, float volume);
