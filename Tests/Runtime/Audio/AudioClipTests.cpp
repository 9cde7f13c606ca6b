// The audio clip: its stored form, the sounds and channels it makes through
// the audio manager (against the recording kit and our mixer), the Ogg Vorbis
// first-page test, the download clip's file functions and the queue clip's
// byte queue.

#include "External/AudioKit/RecordingAudioKit.h"
#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioDownload.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/ManagerTable.h"
#include "Runtime/Serialize/FileUtilities.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Tests/Runtime/Audio/AudioTestSupport.h"
#include "Tests/Runtime/Serialize/TransferTestSupport.h"
#include "Tests/TestSupport/ConsoleCapture.h"
#include "Tests/TestSupport/LogEntryCapture.h"
#include "Tests/TestSupport/TestPaths.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace
{
using Calls = std::vector<std::string>;
using RecordingChannel = RecordingAudioKit::RecordingChannel;

// Runs clips against the recording kit, which logs each call as text and can be told to fail. The
// kit is a member, so it exists before SetUp makes the manager and is still there when TearDown
// deletes it. Clips made through MakeClip belong to the fixture.
class AudioClipTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RegisterAllClasses();
        Object::InitializeAllClasses();
        manager = MakeAudioManagerInTable();
        // Starting the manager already makes kit calls; they are dropped here because tests
        // compare whole logs.
        kit.ClearLog();
        logs.Clear();
    }
    void TearDown() override
    {
        // Clips go first, while the manager and the kit that made their sounds still exist.
        for (AudioClip* clip : clips)
            DeleteObject(clip);
        DeleteAudioManagerInTable(manager);
    }

    // Makes a clip without loading it: tests call Load themselves, after any further settings. The
    // fixture deletes the clip, so a test must not.
    AudioClip* MakeClip(int type, std::vector<std::uint8_t> data, bool stream = false, bool hardware = false)
    {
        auto* clip = static_cast<AudioClip*>(
            Object::CreateByClassID(ClassID_AudioClip, 0, nullptr, kCreateObjectDefault));
        clip->SetAudioData(type, FMOD_SOUND_FORMAT_PCM16, std::move(data));
        clip->SetStream(stream);
        clip->SetUseHardware(hardware);
        clips.push_back(clip);
        return clip;
    }
    static RecordingChannel* Recorded(FMOD::Channel* channel)
    {
        // Valid only for channels the recording kit made; it gives tests the state behind the
        // handle, to read or to change.
        return static_cast<RecordingChannel*>(channel);
    }

    RecordingAudioKit kit;
    LogEntryCapture logs;
    AudioManager* manager = nullptr;
    std::vector<AudioClip*> clips;
};

// The bytes of a clip named "beep" holding three data bytes.
Bytes BeepClipBytes()
{
    // Offsets in the 28 bytes: name length 0, name 4, format 8, type 12, the two flags 16 and 17,
    // padding to 20, byte count 20, data 24, stream flag 27. The byte-count test overwrites 20 to
    // 23, so a change of layout here must be carried over there.
    Bytes bytes = Ints({4});
    bytes.insert(bytes.end(), {'b', 'e', 'e', 'p'});
    AppendInt(bytes, FMOD_SOUND_FORMAT_PCM16);
    AppendInt(bytes, FMOD_SOUND_TYPE_WAV);
    bytes.insert(bytes.end(), {1, 0, 0, 0}); // m_3D, m_UseHardware, padding to 4
    AppendInt(bytes, 3);
    bytes.insert(bytes.end(), {0xAA, 0xBB, 0xCC});
    bytes.push_back(1); // m_Stream
    return bytes;
}

// A download that has received some bytes of a file.
class FakeDownload : public AudioDownloadStream
{
public:
    // A balance rather than a flag: back at 0 means every lock was matched by an unlock.
    void LockPartialData() override { ++locks; }
    void UnlockPartialData() override { --locks; }
    const std::uint8_t* GetPartialData() override { return bytes.data(); }
    std::size_t GetPartialSize() override { return bytes.size(); }
    float GetProgress() override { return progress; }
    // Only counts. The object does not delete itself, so whoever allocates one must also free it.
    void Release() override { ++releases; }

    std::vector<std::uint8_t> bytes;
    float progress = 0.0f;
    int locks = 0;
    int releases = 0;
};

