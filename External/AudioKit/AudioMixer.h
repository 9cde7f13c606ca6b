#pragma once
// Our software mixer behind the audio kit's interfaces (its parts are listed
// in MixerObjects.h).
//
// It mixes up to the init's channel count (100 for the engine) into float
// stereo (mono for the mono speaker mode) at 48 kHz, one block of the DSP
// buffer length at a time, and counts the frames mixed in a 64-bit DSP clock.
// A channel delayed to a DSP-clock time starts on exactly that output frame.
// Channel groups nest: a channel's level is the product of its volume and the
// volumes of its group and every group above it. A channel plays a sample or
// a stream at its frequency (a negative frequency plays a sample backwards),
// loops, mutes, pans in 2-D, and in 3-D takes its distance gain, pan and
// doppler shift from the levels worked out on the main thread (with the
// rolloff callback when one is set) when it starts or is unpaused and at each
// System::update; the mixer clamps the distance gain to [0, 1] when it applies
// it. When every channel is taken, a new sound takes the least important one
// that is no more important than itself. Every play gets a handle of its own:
// once the play has ended (stopped, played out, taken by another sound) its
// handle answers FMOD_ERR_INVALID_HANDLE to every call until it is recycled.
// Handles are recycled oldest first, and only after kMixerRetiredHandles
// later plays have ended, so a system keeps at most its channel count plus
// that many handles however long it plays; a holder that keeps a handle for
// longer keeps a HeldChannel (HeldChannel.h), which is refused from then on.
//
// The output: the device AudioKitServices opens (an SDL2 device in a
// window), a real-time thread that writes a WAV file or nothing, or, for the
// non-real-time outputs, one block per System::update (the frames the
// services ask for, when the automatic output writes a WAV file that follows
// game time). Offline renders call RenderMixer directly. The WAV file is the
// system's: begun by its first output, finished when the system is released.
// An output closed and opened again (the audio rebuilt) goes on in it, in
// the channel count it began with; in real time the file follows the wall
// clock, with silence for the time no output mixed.
//
// Threads: the mixing thread holds the mixer's lock for each block; every
// kit call takes it too, and lockDSP holds it across several calls.

#include "External/AudioKit/AudioKit.h"

constexpr int kMixerSampleRate = 48000;
constexpr unsigned int kMixerDefaultBlockFrames = 1024;
// Handles of ended plays kept before the oldest is given to a new play (32
// bytes each).
constexpr int kMixerRetiredHandles = 4096;

FMOD_RESULT CreateMixerSystem(FMOD::System** system);

// Mixes `frames` frames into `out` (interleaved, GetMixerOutputChannels of
// them) on the calling thread and advances the DSP clock; for a system that
// was made by CreateMixerSystem and initialised with a non-real-time output.
FMOD_RESULT RenderMixer(FMOD::System* system, float* out, unsigned int frames);
int GetMixerOutputChannels(FMOD::System* system);
