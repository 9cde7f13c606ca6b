// The audio manager over our mixer, with a sound device the test pulls by
// hand: scheduled starts, the manager's groups and 3-D levels as they sound.

#include "External/AudioKit/AudioKitServices.h"
#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/ManagerTable.h"
#include "Runtime/Serialize/FileUtilities.h"
#include "Tests/TestSupport/TestPaths.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace
{
// MakeSource passes this ID to CreateByClassID, so RenderedSource has to be registered under it
// first, which SetUp does.
constexpr int ClassID_RenderedSource = 193;

// An audio source that does not join the manager by itself. The fixture gives it a channel
// directly and the tests hand it to ScheduleSource, so playback needs neither a game object nor a
// call to Play.
class RenderedSource : public AudioSource
{
    REGISTER_DERIVED_CLASS(RenderedSource, AudioSource)
public:
    RenderedSource(BaseAllocator* allocator, ObjectCreationMode mode) : AudioSource(allocator, mode) {}

private:
    void AddToManager() override {}
    void RemoveFromManager() override {}
};
IMPLEMENT_CLASS(RenderedSource)

// One output device whose blocks the test renders.
class PulledDevice : public AudioDevice
{
public:
    int GetDriverCount() override { return 1; }
    // Keeps the renderer's address without owning it and starts no thread. Nothing is mixed until
    // the test calls Pull, which is what makes the output repeatable.
    bool Start(AudioRenderer& renderer, int, int channels, unsigned int) override
    {
        m_Renderer = &renderer;
        m_Channels = channels;
        return true;
    }
    // Dropping the renderer makes a later Pull return silence instead of calling through a stale
    // pointer.
    void Stop() override { m_Renderer = nullptr; }

    // Renders on the calling thread and returns interleaved samples. With two channels, frame f
    // has its left sample at 2f and its right at 2f + 1. The buffer starts at zero, so a pull
    // without a renderer gives silence of the requested length.
    std::vector<float> Pull(unsigned int frames)
    {
        std::vector<float> out(frames * static_cast<unsigned int>(m_Channels));
        if (m_Renderer != nullptr)
            m_Renderer->Render(out.data(), frames);
        return out;
    }

private:
    AudioRenderer* m_Renderer = nullptr;
    int m_Channels = 2;
};

class PulledKit : public AudioKitServices
{
public:
    std::unique_ptr<AudioDevice> OpenDevice() override
    {
        auto made = std::make_unique<PulledDevice>();
        // The raw pointer is taken before ownership passes to the caller, so it stays usable just
        // as long as the caller keeps the device. Another call to OpenDevice would replace it.
        device = made.get();
        return made;
    }
    PulledDevice* device = nullptr;
};

class AudioOfflineRenderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Both source classes must be registered before InitializeAllClasses runs, the base ahead
        // of the class derived from it.
        RegisterAllClasses();
        RegisterClass_AudioSource();
        RegisterClass_RenderedSource();
        Object::InitializeAllClasses();
        manager = static_cast<AudioManager*>(
            Object::CreateByClassID(ClassID_AudioManager, 0, nullptr, kCreateObjectDefault));
        SetManagerPtrInTable(kManagerAudioManager, manager);
        // The volume is in place before Awaken opens the kit. It scales what plays under the
        // master group, so a full-level source there comes out at 0.5, which a float holds
        // exactly.
        manager->SetVolume(0.5f);
        manager->Awaken(kAwakenFromCode);
        // The device shows up here if Awaken reached OpenDevice through the installed service. The
        // tests dereference it without a further check.
        ASSERT_NE(kit.device, nullptr);
        // Raw memory has no header, so the length in bytes, channel count, rate and format must be
        // told here: 48000 samples of 4 bytes are 192000 bytes, one second of mono.
        FMOD_CREATESOUNDEXINFO info{};
        info.cbsize = sizeof info;
        info.length = static_cast<unsigned int>(ones.size() * sizeof(float));
        info.numchannels = 1;
        info.defaultfrequency = 48000;
        info.format = FMOD_SOUND_FORMAT_PCMFLOAT;
        ASSERT_EQ(manager->GetFMODSystem()->createSound(reinterpret_cast<const char*>(ones.data()),
                                                        FMOD_OPENMEMORY | FMOD_OPENRAW | FMOD_3D, &info,
                                                        &sound),
                  FMOD_OK);
    }
    void TearDown() override
    {
        // Sources hold channels of the manager's system, so they go before the manager. A test
        // that deletes them itself must also empty the list.
        for (RenderedSource* source : sources)
            DeleteObject(source);
        DeleteObject(manager);
    }

    // A source with a paused channel of the sound (the fixture's ones by
    // default) in `group`.
    RenderedSource* MakeSource(FMOD::ChannelGroup* group, float pan, FMOD::Sound* played = nullptr)
    {
        RenderedSource* source = static_cast<RenderedSource*>(
            Object::CreateByClassID(ClassID_RenderedSource, 0, nullptr, kCreateObjectDefault));
        sources.push_back(source);
        FMOD::Channel* channel = nullptr;
        // The channel begins paused, so the sample at which it is heard is decided by the manager.
        // EXPECT is used because gtest's ASSERT macros cannot return from a function that yields a
        // value.
        EXPECT_EQ(manager->GetFMODSystem()->playSound(FMOD_CHANNEL_FREE, played != nullptr ? played : sound,
                                                      true, &channel),
                  FMOD_OK);
        source->m_Channel = channel;
        // Switched to 2-D first because the kit pans 2-D channels; the fixture's sound is opened
        // as 3-D.
        source->m_Channel->setMode(FMOD_2D);
        source->m_Channel->setChannelGroup(group);
        source->m_Channel->setPan(pan);
        // Leads from the channel back to its source, as after a real play. A rolloff callback
        // receives the channel and a distance, not the source.
        source->m_Channel->setUserData(source);
        source->m_PausedStart = false; // as a play leaves it
        return source;
    }
    // Joins the two 32-bit halves of the kit's clock. The high half is widened before the shift,
    // since shifting a 32-bit value by 32 is undefined.
    std::uint64_t Clock()
    {
        unsigned int hi = 0, lo = 0;
        manager->GetFMODSystem()->getDSPClock(&hi, &lo);
        return (std::uint64_t(hi) << 32) | lo;
    }

    PulledKit kit;
    // Declared after the kit, so it is destroyed first and the service does not outlive the object
    // it points to.
    ScopedService<AudioKitServices> installed{&kit};
    AudioManager* manager = nullptr;
    FMOD::Sound* sound = nullptr;
    std::vector<RenderedSource*> sources;
    // A constant signal of 1 makes an output sample equal to the gain applied to it, so the tests
    // read levels straight from the buffer.
    const std::vector<float> ones = std::vector<float>(48000, 1.0f);
};
} // namespace