// The first page of an Ogg Vorbis stream with `channels` channels: 40 bytes.
std::vector<std::uint8_t> OggFirstPage(std::uint8_t channels, std::uint8_t headerType = 0x02)
{
    // A page header of 27 bytes and one segment length come first, then the packet up to its
    // channel count at offset 39. The segment claims 30 bytes but only 12 are present, which is as
    // much as the header test needs.
    std::vector<std::uint8_t> page(40, 0);
    std::memcpy(page.data(), "OggS", 4);
    // Ogg header flags: 0x01 continued packet, 0x02 first page of the stream, 0x04 last page.
    page[5] = headerType;
    page[26] = 1;  // one segment
    page[27] = 30; // of 30 bytes
    page[28] = 1;  // identification packet
    std::memcpy(page.data() + 29, "vorbis", 6);
    page[39] = channels;
    return page;
}
} // namespace

TEST_F(AudioClipTest, StoredFormIsTheHandWrittenByteTable)
{
    // Set3D is not called, yet the expected bytes hold 1 for m_3D: a newly created clip is 3-D.
    AudioClip* clip = MakeClip(FMOD_SOUND_TYPE_WAV, {0xAA, 0xBB, 0xCC}, true);
    clip->SetName("beep");
    const Bytes expected = BeepClipBytes();
    EXPECT_EQ(WriteObjectBytes(*clip), expected);

    // Starts with type 0, no data and no stream flag, so that the values checked below have to
    // come from the bytes.
    AudioClip* read = MakeClip(0, {});
    ByteStream stream(expected);
    // Starts as true so that a successful read has to clear it.
    bool error = true;
    EXPECT_EQ(stream.ReadObject(*read, 0, &error), static_cast<int>(expected.size()));
    EXPECT_FALSE(error);
    EXPECT_STREQ(read->GetName(), "beep");
    EXPECT_EQ(read->GetFormat(), FMOD_SOUND_FORMAT_PCM16);
    EXPECT_EQ(read->GetType(), FMOD_SOUND_TYPE_WAV);
    EXPECT_TRUE(read->Is3D());
    EXPECT_FALSE(read->GetUseHardware());
    EXPECT_EQ(read->GetAudioData(), (std::vector<std::uint8_t>{0xAA, 0xBB, 0xCC}));
    EXPECT_TRUE(read->IsStream());

    TypeTree tree;
    GenerateTypeTree(*clip, tree, 0);
    const std::string dump = tree.DebugString();
    // With a start position of 0, rfind matches only at the very beginning of the dump.
    EXPECT_EQ(dump.rfind("AudioClip Base", 0), 0u) << dump;
    EXPECT_NE(dump.find("version 3"), std::string::npos) << dump;
    ExpectFieldsInOrder(dump, {"SInt32 m_Format", "SInt32 m_Type", "bool m_3D", "bool m_UseHardware",
                               "vector m_AudioData", "UInt8 data", "bool m_Stream"});
}

TEST_F(AudioClipTest, AByteCountBeyondTheFileIsAnErrorNotAnAllocation)
{
    struct Case
    {
        const char* label;
        // After the count, four bytes remain: three of data and the stream flag. So 5 is the
        // smallest count that runs past the end.
        std::int32_t count;
    } cases[] = {{"one past the end", 5}, {"huge", 0x7FFFFFF0}, {"negative", -5}};
    for (const Case& c : cases)
    {
        Bytes bytes = BeepClipBytes();
        // Writes the count little-endian over offsets 20 to 23; -5 becomes FB FF FF FF.
        bytes[20] = static_cast<std::uint8_t>(c.count);
        bytes[21] = static_cast<std::uint8_t>(c.count >> 8);
        bytes[22] = static_cast<std::uint8_t>(c.count >> 16);
        bytes[23] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(c.count) >> 24);
        AudioClip* read = MakeClip(0, {});
        ByteStream stream(bytes);
        bool error = false;
        stream.ReadObject(*read, 0, &error);
        EXPECT_TRUE(error) << c.label;
        EXPECT_TRUE(read->GetAudioData().empty()) << c.label;
    }
}

