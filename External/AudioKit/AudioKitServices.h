#pragma once
// What the audio kit asks of whoever runs it: the system object that
// FMOD_System_Create hands out, and the sound device the mixer plays into.
// The base class answers with our mixer and no device (the mixer then mixes
// into nothing). The desktop window installs one that opens an SDL2 device;
// tests install one that hands out the recording fake.

#include "External/AudioKit/AudioKit.h"
#include "Runtime/Utilities/ServiceSlot.h"

#include <atomic>
#include <memory>
#include <string>
#include <utility>

// Pulled by a device for every block it plays; called on the device's thread.
class AudioRenderer
{
public:
    virtual ~AudioRenderer() = default;
    // Fills frames x channels interleaved floats.
    virtual void Render(float* out, unsigned int frames) = 0;
};

// A sound device: calls the renderer from its own thread between Start and Stop.
class AudioDevice
{
public:
    virtual ~AudioDevice() = default;
    // Output devices present; 0 makes the manager pick the no-sound output.
    virtual int GetDriverCount() = 0;
    virtual bool Start(AudioRenderer& renderer, int sampleRate, int channels, unsigned int blockFrames) = 0;
    // No Render call runs once Stop returns.
    virtual void Stop() = 0;
    // True once after the list of devices changed (a device came or went).
    virtual bool TakeDeviceListChanged() { return false; }
};

class AudioKitServices
{
public:
    virtual ~AudioKitServices() = default;
    // The object FMOD_System_Create hands out: our mixer.
    virtual FMOD_RESULT CreateSystem(FMOD::System** system);
    // FMOD_Debug_SetLevel: our kit keeps no diagnostics and accepts any level.
    virtual FMOD_RESULT DebugSetLevel(unsigned int level) { return FMOD_OK; }
    // The device for the automatic output; none by default.
    virtual std::unique_ptr<AudioDevice> OpenDevice() { return nullptr; }
    // The file the WAV-writing outputs write; empty writes nothing.
    virtual std::string GetWavFilePath() { return std::string(); }
    // Frames the automatic output mixes into that file at each
    // System::update, so that the file follows the game's time rather than
    // the wall clock's; 0 writes in real time.
    virtual unsigned int GetWavFramesPerUpdate() { return 0; }
    // The WAV file could not be made or written (the mixer has said why);
    // called once, from the thread that found it.
    virtual void WavFileFailed() {}
    // The mixer has begun the WAV file (made it, with its header).
    virtual void WavFileBegun() {}
};

// Our mixer, writing what it mixes into a WAV file: in real time, or
// `framesPerUpdate` frames at each System::update.
class WavFileAudioKitServices final : public AudioKitServices
{
public:
    explicit WavFileAudioKitServices(std::string path, unsigned int framesPerUpdate = 0)
        : m_Path(std::move(path)), m_FramesPerUpdate(framesPerUpdate)
    {
    }
    std::string GetWavFilePath() override { return m_Path; }
    unsigned int GetWavFramesPerUpdate() override { return m_FramesPerUpdate; }
    void WavFileFailed() override { m_Failed.store(true); }
    void WavFileBegun() override { m_Begun.store(true); }
    // Whether the mixer could not make or write the file.
    bool HasFailed() const { return m_Failed.load(); }
    // Once the engine's sound has shut down: where the mixer never began the
    // file (the run ended before its sound started), writes a whole one of
    // no sound in its place; one that cannot be written is said and fails.
    void WriteIfNeverBegun();

private:
    std::string m_Path;
    unsigned int m_FramesPerUpdate;
    std::atomic<bool> m_Failed{false};
    std::atomic<bool> m_Begun{false};
};