// Panning the sources hard left and hard right keeps them apart in the output, so the start of
// each can be found separately.
TEST_F(AudioOfflineRenderTest, TwoSourcesScheduledWithOneDelayStartOnOneSample)
{
    RenderedSource* left = MakeSource(manager->GetDryGroup(), -1.0f);
    RenderedSource* right = MakeSource(manager->GetDryGroup(), 1.0f);
    kit.device->Pull(333); // mid-block
    constexpr std::uint64_t kDelay = 1500;
    manager->ScheduleSource(*left, kDelay, 0);
    manager->ScheduleSource(*right, kDelay, 0);
    // No frames are pulled between the two schedules and this reading, so both delays count from
    // clock 333. The start is due at 1833, which is index 1500 of the next pull.
    const std::uint64_t scheduledAt = Clock();
    manager->Update();

    const std::vector<float> out = kit.device->Pull(4096);
    // A side that stays silent keeps -1 and fails the comparison below.
    int firstLeft = -1, firstRight = -1;
    for (int f = 0; f < 4096 && (firstLeft < 0 || firstRight < 0); ++f)
    {
        if (firstLeft < 0 && out[2 * static_cast<size_t>(f)] != 0.0f)
            firstLeft = f;
        if (firstRight < 0 && out[2 * static_cast<size_t>(f) + 1] != 0.0f)
            firstRight = f;
    }
    EXPECT_EQ(scheduledAt, 333u);
    EXPECT_EQ(firstLeft, static_cast<int>(kDelay));
    EXPECT_EQ(firstRight, static_cast<int>(kDelay));
    // The dry group sits under the master group at the manager's volume.
    EXPECT_FLOAT_EQ(out[2 * 2000], 0.5f);
    // Frame 2000 lies past the start at 1500, so both sides have settled at their level.
    EXPECT_FLOAT_EQ(out[2 * 2000 + 1], 0.5f);
}