TEST_F(AudioClipTest, SoundsAreMadeWithTheModeTypeAndCodecPolicyOfTheClip)
{
    struct Case
    {
        const char* label;
        int type;
        bool is3D, stream, hardware;
        // Samples get no codec policy, a software stream gets policy 1 and a hardware stream
        // policy 2. The hardware stream also asks for type 24 in place of the clip's own 13.
        const char* call;
        bool soundKept;
    } cases[] = {
        {"2-D Ogg sample", FMOD_SOUND_TYPE_OGGVORBIS, false, false, false,
         "System::createSound(0x400884a, type 14)", true},
        {"3-D raw PCM sample", FMOD_SOUND_TYPE_RAW, true, false, false,
         "System::createSound(0x4009852, type 16)", true},
        {"software Ogg stream", FMOD_SOUND_TYPE_OGGVORBIS, true, true, false,
         "System::createSound(0x40088d2, type 14, policy 1)", true},
        {"hardware MPEG stream", 13, true, true, true, "System::createSound(0x40088d2, type 24, policy 2)",
         false},
    };
    for (const Case& c : cases)
    {
        AudioClip* clip = MakeClip(c.type, {1, 2, 3, 4}, c.stream, c.hardware);
        clip->Set3D(c.is3D);
        kit.soundChannels = 2;
        kit.soundBits = 16;
        // The fraction is there to show that the clip cuts the frequency to 22050 and does not
        // round it to 22051.
        kit.soundFrequency = 22050.9f;
        kit.ClearLog();
        EXPECT_TRUE(clip->Load()) << c.label;
        EXPECT_EQ(kit.LogOf("System::createSound"), Calls{c.call}) << c.label;
        EXPECT_EQ(kit.lastSoundInfo.length, 4u) << c.label;
        const Calls modes = kit.LogOf("Sound::setMode");
        ASSERT_EQ(modes.size(), 1u) << c.label;
        EXPECT_NE(modes[0].find(": 0x1)"), std::string::npos)
            << c.label << ": made able to loop, then looping off";
        // A hardware stream is opened in Load to learn its format and then let go, so only the
        // other kinds still hold a sound.
        EXPECT_EQ(clip->GetSound() != nullptr, c.soundKept) << c.label;
        EXPECT_EQ(clip->GetFrequency(), 22050) << c.label;
        EXPECT_EQ(clip->GetChannelCount(), 2) << c.label;
        EXPECT_EQ(clip->GetBitsPerSample(), 16) << c.label;
        EXPECT_EQ(clip->GetOpenState(), kAudioClipOpen) << c.label;
        // The sound loaded for a software stream is already its first instance, ready for the
        // first CreateChannel. Samples and hardware streams keep no instances.
        EXPECT_EQ(clip->GetStreamInstances().size(), c.stream && !c.hardware ? 1u : 0u) << c.label;
    }
}

TEST_F(AudioClipTest, AHardwareCodecThatIsBusyFallsBackToSoftwareOnce)
{
    AudioClip* clip = MakeClip(13, {1, 2, 3}, true, true);
    ConsoleCapture console;
    // The last argument limits the failure to one call, so the second attempt goes through.
    kit.Fail("System::createSound", FMOD_ERR_NEEDSHARDWARE, 1);
    EXPECT_TRUE(clip->Load());
    // The retry keeps mode and type and changes only the policy, from hardware to software.
    EXPECT_EQ(kit.LogOf("System::createSound"), (Calls{"System::createSound(0x40088d2, type 24, policy 2)",
                                                       "System::createSound(0x40088d2, type 24, policy 1)"}));
    EXPECT_TRUE(console.Contains("Hardware codec is not available (Maybe iPod is playing?). Falling back on "
                                 "software\n"))
        << console.Text();

    // Without a count the failure lasts, so the software attempt fails too and Load has to give
    // up.
    kit.Fail("System::createSound", FMOD_ERR_NEEDSHARDWARE);
    kit.ClearLog();
    EXPECT_FALSE(clip->Load());
    EXPECT_EQ(kit.LogOf("System::createSound").size(), 2u) << "one retry, not more";
    EXPECT_EQ(manager->GetLastErrorCode(), FMOD_ERR_NEEDSHARDWARE);
    // The fallback reports to the console only; neither it nor the failed load may leave a log
    // entry.
    for (const auto& entry : logs.Entries())
        ADD_FAILURE() << "logged: " << entry.message;
}

TEST_F(AudioClipTest, ASampleClipGivesEveryCallerANewChannelOnItsOneSound)
{
    AudioClip* clip = MakeClip(FMOD_SOUND_TYPE_OGGVORBIS, {1, 2, 3});
    ASSERT_TRUE(clip->Load());
    kit.ClearLog();
    FMOD::Channel* first = clip->CreateChannel();
    FMOD::Channel* second = clip->CreateChannel();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, first);
    const std::string sound = kit.NameOf(clip->GetSound());
    // The whole log is compared: nothing but a play and a mode call for each channel, and no new
    // sound. The last argument of playSound starts the channel paused, which leaves the caller
    // time to set it up before it is heard.
    EXPECT_EQ(kit.Log(), (Calls{"System::playSound(-1, " + sound + ", true)",
                                "Channel::setMode(" + kit.NameOf(first) + ": 0x10)",
                                "System::playSound(-1, " + sound + ", true)",
                                "Channel::setMode(" + kit.NameOf(second) + ": 0x10)"}));
    EXPECT_TRUE(Recorded(first)->paused);

    AudioClip* empty = MakeClip(FMOD_SOUND_TYPE_OGGVORBIS, {});
    kit.ClearLog();
    // With no data, Load must fail before it reaches the kit, and the clip stays not open.
    EXPECT_FALSE(empty->Load());
    EXPECT_EQ(empty->CreateChannel(), nullptr);
    EXPECT_EQ(kit.LogOf("System::createSound"), Calls{}) << "no bytes and no layout: no sound";
    EXPECT_EQ(empty->GetOpenState(), kAudioClipNotOpen);
}

