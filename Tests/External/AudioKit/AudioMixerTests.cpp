// Our mixer, rendered offline: delayed starts, nested group volumes, pitch,
// loops, pan, 3-D levels, channel stealing, the decoders, and the real-time
// output thread against calls from the main thread.

#include "External/AudioKit/AudioDecoders.h"
#include "External/AudioKit/AudioKitServices.h"
#include "External/AudioKit/AudioMixer.h"
#include "External/AudioKit/HeldChannel.h"
#include "External/AudioKit/MixerObjects.h"
#include "Runtime/Serialize/FileUtilities.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Tests/TestSupport/ConsoleCapture.h"
#include "Tests/TestSupport/TemporaryFolder.h"
#include "Tests/TestSupport/TestPaths.h"
#include "Tests/TestSupport/UserOutputChecks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include <sys/resource.h>

namespace
{
// Interleaved 32-bit float PCM as a headerless sound.
FMOD::Sound* MakeRawSound(FMOD::System* system, const std::vector<float>& samples, int channels = 1,
                          FMOD_MODE mode = FMOD_DEFAULT, int rate = kMixerSampleRate)
{
    // A raw sound has no header, so rate, channel count and sample format must all come from this
    // structure; length is in bytes, 80000 for 20000 mono samples. Several tests pass a temporary
    // vector that dies right after this call, so they rely on createSound being done with the
    // samples when it returns.
    FMOD_CREATESOUNDEXINFO info{};
    info.cbsize = sizeof info;
    info.length = static_cast<unsigned int>(samples.size() * sizeof(float));
    info.numchannels = channels;
    info.defaultfrequency = rate;
    info.format = FMOD_SOUND_FORMAT_PCMFLOAT;
    FMOD::Sound* sound = nullptr;
    EXPECT_EQ(system->createSound(reinterpret_cast<const char*>(samples.data()),
                                  mode | FMOD_OPENMEMORY | FMOD_OPENRAW, &info, &sound),
              FMOD_OK);
    return sound;
}

// Builds a WAV file with a 44-byte header. Here frames holds interleaved samples, so 100 stereo
// frames are 200 entries. The bits value goes into the header only, as the samples are written as
// 16 bits whatever it says. DamagedFilesAreRefused changes bytes by their offset in this layout,
// so the order and width of the fields must stay.
std::vector<std::uint8_t> MakeWav(int channels, int rate, int bits, const std::vector<std::int16_t>& frames)
{
    std::vector<std::uint8_t> out;
    // Shifting the bytes out one at a time gives the little-endian order of the format on any
    // host.
    auto put32 = [&](std::uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            out.push_back(std::uint8_t(v >> (8 * i)));
    };
    auto put16 = [&](std::uint16_t v)
    {
        out.push_back(std::uint8_t(v));
        out.push_back(std::uint8_t(v >> 8));
    };
    const std::uint32_t dataBytes = static_cast<std::uint32_t>(frames.size() * 2);
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    // The RIFF size leaves out its own first eight bytes: 44 - 8 = 36 and the samples.
    put32(36 + dataBytes);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put32(16);
    put16(1);
    put16(static_cast<std::uint16_t>(channels));
    put32(static_cast<std::uint32_t>(rate));
    put32(static_cast<std::uint32_t>(rate * channels * bits / 8));
    put16(static_cast<std::uint16_t>(channels * bits / 8));
    put16(static_cast<std::uint16_t>(bits));
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    put32(dataBytes);
    for (std::int16_t v : frames)
        put16(static_cast<std::uint16_t>(v));
    return out;
}

// A mixer with the non-real-time output: nothing renders but the test.
class MixerTest : public ::testing::Test
{
protected:
    // Output type and block size come before init, because an initialised system refuses a new
    // block size. Tests that need another number of channels release the system, set channelCount
    // and call this again, which replaces both system and master.
    void SetUp() override
    {
        ASSERT_EQ(CreateMixerSystem(&system), FMOD_OK);
        ASSERT_EQ(system->setOutput(FMOD_OUTPUTTYPE_NOSOUND_NRT), FMOD_OK);
        ASSERT_EQ(system->setDSPBufferSize(256, 4), FMOD_OK);
        ASSERT_EQ(system->init(channelCount, FMOD_INIT_NORMAL, nullptr), FMOD_OK);
        ASSERT_EQ(system->getMasterChannelGroup(&master), FMOD_OK);
    }
    void TearDown() override { system->release(); }

    // Renders frames and returns them (stereo, interleaved).
    std::vector<float> Render(unsigned int frames)
    {
        std::vector<float> out(frames * 2);
        EXPECT_EQ(RenderMixer(system, out.data(), frames), FMOD_OK);
        return out;
    }
    // Starting paused lets a test set volume, position or delay before the first frame is mixed.
    // The free-channel request leaves the choice of slot to the mixer, which may take one from a
    // less important play.
    FMOD::Channel* Play(FMOD::Sound* sound, bool paused = false)
    {
        FMOD::Channel* channel = nullptr;
        EXPECT_EQ(system->playSound(FMOD_CHANNEL_FREE, sound, paused, &channel), FMOD_OK);
        return channel;
    }
    // Side 0 is left and 1 is right. The result is a frame number, not an index into the
    // interleaved samples; -1 means that side is silent throughout.
    static int FirstNonZero(const std::vector<float>& stereo, int side)
    {
        for (size_t f = 0; f < stereo.size() / 2; ++f)
            if (stereo[2 * f + static_cast<size_t>(side)] != 0.0f)
                return static_cast<int>(f);
        return -1;
    }

    // Read by SetUp, so a change has an effect only when SetUp runs again.
    int channelCount = 100;
    FMOD::System* system = nullptr;
    FMOD::ChannelGroup* master = nullptr;
    // With a constant 1 as the source, each output sample is itself the gain that was applied. At
    // the mixer's rate it lasts 20000 frames, longer than most renders here need.
    const std::vector<float> ones = std::vector<float>(20000, 1.0f);
};

// Each value tells which source frame it came from, and i / 1024 is exact in a float, so a test
// can read the play position out of the rendered sound. Frame 0 is itself zero and cannot be told
// from silence.
std::vector<float> Ramp(int count)
{
    std::vector<float> ramp(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        ramp[static_cast<size_t>(i)] = static_cast<float>(i) / 1024.0f;
    return ramp;
}
} // namespace

TEST_F(MixerTest, DelayedChannelsStartOnTheExactClockFrame)
{
    FMOD::Sound* sound = MakeRawSound(system, ones);
    Render(300); // the clock no longer sits on a block boundary
    // The values are clock times as of the first pass, and only their distance from 300 is used:
    // 0, 1, 255, 256, 511 and 1000 frames. They lie at and around the length of one and two blocks
    // of 256, where a start rounded to a block would show. The clock has moved on by 2000 frames
    // at each further pass, so now is read anew.
    for (std::uint64_t start : {300ull, 301ull, 555ull, 556ull, 811ull, 1300ull})
    {
        SCOPED_TRACE(start);
        unsigned int hi = 0, lo = 0;
        ASSERT_EQ(system->getDSPClock(&hi, &lo), FMOD_OK);
        const std::uint64_t now = (std::uint64_t(hi) << 32) | lo;
        FMOD::Channel* channel = Play(sound, true);
        // The upper half of the start time can be 0 because these renders add up to 12300 frames,
        // far below 32 bits. The delay is set while the channel is paused, so that no frame can
        // sound before it holds.
        ASSERT_EQ(
            channel->setDelay(FMOD_DELAYTYPE_DSPCLOCK_START, 0, static_cast<unsigned int>(now + start - 300)),
            FMOD_OK);
        ASSERT_EQ(channel->setPaused(false), FMOD_OK);
        const std::vector<float> out = Render(2000);
        // The source is 1 from its first frame, so the first sample that is not zero is the start
        // itself. A delay of 0 must sound in frame 0 of the render.
        EXPECT_EQ(FirstNonZero(out, 0), static_cast<int>(start - 300));
        channel->stop();
    }
}

// Follows one playing channel through a tree of groups, master over outer over inner, with a loose
// group beside it.
TEST_F(MixerTest, NestedGroupVolumesMultiply)
{
    FMOD::Sound* sound = MakeRawSound(system, ones);
    FMOD::ChannelGroup *outer = nullptr, *inner = nullptr, *loose = nullptr;
    ASSERT_EQ(system->createChannelGroup(nullptr, &outer), FMOD_OK);
    ASSERT_EQ(system->createChannelGroup(nullptr, &inner), FMOD_OK);
    ASSERT_EQ(system->createChannelGroup(nullptr, &loose), FMOD_OK);
    ASSERT_EQ(master->addGroup(outer), FMOD_OK);
    ASSERT_EQ(outer->addGroup(inner), FMOD_OK);
    // Inner is already below outer, so the reverse link would make volume and pause lookups go
    // round without end.
    EXPECT_EQ(inner->addGroup(outer), FMOD_ERR_INVALID_PARAM) << "a loop is refused";
    master->setVolume(0.5f);
    outer->setVolume(0.5f);
    inner->setVolume(0.8f);
    loose->setVolume(0.25f);
    FMOD::Channel* channel = Play(sound);
    channel->setVolume(0.5f);
    // A channel in inner is scaled by all four volumes: 0.5 * 0.5 * 0.8 * 0.5 = 0.1. In outer the
    // 0.8 drops out and gives 0.125. The loose group was not added to master, so master's 0.5 does
    // not count there: 0.25 * 0.5 = 0.125.
    struct Case
    {
        FMOD::ChannelGroup* group;
        float expected;
    } cases[] = {{inner, 0.5f * 0.5f * 0.8f * 0.5f}, {outer, 0.5f * 0.5f * 0.5f}, {loose, 0.25f * 0.5f}};
    for (const Case& c : cases)
    {
        // The channel changes group while it plays, and the next render must already use the new
        // chain.
        ASSERT_EQ(channel->setChannelGroup(c.group), FMOD_OK);
        const std::vector<float> out = Render(64);
        EXPECT_FLOAT_EQ(out[10], c.expected);
        EXPECT_FLOAT_EQ(out[11], c.expected);
    }
    // Mute is set on the parent while the channel sits in the child, so silence shows that it is
    // inherited. It is taken off again before the pause, so that each is tested alone.
    outer->setMute(true);
    channel->setChannelGroup(inner);
    EXPECT_EQ(Render(64)[10], 0.0f);
    outer->setMute(false);
    outer->setPaused(true);
    unsigned int before = 0, after = 0;
    channel->getPosition(&before, FMOD_TIMEUNIT_PCM);
    Render(64);
    channel->getPosition(&after, FMOD_TIMEUNIT_PCM);
    EXPECT_EQ(before, after) << "a paused group holds its channels";
    // Releasing a group hands its channels to the master group.
    outer->release();
    // The channel was in inner, not in the released group, so it stays where it is; it is inner
    // that moves up to the master group.
    FMOD::ChannelGroup* now = nullptr;
    channel->getChannelGroup(&now);
    EXPECT_EQ(now, inner);
    FMOD::ChannelGroup* parent = nullptr;
    inner->getParentGroup(&parent);
    EXPECT_EQ(parent, master);
}

// The step per output frame is the channel's frequency over the mixer's rate, and a ramp as source
// makes that step visible.
TEST_F(MixerTest, FrequencySetsTheStepAndANegativeOnePlaysBackwards)
{
    const std::vector<float> ramp = Ramp(512);
    FMOD::Sound* sound = MakeRawSound(system, ramp);
    // At 96000 the step is 2, so the second output frame is source frame 2. At 24000 it is 0.5,
    // and the second frame lies between 10 and 11, which gives 10.5 by interpolation. At -48000 it
    // is -1, from 511 to 510.
    struct Case
    {
        float frequency;
        unsigned int start;
        float first, second;
    } cases[] = {
        {48000.0f, 0, 0.0f, 1.0f / 1024},
        {96000.0f, 0, 0.0f, 2.0f / 1024},
        {24000.0f, 10, 10.0f / 1024, 10.5f / 1024},
        {-48000.0f, 511, 511.0f / 1024, 510.0f / 1024},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.frequency);
        // Started paused, since a frame mixed before frequency and position are set would move the
        // values compared below.
        FMOD::Channel* channel = Play(sound, true);
        channel->setFrequency(c.frequency);
        channel->setPosition(c.start, FMOD_TIMEUNIT_PCM);
        channel->setPaused(false);
        const std::vector<float> out = Render(4);
        EXPECT_FLOAT_EQ(out[0], c.first);
        // Index 2 is the left side of the second frame, as the output is stereo.
        EXPECT_FLOAT_EQ(out[2], c.second);
        channel->stop();
    }
    // Backwards from the end, the sound ends at its first frame.
    FMOD::Channel* channel = Play(sound, true);
    channel->setFrequency(-48000.0f);
    // From frame 3 the play reads 3, 2, 1, 0 and is then over, well within the 16 frames rendered.
    channel->setPosition(3, FMOD_TIMEUNIT_PCM);
    channel->setPaused(false);
    Render(16);
    // Starts true, so the call has to write false for the test to pass.
    bool playing = true;
    channel->isPlaying(&playing);
    EXPECT_FALSE(playing);
}

