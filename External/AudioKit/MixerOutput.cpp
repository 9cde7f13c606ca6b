#include "External/AudioKit/MixerObjects.h"

#include "Runtime/Utilities/CrashReport.h"
#include "Runtime/Utilities/LogAssert.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <sys/stat.h>

namespace AudioMixing
{
bool WavFileWriter::Open(const std::string& path, int channels, int rate)
{
    m_Failure.clear();
    struct stat existing;
    if (lstat(path.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode))
    {
        m_Failure = "is not a regular file";
        return false;
    }
    m_File = std::fopen(path.c_str(), "wb");
    if (m_File == nullptr)
    {
        Fail("cannot be made", errno);
        return false;
    }
    m_Channels = channels;
    m_DataBytes = 0;
    WriteHeader(rate, 0);
    return true;
}

void WavFileWriter::Write(const float* samples, size_t count)
{
    if (m_File == nullptr || !m_Failure.empty())
        return;
    std::vector<std::int16_t> pcm(count);
    for (size_t i = 0; i < count; ++i)
        pcm[i] = static_cast<std::int16_t>(std::lrint(std::clamp(samples[i], -1.0f, 1.0f) * 32767.0f));
    Put(pcm.data(), count * sizeof(std::int16_t));
    if (m_Failure.empty())
        m_DataBytes += count * sizeof(std::int16_t);
}

void WavFileWriter::Close(int rate)
{
    if (m_File == nullptr)
        return;
    if (m_Failure.empty())
    {
        if (std::fseek(m_File, 0, SEEK_SET) != 0)
            Fail("cannot be finished", errno);
        else
            WriteHeader(rate, static_cast<std::uint32_t>(std::min<std::uint64_t>(m_DataBytes, 0xFFFFFFF0u)));
        if (m_Failure.empty() && std::fflush(m_File) != 0)
            Fail("cannot be written", errno);
    }
    if (std::fclose(m_File) != 0 && m_Failure.empty())
        Fail("cannot be closed", errno);
    m_File = nullptr;
}

void WavFileWriter::Put(const void* bytes, size_t size)
{
    if (m_File == nullptr || !m_Failure.empty())
        return;
    errno = 0;
    if (std::fwrite(bytes, 1, size, m_File) != size)
        Fail("cannot be written", errno != 0 ? errno : EIO);
}

void WavFileWriter::Fail(const char* step, int code)
{
    if (m_Failure.empty())
        m_Failure = std::string(step) + ": " + std::strerror(code);
}

void WavFileWriter::Put32(std::uint32_t v)
{
    const std::uint8_t b[4] = {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16),
                               std::uint8_t(v >> 24)};
    Put(b, 4);
}

void WavFileWriter::Put16(std::uint16_t v)
{
    const std::uint8_t b[2] = {std::uint8_t(v), std::uint8_t(v >> 8)};
    Put(b, 2);
}

void WavFileWriter::WriteHeader(int rate, std::uint32_t dataBytes)
{
    Put("RIFF", 4);
    Put32(36 + dataBytes);
    Put("WAVEfmt ", 8);
    Put32(16);
    Put16(1);
    Put16(static_cast<std::uint16_t>(m_Channels));
    Put32(static_cast<std::uint32_t>(rate));
    Put32(static_cast<std::uint32_t>(rate * m_Channels * 2));
    Put16(static_cast<std::uint16_t>(m_Channels * 2));
    Put16(16);
    Put("data", 4);
    Put32(dataBytes);
}

void MixerSystem::SayWavFailure()
{
    const std::string& failure = m_Wav.GetFailure();
    if (failure.empty() || m_WavFailureSaid.exchange(true))
        return;
    ErrorString(Format("The sound file %s %s", m_WavPath.c_str(), failure.c_str()));
    ServiceSlot<AudioKitServices>::Get().WavFileFailed();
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
        {
            SayWavFailure();
            return FMOD_ERR_OUTPUT_INIT;
        }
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
        m_Thread = std::thread(
            [this]
            {
                CrashReportSignalStack signalStack;
                PacedMix(kMixerSampleRate);
            });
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
        SayWavFailure();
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
    SayWavFailure();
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
    SayWavFailure();
}
} // namespace AudioMixing