// A stream sound has a single read position, so overlapping plays need a sound each. The clip
// keeps them as pairs of sound and channel and looks for a pair it can use again before it makes
// another.
TEST_F(AudioClipTest, AStreamPlayedThreeTimesHoldsThreeInstancesAndReusesAnEndedOne)
{
    AudioClip* clip = MakeClip(FMOD_SOUND_TYPE_OGGVORBIS, {1, 2, 3}, true);
    ASSERT_TRUE(clip->Load());
    std::vector<FMOD::Channel*> channels;
    for (int i = 0; i < 3; ++i)
        channels.push_back(clip->CreateChannel());
    ASSERT_EQ(clip->GetStreamInstances().size(), 3u);
    for (FMOD::Channel* channel : channels)
        ASSERT_NE(channel, nullptr);
    // The log still includes Load: the first channel took the loaded sound, and only the second
    // and third had to create one.
    EXPECT_EQ(kit.LogOf("System::createSound").size(), 3u) << "the loaded sound, then two more";

    // The second has ended: its handle is stale and the kit makes the pair's
    // channel again in place.
    Recorded(channels[1])->valid = false;
    kit.ClearLog();
    FMOD::Channel* reused = clip->CreateChannel();
    EXPECT_EQ(clip->GetStreamInstances().size(), 3u);
    EXPECT_EQ(kit.LogOf("System::createSound"), Calls{});
    // Channel index -2 asks FMOD to reuse the given channel, where -1 asks for any free one. The
    // pair keeps its sound and gets the returned channel as its second member.
    EXPECT_EQ(kit.LogOf("System::playSound"),
              Calls{"System::playSound(-2, " + kit.NameOf(clip->GetStreamInstances()[1].first) + ", true)"});
    EXPECT_EQ(clip->GetStreamInstances()[1].second, reused);

    // A channel that answers but neither plays nor waits is handed out as it is.
    Recorded(channels[0])->playing = false;
    Recorded(channels[0])->paused = false;
    kit.ClearLog();
    // Pair 0 is handed out with its old channel and no new playSound call. A channel that is
    // paused counts as waiting, so both flags had to be cleared for this.
    EXPECT_EQ(clip->CreateChannel(), channels[0]);
    EXPECT_EQ(kit.LogOf("System::playSound"), Calls{});

    clip->Cleanup();
    EXPECT_TRUE(clip->GetStreamInstances().empty());
    EXPECT_EQ(clip->GetSound(), nullptr);
    // Three sounds were created in all and three are released: the one GetSound returned is not
    // released a second time besides its instance.
    EXPECT_EQ(kit.LogOf("Sound::release").size(), 3u);
}

TEST_F(AudioClipTest, AHardwareStreamMakesAFreshSoundForEveryPlay)
{
    AudioClip* clip = MakeClip(13, {1, 2, 3}, true, true);
    ASSERT_TRUE(clip->Load());
    EXPECT_EQ(clip->GetSound(), nullptr) << "none between plays";
    kit.ClearLog();
    FMOD::Channel* first = clip->CreateChannel();
    ASSERT_NE(first, nullptr);
    FMOD::Sound* firstSound = clip->GetSound();
    // The name is taken now because the next CreateChannel releases this sound.
    const std::string firstName = kit.NameOf(firstSound);
    clip->CreateChannel();
    EXPECT_EQ(kit.LogOf("System::createSound"), (Calls{"System::createSound(0x40088d2, type 24, policy 2)",
                                                       "System::createSound(0x40088d2, type 24, policy 2)"}));
    // The sound of a play stays until the next play replaces it, so after two plays one release
    // has been made and the second sound is still held.
    EXPECT_EQ(kit.LogOf("Sound::release"), Calls{"Sound::release(" + firstName + ": )"});

    logs.Clear();
    // A sound that cannot be made gives a null channel and exactly one log entry, unlike the
    // failing Load of the fallback test, which logs nothing.
    kit.Fail("System::createSound", FMOD_ERR_MEMORY);
    EXPECT_EQ(clip->CreateChannel(), nullptr);
    ASSERT_EQ(logs.Entries().size(), 1u);
    EXPECT_EQ(logs.Entries()[0].message, "m_Sound");
}