// None of the four samples is zero, so the first zero in the output marks the end of the play.
TEST_F(MixerTest, LoopCountAndEnd)
{
    FMOD::Sound* sound = MakeRawSound(system, {0.25f, 0.5f, 0.75f, 1.0f});
    // The loop count is the number of repeats after the first pass: 1 gives 2 * 4 = 8 frames and 2
    // gives 12. With -1 the sound does not end and fills all 64 frames. With looping off the count
    // has no effect and 4 frames are heard.
    struct Case
    {
        FMOD_MODE mode;
        int loopCount;
        int framesPlayed;
    } cases[] = {{FMOD_LOOP_OFF, -1, 4},
                 {FMOD_LOOP_NORMAL, 1, 8},
                 {FMOD_LOOP_NORMAL, 2, 12},
                 {FMOD_LOOP_NORMAL, -1, 64}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.framesPlayed);
        FMOD::Channel* channel = Play(sound, true);
        channel->setMode(c.mode);
        channel->setLoopCount(c.loopCount);
        channel->setPaused(false);
        const std::vector<float> out = Render(64);
        int played = 0;
        while (played < 64 && out[2 * static_cast<size_t>(played)] != 0.0f)
            ++played;
        EXPECT_EQ(played, c.framesPlayed);
        // Index 8 is the left side of frame 4, the first one after a full pass: 0.25 again when
        // the sound loops, and 0 when it has ended, as the comparison then multiplies by 0.
        EXPECT_FLOAT_EQ(out[8], 0.25f * (c.framesPlayed > 4));
        bool playing = false;
        channel->isPlaying(&playing);
        EXPECT_EQ(playing, c.loopCount == -1 && c.mode == FMOD_LOOP_NORMAL);
        // The endless play is stopped by hand, so that in every row the handle belongs to an ended
        // play when it is tried below.
        if (playing)
            channel->stop();
        EXPECT_EQ(channel->setVolume(0.5f), FMOD_ERR_INVALID_HANDLE)
            << "an ended channel is no longer usable";
    }
}

// Pan only turns down the far side and leaves the near one at full level. Pan 0.5 gives left 1 -
// 0.5 = 0.5 and right 1; pan -0.25 gives left 1 and right 0.75. One channel plays through all
// rows, so each setting must also undo the one before it.
TEST_F(MixerTest, PanMuteAndPausedChannels)
{
    FMOD::Sound* sound = MakeRawSound(system, ones);
    FMOD::Channel* channel = Play(sound);
    struct Case
    {
        float pan;
        bool mute;
        float left, right;
    } cases[] = {{0.0f, false, 1.0f, 1.0f}, {-1.0f, false, 1.0f, 0.0f},   {1.0f, false, 0.0f, 1.0f},
                 {0.5f, false, 0.5f, 1.0f}, {-0.25f, false, 1.0f, 0.75f}, {0.0f, true, 0.0f, 0.0f}};
    for (const Case& c : cases)
    {
        channel->setPan(c.pan);
        channel->setMute(c.mute);
        const std::vector<float> out = Render(8);
        EXPECT_FLOAT_EQ(out[4], c.left) << c.pan;
        EXPECT_FLOAT_EQ(out[5], c.right) << c.pan;
    }
}

