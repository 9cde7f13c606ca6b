#include "External/AudioKit/MixerObjects.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace AudioMixing
{
bool WavFileWriter::Open(const std::string& path, int channels, int rate)
{
    m_File = std::fopen(path.c_str(), "wb");
    if (m_File == nullptr)
        return false;
    m_Channels = channels;
    m_DataBytes = 0;
    WriteHeader(rate, 0);
    return true;
}

void WavFileWriter::Write(const float* samples, size_t count)
{
    if (m_File == nullptr)
        return;
    std::vector<std::int16_t> pcm(count);
    for (size_t i = 0; i < count; ++i)
        pcm[i] = static_cast<std::int16_t>(std::lrint(std::clamp(samples[i], -1.0f, 1.0f) * 32767.0f));
    m_DataBytes += std::fwrite(pcm.data(), sizeof(std::int16_t), count, m_File) * sizeof(std::int16_t);
}

void WavFileWriter::Close(int rate)
{
    if (m_File == nullptr)
        return;
    std::fseek(m_File, 0, SEEK_SET);
    WriteHeader(rate, static_cast<std::uint32_t>(std::min<std::uint64_t>(m_DataBytes, 0xFFFFFFF0u)));
    std::fclose(m_File);
    m_File = nullptr;
}

void WavFileWriter::Put32(std::uint32_t v)
{
    const std::uint8_t b[4] = {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16),
                               std::uint8_t(v >> 24)};
    std::fwrite(b, 1, 4, m_File);
}

void WavFileWriter::Put16(std::uint16_t v)
{
    const std::uint8_t b[2] = {std::uint8_t(v), std::uint8_t(v >> 8)};
    std::fwrite(b, 1, 2, m_File);
}

void WavFileWriter::WriteHeader(int rate, std::uint32_t dataBytes)
{
    std::fwrite("RIFF", 1, 4, m_File);
    Put32(36 + dataBytes);
    std::fwrite("WAVEfmt ", 1, 8, m_File);
    Put32(16);
    Put16(1);
    Put16(static_cast<std::uint16_t>(m_Channels));
    Put32(static_cast<std::uint32_t>(rate));
    Put32(static_cast<std::uint32_t>(rate * m_Channels * 2));
    Put16(static_cast<std::uint16_t>(m_Channels * 2));
    Put16(16);
    std::fwrite("data", 1, 4, m_File);
    Put32(dataBytes);
}

int MixerSystem::DriverCount()
{
    if (m_Device == nullptr && !m_DeviceAsked)
    {
        m_DeviceAsked = true;
        m_Device = ServiceSlot<AudioKitServices>::Get().OpenDevice();
        m_WavPath = ServiceSlot<AudioKitServices>::Get().GetWavFilePath();
    }
    if (m_Device != nullptr)
        return m_Device->GetDriverCount();
    return m_WavPath.empty() ? 0 : 1;
}

FMOD_RESULT MixerSystem::OpenOutput()
{
    const int rate = kMixerSampleRate;
    FMOD_OUTPUTTYPE output = m_Output;
    m_UpdateFrames = 0;
    if (output == FMOD_OUTPUTTYPE_AUTODETECT)
    {
        DriverCount();
        if (m_Device != nullptr && m_Device->GetDriverCount() > 0)
            output = FMOD_OUTPUTTYPE_AUTODETECT;
        else if (m_WavPath.empty())
            output = FMOD_OUTPUTTYPE_NOSOUND;
        else
        {
            // A file that follows the game's time gets the frames of one
            // update at each update, whatever the clock on the wall says.
            m_UpdateFrames = ServiceSlot<AudioKitServices>::Get().GetWavFramesPerUpdate();
            output = m_UpdateFrames > 0 ? FMOD_OUTPUTTYPE_WAVWRITER_NRT : FMOD_OUTPUTTYPE_WAVWRITER;
        }
    }
    if ((output == FMOD_OUTPUTTYPE_NOSOUND_NRT || output == FMOD_OUTPUTTYPE_WAVWRITER_NRT) &&
        m_UpdateFrames == 0)
        m_UpdateFrames = m_BlockFrames;
    if (output == FMOD_OUTPUTTYPE_WAVWRITER || output == FMOD_OUTPUTTYPE_WAVWRITER_NRT)
    {
        if (m_WavPath.empty())
            m_WavPath = ServiceSlot<AudioKitServices>::Get().GetWavFilePath();
        if (!m_WavPath.empty() && !m_Wav.Open(m_WavPath, m_OutChannels, rate))
            return FMOD_ERR_OUTPUT_INIT;
    }
    if (output == FMOD_OUTPUTTYPE_AUTODETECT)
    {
        if (!m_Device->Start(*this, rate, m_OutChannels, m_BlockFrames))
            return FMOD_ERR_OUTPUT_INIT;
        m_DeviceRunning = true;
    }
    else if (output == FMOD_OUTPUTTYPE_NOSOUND || output == FMOD_OUTPUTTYPE_WAVWRITER)
    {
        m_Quit = false;
        m_Thread = std::thread([this] { PacedMix(kMixerSampleRate); });
    }
    return FMOD_OK;
}

void MixerSystem::PacedMix(int rate)
{
    std::vector<float> block(m_BlockFrames * static_cast<unsigned int>(m_OutChannels));
    const auto blockTime = std::chrono::duration<double>(double(m_BlockFrames) / rate);
    auto next = std::chrono::steady_clock::now();
    while (!m_Quit.load(std::memory_order_acquire))
    {
        Render(block.data(), m_BlockFrames);
        m_Wav.Write(block.data(), block.size());
        next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(blockTime);
        std::this_thread::sleep_until(next);
    }
}

void MixerSystem::MixForUpdate()
{
    if (m_UpdateFrames == 0)
        return;
    std::vector<float> block(m_UpdateFrames * static_cast<unsigned int>(m_OutChannels));
    Render(block.data(), m_UpdateFrames);
    m_Wav.Write(block.data(), block.size());
}

void MixerSystem::CloseOutput()
{
    if (m_Thread.joinable())
    {
        m_Quit.store(true, std::memory_order_release);
        m_Thread.join();
    }
    if (m_DeviceRunning)
    {
        m_Device->Stop();
        m_DeviceRunning = false;
    }
    m_Wav.Close(kMixerSampleRate);
}
} // namespace AudioMixing