TEST_F(AudioClipTest, WithoutAKitSystemNothingIsMade)
{
    AudioClip* clip = MakeClip(FMOD_SOUND_TYPE_OGGVORBIS, {1, 2, 3});
    // Takes the manager out of the table without deleting it. The checks that follow are EXPECTs,
    // so the line that puts it back runs even if one fails, and TearDown finds the table as SetUp
    // left it.
    SetManagerPtrInTable(kManagerAudioManager, nullptr);
    EXPECT_FALSE(clip->Load());
    EXPECT_EQ(clip->CreateChannel(), nullptr);
    EXPECT_TRUE(clip->ReadyToPlay()) << "a data clip is always ready";
    SetManagerPtrInTable(kManagerAudioManager, manager);
    EXPECT_EQ(kit.LogOf("System::createSound"), Calls{});
}

TEST_F(AudioClipTest, ClosingAndReopeningTheKitReleasesAndReloadsEveryClip)
{
    AudioClip* clip = MakeClip(FMOD_SOUND_TYPE_OGGVORBIS, {1, 2, 3});
    ASSERT_TRUE(clip->Load());
    // The sound is gone after the reload, so its name has to be kept beforehand.
    const std::string before = kit.NameOf(clip->GetSound());
    kit.ClearLog();
    manager->ReloadFMOD();
    const Calls log = kit.Log();
    // A call that was never made gets the log's size as its position, which is less than no other
    // position, so a missing release or init fails its comparison below.
    const auto position = [&](const std::string& call)
    { return std::find(log.begin(), log.end(), call) - log.begin(); };
    // The order matters on both sides: sounds belong to the system, so they are released before it
    // closes, and they can only be made again once it has been initialised.
    EXPECT_LT(position("Sound::release(" + before + ": )"), position("System::close()"));
    EXPECT_LT(position("System::init(100, 0, category 2)"),
              position("System::createSound(0x4008852, type 14)"));
    ASSERT_NE(clip->GetSound(), nullptr);
    EXPECT_NE(kit.NameOf(clip->GetSound()), before);
}

TEST(OggVorbisHeader, OnlyAFirstPageWithAnIdentificationPacketIsAccepted)
{
    struct Case
    {
        const char* label;
        std::vector<std::uint8_t> bytes;
        bool accepted;
        int channels;
    } cases[] = {
        {"stereo first page", OggFirstPage(2), true, 2},
        {"six channels", OggFirstPage(6), true, 6},
        {"39 bytes",
         []
         {
             // The byte removed is the channel count itself, so 39 bytes are the longest page that
             // must still be refused.
             auto page = OggFirstPage(2);
             page.pop_back();
             return page;
         }(),
         false, 0},
        {"empty", {}, false, 0},
        {"continued page", OggFirstPage(2, 0x03), false, 0},
        {"last page", OggFirstPage(2, 0x06), false, 0},
        {"no begin-of-stream", OggFirstPage(2, 0x00), false, 0},
        {"version 1",
         []
         {
             auto page = OggFirstPage(2);
             // Offset 4 is the version of the Ogg page structure, not of Vorbis.
             page[4] = 1;
             return page;
         }(),
         false, 0},
        {"comment packet",
         []
         {
             auto page = OggFirstPage(2);
             // In Vorbis the identification header is packet type 1 and the comment header type 3;
             // only the first tells the channel count.
             page[28] = 3;
             return page;
         }(),
         false, 0},
        {"not vorbis",
         []
         {
             auto page = OggFirstPage(2);
             // Offset 34 is the last letter of "vorbis", so comparing only part of the word would
             // let this page through.
             page[34] = 'X';
             return page;
         }(),
         false, 0},
        {"not Ogg",
         []
         {
             auto page = OggFirstPage(2);
             page[0] = 'R';
             return page;
         }(),
         false, 0},
    };
    for (const Case& c : cases)
    {
        // Exactly the bytes given: a read past them fails under the sanitizers.
        std::vector<std::uint8_t> exact(c.bytes);
        // Refused pages expect 0, so the parser has to write the count on failure too and may not
        // leave the -1.
        int channels = -1;
        EXPECT_EQ(ParseOggVorbisHeader(exact.empty() ? nullptr : exact.data(), exact.size(), channels),
                  c.accepted)
            << c.label;
        EXPECT_EQ(channels, c.channels) << c.label;
    }
}

TEST(OggVorbisHeader, TheFirstPageOfARealFileIsAccepted)
{
    std::string ogg;
    // A hand-made page could share a mistake with the parser; a real file checks the offsets
    // independently.
    ASSERT_TRUE(
        ReadStringFromFile(&ogg, TestSourcePath("Tests/External/AudioKit/Data/tone-1k-48k-mono.ogg")));
    int channels = 0;
    EXPECT_TRUE(
        ParseOggVorbisHeader(reinterpret_cast<const std::uint8_t*>(ogg.data()), ogg.size(), channels));
    EXPECT_EQ(channels, 1);
}