TEST_F(AudioOfflineRenderTest, GroupVolumesMultiplyDownFromTheMaster)
{
    FMOD::ChannelGroup* nested = nullptr;
    ASSERT_EQ(manager->GetFMODSystem()->createChannelGroup(nullptr, &nested), FMOD_OK);
    manager->GetEffectsGroup()->addGroup(nested);
    manager->GetEffectsGroup()->setVolume(0.5f);
    nested->setVolume(0.5f);
    // The nested source is heard on the left and the direct one on the right, so one pull measures
    // both paths.
    RenderedSource* nestedSource = MakeSource(nested, -1.0f);
    RenderedSource* direct = MakeSource(manager->GetDirectGroup(), 1.0f);
    manager->ScheduleSource(*nestedSource, 0, 0);
    manager->ScheduleSource(*direct, 0, 0);
    manager->Update();
    const std::vector<float> out = kit.device->Pull(64);
    // master 0.5 x effects 0.5 x nested 0.5; the direct group is outside the master group.
    EXPECT_FLOAT_EQ(out[20], 0.125f);
    // Indices 20 and 21 are the left and right samples of frame 10.
    EXPECT_FLOAT_EQ(out[21], 1.0f);
}

TEST_F(AudioOfflineRenderTest, ARolloffGainAboveOneIsClampedWhenMixed)
{
    RenderedSource* source = MakeSource(manager->GetDryGroup(), 0.0f);
    // Undoes the 2-D mode MakeSource set, so that distance affects the level.
    source->m_Channel->setMode(FMOD_3D);
    const FMOD_VECTOR ahead{0, 0, 1}, zero{0, 0, 0};
    source->m_Channel->set3DAttributes(&ahead, &zero);
    manager->SetListenerAttributes(Vector3f(0, 0, 0), Vector3f(0, 0, 0), Vector3f(0, 0, 1),
                                   Vector3f(0, 1, 0));
    source->SetMinDistance(4.0f); // logarithmic: 4 / 1 at one unit
    EXPECT_FLOAT_EQ(AudioRolloffCallback(source->m_Channel, 1.0f), 4.0f);
    manager->ScheduleSource(*source, 0, 0);
    manager->Update(); // the kit's update works out the 3-D level through the callback
    std::vector<float> out = kit.device->Pull(64);
    EXPECT_FLOAT_EQ(out[20], 0.5f) << "the gain of 4 is applied as 1";

    source->SetMinDistance(0.25f);
    // The source is already playing and needs no new schedule, but the changed distance reaches
    // the mix through another update: 0.25 / 1 gives a gain of 0.25, and 0.125 after the master
    // volume.
    manager->Update();
    out = kit.device->Pull(64);
    EXPECT_FLOAT_EQ(out[20], 0.5f * 0.25f);
}

