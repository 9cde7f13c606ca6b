#pragma once
// The mixer's output in a window: an SDL2 audio device that pulls blocks from
// the mixer on SDL's audio thread. The window installs SDLAudioKitServices
// while it lives; a device added or removed (SDL's device events) reaches the
// kit's system callback at its next update.

#include "External/AudioKit/AudioKitServices.h"

#include <atomic>
#include <memory>

class SDLAudioKitServices final : public AudioKitServices
{
public:
    std::unique_ptr<AudioDevice> OpenDevice() override;
    // From the window's event pump.
    void NoteDeviceListChanged() { m_DeviceListChanged->store(true, std::memory_order_release); }

private:
    std::shared_ptr<std::atomic<bool>> m_DeviceListChanged = std::make_shared<std::atomic<bool>>(false);
};