TEST(DownloadClipFiles, OpenWaitsForTheFirstPageAndReportsTheExpectedSize)
{
    struct Case
    {
        const char* label;
        std::vector<std::uint8_t> received;
        float progress;
        FMOD_RESULT result;
        // The expected size is the bytes received divided by the progress: 40 / 0.25 = 160, and 40
        // / 1 = 40. With a progress of 0 there is nothing to divide by, so the largest unsigned
        // value stands in. Data without a valid first page means not ready, whatever it holds.
        unsigned int size;
    } cases[] = {
        {"nothing yet", {}, 0.0f, FMOD_ERR_NOTREADY, 0},
        {"39 bytes", std::vector<std::uint8_t>(39, 0), 0.1f, FMOD_ERR_NOTREADY, 0},
        {"not Ogg", std::vector<std::uint8_t>(64, 'x'), 0.1f, FMOD_ERR_NOTREADY, 0},
        {"a quarter", OggFirstPage(1), 0.25f, FMOD_OK, 160},
        {"no progress yet", OggFirstPage(1), 0.0f, FMOD_OK, std::numeric_limits<unsigned int>::max()},
        {"all of it", OggFirstPage(1), 1.0f, FMOD_OK, 40},
    };
    for (const Case& c : cases)
    {
        FakeDownload download;
        download.bytes = c.received;
        download.progress = c.progress;
        unsigned int size = 0;
        void* handle = nullptr;
        void* record = nullptr;
        // The name parameter carries the address of the download, not a path, and the handle that
        // comes back is that same address.
        EXPECT_EQ(WWWAudioOpenCallback(reinterpret_cast<const char*>(&download), 0, &size, &handle, &record),
                  c.result)
            << c.label;
        EXPECT_EQ(download.locks, 0) << c.label << ": unlocked on every path";
        if (c.result != FMOD_OK)
        {
            // A refused open leaves no record behind, so there is nothing to close.
            EXPECT_EQ(record, nullptr) << c.label;
            continue;
        }
        EXPECT_EQ(size, c.size) << c.label;
        EXPECT_EQ(handle, &download) << c.label;
        EXPECT_EQ(WWWAudioCloseCallback(handle, record), FMOD_OK) << c.label;
    }
    unsigned int size = 0;
    void* handle = nullptr;
    void* record = nullptr;
    EXPECT_EQ(WWWAudioOpenCallback(nullptr, 0, &size, &handle, &record), FMOD_ERR_INVALID_PARAM);
}

TEST(DownloadClipFiles, ReadsFollowTheBytesAsTheyArriveAndSeeksStayInsideTheFile)
{
    FakeDownload download;
    download.bytes = OggFirstPage(1);
    download.progress = 0.5f;
    unsigned int size = 0;
    void* handle = nullptr;
    void* record = nullptr;
    ASSERT_EQ(WWWAudioOpenCallback(reinterpret_cast<const char*>(&download), 0, &size, &handle, &record),
              FMOD_OK);
    // 40 bytes at half progress: 40 / 0.5 = 80. This size is the seek limit below, although only
    // 40 bytes can be read yet.
    ASSERT_EQ(size, 80u);

    std::uint8_t buffer[64] = {};
    // A value no read here returns, so that the count being written, or left alone, can be seen.
    unsigned int got = 99;
    EXPECT_EQ(WWWAudioReadCallback(handle, buffer, 30, &got, record), FMOD_OK);
    EXPECT_EQ(got, 30u);
    EXPECT_EQ(std::memcmp(buffer, "OggS", 4), 0);
    // The read starts at 30 and only 10 of its 30 bytes have arrived. They are copied and counted,
    // and the result is end of file, as for a read that starts exactly at the end.
    EXPECT_EQ(WWWAudioReadCallback(handle, buffer, 30, &got, record), FMOD_ERR_FILE_EOF);
    EXPECT_EQ(got, 10u) << "only what has arrived";
    EXPECT_EQ(buffer[9], 1) << "the channel byte, at 39";
    EXPECT_EQ(WWWAudioReadCallback(handle, buffer, 30, &got, record), FMOD_ERR_FILE_EOF);
    EXPECT_EQ(got, 0u);

    // Seeking is measured against the reported 80, not the 40 bytes received, so the position may
    // lie beyond the data.
    EXPECT_EQ(WWWAudioSeekCallback(handle, 80, record), FMOD_OK) << "up to the reported size";
    got = 99;
    EXPECT_EQ(WWWAudioReadCallback(handle, buffer, 4, &got, record), FMOD_ERR_NOTREADY)
        << "past the bytes received";
    EXPECT_EQ(got, 99u) << "the count is not written";
    // One past the limit is refused and must not move the position; the read after the download
    // has grown depends on that.
    EXPECT_EQ(WWWAudioSeekCallback(handle, 81, record), FMOD_ERR_FILE_COULDNOTSEEK);
    // Bytes 80 to 83 now exist, exactly the four asked for. Growing the vector may move its
    // storage, so the read has to ask the download for its bytes again.
    download.bytes.resize(84, 7);
    EXPECT_EQ(WWWAudioReadCallback(handle, buffer, 4, &got, record), FMOD_OK) << "the position stayed at 80";
    EXPECT_EQ(got, 4u);
    EXPECT_EQ(download.locks, 0);

    EXPECT_EQ(WWWAudioReadCallback(nullptr, buffer, 4, &got, record), FMOD_ERR_INVALID_PARAM);
    EXPECT_EQ(WWWAudioSeekCallback(nullptr, 0, record), FMOD_ERR_INVALID_PARAM);
    EXPECT_EQ(WWWAudioCloseCallback(nullptr, record), FMOD_ERR_INVALID_PARAM);
    EXPECT_EQ(WWWAudioCloseCallback(handle, record), FMOD_OK);
}