// Each row sets the channel's place, pan level and spread, lets update work out the levels and
// reads them from the mix. The distance gain is whatever s_Gain holds, so the rows do not depend
// on a rolloff curve.
TEST_F(MixerTest, ThreeDLevelsComeFromUpdate)
{
    FMOD::Sound* sound = MakeRawSound(system, ones, 1, FMOD_3D | FMOD_LOOP_NORMAL);
    // Static because the callback is a plain function pointer: its lambda cannot capture a local
    // variable.
    static float s_Gain = 1.0f;
    system->set3DRolloffCallback([](FMOD_CHANNEL*, float) { return s_Gain; });
    const FMOD_VECTOR front{0, 0, 5}, right{5, 0, 0}, zero{0, 0, 0}, forward{0, 0, 1}, up{0, 1, 0};
    system->set3DListenerAttributes(0, &zero, &zero, &forward, &up);
    FMOD::Channel* channel = Play(sound);
    // The pan level blends from 2-D to 3-D gain: 1 + 0.5 * (0.25 - 1) = 0.625. For a source
    // straight to the right, spread brings the left side back in proportion to 360 degrees: 180
    // gives 0.5, and 360 gives 1, as loud as the right.
    struct Case
    {
        FMOD_VECTOR position;
        float gain, panLevel, spread;
        float left, right;
    } cases[] = {
        {front, 1.0f, 1.0f, 0.0f, 1.0f, 1.0f},      {front, 0.25f, 1.0f, 0.0f, 0.25f, 0.25f},
        {front, 4.0f, 1.0f, 0.0f, 1.0f, 1.0f},  // above 1: clamped
        {front, -2.0f, 1.0f, 0.0f, 0.0f, 0.0f}, // below 0: clamped
        {front, 0.25f, 0.0f, 0.0f, 1.0f, 1.0f}, // pan level 0 plays as 2-D
        {front, 0.25f, 0.5f, 0.0f, 0.625f, 0.625f}, {right, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f},
        {right, 1.0f, 1.0f, 180.0f, 0.5f, 1.0f}, // spread narrows the pan
        {right, 1.0f, 1.0f, 360.0f, 1.0f, 1.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(Format("gain %g level %g spread %g", c.gain, c.panLevel, c.spread));
        s_Gain = c.gain;
        channel->set3DAttributes(&c.position, &zero);
        channel->set3DPanLevel(c.panLevel);
        channel->set3DSpread(c.spread);
        system->update(); // the non-real-time output mixes a block here too
        const std::vector<float> out = Render(8);
        EXPECT_NEAR(out[4], c.left, 1e-5f);
        EXPECT_NEAR(out[5], c.right, 1e-5f);
    }
}

// A 3-D channel is heard at its 3-D level from the first block it plays,
// whether or not System::update ran in between.
TEST_F(MixerTest, AThreeDChannelsFirstBlockHasItsThreeDLevel)
{
    FMOD::Sound* sound = MakeRawSound(system, ones, 1, FMOD_3D);
    // With this rolloff, a distance of 4 units gives 0.25. A channel played at its 2-D level by
    // mistake would give 1 and could not be confused with it.
    system->set3DRolloffCallback([](FMOD_CHANNEL*, float distance) { return 1.0f / distance; });
    // The listener stands 4 units behind the origin, where a channel starts.
    const FMOD_VECTOR listener{0, 0, -4}, ahead{0, 0, 0}, right{4, 0, -4}, zero{0, 0, 0}, forward{0, 0, 1},
        up{0, 1, 0};
    system->set3DListenerAttributes(0, &listener, &zero, &forward, &up);
    // The listener is at z = -4 and looks along +z. The origin is 4 units straight ahead and so
    // gives 0.25 on both sides. The point (4, 0, -4) is 4 units to the right, which leaves the
    // left side silent.
    struct Case
    {
        const char* what;
        bool startPaused;
        FMOD_VECTOR position;
        float left, right;
    } cases[] = {
        {"unpaused after its place was set", true, ahead, 0.25f, 0.25f},
        {"unpaused to the listener's right", true, right, 0.0f, 0.25f},
        {"started unpaused", false, ahead, 0.25f, 0.25f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        FMOD::Channel* channel = Play(sound, c.startPaused);
        // The channel started unpaused is given no position, so it must be heard from the origin.
        if (c.startPaused)
        {
            channel->set3DAttributes(&c.position, &zero);
            channel->setPaused(false);
        }
        const std::vector<float> out = Render(8);
        // Frame 0 is checked on purpose: a level that arrived one block late would be missed by
        // looking further on. No update is called in this loop.
        EXPECT_NEAR(out[0], c.left, 1e-5f);
        EXPECT_NEAR(out[1], c.right, 1e-5f);
        channel->stop();
    }
}

// A handle names one play: once that play has ended, however it ended, the
// handle answers FMOD_ERR_INVALID_HANDLE to every call, also after the slot
// plays another sound, and changes nothing of that sound.
TEST_F(MixerTest, AHandleOfAnEndedPlayStaysInvalid)
{
    // With a single slot, every later play has to use the slot of the ended one, which is where an
    // old handle could reach the wrong sound.
    system->release();
    channelCount = 1;
    SetUp();
    FMOD::Sound* shortSound = MakeRawSound(system, std::vector<float>(16, 1.0f));
    FMOD::Sound* longSound = MakeRawSound(system, ones);
    // The three ways a play ends: by a call, by running out (16 frames, with 64 rendered), and by
    // losing its slot. In the last row end does nothing, because it is the Play of the long sound
    // that takes the only slot.
    struct Case
    {
        const char* what;
        std::function<void(FMOD::Channel*)> end;
    } cases[] = {
        {"stopped", [](FMOD::Channel* c) { c->stop(); }},
        {"played to its end", [&](FMOD::Channel*) { Render(64); }},
        {"stolen by the next play", [](FMOD::Channel*) {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        FMOD::Channel* old = Play(shortSound);
        c.end(old);
        // Paused, so that its position stays 0 and any call through the old handle that got
        // through would show in its volume, pause state or position.
        FMOD::Channel* next = Play(longSound, true);
        ASSERT_NE(next, nullptr);
        next->setVolume(0.5f);

        // Both flag and data begin with values that a failed call must clear, so the checks show
        // that refused calls still write their outputs.
        bool flag = true;
        float value = 0.0f;
        unsigned int position = 0;
        void* data = &value;
        EXPECT_EQ(old->isPlaying(&flag), FMOD_ERR_INVALID_HANDLE);
        EXPECT_FALSE(flag);
        EXPECT_EQ(old->getPaused(&flag), FMOD_ERR_INVALID_HANDLE);
        EXPECT_EQ(old->getUserData(&data), FMOD_ERR_INVALID_HANDLE);
        EXPECT_EQ(data, nullptr);
        EXPECT_EQ(old->setVolume(1.0f), FMOD_ERR_INVALID_HANDLE);
        EXPECT_EQ(old->setPaused(false), FMOD_ERR_INVALID_HANDLE);
        EXPECT_EQ(old->setPosition(10, FMOD_TIMEUNIT_PCM), FMOD_ERR_INVALID_HANDLE);
        EXPECT_EQ(old->stop(), FMOD_ERR_INVALID_HANDLE);

        // The new play kept all of its own.
        EXPECT_EQ(next->getVolume(&value), FMOD_OK);
        // Still the 0.5 set above, not the 1.0 that was tried through the old handle.
        EXPECT_EQ(value, 0.5f);
        // flag is false from the calls above, so true can only come from this one.
        EXPECT_EQ(next->getPaused(&flag), FMOD_OK);
        EXPECT_TRUE(flag);
        EXPECT_EQ(next->getPosition(&position, FMOD_TIMEUNIT_PCM), FMOD_OK);
        EXPECT_EQ(position, 0u);
        // Frees the slot for the next row and shows that the current handle can still stop its
        // play.
        EXPECT_EQ(next->stop(), FMOD_OK);
    }
}

// A holder keeps a HeldChannel (the handle with its play's slot and
// generation): once the handle has been given to a later play, the held value
// refuses every call instead of reaching that play, while the handle itself
// would.
TEST_F(MixerTest, AHeldChannelPastItsHandlesRecyclingIsRefused)
{
    FMOD::Sound* sound = MakeRawSound(system, ones);
    // Taking the channel into a HeldChannel notes which play it stands for at this moment. The
    // plain pointer is kept beside it to recognise the same handle when it comes round again.
    HeldChannel held = Play(sound, true);
    FMOD::Channel* handle = held;
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(held->setVolume(0.5f), FMOD_OK);
    EXPECT_EQ(held->stop(), FMOD_OK);
    EXPECT_EQ(held->setVolume(0.25f), FMOD_ERR_INVALID_HANDLE) << "its play has ended";

    FMOD::Channel* given = nullptr;
    // Each pass plays and stops one sound, which retires its handle and moves the old one nearer
    // to being given again. The bound of three times kMixerRetiredHandles keeps the loop from
    // running on if that does not happen.
    for (int i = 0; i < 3 * kMixerRetiredHandles && given != handle; ++i)
    {
        given = Play(sound, true);
        // The play that gets the old handle is left alone, so that there is a live play for the
        // held value to miss.
        if (given != handle)
            given->stop();
    }
    ASSERT_EQ(given, handle) << "the handle is given to a later play";
    EXPECT_EQ(held->setVolume(0.0f), FMOD_ERR_INVALID_HANDLE);
    EXPECT_EQ(held->setPaused(false), FMOD_ERR_INVALID_HANDLE);
    EXPECT_EQ(held->stop(), FMOD_ERR_INVALID_HANDLE);
    float volume = 0.0f;
    bool paused = false;
    // The plain handle reaches the new play, which has the full volume and the pause it was
    // started with. Had one of the held calls passed, volume would be 0 or the channel would run.
    EXPECT_EQ(handle->getVolume(&volume), FMOD_OK);
    EXPECT_EQ(volume, 1.0f) << "the new play is untouched";
    EXPECT_EQ(handle->getPaused(&paused), FMOD_OK);
    EXPECT_TRUE(paused);
    // Held anew, it is that play's.
    held = handle;
    // The same pointer works again because the assignment took the slot and generation of the
    // present play.
    EXPECT_EQ(held->setVolume(0.75f), FMOD_OK);
    EXPECT_EQ(held->stop(), FMOD_OK);
    held = nullptr;
    EXPECT_EQ(held.Get(), nullptr);
}

// A long play keeps a bounded handle table: handles of ended plays are given
// again, each only after kMixerRetiredHandles later plays, so a handle kept a
// while past its play still answers invalid.
TEST_F(MixerTest, HandlesAreRecycledLongAfterTheirPlaysEnd)
{
    FMOD::Sound* shortSound = MakeRawSound(system, std::vector<float>(16, 1.0f));
    FMOD::Sound* longSound = MakeRawSound(system, ones);
    // A few plays that go on throughout, on slots of their own.
    std::vector<FMOD::Channel*> lasting;
    for (int i = 0; i < 3; ++i)
        lasting.push_back(Play(longSound, true));

    // Far more plays than kMixerRetiredHandles need to come round, so handles are given again many
    // times and a table that grew with each play would show.
    constexpr int kPlays = 100000;
    // Maps each handle to the number of the play that last received it; its size is the count of
    // different handles ever given in this loop.
    std::unordered_map<FMOD::Channel*, int> lastGiven;
    int closestReuse = kPlays;
    FMOD::Channel* channel = nullptr;
    for (int i = 0; i < kPlays; ++i)
    {
        // In threes: one stopped, one taken by the next play (reusing its
        // handle), which plays to its end.
        ASSERT_EQ(system->playSound(i % 3 == 2 ? FMOD_CHANNEL_REUSE : FMOD_CHANNEL_FREE, shortSound, false,
                                    &channel),
                  FMOD_OK);
        // try_emplace leaves an existing entry as it is, so it->second is still the earlier play
        // when the distance is taken, and it is brought up to date afterwards.
        const auto [it, isNew] = lastGiven.try_emplace(channel, i);
        if (!isNew)
        {
            closestReuse = std::min(closestReuse, i - it->second);
            it->second = i;
        }
        // Play i % 3 == 1 is left running, and the following one reuses its handle through
        // channel. That one is ended by rendering 32 frames, twice the length of the sound.
        if (i % 3 == 0)
            channel->stop();
        else if (i % 3 == 2)
            Render(32);
    }
    // Three lasting plays, one current play and the handles waiting in retirement are the most
    // that can be in use at once.
    EXPECT_LE(lastGiven.size(), static_cast<size_t>(3 + 1 + kMixerRetiredHandles));
    // Strictly more, since a handle waits for that many later plays before it is given again. A
    // smaller distance would let a recently kept handle act on another sound.
    EXPECT_GT(closestReuse, kMixerRetiredHandles);
    // The lasting plays kept their handles.
    for (FMOD::Channel* channel : lasting)
    {
        bool paused = false;
        EXPECT_EQ(channel->getPaused(&paused), FMOD_OK);
        EXPECT_TRUE(paused);
    }
}

// Reusing a handle: a playing one restarts its slot with a new handle; the
// handle given is then stale like any other.
TEST_F(MixerTest, ReuseOfAPlayingHandleEndsItsPlay)
{
    FMOD::Sound* sound = MakeRawSound(system, ones);
    FMOD::Channel* first = Play(sound);
    // Moves the first play away from frame 0, so that position 0 below shows a fresh start and not
    // the old play carried on.
    Render(100);
    // The argument works both ways: playSound reads the handle to reuse from it and writes the new
    // handle back. first keeps the old value for comparison.
    FMOD::Channel* again = first;
    ASSERT_EQ(system->playSound(FMOD_CHANNEL_REUSE, sound, true, &again), FMOD_OK);
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again, first);
    unsigned int position = 1;
    EXPECT_EQ(again->getPosition(&position, FMOD_TIMEUNIT_PCM), FMOD_OK);
    EXPECT_EQ(position, 0u);
    EXPECT_EQ(first->getPosition(&position, FMOD_TIMEUNIT_PCM), FMOD_ERR_INVALID_HANDLE);
    // The old play must be gone and not just out of reach, and the new one counts as playing
    // although it is paused.
    int playing = 0;
    system->getChannelsPlaying(&playing);
    EXPECT_EQ(playing, 1);
}

// Measures the pitch as the distance the play position moves during 4800 output frames, since the
// constant source has no tone to measure.
TEST_F(MixerTest, DopplerShiftsThePitchOfMovingSources)
{
    FMOD::Sound* sound = MakeRawSound(system, ones, 1, FMOD_3D);
    const FMOD_VECTOR at{0, 0, 10}, zero{0, 0, 0}, forward{0, 0, 1}, up{0, 1, 0};
    system->set3DListenerAttributes(0, &zero, &zero, &forward, &up);
    // The factor is 340 / (340 + v), with v the speed away from the listener. At -34 it is 340 /
    // 306, so 4800 frames read about 5333 source frames; at +34 it is 340 / 374, about 4364.
    // Motion across the line of sight has no such part and leaves the pitch alone, as does a zero
    // in either the global scale or the channel's level.
    struct Case
    {
        FMOD_VECTOR velocity;
        float dopplerScale, level;
        double factor;
    } cases[] = {
        {{0, 0, -34}, 1.0f, 1.0f, 340.0 / 306.0}, // approaching
        {{0, 0, 34}, 1.0f, 1.0f, 340.0 / 374.0},  // leaving
        {{0, 0, -34}, 0.0f, 1.0f, 1.0},           // doppler off
        {{0, 0, -34}, 1.0f, 0.0f, 1.0},           // channel's level 0
        {{34, 0, 0}, 1.0f, 1.0f, 1.0},            // across the line of sight
    };
    for (const Case& c : cases)
    {
        FMOD::Channel* channel = Play(sound, true);
        system->set3DSettings(c.dopplerScale, 1.0f, 1.0f);
        channel->set3DAttributes(&at, &c.velocity);
        channel->set3DDopplerLevel(c.level);
        channel->setPaused(false);
        // Mixes a block as well, so the starting position is read only after it.
        system->update();
        unsigned int before = 0, after = 0;
        channel->getPosition(&before, FMOD_TIMEUNIT_PCM);
        Render(4800);
        channel->getPosition(&after, FMOD_TIMEUNIT_PCM);
        // Positions come as whole frames, so the difference of two can be off by about one from
        // the exact product.
        EXPECT_NEAR(after - before, 4800.0 * c.factor, 1.5) << c.velocity.x << " " << c.velocity.z;
        channel->stop();
    }
}

// When no slot is free, the play with the highest priority number gives way, and among equals the
// oldest. Three slots are enough to tell both rules apart.
TEST_F(MixerTest, StealsTheLeastImportantChannelWhenAllAreTaken)
{
    system->release();
    channelCount = 3;
    SetUp();
    FMOD::Sound* sound = MakeRawSound(system, ones);
    FMOD::Channel* a = Play(sound);
    FMOD::Channel* b = Play(sound);
    FMOD::Channel* c = Play(sound);
    // A lower number is more important. The oldest play, a, gets 10, so age alone would pick it
    // and the priorities must spare it.
    a->setPriority(10);
    b->setPriority(200);
    c->setPriority(200);
    // b and c are equally unimportant: the older one goes, and its handle
    // does not reach the play that took its place.
    FMOD::Channel* d = Play(sound);
    ASSERT_NE(d, nullptr);
    EXPECT_NE(d, b);
    EXPECT_EQ(b->setVolume(0.5f), FMOD_ERR_INVALID_HANDLE);
    float volume = 0.0f;
    EXPECT_EQ(d->getVolume(&volume), FMOD_OK);
    EXPECT_EQ(volume, 1.0f);
    // With all three at 0, the most important value, none gives way and the next play has to be
    // refused.
    d->setPriority(0);
    c->setPriority(0);
    a->setPriority(0);
    // Not a real channel and not dereferenced: it only shows that a refused play writes null over
    // what was there.
    FMOD::Channel* none = reinterpret_cast<FMOD::Channel*>(1);
    EXPECT_EQ(system->playSound(FMOD_CHANNEL_FREE, sound, false, &none), FMOD_ERR_CHANNEL_ALLOC);
    EXPECT_EQ(none, nullptr);
    int playing = 0;
    system->getChannelsPlaying(&playing);
    EXPECT_EQ(playing, 3);
}

// Takes the same path for each format: create from memory, check what the sound says of itself,
// then play it past its end and judge the samples. Rows for sample and stream of one file expect
// the same result.
TEST_F(MixerTest, SoundsDecodeFromWavOggMpegAndRawBytes)
{
    // A WAV of 16-bit stereo: left half scale, right quarter.
    std::vector<std::int16_t> frames;
    // As fractions of 32768, these are 0.5 and -0.25; their different signs and sizes would show
    // swapped sides.
    for (int i = 0; i < 100; ++i)
    {
        frames.push_back(16384);
        frames.push_back(-8192);
    }
    const std::vector<std::uint8_t> wav = MakeWav(2, kMixerSampleRate, 16, frames);
    std::string ogg, mp3;
    ASSERT_TRUE(
        ReadStringFromFile(&ogg, TestSourcePath("Tests/External/AudioKit/Data/tone-1k-48k-mono.ogg")));
    // 0.25 s of the same tone as MPEG layer 3 (64 kbit/s, with the encoder's
    // header that gives the exact length).
    ASSERT_TRUE(
        ReadStringFromFile(&mp3, TestSourcePath("Tests/External/AudioKit/Data/tone-1k-48k-mono.mp3")));
    // An ID3 tag of a ten-byte header and ten empty bytes, the length being the header's last
    // byte. The explicit lengths are needed because the text holds zeros, which would end a C
    // string early.
    const std::string taggedMp3 = std::string("ID3\x03\0\0\0\0\0\x0A", 10) + std::string(10, '\0') + mp3;
    // The lengths are exact: 4800 frames are 0.1 s and 12000 are 0.25 s at 48000. So the padding
    // an MPEG encoder adds must have been taken off, and the tag must not count as sound. The last
    // row suggests another codec, but the sound still reports MPEG.
    struct Case
    {
        const char* name;
        const void* data;
        size_t size;
        FMOD_MODE mode;
        FMOD_SOUND_TYPE type;
        int channels;
        unsigned int frames;
        FMOD_SOUND_TYPE suggested = FMOD_SOUND_TYPE_UNKNOWN;
    } cases[] = {
        {"wav sample", wav.data(), wav.size(), FMOD_CREATESAMPLE, FMOD_SOUND_TYPE_WAV, 2, 100},
        {"wav stream", wav.data(), wav.size(), FMOD_CREATESTREAM, FMOD_SOUND_TYPE_WAV, 2, 100},
        {"ogg sample", ogg.data(), ogg.size(), FMOD_CREATESAMPLE, FMOD_SOUND_TYPE_OGGVORBIS, 1, 4800},
        {"ogg stream", ogg.data(), ogg.size(), FMOD_CREATESTREAM, FMOD_SOUND_TYPE_OGGVORBIS, 1, 4800},
        {"mp3 sample", mp3.data(), mp3.size(), FMOD_CREATESAMPLE, FMOD_SOUND_TYPE_MPEG, 1, 12000},
        {"mp3 stream", mp3.data(), mp3.size(), FMOD_CREATESTREAM, FMOD_SOUND_TYPE_MPEG, 1, 12000},
        {"mp3 with a tag", taggedMp3.data(), taggedMp3.size(), FMOD_CREATESAMPLE, FMOD_SOUND_TYPE_MPEG, 1,
         12000},
        {"mp3 for the audio-queue codec", mp3.data(), mp3.size(), FMOD_CREATESTREAM, FMOD_SOUND_TYPE_MPEG, 1,
         12000, FMOD_SOUND_TYPE_AUDIOQUEUE},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        FMOD_CREATESOUNDEXINFO info{};
        info.cbsize = sizeof info;
        info.length = static_cast<unsigned int>(c.size);
        info.suggestedsoundtype = c.suggested;
        unsigned int softwareOnly = FMOD_AUDIOQUEUE_CODECPOLICY_SOFTWAREONLY;
        info.audioqueuepolicy = &softwareOnly;
        FMOD::Sound* sound = nullptr;
        ASSERT_EQ(
            system->createSound(static_cast<const char*>(c.data), c.mode | FMOD_OPENMEMORY, &info, &sound),
            FMOD_OK);
        FMOD_SOUND_TYPE type;
        int channels = 0;
        sound->getFormat(&type, nullptr, &channels, nullptr);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(channels, c.channels);
        unsigned int length = 0;
        sound->getLength(&length, FMOD_TIMEUNIT_PCM);
        EXPECT_EQ(length, c.frames);
        Play(sound);
        // The 16 extra frames show what follows the sound's last frame.
        const std::vector<float> out = Render(c.frames + 16);
        if (c.type == FMOD_SOUND_TYPE_WAV)
        {
            // Indices 20 and 21 are the two sides of frame 10.
            EXPECT_FLOAT_EQ(out[20], 0.5f);
            EXPECT_FLOAT_EQ(out[21], -0.25f);
        }
        else
        {
            // A 1 kHz sine of amplitude 0.5 (lossy): 48 frames a period.
            float peak = 0.0f;
            int crossings = 0;
            // 480 frames are ten periods of 48, and each has two sign changes, so 20 are expected;
            // one may fall on the edge of the window. Starting at frame 480 leaves out the onset,
            // where a lossy codec is least exact.
            for (size_t f = 480; f < 960; ++f)
            {
                peak = std::max(peak, out[2 * f]);
                crossings += (out[2 * f] < 0.0f) != (out[2 * f + 2] < 0.0f);
            }
            EXPECT_NEAR(peak, 0.5f, 0.1f);
            EXPECT_NEAR(crossings, 20, 1);
        }
        // Frame c.frames + 8 lies in the middle of the extra 16.
        EXPECT_EQ(out[2 * (c.frames + 8)], 0.0f) << "silent after the end";
        sound->release();
    }
}

// Opens damaged variants of one good WAV file, checking that each is refused with the error that
// fits it, then tries the rules for raw bytes.
TEST(AudioDecoders, DamagedFilesAreRefused)
{
    std::vector<std::int16_t> frames(64, 1000);
    const std::vector<std::uint8_t> wav = MakeWav(1, 22050, 16, frames);
    // Works on a copy, so each row differs from the good file in exactly one byte.
    auto damaged = [&](size_t at, std::uint8_t value)
    {
        std::vector<std::uint8_t> copy = wav;
        copy[at] = value;
        return copy;
    };
    std::string ogg;
    ASSERT_TRUE(
        ReadStringFromFile(&ogg, TestSourcePath("Tests/External/AudioKit/Data/tone-1k-48k-mono.ogg")));
    // Offsets follow MakeWav. Byte 17 is the second of the format chunk's length, so 0x40 there
    // makes it 0x4010 = 16400, more than the 172 bytes of the file. Byte 20 is the format code, 22
    // the channel count, and 32 the block size, which must be 1 * 16 / 8 = 2. Cutting at 36
    // removes the data chunk with its name, and cutting two bytes leaves a stated length one
    // sample too long.
    struct Case
    {
        const char* name;
        std::vector<std::uint8_t> bytes;
        FMOD_RESULT expected;
    } cases[] = {
        {"whole", wav, FMOD_OK},
        {"data chunk cut short", std::vector<std::uint8_t>(wav.begin(), wav.end() - 2), FMOD_ERR_FILE_EOF},
        {"no data chunk", std::vector<std::uint8_t>(wav.begin(), wav.begin() + 36), FMOD_ERR_FILE_BAD},
        {"format chunk longer than the file", damaged(17, 0x40), FMOD_ERR_FILE_BAD},
        {"no channels", damaged(22, 0), FMOD_ERR_FILE_BAD},
        {"block size disagrees", damaged(32, 3), FMOD_ERR_FILE_BAD},
        {"compressed format", damaged(20, 2), FMOD_ERR_FORMAT},
        {"not a sound", std::vector<std::uint8_t>{'a', 'b', 'c', 'd', 'e'}, FMOD_ERR_FORMAT},
        {"empty", {}, FMOD_ERR_FORMAT},
        {"ogg header only", std::vector<std::uint8_t>(ogg.begin(), ogg.begin() + 60), FMOD_ERR_FORMAT},
    };
    for (const Case& c : cases)
    {
        std::unique_ptr<AudioDecoder> decoder;
        EXPECT_EQ(OpenAudioDecoder(c.bytes.data(), c.bytes.size(), FMOD_DEFAULT, nullptr, decoder),
                  c.expected)
            << c.name;
        // A decoder is handed out exactly when the result is FMOD_OK, so callers may test either.
        EXPECT_EQ(decoder != nullptr, c.expected == FMOD_OK) << c.name;
    }

    // Raw PCM: the layout must be given and sensible; a partial frame is dropped.
    FMOD_CREATESOUNDEXINFO info{};
    // A stereo frame of 16-bit samples takes 4 bytes, so 7 bytes hold one frame and 3 left over.
    info.numchannels = 2;
    info.defaultfrequency = 44100;
    info.format = FMOD_SOUND_FORMAT_PCM16;
    std::unique_ptr<AudioDecoder> decoder;
    // Low byte first: 0, 64 is 16384 or 0.5, and 0, 192 is -16384 or -0.5.
    const std::uint8_t bytes[7] = {0, 64, 0, 192, 1, 2, 3};
    ASSERT_EQ(OpenAudioDecoder(bytes, sizeof bytes, FMOD_OPENRAW, &info, decoder), FMOD_OK);
    EXPECT_EQ(decoder->GetLengthFrames(), 1u);
    float frame[2];
    // Asked for more frames than there are, Read answers with the number it delivered.
    EXPECT_EQ(decoder->Read(frame, 4), 1u);
    EXPECT_FLOAT_EQ(frame[0], 0.5f);
    EXPECT_FLOAT_EQ(frame[1], -0.5f);
    info.numchannels = 0;
    EXPECT_EQ(OpenAudioDecoder(bytes, sizeof bytes, FMOD_OPENRAW, &info, decoder), FMOD_ERR_INVALID_PARAM);
    EXPECT_EQ(OpenAudioDecoder(bytes, sizeof bytes, FMOD_OPENRAW, nullptr, decoder), FMOD_ERR_INVALID_PARAM);
}

// The sound has no data of its own: the mixer calls back for samples while it plays, and the test
// then makes the callback refuse.
TEST_F(MixerTest, UserStreamsPullFromTheirCallbackAndPlaySilenceWhenStarved)
{
    // Static because the callback is a plain function pointer, whose lambda can reach only static
    // or global state.
    static int s_Calls = 0;
    static bool s_Ready = true;
    FMOD_CREATESOUNDEXINFO info{};
    info.cbsize = sizeof info;
    info.numchannels = 1;
    info.defaultfrequency = kMixerSampleRate;
    info.format = FMOD_SOUND_FORMAT_PCM16;
    info.decodebuffersize = 512;
    info.pcmreadcallback = [](FMOD_SOUND*, void* data, unsigned int bytes)
    {
        ++s_Calls;
        if (!s_Ready)
            return FMOD_ERR_NOTREADY;
        std::int16_t* samples = static_cast<std::int16_t*>(data);
        // The callback is told bytes, and a 16-bit sample takes two. The value 8192 is heard as
        // 8192 / 32768 = 0.25.
        for (unsigned int i = 0; i < bytes / 2; ++i)
            samples[i] = 8192;
        return FMOD_OK;
    };
    FMOD::Sound* sound = nullptr;
    ASSERT_EQ(system->createSound(nullptr, FMOD_OPENUSER, &info, &sound), FMOD_OK);
    Play(sound);
    EXPECT_FLOAT_EQ(Render(64)[10], 0.25f);
    EXPECT_GT(s_Calls, 0);
    s_Ready = false;
    // What was decoded before the refusal may still play, so the check looks at frame 9000, long
    // after a buffer of 512 has run out. Silence there means that nothing old is repeated.
    const std::vector<float> starved = Render(10000);
    EXPECT_EQ(starved[2 * 9000], 0.0f);
    // The flag outlives the test, so it is set back for a repeated run in the same process.
    s_Ready = true;
}

// SetUp has already initialised the system, so the first three calls come too late. After close
// the object can be set up and initialised once more, which the second half uses.
TEST_F(MixerTest, CallsBeforeAndAfterInitAreChecked)
{
    EXPECT_EQ(system->setDSPBufferSize(512, 4), FMOD_ERR_INITIALIZED);
    EXPECT_EQ(system->setSpeakerMode(FMOD_SPEAKERMODE_MONO), FMOD_ERR_INITIALIZED);
    EXPECT_EQ(system->init(100, 0, nullptr), FMOD_ERR_INITIALIZED);
    EXPECT_EQ(system->close(), FMOD_OK);
    FMOD::ChannelGroup* group = nullptr;
    // Groups can only be made between init and close.
    EXPECT_EQ(system->createChannelGroup(nullptr, &group), FMOD_ERR_UNINITIALIZED);
    // Bad values are refused for themselves here, as the system is closed and would accept good
    // ones.
    EXPECT_EQ(system->setDSPBufferSize(0, 4), FMOD_ERR_INVALID_PARAM);
    EXPECT_EQ(system->setSpeakerMode(FMOD_SPEAKERMODE(9)), FMOD_ERR_INVALID_PARAM);
    EXPECT_EQ(system->setSpeakerMode(FMOD_SPEAKERMODE_MONO), FMOD_OK);
    EXPECT_EQ(system->init(100, 0, nullptr), FMOD_OK);
    // The mono mode chosen while closed has reached the output.
    EXPECT_EQ(GetMixerOutputChannels(system), 1);
    // Both halves start at 1, so the zeros must come from the call: the clock starts again with
    // each init.
    unsigned int hi = 1, lo = 1;
    system->getDSPClock(&hi, &lo);
    EXPECT_EQ(hi, 0u);
    EXPECT_EQ(lo, 0u);
}

// Checks the file against arithmetic: ten updates of 128 frames must give 1280 frames, no block
// lost and none added.
TEST(MixerOutputs, TheWavWriterWritesEveryBlockItMixes)
{
    const std::string path = TestBuildPath("AudioMixerTests-output.wav");
    WavFileAudioKitServices wav(path);
    {
        // The service must be in place before the system makes its output. The inner scope ends
        // both the system and the installation before the file is read.
        ScopedService<AudioKitServices> installed(&wav);
        FMOD::System* system = nullptr;
        ASSERT_EQ(CreateMixerSystem(&system), FMOD_OK);
        system->setOutput(FMOD_OUTPUTTYPE_WAVWRITER_NRT);
        system->setDSPBufferSize(128, 4);
        ASSERT_EQ(system->init(8, 0, nullptr), FMOD_OK);
        FMOD::Sound* sound = MakeRawSound(system, std::vector<float>(100000, 0.5f));
        FMOD::Channel* channel = nullptr;
        system->playSound(FMOD_CHANNEL_FREE, sound, false, &channel);
        channel->setPan(-1.0f);
        for (int i = 0; i < 10; ++i)
            system->update(); // one block each
        // Ends the writing; only after it is the file complete at its path.
        system->release();
    }
    std::string bytes;
    ASSERT_TRUE(ReadStringFromFile(&bytes, path));
    DeleteFileOrDirectory(path);
    std::unique_ptr<AudioDecoder> decoder;
    ASSERT_EQ(OpenAudioDecoder(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(),
                               FMOD_DEFAULT, nullptr, decoder),
              FMOD_OK);
    EXPECT_EQ(decoder->GetChannels(), 2);
    EXPECT_EQ(decoder->GetSampleRate(), kMixerSampleRate);
    EXPECT_EQ(decoder->GetLengthFrames(), 1280u);
    float frame[2];
    // Frame 700 is in the sixth block, away from the file's start and from any block edge. Left
    // keeps the 0.5, within 16-bit rounding, and the pan makes the right side exactly 0.
    decoder->Seek(700);
    decoder->Read(frame, 1);
    EXPECT_NEAR(frame[0], 0.5f, 1e-4f);
    EXPECT_EQ(frame[1], 0.0f);
}

// A WAV file that follows game time: the automatic output mixes the frames
// asked for at each System::update, whatever the wall clock does in between,
// so that the same calls give the same file, byte for byte.
TEST(MixerOutputs, AWavFileFollowingGameTimeGetsTheFramesOfEachUpdate)
{
    constexpr unsigned int kFramesPerUpdate = 800;
    constexpr int kUpdates = 30;
    // Records one file from start to end and returns its bytes, so the two runs share no state but
    // the code.
    auto record = [](const std::string& path)
    {
        WavFileAudioKitServices wav(path, kFramesPerUpdate);
        {
            ScopedService<AudioKitServices> installed(&wav);
            FMOD::System* system = nullptr;
            EXPECT_EQ(CreateMixerSystem(&system), FMOD_OK);
            // No output type is set here: the installed service, given a number of frames per
            // update, makes the default output follow game time.
            EXPECT_EQ(system->init(8, 0, nullptr), FMOD_OK);
            FMOD::Sound* sound = MakeRawSound(system, Ramp(20000));
            for (int i = 0; i < kUpdates; ++i)
            {
                // Three updates, 2400 frames, pass in silence first, which shows that updates
                // without a sound are written too.
                if (i == 3)
                {
                    FMOD::Channel* channel = nullptr;
                    system->playSound(FMOD_CHANNEL_FREE, sound, false, &channel);
                }
                // Uneven pauses of 0 to 3 ms make the wall clock differ from game time, so an
                // output that followed it would give other lengths.
                std::this_thread::sleep_for(std::chrono::milliseconds(i % 4));
                system->update();
            }
            system->release();
        }
        std::string bytes;
        EXPECT_TRUE(ReadStringFromFile(&bytes, path));
        DeleteFileOrDirectory(path);
        return bytes;
    };
    const std::string first = record(TestBuildPath("AudioMixerTests-game-time-1.wav"));
    const std::string second = record(TestBuildPath("AudioMixerTests-game-time-2.wav"));
    // 44 header bytes and 30 * 800 frames of two 16-bit samples: 96044 bytes.
    EXPECT_EQ(first.size(), 44u + kUpdates * kFramesPerUpdate * 2 * sizeof(std::int16_t));
    EXPECT_TRUE(first == second) << "the two runs wrote different files";
    // The ramp starts with the fourth update's frames.
    std::int16_t sample = 0;
    // Frame 3 * 800 + 100 = 2500, at 4 bytes a frame, holds the ramp's sample 100. The copy avoids
    // reading a 16-bit value through a character pointer.
    std::memcpy(&sample, first.data() + 44 + (3 * kFramesPerUpdate + 100) * 4, sizeof sample);
    // 100 / 1024 * 32767 is 3199.9, which rounds to 3200.
    EXPECT_EQ(sample, static_cast<std::int16_t>(std::lrint(100.0 / 1024.0 * 32767.0)));
}

// The audio rebuilt (the system closed and initialised again, as on the
// return to the foreground) goes on in the same sound file, which holds the
// system's sound from its first output to its release, in the channel count
// it began with (another speaker mode's mix is fitted to it). Under game time
// it has every update's frames; on the wall clock the time between the close
// and the init is silence, and the file is as long as the time it was open.
// The sound: a constant 0.5 panned left, which a stereo mix gives as (0.5, 0)
// and a mono one as 0.25.
TEST(MixerOutputs, AWavFileGoesOnThroughTheOutputsRebuild)
{
    constexpr unsigned int kFramesPerUpdate = 800;
    constexpr int kUpdates = 6; // each side of the rebuild
    constexpr unsigned int kBlockFrames = 1024;
    constexpr auto kGap = std::chrono::milliseconds(300);
    struct Case
    {
        const char* name;
        bool gameTime;
        FMOD_SPEAKERMODE before, after;
    };
    const Case cases[] = {
        {"game time", true, FMOD_SPEAKERMODE_STEREO, FMOD_SPEAKERMODE_STEREO},
        {"game time, stereo then mono", true, FMOD_SPEAKERMODE_STEREO, FMOD_SPEAKERMODE_MONO},
        {"game time, mono then stereo", true, FMOD_SPEAKERMODE_MONO, FMOD_SPEAKERMODE_STEREO},
        {"wall clock", false, FMOD_SPEAKERMODE_STEREO, FMOD_SPEAKERMODE_STEREO},
        {"wall clock, stereo then mono", false, FMOD_SPEAKERMODE_STEREO, FMOD_SPEAKERMODE_MONO},
        {"wall clock, mono then stereo", false, FMOD_SPEAKERMODE_MONO, FMOD_SPEAKERMODE_STEREO},
    };
    using Clock = std::chrono::steady_clock;
    const auto seconds = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };
    // A row's failed assertion ends that row.
    const auto check = [&](const Case& c)
    {
        TemporaryFolder folder;
        const std::string path = folder / "sound.wav";
        // Zero frames per update selects the wall clock.
        WavFileAudioKitServices wav(path, c.gameTime ? kFramesPerUpdate : 0);
        Clock::time_point initialised, closed, reopened, released, ended;
        const Clock::time_point began = Clock::now();
        {
            ScopedService<AudioKitServices> installed(&wav);
            FMOD::System* system = nullptr;
            ASSERT_EQ(CreateMixerSystem(&system), FMOD_OK);
            // One side of the rebuild: sets the mode, initialises, plays the sound and lets it
            // run. It is called twice on the same system, and the sound and channel are made anew
            // each time. A failed assertion leaves only this lambda, so the calls after it still
            // run.
            const auto play = [&](FMOD_SPEAKERMODE mode)
            {
                ASSERT_EQ(system->setSpeakerMode(mode), FMOD_OK);
                ASSERT_EQ(system->init(8, 0, nullptr), FMOD_OK);
                // Set only on the first call, as the file begins with the first output; a default
                // time point stands for not yet set.
                if (initialised == Clock::time_point())
                    initialised = Clock::now();
                FMOD::Sound* sound =
                    MakeRawSound(system, std::vector<float>(4800, 0.5f), 1, FMOD_LOOP_NORMAL);
                FMOD::Channel* channel = nullptr;
                ASSERT_EQ(system->playSound(FMOD_CHANNEL_FREE, sound, false, &channel), FMOD_OK);
                channel->setPan(-1.0f);
                if (c.gameTime)
                {
                    // Six updates of 800 frames give 4800 frames for each side, with no waiting.
                    for (int i = 0; i < kUpdates; ++i)
                        system->update();
                    return;
                }
                // On until the output thread has mixed some of the sound (a
                // guard against a hang, not a timing check).
                const auto clock = [&]
                {
                    unsigned int hi = 0, lo = 0;
                    system->getDSPClock(&hi, &lo);
                    return (std::uint64_t(hi) << 32) | lo;
                };
                const std::uint64_t from = clock();
                const auto giveUp = Clock::now() + std::chrono::seconds(60);
                // Four blocks are 4096 frames, about 85 ms, enough for the sound to be found in
                // the file.
                while (clock() < from + 4 * kBlockFrames && Clock::now() < giveUp)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                ASSERT_GE(clock(), from + 4 * kBlockFrames) << "the output thread never mixed";
            };
            play(c.before);
            ASSERT_EQ(system->close(), FMOD_OK);
            // Taken after close has returned, while reopened is taken before the next init. The
            // measured span thus lies inside the real gap, and the silence in the file cannot be
            // much shorter than it.
            closed = Clock::now();
            // The time no output mixes, which the wall clock's file keeps.
            std::this_thread::sleep_for(kGap);
            reopened = Clock::now();
            play(c.after);
            // Read before the release, and ended after it: the first serves the lower bound of the
            // file's length and the second the upper one.
            released = Clock::now();
            system->release();
            ended = Clock::now();
        }
        EXPECT_FALSE(wav.HasFailed());
        std::string bytes;
        ASSERT_TRUE(ReadStringFromFile(&bytes, path));
        std::unique_ptr<AudioDecoder> decoder;
        ASSERT_EQ(OpenAudioDecoder(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(),
                                   FMOD_DEFAULT, nullptr, decoder),
                  FMOD_OK);
        const int channels = c.before == FMOD_SPEAKERMODE_MONO ? 1 : 2;
        ASSERT_EQ(decoder->GetChannels(), channels) << "the file keeps the channel count it began with";
        EXPECT_EQ(bytes.size(), 44u + decoder->GetLengthFrames() * channels * sizeof(std::int16_t));
        // What one frame of the file should hold for a mix in the given mode. A stereo mix (0.5,
        // 0) put into a mono file averages to 0.25, the same as a mono mix, so a mono file has one
        // value throughout. In a stereo file a mono mix puts 0.25 on both sides.
        const auto frameOf = [&](FMOD_SPEAKERMODE mode)
        {
            if (channels == 1)
                return std::vector<float>{0.25f};
            return mode == FMOD_SPEAKERMODE_MONO ? std::vector<float>{0.25f, 0.25f}
                                                 : std::vector<float>{0.5f, 0.0f};
        };
        const std::vector<float> before = frameOf(c.before), after = frameOf(c.after),
                                 silence(channels, 0.0f);
        std::vector<std::vector<float>> frames(decoder->GetLengthFrames(), std::vector<float>(channels));
        for (auto& frame : frames)
            decoder->Read(frame.data(), 1);
        // The tolerance of 1e-4 is about three steps of a 16-bit sample, so rounding passes while
        // 0.25, 0.5 and silence stay apart.
        const auto same = [](const std::vector<float>& a, const std::vector<float>& b)
        {
            for (size_t i = 0; i < a.size(); ++i)
                if (std::abs(a[i] - b[i]) > 1e-4f)
                    return false;
            return true;
        };
        if (c.gameTime)
        {
            // 2 * 6 * 800 = 9600 frames, and the rebuild itself adds none: frame 4799 is the last
            // of the first mode and 4800 the first of the second.
            ASSERT_EQ(frames.size(), 2u * kUpdates * kFramesPerUpdate) << "every update's frames";
            for (size_t f = 0; f < frames.size(); ++f)
                ASSERT_TRUE(same(frames[f], f < kUpdates * kFramesPerUpdate ? before : after))
                    << "frame " << f << ": " << frames[f][0];
            return;
        }
        // No shorter than from the first init to the release, no longer than
        // the test (the thread mixes at most a block ahead of the clock, once
        // for each open).
        EXPECT_GE(double(frames.size()), seconds(released - initialised) * kMixerSampleRate);
        // One block ahead for each of the two opens, and one frame for rounding.
        EXPECT_LE(double(frames.size()), seconds(ended - began) * kMixerSampleRate + 2 * kBlockFrames + 1);
        // The first sound, silence for at least the gap, the second sound.
        size_t first = 0;
        // Silence may come first, since the output runs from init while the sound is made and
        // started only after it. The four scans each begin where the one before stopped, so the
        // stretches must appear in this order.
        while (first < frames.size() && same(frames[first], silence))
            ++first;
        size_t gapFrom = first;
        while (gapFrom < frames.size() && same(frames[gapFrom], before))
            ++gapFrom;
        // Silence is what parts the two sounds: in a mono file both have the same value, so the
        // change of mode alone could not be found.
        size_t gapTo = gapFrom;
        while (gapTo < frames.size() && same(frames[gapTo], silence))
            ++gapTo;
        size_t last = gapTo;
        while (last < frames.size() && same(frames[last], after))
            ++last;
        EXPECT_GT(gapFrom, first) << "the first sound";
        // At the 300 ms of the pause this is at least 14400 - 1024 frames; one block is allowed
        // because the mixer may have been that far ahead when it was closed.
        EXPECT_GE(double(gapTo - gapFrom), seconds(reopened - closed) * kMixerSampleRate - kBlockFrames)
            << "silence between";
        EXPECT_GT(last, gapTo) << "the second sound";
        // After the second sound only silence may follow, so no old block is written again at the
        // end.
        for (size_t f = last; f < frames.size(); ++f)
            ASSERT_TRUE(same(frames[f], silence)) << "frame " << f << " after the second sound";
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        check(c);
    }
}

// A sound file that cannot be written to its end (a file size limit stands in
// for a full disk) is said in one line, which says what is at the path: the
// file there before, as it was, or none; no cut file is left, nor one begun
// when the audio is rebuilt after the failure.
TEST(MixerOutputs, AWavFileThatCannotBeWrittenLeavesWhatWasThere)
{
    // All four pairings of an old file at the path and a rebuild after the failure, since either
    // could bring a second message or a leftover file.
    for (const auto& [old, rebuilt] :
         {std::pair{false, false}, std::pair{true, false}, std::pair{false, true}, std::pair{true, true}})
    {
        SCOPED_TRACE(std::string(old ? "over an old file" : "a new file") + (rebuilt ? ", rebuilt" : ""));
        TemporaryFolder folder;
        const std::string path = folder / "sound.wav";
        // Its length and content are unlike any WAV file, so a file partly written over would be
        // noticed.
        const std::string oldBytes(6000, 'o');
        if (old)
        {
            ASSERT_TRUE(WriteBytesToFile(oldBytes.data(), static_cast<int>(oldBytes.size()), path));
        }
        WavFileAudioKitServices wav(path, 800);
        ConsoleCapture console;
        {
            ScopedService<AudioKitServices> installed(&wav);
            FMOD::System* system = nullptr;
            ASSERT_EQ(CreateMixerSystem(&system), FMOD_OK);
            ASSERT_EQ(system->init(8, 0, nullptr), FMOD_OK);
            // Past 16 KiB a write fails (EFBIG) instead of raising SIGXFSZ.
            rlimit saved{};
            ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
            rlimit small = saved;
            small.rlim_cur = 16 * 1024;
            // By default this signal ends the process; ignored, it leaves the write to fail with
            // an error the writer can report.
            auto savedHandler = std::signal(SIGXFSZ, SIG_IGN);
            ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
            // 44 header bytes and 3200 for each update pass 16384 with the sixth, and the updates
            // after it show how a failed file takes more sound.
            for (int i = 0; i < 10; ++i)
                system->update(); // 3200 bytes each
            // Limit and handler belong to the whole process, so they go back at once, before later
            // steps and tests write files of their own.
            setrlimit(RLIMIT_FSIZE, &saved);
            std::signal(SIGXFSZ, savedHandler);
            // The limit is gone by now, so a new file could be written: that none appears shows
            // that the failure is remembered across the rebuild.
            if (rebuilt)
            {
                EXPECT_EQ(system->close(), FMOD_OK);
                EXPECT_EQ(system->init(8, 0, nullptr), FMOD_OK);
                for (int i = 0; i < 3; ++i)
                    system->update();
            }
            system->release();
        }
        EXPECT_TRUE(wav.HasFailed());
        // Exactly one line, although the updates go on after the failure and in some rows the
        // system is opened again. The end of the line depends on whether there was a file before.
        EXPECT_EQ(console.Count("The sound file " + path +
                                " cannot be written: cannot write the temporary file: "
                                "File too large; " +
                                (old ? "the file there before is left as it was" : "no file is made")),
                  1u)
            << console.Text();
        std::set<std::string> left;
        ASSERT_TRUE(GetFolderContentsAtPath(folder.Path(), left));
        // The folder must hold the old file or nothing, so a temporary file left behind fails here
        // too.
        EXPECT_EQ(left, old ? std::set<std::string>{path} : std::set<std::string>{});
        std::string bytes;
        // Both sides are yes or no: with an old file its bytes must be read back equal, and
        // without one the reading has to fail.
        EXPECT_EQ(ReadStringFromFile(&bytes, path) && bytes == oldBytes, old) << "the old file is as it was";
    }
}

// The sound file's writer, called directly (the command line refuses such a
// path before it): it replaces only a regular file, and what it makes is
// readable as the umask lets, as a file the player makes for the user.
TEST(MixerOutputs, TheWavWriterReplacesOnlyARegularFileWithTheUmasksPermissions)
{
    // Writes a short sound of 256 samples, 128 stereo frames, and reports success and the message
    // in the form the shared output checks expect. Write and Close are called even when Open has
    // failed, so they must cope with that.
    const UserOutputWrite write = [](const std::string& path, std::string& said)
    {
        AudioMixing::WavFileWriter writer;
        const bool opened = writer.Open(path, 2, kMixerSampleRate);
        const std::vector<float> samples(256, 0.25f);
        writer.Write(samples.data(), samples.size() / 2, 2);
        writer.Close(kMixerSampleRate);
        // Read after Close, so that a failure in finishing the file is included.
        said = writer.GetFailure();
        return opened && said.empty();
    };
    ExpectNonRegularOutputsRefused("The sound file", write);
    ExpectOutputModesFollowTheUmask(write);
}

// The real-time output mixes on its own thread while the main thread plays,
// changes and schedules channels under the DSP lock (run under TSan in CI).
TEST(MixerThreads, RealTimeOutputAgainstMainThreadCalls)
{
    FMOD::System* system = nullptr;
    ASSERT_EQ(CreateMixerSystem(&system), FMOD_OK);
    // This output has no device but keeps real time on a thread of its own, unlike the fixture's,
    // which mixes only when asked.
    ASSERT_EQ(system->setOutput(FMOD_OUTPUTTYPE_NOSOUND), FMOD_OK);
    // Short blocks make the thread take its turn often, which gives more chances to meet the calls
    // below.
    ASSERT_EQ(system->setDSPBufferSize(64, 4), FMOD_OK);
    ASSERT_EQ(system->init(32, 0, nullptr), FMOD_OK);
    const std::vector<float> samples(4800, 0.5f);
    FMOD::Sound* sound = MakeRawSound(system, samples, 1, FMOD_3D | FMOD_LOOP_NORMAL);
    system->set3DRolloffCallback([](FMOD_CHANNEL*, float distance) { return 1.0f / (1.0f + distance); });
    FMOD::ChannelGroup* group = nullptr;
    system->createChannelGroup(nullptr, &group);
    FMOD::ChannelGroup* master = nullptr;
    system->getMasterChannelGroup(&master);
    master->addGroup(group);
    std::uint64_t firstClock = 0, lastClock = 0;
    // At least 150 ms of calls, then on until the output thread has had its
    // turn (a loaded machine may give it none for a while); the second bound
    // is a guard against a hang, not a timing check.
    const auto start = std::chrono::steady_clock::now();
    const auto until = start + std::chrono::milliseconds(150), giveUp = start + std::chrono::seconds(60);
    for (int i = 0; std::chrono::steady_clock::now() < until ||
                    (lastClock == firstClock && std::chrono::steady_clock::now() < giveUp);
         ++i)
    {
        FMOD::Channel* channel = nullptr;
        // The sound loops and no channel is stopped, so once 32 are in use each new play takes a
        // slot away from one that the thread may be mixing.
        system->playSound(FMOD_CHANNEL_FREE, sound, true, &channel);
        const FMOD_VECTOR position{float(i % 7), 0, 3}, velocity{0, 0, 1};
        channel->set3DAttributes(&position, &velocity);
        channel->setChannelGroup(group);
        channel->setVolume(0.1f);
        // Held from reading the clock until the channel is released. Otherwise the thread could
        // pass the start time, only 32 frames ahead, before the delay is set.
        system->lockDSP();
        unsigned int hi = 0, lo = 0;
        system->getDSPClock(&hi, &lo);
        const std::uint64_t clock = (std::uint64_t(hi) << 32) | lo;
        channel->setDelay(FMOD_DELAYTYPE_DSPCLOCK_START, hi, lo + 32);
        channel->setPaused(false);
        system->unlockDSP();
        // The first reading is kept for the comparison at the end; the loop itself goes on until a
        // later one differs.
        if (i == 0)
            firstClock = clock;
        lastClock = clock;
        group->setVolume(float(i % 10) / 10.0f);
        system->update();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_GT(lastClock, firstClock) << "the output thread advances the clock";
    // Closing while channels still play must stop the output thread cleanly, and release must then
    // work on a closed system.
    EXPECT_EQ(system->close(), FMOD_OK);
    EXPECT_EQ(system->release(), FMOD_OK);
}

namespace
{
// The angle is worked out in double precision, so the tone stays exact over long sounds. It starts
// at zero with no jump.
std::vector<float> Sine(float hz, int frames, float amplitude = 1.0f)
{
    std::vector<float> out(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i)
        out[static_cast<size_t>(i)] =
            amplitude * static_cast<float>(std::sin(2.0 * 3.14159265358979 * hz * i / kMixerSampleRate));
    return out;
}

// Measures the left side only, over frames from fromFrame up to but not including toFrame. The
// small term keeps silence from asking for the logarithm of 0: it gives -300 dB, far below every
// limit used here.
double RmsDecibels(const std::vector<float>& stereo, size_t fromFrame, size_t toFrame)
{
    double sum = 0.0;
    for (size_t f = fromFrame; f < toFrame; ++f)
        sum += double(stereo[2 * f]) * stereo[2 * f];
    return 10.0 * std::log10(sum / double(toFrame - fromFrame) + 1e-30);
}
} // namespace

// The two-pole low-pass follows the bilinear transform of
// 1 / (s^2 + s / Q + 1): at a tone of f through a cutoff of fc the gain is
// 1 / sqrt((1 - W^2)^2 + (W / Q)^2) with W = tan(pi f / rate) / tan(pi fc / rate).
TEST_F(MixerTest, LowPassAttenuatesAsItsResponsePredicts)
{
    FMOD::ChannelGroup* group = nullptr;
    system->createChannelGroup(nullptr, &group);
    master->addGroup(group);
    FMOD::DSP* lowpass = nullptr;
    ASSERT_EQ(system->createDSPByType(FMOD_DSP_TYPE_LOWPASS, &lowpass), FMOD_OK);
    ASSERT_EQ(group->addDSP(lowpass), FMOD_OK);
    // A cutoff of 5 Hz is below the accepted range, and index 2 is past the filter's two
    // parameters, cutoff and resonance. Both must be refused and not clamped.
    EXPECT_EQ(lowpass->setParameter(FMOD_DSP_LOWPASS_CUTOFF, 5.0f), FMOD_ERR_INVALID_PARAM);
    EXPECT_EQ(lowpass->setParameter(2, 1.0f), FMOD_ERR_INVALID_PARAM);
    // A decade above the cutoff, at it and a decade below, with two resonances. At the cutoff W is
    // 1 and the gain is Q itself, so Q 4 is expected to raise the tone by 12.04 dB. The bypassed
    // row repeats the first and expects no change.
    struct Case
    {
        float tone, cutoff, q;
        bool bypass;
    } cases[] = {
        {10000.0f, 1000.0f, 1.0f, false}, {10000.0f, 1000.0f, 4.0f, false}, {1000.0f, 1000.0f, 4.0f, false},
        {100.0f, 1000.0f, 1.0f, false},   {10000.0f, 1000.0f, 1.0f, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(
            Format("%g Hz through %g Hz, Q %g%s", c.tone, c.cutoff, c.q, c.bypass ? ", bypassed" : ""));
        lowpass->setParameter(FMOD_DSP_LOWPASS_CUTOFF, c.cutoff);
        lowpass->setParameter(FMOD_DSP_LOWPASS_RESONANCE, c.q);
        lowpass->setBypass(c.bypass);
        FMOD::Sound* sound = MakeRawSound(system, Sine(c.tone, 24000));
        FMOD::Channel* channel = Play(sound, true);
        channel->setChannelGroup(group);
        channel->setPaused(false);
        const std::vector<float> out = Render(24000);
        // For 10000 Hz through 1000 Hz, W is about 11.7, and the prediction with Q 1 is about
        // -42.7 dB. It is above the plain ratio of 10 because the tangents bend the frequency
        // scale.
        const double w = std::tan(3.14159265358979 * c.tone / kMixerSampleRate) /
                         std::tan(3.14159265358979 * c.cutoff / kMixerSampleRate);
        const double predicted =
            c.bypass ? 0.0 : -10.0 * std::log10((1 - w * w) * (1 - w * w) + (w / c.q) * (w / c.q));
        // A full-scale sine has an RMS of -3.01 dB.
        EXPECT_NEAR(RmsDecibels(out, 4800, 24000) + 3.0103, predicted, 1.0);
        // Every row makes a sound of its own, so each one is released here.
        sound->release();
    }
    // Taken out of the group first, so that the group does not keep a filter that is gone.
    lowpass->remove();
    lowpass->release();
}

TEST_F(MixerTest, AReverbTailSoundsOnlyWhileTheZoneIsActiveAndNear)
{
    // The listener stays at the origin while the zone is moved, so the z of each zone is its
    // distance.
    const FMOD_VECTOR zero{0, 0, 0}, forward{0, 0, 1}, up{0, 1, 0};
    system->set3DListenerAttributes(0, &zero, &zero, &forward, &up);
    FMOD::Reverb* reverb = nullptr;
    ASSERT_EQ(system->createReverb(&reverb), FMOD_OK);
    FMOD_REVERB_PROPERTIES hall{};
    hall.Environment = 7;
    hall.Room = -1000;
    hall.RoomHF = -500;
    hall.DecayTime = 3.92f;
    hall.DecayHFRatio = 0.7f;
    hall.Reflections = -1230;
    hall.ReflectionsDelay = 0.02f;
    hall.Reverb = -2;
    hall.ReverbDelay = 0.029f;
    hall.HFReference = 5000.0f;
    hall.LFReference = 250.0f;
    hall.Diffusion = 100.0f;
    hall.Density = 100.0f;
    ASSERT_EQ(reverb->setProperties(&hall), FMOD_OK);
    // A single sample followed by silence: the direct sound is over after 480 frames, so whatever
    // is heard from frame 4800 on comes from the reverb.
    std::vector<float> click(480, 0.0f);
    click[0] = 1.0f;
    FMOD::Sound* sound = MakeRawSound(system, click);
    // The zone is full up to 10 units and ends at 20. At 15 it is halfway, so half the level is
    // expected, and beyond 20 there is none.
    struct Case
    {
        bool active;
        FMOD_VECTOR zone;
        bool tail;
    } cases[] = {
        {true, {0, 0, 5}, true},   // inside the minimum distance
        {false, {0, 0, 5}, false}, // inactive
        {true, {0, 0, 50}, false}, // beyond the maximum distance
        {true, {0, 0, 15}, true},  // between: a weaker tail
    };
    // Filled by the first row and compared with by the last, so the full-strength row has to stay
    // before the weaker one.
    double inside = 0.0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(Format("active %d at %g", c.active, c.zone.z));
        reverb->set3DAttributes(&c.zone, 10.0f, 20.0f);
        reverb->setActive(c.active);
        system->update(); // the listener's weight; one block mixes too
        Play(sound);
        const std::vector<float> out = Render(24000);
        // After the click: 0.1 s to 0.5 s.
        const double tail = RmsDecibels(out, 4800, 24000);
        // The two limits leave a wide band between them that neither kind of row may fall in. A
        // tail must be clearly there, and its absence must be real silence, not just something
        // faint.
        EXPECT_EQ(tail > -80.0, c.tail) << tail;
        EXPECT_EQ(tail < -200.0, !c.tail) << tail;
        if (c.zone.z == 5 && c.active)
        {
            inside = tail;
        }
        else if (c.tail)
        {
            // Half the amplitude is 20 * log10(0.5) = -6.02 dB.
            EXPECT_NEAR(tail, inside + 20.0 * std::log10(0.5), 1.0) << "half the wet level at the middle";
        }
        reverb->setActive(false);
    }
    // The tail follows the decay time: 60 dB down after 3.92 s, so about
    // 6 dB between two windows 0.4 s apart.
    reverb->set3DAttributes(&cases[0].zone, 10.0f, 20.0f);
    // The loop switched the zone off at the end of each row, so it is switched on again, and
    // update must run before the click to give it its weight.
    reverb->setActive(true);
    system->update();
    Play(sound);
    const std::vector<float> out = Render(48000);
    // Both windows are 0.2 s long and begin at 0.1 s and 0.5 s, so equal lengths are compared 0.4
    // s apart. The fall expected is 60 * 0.4 / 3.92 = 6.1 dB.
    const double early = RmsDecibels(out, 4800, 14400), late = RmsDecibels(out, 24000, 33600);
    EXPECT_NEAR(early - late, 60.0 * 0.4 / 3.92, 3.0);
    reverb->release();
}
