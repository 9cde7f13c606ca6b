/*
 * Carries the mix to a sound device, to a 16-bit WAV file or to nowhere. OpenOutput picks the
 * target and with it what drives the mixing: the device, a thread running PacedMix, or the caller
 * through MixForUpdate. The last two hand blocks from Render to the WAV writer, which converts the
 * floats and counts the bytes written. CloseOutput stops the driver but doesn't finish the file,
 * so a later OpenOutput can go on with it. FinishWav comes last, since it writes the final sizes
 * and commits the file.
 */
#include "External/AudioKit/MixerObjects.h"

#include "Runtime/Utilities/CrashReport.h"
#include "Runtime/Utilities/LogAssert.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

namespace AudioMixing
{
// Begins the file with a header whose data size is zero; Close overwrites it once the size is
// known. The channel count set here shapes the later writes.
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

// Fits the mix to the file's channels. A mono file gets the mean of the mix channels, so 0.5 and
// 0.25 give 0.375, stored as 12288. Otherwise the channel index wraps around the mix count, which
// puts a mono mix into both sides of a stereo file.
void WavFileWriter::Write(const float* samples, size_t frames, int channels)
{
    if (!m_File.IsOpen() || !m_Failure.empty() || channels <= 0)
        return;
    // The clamp comes before the scaling so that a loud mix flattens at 32767 or -32767; a sample
    // of 1.5 would otherwise reach about 49150, more than 16 bits can hold.
    const auto pcm = [](float sample)
    { return static_cast<std::int16_t>(std::lrint(std::clamp(sample, -1.0f, 1.0f) * 32767.0f)); };
    const size_t fileChannels = static_cast<size_t>(m_Channels), mixChannels = static_cast<size_t>(channels);
    std::vector<std::int16_t> out(frames * fileChannels);
    for (size_t f = 0; f < frames; ++f)
    {
        const float* frame = samples + f * mixChannels;
        if (fileChannels == 1)
        {
            float sum = 0.0f;
            for (size_t c = 0; c < mixChannels; ++c)
                sum += frame[c];
            out[f] = pcm(sum / static_cast<float>(mixChannels));
        }
        else
        {
            for (size_t c = 0; c < fileChannels; ++c)
                out[f * fileChannels + c] = pcm(frame[c % mixChannels]);
        }
    }
    WritePcm(out);
}

void WavFileWriter::WriteSilence(std::uint64_t frames)
{
    constexpr std::uint64_t kChunkFrames = 4096;
    std::vector<std::int16_t> chunk;
    while (frames > 0 && m_File.IsOpen() && m_Failure.empty())
    {
        const std::uint64_t now = std::min(frames, kChunkFrames);
        chunk.assign(static_cast<size_t>(now) * static_cast<size_t>(m_Channels), 0);
        WritePcm(chunk);
        frames -= now;
    }
}

void WavFileWriter::WritePcm(const std::vector<std::int16_t>& pcm)
{
    if (!m_File.IsOpen() || !m_Failure.empty())
        return;
    std::string error;
    if (m_File.Write(pcm.data(), pcm.size() * sizeof(std::int16_t), &error))
        m_DataBytes += pcm.size() * sizeof(std::int16_t);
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
    // WAV numbers are little-endian, so the low byte goes first whatever the machine's own order:
    // 0x1234 in two bytes is 34, then 12.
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
    // The RIFF size leaves out the first 8 bytes, so 36 of the 44 header bytes count.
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
        // Called for its side effect: it fills m_Device and m_WavPath, which the choice below
        // reads.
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
    // These outputs have no thread, so MixForUpdate needs a non-zero frame count; one block is the
    // fallback.
    if ((output == FMOD_OUTPUTTYPE_NOSOUND_NRT || output == FMOD_OUTPUTTYPE_WAVWRITER_NRT) &&
        m_UpdateFrames == 0)
        m_UpdateFrames = m_BlockFrames;
    if ((output == FMOD_OUTPUTTYPE_WAVWRITER || output == FMOD_OUTPUTTYPE_WAVWRITER_NRT) && m_WavPath.empty())
        m_WavPath = ServiceSlot<AudioKitServices>::Get().GetWavFilePath();
    const bool wav = (output == FMOD_OUTPUTTYPE_WAVWRITER || output == FMOD_OUTPUTTYPE_WAVWRITER_NRT) &&
                     !m_WavPath.empty();
    // The file is begun once (a failed one stays unwritten) and goes on
    // through a rebuild of the output.
    if (wav && !m_Wav.IsBegun())
    {
        if (!m_Wav.Open(m_WavPath, m_OutChannels, rate))
        {
            SayWavFailure();
            return FMOD_ERR_OUTPUT_INIT;
        }
        ServiceSlot<AudioKitServices>::Get().WavFileBegun();
    }
    m_WavRealTime = wav && output == FMOD_OUTPUTTYPE_WAVWRITER;
    if (m_WavRealTime && m_WavOnTheClock)
        FillWavToNow(); // the time since the last output closed
    else if (wav)
    {
        // A fresh clock starts from the frames already in the file, so FillWavToNow measures from
        // this point on.
        m_WavOnTheClock = m_WavRealTime;
        m_WavClockStart = std::chrono::steady_clock::now();
        m_WavClockFrames = m_Wav.GetFrames();
    }
    SayWavFailure();
    if (output == FMOD_OUTPUTTYPE_AUTODETECT)
    {
        if (!m_Device->Start(*this, rate, m_OutChannels, m_BlockFrames))
            return FMOD_ERR_OUTPUT_INIT;
        m_DeviceRunning = true;
    }
    else if (output == FMOD_OUTPUTTYPE_NOSOUND || output == FMOD_OUTPUTTYPE_WAVWRITER)
    {
        // CloseOutput leaves m_Quit true, so without this reset the thread of a reopened output
        // would end before its first block.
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
        m_Wav.Write(block.data(), m_BlockFrames, m_OutChannels);
        SayWavFailure();
        // Deadlines add up from the start time, not from the last wake-up, so mixing time causes
        // no drift and a late thread runs blocks back to back until it catches up. 1024 frames at
        // 48000 make steps of about 21.3 ms.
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
    m_Wav.Write(block.data(), m_UpdateFrames, m_OutChannels);
    SayWavFailure();
}

// Pads the file to where the wall clock says it should be. If the clock began at frame 1000 and 2
// seconds passed at 48000, frame 97000 is due; with 90000 written, 7000 silent frames follow.
// Callers run it before the thread starts or after it is joined, so it doesn't overlap PacedMix.
void MixerSystem::FillWavToNow()
{
    const std::chrono::duration<double> since = std::chrono::steady_clock::now() - m_WavClockStart;
    const auto due = m_WavClockFrames + static_cast<std::uint64_t>(since.count() * kMixerSampleRate);
    const std::uint64_t written = m_Wav.GetFrames();
    if (due > written)
        m_Wav.WriteSilence(due - written);
}

void MixerSystem::CloseOutput()
{
    // The thread is joined first so that it can't write to m_Wav while the silence below goes in.
    // It checks m_Quit once per block, so the join can wait for a block and its sleep.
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
    // The file reaches the close's time: what a busy machine kept the thread
    // from mixing goes in as silence (the engine releases its channels
    // before it closes the system).
    if (std::exchange(m_WavRealTime, false))
        FillWavToNow();
    SayWavFailure();
}

// Kept apart from CloseOutput because a rebuild closes the output and then goes on with the same
// file.
void MixerSystem::FinishWav()
{
    m_Wav.Close(kMixerSampleRate);
    SayWavFailure();
}
} // namespace AudioMixing