// The queue needs neither a manager nor a sound, so this test runs without a fixture and deletes
// its own clip.
TEST(QueueClip, ReadingTakesExactlyTheBytesAskedOrNothing)
{
    RegisterAllClasses();
    Object::InitializeAllClasses();
    auto* clip =
        static_cast<AudioClip*>(Object::CreateByClassID(ClassID_AudioClip, 0, nullptr, kCreateObjectDefault));
    const std::uint8_t queued[] = {1, 2, 3, 4, 5};
    clip->QueueData(queued, sizeof queued);
    std::uint8_t out[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    // Six asked with five queued: refused as a whole. The five stay queued, as the reads that
    // follow show by taking 2 and then 3.
    EXPECT_FALSE(clip->ReadQueuedData(out, 6));
    EXPECT_EQ(out[0], 9) << "nothing copied";
    EXPECT_TRUE(clip->ReadQueuedData(out, 2));
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[1], 2);
    EXPECT_FALSE(clip->ReadQueuedData(out, 4)) << "three left";
    EXPECT_TRUE(clip->ReadQueuedData(out, 3));
    EXPECT_EQ(out[2], 5);
    // The queue is empty by now, and asking for nothing still succeeds.
    EXPECT_TRUE(clip->ReadQueuedData(out, 0));
    DeleteObject(clip);
}

// Our mixer: the clip kinds as they really decode (Ogg Vorbis and MPEG), and
// an MPEG clip too short to hold a frame.
class AudioClipOnTheMixerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RegisterAllClasses();
        Object::InitializeAllClasses();
        manager = MakeAudioManagerInTable();
        // There is no recording kit in this fixture, so a working system has to come from our
        // mixer. A failure here skips the test body, while TearDown still runs.
        ASSERT_NE(manager->GetFMODSystem(), nullptr);
    }
    void TearDown() override
    {
        for (AudioClip* clip : clips)
            DeleteObject(clip);
        DeleteAudioManagerInTable(manager);
    }
    // Like the other fixture's helper but without the stream and hardware settings; a test that
    // wants a stream sets it before Load.
    AudioClip* MakeClip(int type, std::vector<std::uint8_t> data)
    {
        auto* clip = static_cast<AudioClip*>(
            Object::CreateByClassID(ClassID_AudioClip, 0, nullptr, kCreateObjectDefault));
        clip->SetAudioData(type, FMOD_SOUND_FORMAT_PCM16, std::move(data));
        clips.push_back(clip);
        return clip;
    }

    AudioManager* manager = nullptr;
    std::vector<AudioClip*> clips;
};