// A clip read on the loading thread has its sound made on first use: it
// sounds like the same clip loaded in place, sample for sample.
TEST_F(AudioOfflineRenderTest, AClipMadeOnFirstUseSoundsLikeOneLoadedInPlace)
{
    std::string ogg;
    ASSERT_TRUE(
        ReadStringFromFile(&ogg, TestSourcePath("Tests/External/AudioKit/Data/tone-1k-48k-mono.ogg")));
    auto makeClip = [&]
    {
        auto* clip = static_cast<AudioClip*>(
            Object::CreateByClassID(ClassID_AudioClip, 0, nullptr, kCreateObjectDefault));
        clip->SetAudioData(FMOD_SOUND_TYPE_OGGVORBIS, FMOD_SOUND_FORMAT_PCM16,
                           std::vector<std::uint8_t>(ogg.begin(), ogg.end()));
        // A 2-D clip leaves the level independent of distance.
        clip->Set3D(false);
        return clip;
    };
    // Joined at once, so the preparation runs on a different thread but not at the same time as
    // the test.
    auto prepareOnAnotherThread = [](AudioClip* clip)
    { std::thread([clip] { clip->PrepareOnLoadingThread(); }).join(); };

    AudioClip* inPlace = makeClip();
    ASSERT_TRUE(inPlace->Load());
    AudioClip* threaded = makeClip();
    prepareOnAnotherThread(threaded);
    threaded->Awaken(kAwakenLoadedThreaded);
    ASSERT_NE(threaded->GetSound(), nullptr);
    EXPECT_EQ(threaded->GetOpenState(), kAudioClipOpen);
    EXPECT_EQ(threaded->GetFrequency(), inPlace->GetFrequency());
    EXPECT_EQ(threaded->GetChannelCount(), inPlace->GetChannelCount());
    EXPECT_EQ(threaded->GetBitsPerSample(), inPlace->GetBitsPerSample());
    unsigned int threadedLength = 0, inPlaceLength = 0;
    threaded->GetSound()->getLength(&threadedLength, FMOD_TIMEUNIT_PCM);
    inPlace->GetSound()->getLength(&inPlaceLength, FMOD_TIMEUNIT_PCM);
    EXPECT_EQ(threadedLength, inPlaceLength);

    // One on the left, the other on the right.
    RenderedSource* left = MakeSource(manager->GetDryGroup(), -1.0f, inPlace->GetSound());
    RenderedSource* right = MakeSource(manager->GetDryGroup(), 1.0f, threaded->GetSound());
    manager->ScheduleSource(*left, 0, 0);
    manager->ScheduleSource(*right, 0, 0);
    manager->Update();
    const std::vector<float> out = kit.device->Pull(4096);
    // Counts frames with sound, because two silent clips would also match sample for sample.
    int heard = 0;
    for (size_t f = 0; f < 4096; ++f)
    {
        ASSERT_EQ(out[2 * f], out[2 * f + 1]) << "frame " << f;
        heard += out[2 * f] != 0.0f;
    }
    EXPECT_GT(heard, 2000);
    // The channels play the clips' sounds, so the sources go before the clips. Clearing the list
    // keeps TearDown from deleting them a second time.
    for (RenderedSource* source : sources)
        DeleteObject(source);
    sources.clear();

    // A clip deleted before its first use, and one whose kit closes before
    // it: the latter keeps what its sound told (as if made at load).
    AudioClip* dropped = makeClip();
    prepareOnAnotherThread(dropped);
    DeleteObject(dropped);
    AudioClip* pending = makeClip();
    prepareOnAnotherThread(pending);
    pending->Awaken(kAwakenLoadedThreaded);
    // No GetSound call came before this, so the frequency and open state checked below must
    // survive without the test having used the sound.
    manager->CloseFMOD();
    EXPECT_EQ(pending->GetSound(), nullptr) << "released with the kit";
    EXPECT_EQ(pending->GetFrequency(), inPlace->GetFrequency());
    EXPECT_EQ(pending->GetOpenState(), kAudioClipOpen);
    for (AudioClip* clip : {inPlace, threaded, pending})
        DeleteObject(clip);
}
