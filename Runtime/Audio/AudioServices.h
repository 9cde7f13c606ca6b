#pragma once
// What the player loop and the pause logic call of audio. The audio manager
// is the global manager in table slot 3; an implementation looks it up and
// does nothing while it is absent. The base class is the inert
// implementation, so frames run without sound.
//
// The audio subsystem derives from AudioServices, overrides the operations
// and installs one instance at engine start:
//   ServiceSlot<AudioServices>::Install(&gAudioServices);

#include "Runtime/Utilities/ServiceSlot.h"

class AudioServices
{
public:
    virtual ~AudioServices() = default;

    // Once per fixed step: the second update of every registered and every
    // playing source.
    virtual void UpdateSourcesSecondPass() {}
    // Once per frame: starts scheduled sources, updates every source and the
    // audio kit.
    virtual void Update() {}
    // true pauses every playing source and remembers it; false plays the
    // paused sources again.
    virtual void SetPause(bool paused) {}
};