TEST_F(AudioClipOnTheMixerTest, OggAndMPEGClipsDecodeAndATruncatedMPEGClipStaysSilentWithTheFormatError)
{
    const struct
    {
        const char* file;
        int type;
    } tones[] = {{"tone-1k-48k-mono.ogg", FMOD_SOUND_TYPE_OGGVORBIS},
                 {"tone-1k-48k-mono.mp3", FMOD_SOUND_TYPE_MPEG}};
    for (const auto& t : tones)
    {
        std::string bytes;
        ASSERT_TRUE(ReadStringFromFile(
            &bytes, TestSourcePath(std::string("Tests/External/AudioKit/Data/") + t.file)));
        AudioClip* tone = MakeClip(t.type, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
        ASSERT_TRUE(tone->Load()) << t.file;
        EXPECT_EQ(tone->GetFrequency(), 48000) << t.file;
        EXPECT_EQ(tone->GetChannelCount(), 1) << t.file;
        EXPECT_EQ(tone->GetBitsPerSample(), 16) << t.file;
        // Checked after the format: a clip that reports the right numbers must also yield a
        // channel.
        EXPECT_NE(tone->CreateChannel(), nullptr) << t.file;
    }

    // An MPEG frame header without its frame: nothing to decode.
    for (bool stream : {false, true})
    {
        AudioClip* mp3 = MakeClip(13, {0xFF, 0xFB, 0x90, 0x64, 0, 0, 0, 0});
        mp3->SetStream(stream);
        // Sample and stream open along different paths, and both must report the same format error
        // at load, not later when played.
        EXPECT_FALSE(mp3->Load()) << stream;
        EXPECT_EQ(manager->GetLastErrorCode(), FMOD_ERR_FORMAT) << stream;
        EXPECT_EQ(manager->GetLastError(), FMOD_ErrorString(FMOD_ERR_FORMAT));
        EXPECT_EQ(mp3->CreateChannel(), nullptr) << stream;
    }
}

TEST_F(AudioClipOnTheMixerTest, AQueueClipPullsItsQueuedPCM)
{
    AudioClip* clip = MakeClip(0, {});
    // The clip is given just an address; the samples come through QueueData, not from this int.
    int stream = 1;
    clip->SetExternalStream(&stream);
    EXPECT_TRUE(clip->ReadyToPlay());
    EXPECT_EQ(clip->GetOpenState(), kAudioClipOpen);
    // Rate and channel count are there before any data has been queued, so the clip does not take
    // them from the data.
    EXPECT_EQ(clip->GetFrequency(), 22050);
    EXPECT_EQ(clip->GetChannelCount(), 1);
    ASSERT_NE(clip->GetSound(), nullptr);
    void* userData = nullptr;
    clip->GetSound()->getUserData(&userData);
    // The read callback is handed only the sound, and finds the clip whose queue it should empty
    // through this user data.
    EXPECT_EQ(userData, clip);
    // 4096 samples of two bytes are 8192 bytes queued, so the first pull of 4096 leaves 4096
    // behind.
    std::vector<std::int16_t> pcm(4096, 1000);
    clip->QueueData(pcm.data(), pcm.size() * sizeof(std::int16_t));
    std::vector<std::uint8_t> pulled(4096);
    EXPECT_EQ(AudioClipPCMReadCallback(clip->GetSound(), pulled.data(), 4096), FMOD_OK);
    // The low byte comes first: 1000 is 0x3E8, so 0xE8, or 232.
    EXPECT_EQ(pulled[0], 1000 & 0xFF);
    // Twice what is left in the queue, and twice the size of `pulled`: the callback has to refuse
    // before it copies anything.
    EXPECT_EQ(AudioClipPCMReadCallback(clip->GetSound(), pulled.data(), 8192), FMOD_ERR_NOTREADY);
}

TEST_F(AudioClipOnTheMixerTest, ADownloadClipIsNotReadyUntilItsFirstPageArrives)
{
    std::string ogg;
    ASSERT_TRUE(
        ReadStringFromFile(&ogg, TestSourcePath("Tests/External/AudioKit/Data/tone-1k-48k-mono.ogg")));
    // On the heap and freed by hand at the end, because its Release only counts.
    auto* download = new FakeDownload;
    AudioClip* clip = MakeClip(0, {});
    clip->SetDownloadStream(download, FMOD_SOUND_TYPE_OGGVORBIS);
    // 20 bytes are fewer than the 40 a first page needs, so the open reports not ready and the
    // clip stays unopened.
    download->bytes.assign(ogg.begin(), ogg.begin() + 20);
    download->progress = 0.01f;
    EXPECT_FALSE(clip->ReadyToPlay());
    EXPECT_EQ(clip->GetOpenState(), kAudioClipNotOpen);
    EXPECT_EQ(manager->GetLastErrorCode(), FMOD_ERR_NOTREADY);

    download->bytes.assign(ogg.begin(), ogg.end());
    download->progress = 1.0f;
    // ReadyToPlay tries to open again on each call until it succeeds; no separate Load is needed
    // once the data is there.
    EXPECT_TRUE(clip->ReadyToPlay());
    EXPECT_EQ(clip->GetChannelCount(), 1);
    EXPECT_NE(clip->CreateChannel(), nullptr);
    EXPECT_EQ(download->locks, 0);

    EXPECT_EQ(download->releases, 0);
    // Taken off the list so that TearDown does not delete it a second time. This relies on the
    // clip being the last one made.
    clips.pop_back();
    DeleteObject(clip);
    EXPECT_EQ(download->releases, 1) << "the clip lets its reference go";
    // Only after the clip, whose destruction still calls Release on the download.
    delete download;
}
