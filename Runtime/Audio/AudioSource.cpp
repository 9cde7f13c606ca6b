#include "Runtime/Audio/AudioSource.h"

#include "Runtime/Audio/AudioManager.h"

bool AudioSource::IsPlaying()
{
    bool playing = false;
    return m_Channel != nullptr && m_Channel->isPlaying(&playing) == FMOD_OK && playing;
}

void AudioSource::Pause()
{
    m_PausedStart = true;
    if (m_Channel != nullptr)
        m_Channel->setPaused(true);
}

void AudioSource::Play(std::uint64_t delay)
{
    AudioManager* manager = GetAudioManagerPtr();
    if (manager == nullptr)
        return;
    bool paused = false;
    if (m_Channel != nullptr && m_Channel->getPaused(&paused) == FMOD_OK && paused)
    {
        m_PausedStart = false;
        m_Channel->setPaused(false);
        manager->AddSource(*this);
        return;
    }
    if (m_Channel != nullptr)
        m_Channel->stop();
    m_Channel = MakeChannel();
    if (m_Channel == nullptr)
        return;
    m_PausedStart = false;
    manager->ScheduleSource(*this, delay, 0);
}

void AudioSource::Cleanup()
{
    if (m_Channel != nullptr)
        m_Channel->stop();
    m_Channel = nullptr;
}

IMPLEMENT_CLASS(AudioSource)
