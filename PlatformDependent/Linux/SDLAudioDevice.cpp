#include "PlatformDependent/Linux/SDLAudioDevice.h"

#include "PlatformDependent/Linux/SDLLibrary.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
class SDLAudioDevice final : public AudioDevice
{
public:
    explicit SDLAudioDevice(std::shared_ptr<std::atomic<bool>> changed) : m_Changed(std::move(changed))
    {
        if (!SDL().loaded)
        {
            ConsolePrintf("Sound is off: the audio system could not be loaded (%s)\n", SDL().error.c_str());
            return;
        }
        m_Ready = SDL().InitSubSystem(SDL_INIT_AUDIO) == 0;
        if (!m_Ready)
            ConsolePrintf("Sound is off: the audio system could not be started (%s)\n", SDL().GetError());
    }
    // The audio system stays up with the window (its SDL_Quit ends it): its
    // end waits for SDL's device watcher, a thread at the lowest priority
    // that a busy machine may leave waiting for seconds, and the quit, which
    // lets go of the device, must not wait for it.
    ~SDLAudioDevice() override { Stop(); }

    int GetDriverCount() override
    {
        if (!m_Ready)
            return 0;
        // -1: the backend cannot list its devices, but the default one opens.
        const int count = SDL().GetNumAudioDevices(0);
        // Without a device the mixer plays into no output: said once.
        if (count == 0 && !m_ToldNoDevice)
        {
            const char* driver = SDL().GetCurrentAudioDriver();
            ConsolePrintf("Sound is off: the audio driver (%s) has no output device\n",
                          driver != nullptr ? driver : "none");
            m_ToldNoDevice = true;
        }
        return count < 0 ? 1 : count;
    }

    bool Start(AudioRenderer& renderer, int sampleRate, int channels, unsigned int blockFrames) override
    {
        if (!m_Ready || m_Device != 0)
            return false;
        m_Renderer = &renderer;
        m_Channels = channels;
        SDL_AudioSpec want{};
        want.freq = sampleRate;
        want.format = AUDIO_F32SYS;
        want.channels = static_cast<Uint8>(channels);
        want.samples = static_cast<Uint16>(blockFrames);
        want.callback = &SDLAudioDevice::Fill;
        want.userdata = this;
        SDL_AudioSpec got{};
        // SDL converts to whatever the device takes.
        m_Device = SDL().OpenAudioDevice(nullptr, 0, &want, &got, 0);
        if (m_Device == 0)
        {
            ConsolePrintf("Sound is off: the sound device could not be opened (%s)\n", SDL().GetError());
            return false;
        }
        SDL().PauseAudioDevice(m_Device, 0);
        return true;
    }

    void Stop() override
    {
        if (m_Device != 0)
            SDL().CloseAudioDevice(m_Device); // waits for a running callback
        m_Device = 0;
    }

    bool TakeDeviceListChanged() override { return m_Changed->exchange(false, std::memory_order_acq_rel); }

private:
    static void Fill(void* self, Uint8* stream, int bytes)
    {
        SDLAudioDevice& device = *static_cast<SDLAudioDevice*>(self);
        const unsigned int frames =
            static_cast<unsigned int>(bytes) / (sizeof(float) * unsigned(device.m_Channels));
        device.m_Renderer->Render(reinterpret_cast<float*>(stream), frames);
    }

    std::shared_ptr<std::atomic<bool>> m_Changed;
    bool m_Ready = false;
    bool m_ToldNoDevice = false;
    SDL_AudioDeviceID m_Device = 0;
    AudioRenderer* m_Renderer = nullptr;
    int m_Channels = 2;
};
} // namespace

std::unique_ptr<AudioDevice> SDLAudioKitServices::OpenDevice()
{
    return std::make_unique<SDLAudioDevice>(m_DeviceListChanged);
}
