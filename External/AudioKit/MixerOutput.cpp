#include "External/AudioKit/MixerObjects.h"

#include "Runtime/Utilities/CrashReport.h"
#include "Runtime/Utilities/LogAssert.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace AudioMixing
{
bool WavFileWriter::Open(const std::string& path, int channels, int rate)
{
    m_Path = path;
    m_Failure = RefuseNonRegularOutput("The sound file", path);
    if (!m_Failure.empty())
        return false;
    std::string error;
    if (!m_File.Begin(path, AtomicFileAccess::kUserOutput, &error))
    {
        Fail(error);
        return false;
    }
    m_Channels = channels;
    m_DataBytes = 0;
    const HeaderBytes header = Header(rate, 0);
    if (!m_File.Write(header.data(), header.size(), &error))
        Fail(error);
    return true;
}

void WavFileWriter::Write(const float* samples, size_t count)
{
    if (!m_File.IsOpen() || !m_Failure.empty())
        return;
    std::vector<std::int16_t> pcm(count);
    for (size_t i = 0; i < count; ++i)
        pcm[i] = static_cast<std::int16_t>(std::lrint(std::clamp(samples[i], -1.0f, 1.0f) * 32767.0f));
    std::string error;
    if (m_File.Write(pcm.data(), count * sizeof(std::int16_t), &error))
        m_DataBytes += count * sizeof(std::int16_t);
    else
        Fail(error);
}

void WavFileWriter::Close(int rate)
{
    if (!m_File.IsOpen())
        return;
    // The sizes go into the header, and the file goes over the path.
    const HeaderBytes header =
        Header(rate, static_cast<std::uint32_t>(std::min<std::uint64_t>(m_DataBytes, 0xFFFFFFF0u)));
    std::string error;
    if (!m_File.WriteAt(0, header.data(), header.size(), &error) || !m_File.Commit(&error))
        Fail(error);
}

void WavFileWriter::Fail(const std::string& why)
{
    // The file is dropped at once: nothing cut is left, and a full disk gets
    // its room back.
    m_File.Abandon();
    if (m_Failure.empty())
        m_Failure = DescribeOutputWriteFailure("The sound file", m_Path, why);
}

WavFileWriter::HeaderBytes WavFileWriter::Header(int rate, std::uint32_t dataBytes) const
{
    HeaderBytes header{};
    size_t at = 0;
    const auto put = [&](std::uint32_t value, int bytes)
    {
        for (int i = 0; i < bytes; ++i)
            header[at++] = static_cast<std::uint8_t>(value >> (8 * i));
    };
    const auto tag = [&](const char* text)
    {
        for (int i = 0; i < 4; ++i)
            header[at++] = static_cast<std::uint8_t>(text[i]);
    };
    tag("RIFF");
    put(36 + dataBytes, 4);
    tag("WAVE");
    tag("fmt ");
    put(16, 4);
    put(1, 2);
    put(static_cast<std::uint32_t>(m_Channels), 2);
    put(static_cast<std::uint32_t>(rate), 4);
    put(static_cast<std::uint32_t>(rate * m_Channels * 2), 4);
    put(static_cast<std::uint32_t>(m_Channels * 2), 2);
    put(16, 2);
    tag("data");
    put(dataBytes, 4);
    return header;
}

void MixerSystem::SayWavFailure()
{
    const std::string& failure = m_Wav.GetFailure();
    if (failure.empty() || m_WavFailureSaid.exchange(true))
        return;
    ErrorString(failure);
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
        if (!m_WavPath.empty())
            ServiceSlot<AudioKitServices>::Get().WavFileBegun();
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
