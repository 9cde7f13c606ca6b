// The audio source and the listener against the recording kit: the stored
// form and its repairs, the setters with and without a main channel, the kit
// calls of applying the settings, playing and stopping, one-shots, the
// per-update 3-D work, the dry and wet groups, and the listener's attributes
// and filters.

#include "External/AudioKit/RecordingAudioKit.h"
#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioFilter.h"
#include "Runtime/Audio/AudioListener.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/ManagerTable.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Dynamics/PhysicsServices.h"
#include "Runtime/GameCode/DelayedCallManager.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Serialize/PathNamePersistentManager.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Runtime/Utilities/PathNameUtility.h"
#include "Tests/Runtime/Audio/AudioTestSupport.h"
#include "Tests/Runtime/Serialize/TransferTestSupport.h"
#include "Tests/TestSupport/ConsoleCapture.h"
#include "Tests/TestSupport/LogEntryCapture.h"
#include "Tests/TestSupport/ScopedCurrentDirectory.h"
#include "Tests/TestSupport/TemporaryFolder.h"
#include "Tools/SerializedFileWriter/SerializedFileWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
using Calls = std::vector<std::string>;
using RecordingChannel = RecordingAudioKit::RecordingChannel;

// An unchecked downcast, valid for channels handed out by the recording kit. It opens up the state
// the kit stores, such as volume, group and paused flag.
RecordingChannel* Recorded(FMOD::Channel* channel)
{
    return static_cast<RecordingChannel*>(channel);
}

// Has the rigid body's class ID where no rigid body class is registered.
constexpr int ClassID_StandInRigidbody = ClassID_Rigidbody;
// An empty component that makes a lookup by the rigid body's class ID succeed. SetUp registers it
// just when that ID is still free, since two classes cannot share it.
class StandInRigidbody : public Component
{
    REGISTER_DERIVED_CLASS(StandInRigidbody, Component)
public:
    StandInRigidbody(BaseAllocator* allocator, ObjectCreationMode mode) : Component(allocator, mode) {}
};
IMPLEMENT_CLASS(StandInRigidbody)

class AudioSourceTest : public ::testing::Test
{
protected:
    // Classes are registered before they are initialized, and the message identifiers exist before
    // the game object's handlers are set up. The manager comes next because clips and sources
    // reach the kit through it.
    void SetUp() override
    {
        RegisterAllClasses();
        RegisterClass_AudioLowPassFilter();
        if (!Object::IsClassRegistered(ClassID_Rigidbody))
            RegisterClass_StandInRigidbody();
        Object::InitializeAllClasses();
        // "OnDidAddComponent" reaches the sources and listeners.
        MessageHandler::InitializeMessageIdentifiers();
        Object::PostInitializeAllClasses();
        Quelt::GameObject::InitializeMessageHandlers();
        manager = MakeAudioManagerInTable();
        // Set before the clip is made, because loading takes the sound's frequency from the kit.
        // The expected setFrequency(44100) calls depend on it.
        kit.soundFrequency = 44100.0f;
        clip = MakeClip();
        source = MakeSource(Vector3f(0, 0, 0));
        // Drops the calls made by the setup, so a test that reads the log sees its own calls.
        kit.ClearLog();
        logs.Clear();
    }
    void TearDown() override
    {
        // Sources play clips and both use the manager, so the game objects go first, then the
        // clips and last the manager.
        for (Quelt::GameObject* go : gameObjects)
            DeleteGameObjectWithComponents(*go);
        for (AudioClip* made : clips)
            DeleteObject(made);
        DeleteAudioManagerInTable(manager);
    }

    // Makes and loads a clip that TearDown deletes. Three arbitrary bytes will do as audio data,
    // because the recording kit plays nothing. The 3-D flag is set before the load, which creates
    // the sound.
    AudioClip* MakeClip(bool is3D = true)
    {
        auto* made = static_cast<AudioClip*>(
            Object::CreateByClassID(ClassID_AudioClip, 0, nullptr, kCreateObjectDefault));
        made->SetAudioData(FMOD_SOUND_TYPE_OGGVORBIS, FMOD_SOUND_FORMAT_PCM16, {1, 2, 3});
        made->Set3D(is3D);
        made->Load();
        clips.push_back(made);
        return made;
    }
    // A source (not playing on awake) with the fixture's clip on a new game object.
    AudioSource* MakeSource(const Vector3f& position)
    {
        Quelt::GameObject* go = CreateGameObject("source", {ClassID_Transform});
        gameObjects.push_back(go);
        go->QueryComponent<Transform>()->SetPosition(position);
        auto* made = static_cast<AudioSource*>(
            Object::CreateByClassID(ClassID_AudioSource, 0, nullptr, kCreateObjectDefault));
        // Cleared before Awaken, since a source that plays on awake asks for a delayed call and
        // the fixture puts no delayed call manager in the table.
        made->SetPlayOnAwake(false);
        made->SetAudioClip(clip);
        // Attached before Awaken, so the source has its game object and transform when it wakes.
        go->AddComponentInternal(*made);
        made->Awaken(kAwakenFromCode);
        return made;
    }
    AudioListener* MakeListener(const Vector3f& position)
    {
        Quelt::GameObject* go = CreateGameObject("listener", {ClassID_Transform});
        gameObjects.push_back(go);
        // The position is set before the listener is added, because the listener takes its last
        // position when it joins the manager. Moving it afterwards would show up as velocity.
        go->QueryComponent<Transform>()->SetPosition(position);
        return AddComponent<AudioListener>(*go);
    }
    std::string Name(const void* object) const { return kit.NameOf(object); }
    // The log entries of calls on one channel, without the channel's name.
    Calls CallsOn(FMOD::Channel* channel) const
    {
        Calls out;
        // The parenthesis and the colon around the name keep a channel whose name begins with
        // another's from matching. For a channel named channel3, "Channel::stop(channel3: )" is
        // found at 13 and becomes "Channel::stop()". Entries about other objects are left out.
        const std::string tag = "(" + Name(channel) + ": ";
        for (const std::string& entry : kit.Log())
        {
            const size_t at = entry.find(tag);
            if (at != std::string::npos)
                out.push_back(entry.substr(0, at + 1) + entry.substr(at + tag.size()));
        }
        return out;
    }

    RecordingAudioKit kit;
    LogEntryCapture logs;
    AudioManager* manager = nullptr;
    AudioClip* clip = nullptr;
    AudioSource* source = nullptr;
    // The clips and game objects made by the helpers are listed here for TearDown, the fixture's
    // own clip and source among them. A test must not delete a listed object itself.
    std::vector<AudioClip*> clips;
    std::vector<Quelt::GameObject*> gameObjects;
};

// ApplySettings on a main channel of the defaults, as the kit sees it.
const Calls kApplyDefaults = {
    "Channel::set3DConeSettings(360, 360, 1)",
    "Channel::get3DConeSettings()",
    "Channel::set3DConeSettings(360, 360, 1)",
    "Channel::get3DConeSettings()",
    "Channel::set3DConeSettings(360, 360, 1)",
    "Channel::get3DConeSettings()",
    "Channel::setPriority(128)",
    "Channel::getPriority()",
    "Channel::set3DDopplerLevel(1)",
    "Channel::get3DDopplerLevel()",
    "Channel::set3DMinMaxDistance(1, 500)",
    "Channel::get3DMinMaxDistance()",
    "Channel::set3DMinMaxDistance(1, 500)",
    "Channel::get3DMinMaxDistance()",
    "Channel::setPan(0)",
    "Channel::getPan()",
    "Channel::setFrequency(44100)",
    "Channel::setVolume(1)",
    "Channel::setMode(0x1)",
    "Channel::setMute(false)",
    "Channel::getMute()",
    "Channel::setChannelGroup(group4)",
    "Channel::setMode(0x10)",
};
} // namespace

TEST_F(AudioSourceTest, StoredFormIsTheHandWrittenByteTable)
{
    // These five differ from the defaults, so a field that is skipped or swapped with a neighbour
    // changes the bytes. The remaining fields are expected at their defaults.
    source->SetVolume(0.5f);
    source->SetPriority(7);
    source->SetLoop(true);
    source->SetRolloffMode(kRolloffLinear);
    source->SetBypassEffects(true);
    const Bytes written = WriteObjectBytes(*source);

    Bytes expected = Ints({source->GetGameObject().GetInstanceID(), 0}); // m_GameObject
    // A bool takes one byte and is followed by three bytes of padding, which brings the next field
    // to a multiple of four.
    expected.insert(expected.end(), {1, 0, 0, 0});                       // m_Enabled, padding
    AppendInt(expected, clip->GetInstanceID());                          // m_audioClip
    AppendInt(expected, 0);
    expected.insert(expected.end(), {0, 0, 0, 0}); // m_PlayOnAwake (cleared here), padding
    // Copies the float's bits into an integer, so floats and integers are appended by the same
    // helper.
    const auto appendFloat = [&](float value)
    {
        std::int32_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        AppendInt(expected, bits);
    };
    appendFloat(0.5f);                             // m_Volume
    appendFloat(1.0f);                             // m_Pitch
    // Two bools in a row share one four-byte word, with the padding after the second: Loop is 1
    // and Mute is 0.
    expected.insert(expected.end(), {1, 0, 0, 0}); // Loop, Mute, padding
    AppendInt(expected, 7);                        // Priority
    appendFloat(1.0f);                             // DopplerLevel
    appendFloat(1.0f);                             // MinDistance
    appendFloat(500.0f);                           // MaxDistance
    appendFloat(0.0f);                             // Pan2D
    AppendInt(expected, kRolloffLinear);           // rolloffMode
    expected.insert(expected.end(), {1, 0, 0, 0}); // BypassEffects, padding
    AppendInt(expected, 0);                        // rolloffCustomCurve: no keys
    AppendInt(expected, 2);                        //   pre- and post-infinity
    AppendInt(expected, 2);
    // Each of the two curves is stored as a key count of 1, one key of four floats starting with
    // its time and value, and then two integers for the infinity modes.
    for (float value : {1.0f, 0.0f}) // panLevelCustomCurve (0, 1), spreadCustomCurve (0, 0)
    {
        AppendInt(expected, 1);
        for (float field : {0.0f, value, 0.0f, 0.0f})
            appendFloat(field);
        AppendInt(expected, 2);
        AppendInt(expected, 2);
    }
    EXPECT_EQ(written, expected);

    // A new source still has its defaults, so the changed values checked below must have come from
    // the stream.
    AudioSource* read = MakeSource(Vector3f());
    ByteStream stream(expected);
    // Starts as true so that the read has to clear it. The returned size must cover the whole
    // table, which shows that no bytes are left over.
    bool error = true;
    EXPECT_EQ(stream.ReadObject(*read, 0, &error), static_cast<int>(expected.size()));
    EXPECT_FALSE(error);
    EXPECT_EQ(read->GetAudioClip(), clip);
    EXPECT_EQ(read->GetVolume(), 0.5f);
    EXPECT_EQ(read->GetPriority(), 7);
    EXPECT_TRUE(read->GetLoop());
    EXPECT_EQ(read->GetRolloffMode(), kRolloffLinear);
    EXPECT_TRUE(read->GetBypassEffects());
    EXPECT_EQ(read->GetPanLevelCurve().GetKeyCount(), 1);

    TypeTree tree;
    GenerateTypeTree(*source, tree, 0);
    const std::string dump = tree.DebugString();
    // Searching backwards from position 0 can match just at the start, so this tests for a prefix.
    EXPECT_EQ(dump.rfind("AudioSource Base", 0), 0u) << dump;
    EXPECT_NE(dump.find("version 2"), std::string::npos) << dump;
    // The type tree must name the fields in the order in which the bytes above store them.
    ExpectFieldsInOrder(dump,
                        {"PPtr<AudioClip> m_audioClip", "bool m_PlayOnAwake", "float m_Volume",
                         "float m_Pitch", "bool Loop", "bool Mute", "int Priority", "float DopplerLevel",
                         "float MinDistance", "float MaxDistance", "float Pan2D", "SInt32 rolloffMode",
                         "bool BypassEffects", "AnimationCurve rolloffCustomCurve",
                         "AnimationCurve panLevelCustomCurve", "AnimationCurve spreadCustomCurve"});
}

TEST_F(AudioSourceTest, LoadedValuesAreRepaired)
{
    // The first group of values is what a file holds; the repaired group is what must remain after
    // CheckConsistency. The cases pin volume to 0..1, pitch to -3..3, doppler to 0..5, priority to
    // 0..255 and curve values to 0..1.
    struct Case
    {
        const char* label;
        float volume, pitch, doppler, minDistance, maxDistance;
        int priority;
        std::vector<float> panKeys, spreadKeys; // values at times 0, 1, ...
        float repairedVolume, repairedPitch, repairedDoppler, repairedMin, repairedMax;
        int repairedPriority;
        std::vector<float> repairedPan, repairedSpread;
    } cases[] = {
        {"in range",
         0.5f,
         -2.0f,
         3.0f,
         2.0f,
         20.0f,
         10,
         {0.5f},
         {0.25f},
         0.5f,
         -2.0f,
         3.0f,
         2.0f,
         20.0f,
         10,
         {0.5f},
         {0.25f}},
        {"too high",
         4.0f,
         9.0f,
         7.0f,
         2.0f,
         20.0f,
         300,
         {3.0f},
         {-1.0f},
         1.0f,
         3.0f,
         5.0f,
         2.0f,
         20.0f,
         255,
         {1.0f},
         {0.0f}},
        {"too low",
         -1.0f,
         -9.0f,
         -1.0f,
         -4.0f,
         -8.0f,
         -3,
         {},
         {},
         0.0f,
         -3.0f,
         0.0f,
         0.0f,
         0.0f,
         0,
         {1.0f},
         {1.0f}},
        {"max below min",
         1.0f,
         1.0f,
         1.0f,
         5.0f,
         2.0f,
         128,
         {0.0f, 1.0f},
         {0.0f, 1.0f},
         1.0f,
         1.0f,
         1.0f,
         5.0f,
         5.0f,
         128,
         {0.0f, 1.0f},
         {0.0f, 1.0f}},
    };
    // In "max below min" the stored distances 5 and 2 become 5 and 5, so the maximum is raised and
    // the minimum stays. In "too low" both negative distances become 0, and the two empty curves
    // get one key of value 1.
    for (const Case& c : cases)
    {
        AudioSource* read = MakeSource(Vector3f());
        auto& pan = read->GetPanLevelCurve();
        auto& spread = read->GetSpreadCurve();
        // An empty range removes the default key, so the curves hold exactly the keys of the case.
        pan.Assign(nullptr, nullptr);
        spread.Assign(nullptr, nullptr);
        for (auto [curve, values] : {std::pair{&pan, &c.panKeys}, std::pair{&spread, &c.spreadKeys}})
            for (size_t k = 0; k < values->size(); ++k)
                curve->AddKey(AnimationCurve::Keyframe(static_cast<float>(k), (*values)[k]));
        // The values as a damaged or foreign file holds them.
        Bytes fields = WriteObjectBytes(*read);
        // Writes over the stored bytes, because the setters would clamp the values first. The
        // offsets follow the stored form: game object at 0, enabled at 8, clip at 12, play on
        // awake at 20, volume at 24, pitch at 28, the two bools at 32, priority at 36, doppler at
        // 40 and the distances at 44 and 48. The curves come later, so their key counts do not
        // shift these.
        const auto put = [&](size_t offset, float value) { std::memcpy(fields.data() + offset, &value, 4); };
        put(24, c.volume);
        put(28, c.pitch);
        std::memcpy(fields.data() + 36, &c.priority, 4);
        put(40, c.doppler);
        put(44, c.minDistance);
        put(48, c.maxDistance);
        ByteStream(fields).ReadObject(*read);
        // Called explicitly, since the values checked below are those this step must leave.
        read->CheckConsistency();
        EXPECT_EQ(read->GetVolume(), c.repairedVolume) << c.label;
        EXPECT_EQ(read->GetPitch(), c.repairedPitch) << c.label;
        EXPECT_EQ(read->GetDopplerLevel(), c.repairedDoppler) << c.label;
        EXPECT_EQ(read->GetMinDistance(), c.repairedMin) << c.label;
        EXPECT_EQ(read->GetMaxDistance(), c.repairedMax) << c.label;
        EXPECT_EQ(read->GetPriority(), c.repairedPriority) << c.label;
        // The references still name the curves of the source that was read, so they now show the
        // loaded and repaired keys.
        for (auto [curve, values] : {std::pair{&pan, &c.repairedPan}, std::pair{&spread, &c.repairedSpread}})
        {
            std::vector<float> repaired;
            for (int k = 0; k < curve->GetKeyCount(); ++k)
                repaired.push_back(curve->GetKey(k).value);
            EXPECT_EQ(repaired, *values) << c.label;
        }
    }
}

// With a main channel the stored value is read back from the kit, and the recording kit returns
// what it was given. Priority 300 is therefore kept as 300 on a playing source but clamped to 255
// on an idle one. Volume and the two distances are limited either way.
TEST_F(AudioSourceTest, SettersClampWithoutAMainChannelAndTakeTheKitsValueWithOne)
{
    struct Case
    {
        const char* label;
        // Lambdas without captures convert to plain function pointers, so one table can hold the
        // setter and getter of different fields.
        void (*set)(AudioSource&);
        float (*get)(const AudioSource&);
        float withoutChannel; // stored when no main channel exists
        float withChannel;    // read back from the kit
        const char* oneShotCall;
    } cases[] = {
        {"priority 300", [](AudioSource& s) { s.SetPriority(300); },
         [](const AudioSource& s) { return float(s.GetPriority()); }, 255.0f, 300.0f, "Channel::setPriority"},
        {"pan -4", [](AudioSource& s) { s.SetPan(-4.0f); }, [](const AudioSource& s) { return s.GetPan(); },
         -1.0f, -4.0f, "Channel::setPan"},
        {"doppler 9", [](AudioSource& s) { s.SetDopplerLevel(9.0f); },
         [](const AudioSource& s) { return s.GetDopplerLevel(); }, 5.0f, 9.0f, "Channel::set3DDopplerLevel"},
        {"min distance -2", [](AudioSource& s) { s.SetMinDistance(-2.0f); },
         [](const AudioSource& s) { return s.GetMinDistance(); }, 0.0f, 0.0f, "Channel::set3DMinMaxDistance"},
        {"max distance below min", [](AudioSource& s) { s.SetMaxDistance(0.5f); },
         [](const AudioSource& s) { return s.GetMaxDistance(); }, 1.0f, 1.0f, "Channel::set3DMinMaxDistance"},
        {"mute", [](AudioSource& s) { s.SetMute(true); },
         [](const AudioSource& s) { return float(s.GetMute()); }, 1.0f, 1.0f, "Channel::setMute"},
        {"cone inside 90", [](AudioSource& s) { s.SetConeInsideAngle(90.0f); },
         [](const AudioSource& s) { return s.GetConeInsideAngle(); }, 90.0f, 90.0f,
         "Channel::set3DConeSettings"},
        {"volume 2", [](AudioSource& s) { s.SetVolume(2.0f); },
         [](const AudioSource& s) { return s.GetVolume(); }, 1.0f, 1.0f, "Channel::setVolume"},
    };
    // New sources for each case keep one setting from influencing the next, such as a changed
    // minimum distance limiting the maximum.
    for (const Case& c : cases)
    {
        AudioSource* idle = MakeSource(Vector3f());
        c.set(*idle);
        EXPECT_EQ(c.get(*idle), c.withoutChannel) << c.label << " without a main channel";

        AudioSource* playing = MakeSource(Vector3f());
        // Play comes first because playing again can end one-shots, and both kinds of channel must
        // exist when the setter runs.
        playing->Play(0);
        playing->PlayOneShot(*clip, 1.0f);
        ASSERT_NE(playing->m_Channel, nullptr);
        ASSERT_EQ(playing->GetOneShots().size(), 1u);
        FMOD::Channel* shot = playing->GetOneShots()[0]->channel;
        kit.ClearLog();
        c.set(*playing);
        EXPECT_EQ(c.get(*playing), c.withChannel) << c.label << " with a main channel";
        const Calls shotCalls = CallsOn(shot);
        // A one-shot gets the set call alone. The read-back happens on the main channel, whose
        // value the source stores.
        ASSERT_EQ(shotCalls.size(), 1u) << c.label;
        EXPECT_EQ(shotCalls[0].rfind(c.oneShotCall, 0), 0u) << c.label << ": " << shotCalls[0];
    }

    // The kit keeps what it accepts: a refused value leaves the old one.
    source->Play(0);
    // Arranged after Play, because the priority of 128 that Play applies has to be accepted for
    // the read-back to return it.
    kit.Fail("Channel::setPriority", FMOD_ERR_INVALID_PARAM);
    source->SetPriority(40);
    EXPECT_EQ(source->GetPriority(), 128);
}

TEST_F(AudioSourceTest, PlayAppliesTheSettingsInOrderThenSchedules)
{
    source->Play(0);
    ASSERT_NE(source->m_Channel, nullptr);
    const std::string channel = Name(source->m_Channel);
    // The sound starts paused, and the user data is set before the settings are applied. Both
    // groups are made on the first play, although the source uses just the wet one while effects
    // are not bypassed.
    Calls expected = {
        "System::playSound(-1, " + Name(clip->GetSound()) + ", true)",
        "Channel::setMode(0x10)",
        "Channel::setUserData()",
        "System::createChannelGroup(Dry Group)",
        "ChannelGroup::addGroup(" + Name(manager->GetDryGroup()) + ": group4)",
        "System::createChannelGroup(Wet Group)",
        "ChannelGroup::addGroup(" + Name(manager->GetEffectsGroup()) + ": group5)",
        "Channel::setChannelGroup(group5)",
    };
    Calls settings = kApplyDefaults;
    // Entry 21 of the default list is its setChannelGroup call. It names the dry group there,
    // while a playing source with effects goes to the wet one, which is group5 in this run.
    settings[21] = "Channel::setChannelGroup(group5)";
    expected.insert(expected.end(), settings.begin(), settings.end());
    expected.insert(expected.end(),
                    {"Channel::isPlaying()", "Channel::set3DConeOrientation((0, 0, 1))",
                     "Channel::set3DAttributes((0, 0, 0), (0, 0, 0))", "Channel::setPosition(0, 2)"});
    Calls log;
    // Copied by value because the channel's name is cut out of the entry. The settings list has no
    // channel names, while calls on groups keep theirs and must match in full.
    for (std::string entry : kit.Log())
    {
        const size_t at = entry.find(channel + ": ");
        if (at != std::string::npos)
            entry.erase(at, channel.size() + 2);
        log.push_back(entry);
    }
    EXPECT_EQ(log, expected);
    // Play leaves the source scheduled but not sounding. The channel remains paused until the
    // manager's next update.
    EXPECT_FALSE(source->m_PausedStart);
    EXPECT_TRUE(source->m_ScheduledNode.IsInList());
    EXPECT_EQ(Recorded(source->m_Channel)->userData, source);
    EXPECT_TRUE(Recorded(source->m_Channel)->paused) << "the manager starts it";
}

// Channels are stopped before the groups they play into are released, the main channel ahead of
// the one-shot and the wet group ahead of the dry one.
TEST_F(AudioSourceTest, StopReleasesEverythingInOrderAndLeavesTheLists)
{
    source->Play(0);
    source->PlayOneShot(*clip, 0.5f);
    // The pointers are fetched now because Stop clears the main channel and the one-shot list, and
    // the expected log needs their names.
    FMOD::Channel* main = source->m_Channel;
    FMOD::Channel* shot = source->GetOneShots()[0]->channel;
    FMOD::ChannelGroup* wet = source->GetWetChannelGroup();
    FMOD::ChannelGroup* dry = source->GetDryChannelGroup();
    kit.ClearLog();
    source->Stop();
    EXPECT_EQ(kit.Log(), (Calls{"Channel::stop(" + Name(main) + ": )", "Channel::stop(" + Name(shot) + ": )",
                                "ChannelGroup::release(" + Name(wet) + ": )",
                                "ChannelGroup::release(" + Name(dry) + ": )"}));
    EXPECT_EQ(source->m_Channel, nullptr);
    EXPECT_TRUE(source->GetOneShots().empty());
    EXPECT_FALSE(source->m_PlayingNode.IsInList());
    EXPECT_FALSE(source->m_ScheduledNode.IsInList());
    EXPECT_FALSE(source->m_PausedStart) << "Stop leaves the flag";
    EXPECT_FALSE(source->IsPlaying());
}

// Follows one source through scheduled, playing, paused, resumed and restarted. The same call to
// Play resumes a paused channel but replaces one that is playing.
TEST_F(AudioSourceTest, PlayingStatePausingAndResuming)
{
    source->Play(0);
    FMOD::Channel* channel = source->m_Channel;
    EXPECT_TRUE(Recorded(channel)->paused);
    EXPECT_TRUE(source->IsPlaying()) << "scheduled, before the manager starts the channel";
    manager->Update();
    EXPECT_FALSE(Recorded(channel)->paused);
    EXPECT_TRUE(source->IsPlaying());

    source->Pause();
    EXPECT_TRUE(source->m_PausedStart);
    EXPECT_FALSE(source->IsPlaying());
    // Taken out by hand so that the check after resuming proves Play puts the source back, not
    // that it had stayed in the list.
    source->m_PlayingNode.RemoveFromList();
    kit.ClearLog();
    // The pause left m_PausedStart set, so this call unpauses the existing channel at once. It
    // neither asks the kit for a new sound nor waits for an update.
    source->Play(0);
    EXPECT_EQ(source->m_Channel, channel) << "the same channel resumes";
    EXPECT_FALSE(Recorded(channel)->paused);
    EXPECT_TRUE(source->m_PlayingNode.IsInList()) << "back in the playing list";
    EXPECT_FALSE(source->m_ScheduledNode.IsInList()) << "not scheduled";
    EXPECT_EQ(kit.LogOf("System::playSound"), Calls{});
    EXPECT_TRUE(source->IsPlaying());

    // Playing again while it plays restarts on a new channel and ends the one-shots.
    source->PlayOneShot(*clip, 1.0f);
    FMOD::Channel* shot = source->GetOneShots()[0]->channel;
    source->Play(0);
    EXPECT_NE(source->m_Channel, channel);
    // The old channel and the one-shot are looked at through pointers saved earlier, since the
    // source no longer refers to them.
    EXPECT_FALSE(Recorded(channel)->playing);
    EXPECT_FALSE(Recorded(shot)->playing);
    EXPECT_TRUE(source->GetOneShots().empty());

    // An ended channel's handle no longer answers.
    Recorded(source->m_Channel)->valid = false;
    // The source still has its channel pointer here, so the answer has to come from the kit
    // refusing the handle, not from a null check.
    EXPECT_FALSE(source->IsPlaying());
}

// A one-shot's volume is the source's volume times its own scale: 0.8 x 0.5 = 0.4 and 0.8 x 1 =
// 0.8.
TEST_F(AudioSourceTest, OneShotsPlayAtTheirScaleAndFollowTheVolume)
{
    source->SetVolume(0.8f);
    source->PlayOneShot(*clip, 0.5f);
    source->PlayOneShot(*clip, 1.0f);
    ASSERT_EQ(source->GetOneShots().size(), 2u);
    FMOD::Channel* first = source->GetOneShots()[0]->channel;
    FMOD::Channel* second = source->GetOneShots()[1]->channel;
    EXPECT_FLOAT_EQ(Recorded(first)->volume, 0.4f);
    EXPECT_FLOAT_EQ(Recorded(second)->volume, 0.8f);
    EXPECT_FALSE(Recorded(first)->paused);
    EXPECT_EQ(source->m_Channel, nullptr) << "the main channel is not touched";
    EXPECT_TRUE(source->m_PlayingNode.IsInList());
    // A one-shot's channel carries the address of its OneShot with a marker bit set, while a main
    // channel carries the plain source pointer. Code that reads user data must test the bit and
    // mask it off before using the address, which relies on the bit being zero in an aligned
    // pointer.
    const auto bits = reinterpret_cast<std::uintptr_t>(Recorded(first)->userData);
    EXPECT_EQ(bits & kOneShotUserDataBit, kOneShotUserDataBit);
    EXPECT_EQ(reinterpret_cast<OneShot*>(bits & ~kOneShotUserDataBit), source->GetOneShots()[0]);
    EXPECT_EQ(Recorded(first)->mode & FMOD_LOOP_NORMAL, 0u);

    // The volume is clamped to 1 before it is multiplied, so the first one-shot goes to 0.5 and
    // not to 1. The scale must be kept with the one-shot for this, as its former channel volume of
    // 0.4 would not give it.
    source->SetVolume(2.0f);
    EXPECT_EQ(source->GetVolume(), 1.0f);
    EXPECT_FLOAT_EQ(Recorded(first)->volume, 0.5f);
    EXPECT_FLOAT_EQ(Recorded(second)->volume, 1.0f);

    // A looping source loops its main channel only.
    source->SetLoop(true);
    source->Play(0);
    source->PlayOneShot(*clip, 1.0f);
    EXPECT_EQ(Recorded(source->m_Channel)->mode & FMOD_LOOP_NORMAL, FMOD_LOOP_NORMAL);
    EXPECT_EQ(Recorded(source->GetOneShots()[0]->channel)->mode & FMOD_LOOP_NORMAL, 0u);
}

TEST_F(AudioSourceTest, AOneShotWithoutAChannelTouchesNothing)
{
    // The failure stays in force for the one-shot and for the Play further down, so both paths run
    // without a channel.
    kit.Fail("System::playSound", FMOD_ERR_CHANNEL_ALLOC);
    source->PlayOneShot(*clip, 1.0f);
    EXPECT_TRUE(source->GetOneShots().empty());
    EXPECT_EQ(kit.LogOf("Channel::"), Calls{}) << "no user data set on a channel that is not there";
    EXPECT_FALSE(source->m_PlayingNode.IsInList());
    source->Play(0);
    // Without a channel the source must not be scheduled either, because the manager would later
    // try to start it. The kit's error remains readable from the manager.
    EXPECT_EQ(source->m_Channel, nullptr);
    EXPECT_FALSE(source->m_ScheduledNode.IsInList());
    EXPECT_EQ(manager->GetLastErrorCode(), FMOD_ERR_CHANNEL_ALLOC);
}

TEST_F(AudioSourceTest, PitchSetsEveryChannelsFrequencyFromItsClip)
{
    AudioClip* other = MakeClip();
    // The clip was already loaded once at 44100 when it was made. Loading it again picks up the
    // new rate, so the two clips differ.
    kit.soundFrequency = 22050.0f;
    other->Load();
    source->Play(0);
    source->PlayOneShot(*other, 1.0f);
    // The frequency is the pitch times the clip's own rate: -2 x 44100 = -88200 for the main
    // channel and -2 x 22050 = -44100 for the one-shot.
    source->SetPitch(-2.0f);
    EXPECT_EQ(source->GetPitch(), -2.0f);
    EXPECT_FLOAT_EQ(Recorded(source->m_Channel)->frequency, -88200.0f) << "negative: played backwards";
    EXPECT_FLOAT_EQ(Recorded(source->GetOneShots()[0]->channel)->frequency, -44100.0f);

    // The stream's address is all the clip is given here. Its presence is what raises a negative
    // pitch to 0.
    int stream = 1;
    AudioClip* queued = MakeClip();
    queued->SetExternalStream(&stream);
    source->SetAudioClip(queued);
    source->SetPitch(-2.0f);
    EXPECT_EQ(source->GetPitch(), 0.0f) << "a clip fed from a stream does not play backwards";
}

TEST_F(AudioSourceTest, UpdatesPruneEndedChannelsAndMoveThe3DState)
{
    TimeManager* time = static_cast<TimeManager*>(
        Object::CreateByClassID(ClassID_TimeManager, 0, nullptr, kCreateObjectDefault));
    // Velocity is movement times the inverse delta time, so the source needs a time manager in the
    // table before it updates.
    SetManagerPtrInTable(kManagerTimeManager, time);
    source->Play(0);
    source->PlayOneShot(*clip, 1.0f);
    source->PlayOneShot(*clip, 1.0f);
    FMOD::Channel* finished = source->GetOneShots()[0]->channel;
    FMOD::Channel* kept = source->GetOneShots()[1]->channel;
    // Starts the main channel and lets the source settle on frame updates, as it is not under a
    // rigid body. It also leaves the origin as the last position, from which the next movement is
    // measured.
    manager->Update();
    EXPECT_EQ(source->GetUpdateMode(), kAudioUpdateFrame);

    // Ends one of two one-shots, so the update has to remove that one and keep its neighbour.
    Recorded(finished)->playing = false;
    source->GetGameObject().QueryComponent<Transform>()->SetPosition(Vector3f(1, 0, 0));
    kit.ClearLog();
    // Called on the source directly, so the log has none of the manager's own calls.
    source->Update();
    ASSERT_EQ(source->GetOneShots().size(), 1u);
    EXPECT_EQ(source->GetOneShots()[0]->channel, kept);
    EXPECT_EQ(kit.LogOf("Channel::stop"), Calls{"Channel::stop(" + Name(finished) + ": )"});
    const float speed = time->GetInvDeltaTime();
    EXPECT_EQ(kit.LogOf("Channel::set3DAttributes").size(), 2u) << "the one-shot and the main channel";
    // One-shots are handled ahead of the main channel, so the last entry belongs to the main
    // channel. The source moved by 1 along x, so an inverse delta time of 50 would give a velocity
    // of (50, 0, 0).
    EXPECT_EQ(kit.LogOf("Channel::set3DAttributes").back(), "Channel::set3DAttributes(" +
                                                                Name(source->m_Channel) + ": (1, 0, 0), (" +
                                                                Format("%g", speed) + ", 0, 0))");
    EXPECT_EQ(source->GetLastPosition(), Vector3f(1, 0, 0));

    // An ended main channel is forgotten without a stop; a paused one keeps its state.
    FMOD::Channel* main = source->m_Channel;
    // An invalid handle stands for a channel the kit has already ended. Stopping it would be
    // pointless, so the source just clears its pointer.
    Recorded(main)->valid = false;
    kit.ClearLog();
    source->Update();
    EXPECT_EQ(source->m_Channel, nullptr);
    EXPECT_EQ(kit.LogOf("Channel::stop"), Calls{});
    source->Play(0);
    source->m_Channel->setPaused(true);
    kit.ClearLog();
    source->Update();
    // For a paused channel the update asks for the paused state and goes no further, leaving
    // position and velocity as they were.
    EXPECT_EQ(CallsOn(source->m_Channel), Calls{"Channel::getPaused()"});

    // A still source reports no velocity.
    source->m_Channel->setPaused(false);
    kit.ClearLog();
    // The last position is already (1, 0, 0), so the difference and with it the velocity is zero.
    source->Update();
    EXPECT_EQ(CallsOn(source->m_Channel).back(), "Channel::set3DAttributes((1, 0, 0), (0, 0, 0))");
    // The table entry is cleared before the manager is deleted, because TearDown still runs and
    // must not find a dangling pointer.
    SetManagerPtrInTable(kManagerTimeManager, nullptr);
    DeleteObject(time);
}

TEST_F(AudioSourceTest, ASourceOnARigidBodyMovesAtTheBodysVelocity)
{
    // The physics answers a velocity for game objects with a body.
    class MovingBodies : public PhysicsServices
    {
    public:
        // Returning false means there is no body, and the caller then works out the velocity from
        // the movement.
        bool GetRigidbodyVelocity(Quelt::GameObject& gameObject, Vector3f& velocity) override
        {
            if (gameObject.QueryComponentByClassID(ClassID_Rigidbody) == nullptr)
                return false;
            velocity = Vector3f(0, 0, 7);
            return true;
        }
    } physics;
    // Declared after the physics object, so the service is uninstalled before that object goes out
    // of scope.
    ScopedService<PhysicsServices> installed(&physics);
    AudioSource* still = MakeSource(Vector3f(3, 0, 0));
    auto* body =
        static_cast<Component*>(Object::CreateByClassID(ClassID_Rigidbody, 0, nullptr, kCreateObjectDefault));
    // The body goes on one of the two sources, and the other serves as the contrast.
    source->GetGameObject().AddComponentInternal(*body);
    body->Awaken(kAwakenFromCode);
    for (AudioSource* played : {source, still})
        played->Play(0);
    kit.ClearLog();
    // Neither source has moved, so a velocity taken from movement would be zero. The (0, 0, 7) can
    // therefore come from the physics service alone.
    for (AudioSource* played : {source, still})
        played->UpdateChannel3D(played->m_Channel);
    EXPECT_EQ(kit.LogOf("Channel::set3DAttributes"),
              (Calls{"Channel::set3DAttributes(" + Name(source->m_Channel) + ": (0, 0, 0), (0, 0, 7))",
                     "Channel::set3DAttributes(" + Name(still->m_Channel) + ": (3, 0, 0), (0, 0, 0))"}));
}

TEST_F(AudioSourceTest, PanAndSpreadCurvesFollowTheDistanceToTheListener)
{
    AnimationCurve& pan = source->GetPanLevelCurve();
    // Replaces the default single key with a rise from 0 at distance 0 to 1 at distance 10.
    pan.Assign(nullptr, nullptr);
    pan.AddKey(AnimationCurve::Keyframe(0.0f, 0.0f));
    pan.AddKey(AnimationCurve::Keyframe(10.0f, 1.0f));
    // The spread curve stores a fraction of a full circle: 0.5 becomes 180 degrees. It has one
    // key, so the result is the same at all distances.
    source->GetSpreadCurve().GetKey(0).value = 0.5f;
    source->Play(0);
    manager->Update(); // starts the channel
    FMOD::Channel* channel = source->m_Channel;

    kit.ClearLog();
    source->Update();
    // The curves are evaluated at the distance to the listener, so without one there is no pan
    // level to set.
    EXPECT_EQ(kit.LogOf("Channel::set3DPanLevel"), Calls{}) << "without a listener";
    EXPECT_EQ(kit.LogOf("Channel::set3DAttributes").size(), 1u) << "position still updated";

    MakeListener(Vector3f(5, 0, 0));
    // Taken from the curve, because the slopes of the keys shape the values between them. The two
    // checks below make sure the result lies strictly between the keys, so the case is not one of
    // the end points.
    const float atFive = pan.Evaluate(5.0f);
    EXPECT_GT(atFive, 0.0f);
    EXPECT_LT(atFive, 1.0f);
    struct Case
    {
        float listenerX;
        float panLevel;
    } cases[] = {{5.0f, atFive}, {50.0f, 1.0f}, {0.0f, 0.0f}};
    // The source stays at the origin, so the listener's x is the distance. At 50 the curve is past
    // its last key and holds the value 1.
    for (const Case& c : cases)
    {
        AudioListener* listener = dynamic_object_cast<AudioListener>(manager->GetListener());
        listener->GetGameObject().QueryComponent<Transform>()->SetPosition(Vector3f(c.listenerX, 0, 0));
        // Passes the new position on by hand, so the source's next update measures from there
        // without a full manager update, which would add calls to the log.
        listener->UpdateListenerAttributes();
        kit.ClearLog();
        source->Update();
        const Calls calls = CallsOn(channel);
        EXPECT_NE(
            std::find(calls.begin(), calls.end(), "Channel::set3DPanLevel(" + Format("%g", c.panLevel) + ")"),
            calls.end())
            << c.listenerX;
        EXPECT_NE(std::find(calls.begin(), calls.end(), "Channel::set3DSpread(180)"), calls.end())
            << c.listenerX;
    }
}

// Switching the bypass moves the main channel and the one-shots together, so no sound is left in
// the other group.
TEST_F(AudioSourceTest, BypassMovesEveryChannelBetweenTheGroups)
{
    source->Play(0);
    source->PlayOneShot(*clip, 1.0f);
    source->PlayOneShot(*clip, 1.0f);
    FMOD::ChannelGroup* wet = source->GetWetChannelGroup();
    FMOD::ChannelGroup* dry = source->GetDryChannelGroup();
    ASSERT_NE(wet, nullptr);
    ASSERT_NE(dry, nullptr);
    std::vector<FMOD::Channel*> channels = {source->m_Channel, source->GetOneShots()[0]->channel,
                                            source->GetOneShots()[1]->channel};
    for (FMOD::Channel* channel : channels)
        EXPECT_EQ(Recorded(channel)->group, wet);
    source->SetBypassEffects(true);
    for (FMOD::Channel* channel : channels)
        EXPECT_EQ(Recorded(channel)->group, dry);
    source->SetBypassEffects(false);
    for (FMOD::Channel* channel : channels)
        EXPECT_EQ(Recorded(channel)->group, wet);
    // Play made both groups, and neither the one-shots nor the two switches asked for more. The
    // log still has those first calls because it was not cleared in between.
    EXPECT_EQ(kit.LogOf("System::createChannelGroup").size(), 2u) << "made once";
}

TEST_F(AudioSourceTest, FiltersAddedToThePlayingSourceGoIntoItsWetGroup)
{
    source->Play(0);
    kit.ClearLog();
    // Adding a component sends a message to the game object, and the source answers it by placing
    // its filters. The test makes no explicit call for it here.
    auto* filter = AddComponent<AudioLowPassFilter>(source->GetGameObject());
    ASSERT_NE(filter, nullptr);
    ASSERT_NE(filter->GetDSP(), nullptr);
    // The filter's DSP is first taken out of wherever it is and then added to the wet group, so
    // applying the filters again does not insert it twice.
    const Calls expected = {"DSP::remove(" + Name(filter->GetDSP()) + ": )",
                            "ChannelGroup::addDSP(" + Name(source->GetWetChannelGroup()) + ": " +
                                Name(filter->GetDSP()) + ")"};
    EXPECT_EQ(kit.LogOf("DSP::remove"), Calls{expected[0]});
    EXPECT_EQ(kit.LogOf("ChannelGroup::addDSP"), Calls{expected[1]});

    // A failing move is logged with the kit's text and the next step goes on.
    kit.Fail("DSP::remove", FMOD_ERR_DSP_NOTFOUND);
    kit.ClearLog();
    // Cleared along with the kit's log, so the single entry counted below must come from the
    // failed removal.
    logs.Clear();
    source->ApplyFilters();
    EXPECT_EQ(kit.LogOf("ChannelGroup::addDSP").size(), 1u);
    ASSERT_EQ(logs.Entries().size(), 1u);
    EXPECT_EQ(logs.Entries()[0].message, FMOD_ErrorString(FMOD_ERR_DSP_NOTFOUND));
    EXPECT_EQ(logs.Entries()[0].file, "Runtime/Audio/AudioSource");
}

// The curve's value runs from 0 for fully open, a cutoff of 22000, to 1 for nearly closed, a
// cutoff of 10. At distance 250 the curve is past its last key and keeps the cutoff of 10.
TEST_F(AudioSourceTest, ALowPassCurveSetsTheCutoffByDistance)
{
    auto* filter = AddComponent<AudioLowPassFilter>(source->GetGameObject());
    filter->GetCustomLowpassLevelCurve().AddKey(AnimationCurve::Keyframe(0.0f, 0.0f));
    filter->GetCustomLowpassLevelCurve().AddKey(AnimationCurve::Keyframe(100.0f, 1.0f));
    AudioListener* listener = MakeListener(Vector3f(0, 0, 0));
    source->Play(0);
    manager->Update();
    struct Case
    {
        float distance, cutoff;
    } cases[] = {{0.0f, 22000.0f}, {100.0f, 10.0f}, {250.0f, 10.0f}};
    for (const Case& c : cases)
    {
        // The source is at the origin, so the z coordinate is the distance. The listener's
        // attributes must be refreshed before the source updates, or the previous distance would
        // be used.
        listener->GetGameObject().QueryComponent<Transform>()->SetPosition(Vector3f(0, 0, c.distance));
        listener->UpdateListenerAttributes();
        source->Update();
        EXPECT_FLOAT_EQ(filter->GetCutoffFrequency(), c.cutoff) << c.distance;
    }
}

TEST_F(AudioSourceTest, PlayOnAwakeIsADelayedCallThatPlaysOnce)
{
    auto* calls = static_cast<DelayedCallManager*>(
        Object::CreateByClassID(ClassID_DelayedCallManager, 0, nullptr, kCreateObjectDefault));
    // The source looks for this manager when it is enabled, so it has to be in the table before
    // the source wakes.
    SetManagerPtrInTable(kManagerDelayedCallManager, calls);
    Quelt::GameObject* go = CreateGameObject("awake", {ClassID_Transform});
    gameObjects.push_back(go);
    // Built by hand and not with MakeSource, which clears the play-on-awake flag this test depends
    // on.
    auto* played = static_cast<AudioSource*>(
        Object::CreateByClassID(ClassID_AudioSource, 0, nullptr, kCreateObjectDefault));
    played->SetAudioClip(clip);
    // Disabled before Awaken, so that waking and enabling can be told apart: the first must queue
    // nothing, the second one call.
    played->SetEnabled(false);
    go->AddComponentInternal(*played);
    played->Awaken(kAwakenFromCode);
    EXPECT_EQ(calls->GetCallCount(), 0u) << "disabled: nothing";
    played->SetEnabled(true);
    EXPECT_EQ(calls->GetCallCount(), 1u);
    EXPECT_EQ(played->m_Channel, nullptr) << "not before the call runs";
    // Playing waits for the delayed call, which leaves time for settings to change between
    // enabling and the first sound.
    calls->Update(kRunStartupFrame);
    EXPECT_NE(played->m_Channel, nullptr);
    EXPECT_TRUE(played->IsPlaying());
    FMOD::Channel* first = played->m_Channel;

    // Enabled again while it plays: the call runs and leaves it playing.
    played->SetEnabled(false);
    EXPECT_EQ(played->m_Channel, nullptr) << "disabling stops it";
    played->SetEnabled(true);
    // Changed while the call is still queued. Had the flag been read when the source was enabled,
    // the source would play here.
    played->SetPlayOnAwake(false);
    calls->Update(kRunDynamicFrameRate);
    EXPECT_EQ(played->m_Channel, nullptr) << "the flag is read when the call runs";
    EXPECT_NE(first, nullptr);
    // Removed from the table before deletion, because TearDown still deletes the game object with
    // this source.
    SetManagerPtrInTable(kManagerDelayedCallManager, nullptr);
    DeleteObject(calls);
}

TEST_F(AudioSourceTest, KeptSourcesPlayThroughALevelLoadOthersStop)
{
    source->Play(0);
    // A temporary deactivation leaves the channel running. The ordinary one below, sent through
    // the game object, stops it.
    source->Deactivate(kDeactivateTemporary);
    EXPECT_NE(source->m_Channel, nullptr);
    EXPECT_TRUE(source->IsPlaying());
    source->GetGameObject().Deactivate(kDeactivateOrdinary);
    EXPECT_EQ(source->m_Channel, nullptr);
    EXPECT_FALSE(source->IsPlaying());
}

TEST_F(AudioSourceTest, ClosingTheKitReleasesChannelsButKeepsThePausedList)
{
    source->Play(0);
    manager->Update();
    // Pausing the manager keeps the source in the playing list, and that list is how the manager
    // knows what to play again after the kit is rebuilt.
    manager->SetPause(true);
    ASSERT_TRUE(source->m_PlayingNode.IsInList());
    // With this flag set, ending the pause closes the kit and opens it anew instead of just
    // resuming. The flag is static, so it is put back below to keep it from affecting later tests.
    AudioManager::SetEnteredForeground(true);
    kit.ClearLog();
    manager->SetPause(false);
    AudioManager::SetEnteredForeground(false);
    EXPECT_EQ(kit.LogOf("System::close").size(), 1u);
    ASSERT_NE(source->m_Channel, nullptr) << "played again after the rebuild";
    // The new channel begins like any other play, scheduled and paused, and needs one more update
    // to start.
    EXPECT_TRUE(source->m_ScheduledNode.IsInList());
    manager->Update();
    EXPECT_FALSE(Recorded(source->m_Channel)->paused);
}

// ---- the listener

TEST_F(AudioSourceTest, TheListenerTellsTheKitWhereItIsAndHowItMoves)
{
    TimeManager* time = static_cast<TimeManager*>(
        Object::CreateByClassID(ClassID_TimeManager, 0, nullptr, kCreateObjectDefault));
    SetManagerPtrInTable(kManagerTimeManager, time);
    AudioListener* listener = MakeListener(Vector3f(3, 0, 0));
    EXPECT_EQ(manager->GetListener(), listener);
    EXPECT_EQ(listener->GetLastPosition(), Vector3f(3, 0, 0)) << "taken when it joins";
    Transform* transform = listener->GetGameObject().QueryComponent<Transform>();
    // Turned a quarter about y, scaled and mirrored: the directions keep length 1.
    transform->SetRotation(AxisAngleToQuaternion(Vector3f(0, 1, 0), 1.5707964f));
    transform->SetLocalScale(Vector3f(2, -3, 4));
    kit.ClearLog();
    manager->Update();
    EXPECT_EQ(listener->GetUpdateMode(), kAudioUpdateFrame);
    const Calls attributes = kit.LogOf("System::set3DListenerAttributes");
    ASSERT_EQ(attributes.size(), 1u);
    // Computed from the transform and not written as numbers, because the rotation leaves tiny
    // rounding errors that would appear in the logged text.
    const Vector3f forward = NormalizeSafe(transform->TransformDirection(Vector3f(0, 0, 1)));
    EXPECT_NEAR(forward.x, 1.0f, 1e-6f);
    EXPECT_EQ(attributes[0],
              Format("System::set3DListenerAttributes(0, (3, 0, 0), (0, 0, 0), (%g, %g, %g), (0, 1, 0))",
                     forward.x, forward.y, forward.z))
        << "no jump from the origin on the first update";

    transform->SetPosition(Vector3f(4, 0, 0));
    kit.ClearLog();
    manager->Update();
    // Finding the text right behind the prefix shows that the position and velocity are the first
    // vectors of the call. The listener moved by 1, so its velocity along x equals the inverse
    // delta time.
    EXPECT_EQ(kit.LogOf("System::set3DListenerAttributes")[0].find(
                  "(4, 0, 0), (" + Format("%g", time->GetInvDeltaTime()) + ", 0, 0)"),
              std::string("System::set3DListenerAttributes(0, ").size());
    kit.ClearLog();
    manager->FixedUpdate();
    EXPECT_EQ(kit.LogOf("System::set3DListenerAttributes"), Calls{}) << "frame mode: not in the fixed step";

    // Disabling takes the listener out of the manager, which then has none.
    listener->SetEnabled(false);
    EXPECT_EQ(manager->GetListener(), nullptr);
    SetManagerPtrInTable(kManagerTimeManager, nullptr);
    DeleteObject(time);
}

TEST_F(AudioSourceTest, UnderARigidBodyParentTheListenerAndSourcesFollowTheFixedStep)
{
    // Frame and fixed steps get different inverse delta times, 50 and 100, so the logged velocity
    // tells which clock was used.
    auto* time = static_cast<TimeManager*>(
        Object::CreateByClassID(ClassID_TimeManager, 0, nullptr, kCreateObjectDefault));
    time->SetFixedDeltaTime(0.01f); // 100 steps a second; the frame's inverse is 50
    SetManagerPtrInTable(kManagerTimeManager, time);
    Quelt::GameObject* body = CreateGameObject("body", {ClassID_Transform});
    gameObjects.push_back(body);
    auto* rigidbody =
        static_cast<Component*>(Object::CreateByClassID(ClassID_Rigidbody, 0, nullptr, kCreateObjectDefault));
    body->AddComponentInternal(*rigidbody);
    rigidbody->Awaken(kAwakenFromCode);

    AudioListener* listener = MakeListener(Vector3f());
    Transform* listenerTransform = listener->GetGameObject().QueryComponent<Transform>();
    // Parented before the first manager update, since that is when the listener and the source
    // decide how they are updated. A body on the parent is enough.
    listenerTransform->SetParentInternal(body->QueryComponent<Transform>());
    source->GetGameObject().QueryComponent<Transform>()->SetParentInternal(body->QueryComponent<Transform>());
    source->Play(0);
    manager->Update(); // starts the channel; frame updates do nothing under a body
    EXPECT_EQ(listener->GetUpdateMode(), kAudioUpdateFixed);
    EXPECT_EQ(source->GetUpdateMode(), kAudioUpdateFixed);

    listenerTransform->SetPosition(Vector3f(1, 0, 0));
    source->GetGameObject().QueryComponent<Transform>()->SetPosition(Vector3f(0, 2, 0));
    kit.ClearLog();
    // A frame update after the move must pass nothing on. If it did, the movement would be used up
    // before the fixed step could measure it.
    manager->Update();
    EXPECT_EQ(kit.LogOf("System::set3DListenerAttributes"), Calls{});
    EXPECT_EQ(kit.LogOf("Channel::set3DAttributes"), Calls{});

    // Enters one fixed step, so the time manager reports the fixed inverse delta time while the
    // audio manager updates. The second call returns false and ends the stepping.
    ASSERT_TRUE(time->StepFixedTime());
    manager->FixedUpdate();
    EXPECT_FALSE(time->StepFixedTime());
    const Calls attributes = kit.LogOf("System::set3DListenerAttributes");
    ASSERT_EQ(attributes.size(), 1u);
    // The listener moved 1 along x in a step of 0.01 s, which gives 100.
    EXPECT_EQ(attributes[0].rfind("System::set3DListenerAttributes(0, (1, 0, 0), (100, 0, 0), ", 0), 0u)
        << attributes[0] << ": the fixed step's inverse delta time";
    // The source's velocity comes from its movement: the body is its parent's.
    EXPECT_EQ(kit.LogOf("Channel::set3DAttributes"),
              Calls{"Channel::set3DAttributes(" + Name(source->m_Channel) + ": (0, 2, 0), (0, 200, 0))"});

    // Taken off the body, both keep the mode they decided.
    listenerTransform->SetParentInternal(nullptr);
    kit.ClearLog();
    manager->Update();
    EXPECT_EQ(kit.LogOf("System::set3DListenerAttributes"), Calls{});
    SetManagerPtrInTable(kManagerTimeManager, nullptr);
    DeleteObject(time);
}

// A source's filters go into its own wet group, but those beside the listener act on the effects
// group and so on the sounds mixed through it.
TEST_F(AudioSourceTest, ListenerFiltersGoToTheEffectsGroupAndStayWhenItIsDisabled)
{
    AudioListener* listener = MakeListener(Vector3f());
    kit.ClearLog();
    auto* filter = AddComponent<AudioLowPassFilter>(listener->GetGameObject());
    ASSERT_NE(filter->GetDSP(), nullptr);
    EXPECT_EQ(kit.LogOf("ChannelGroup::addDSP"),
              Calls{"ChannelGroup::addDSP(" + Name(manager->GetEffectsGroup()) + ": " +
                    Name(filter->GetDSP()) + ")"});
    kit.ClearLog();
    listener->SetEnabled(false);
    // Disabling the listener makes no DSP calls at all, so its filter stays in the effects group.
    EXPECT_EQ(kit.LogOf("DSP::"), Calls{});

    kit.ClearLog();
    // Closing the kit would leave the filter with a dead DSP, so the DSP is released exactly once
    // and the pointer is cleared.
    manager->CloseFMOD();
    EXPECT_EQ(filter->GetDSP(), nullptr) << "released when the kit closes";
    EXPECT_EQ(kit.LogOf("DSP::release").size(), 1u);
}

TEST_F(AudioSourceTest, AudioComponentsAreRegisteredUnderTheirBases)
{
    struct Case
    {
        int classID, base;
        const char* name;
    } cases[] = {
        {ClassID_AudioListener, ClassID_AudioBehaviour, "AudioListener"},
        {ClassID_AudioSource, ClassID_AudioBehaviour, "AudioSource"},
        {ClassID_AudioClip, ClassID_NamedObject, "AudioClip"},
    };
    for (const Case& c : cases)
    {
        // Asserted because the checks after it, creation included, make no sense for an
        // unregistered class.
        ASSERT_TRUE(Object::IsClassRegistered(c.classID)) << c.name;
        EXPECT_TRUE(Object::IsDerivedFromClassID(c.classID, c.base)) << c.name;
        EXPECT_EQ(Object::ClassIDToString(c.classID), c.name);
        // Created and deleted without being awakened or attached to a game object, so construction
        // and destruction must work on their own.
        Object* made = Object::CreateByClassID(c.classID, 0, nullptr, kCreateObjectDefault);
        EXPECT_NE(made, nullptr) << c.name;
        DeleteObject(made);
    }
}

// Stored in a data file by the writer and loaded back: the clip and the
// source with its reference to the clip.
TEST_F(AudioSourceTest, ClipAndSourceRoundTripThroughADataFile)
{
    // Declared before the directory guard, so the working directory is restored before the folder
    // is removed.
    TemporaryFolder folder;
    source->SetVolume(0.25f);
    source->SetPitch(-1.5f);
    source->GetCustomRolloffCurve().AddKey(AnimationCurve::Keyframe(2.0f, 0.5f));
    clip->SetName("chime");
    {
        SerializedFileWriter writer;
        Quelt::GameObject& go = source->GetGameObject();
        // The game object is added first and is later loaded as object 1 of the file. Its
        // components follow, which brings the transform and the source into the same file.
        writer.AddObject("level0", &go);
        for (int i = 0; i < go.GetComponentCount(); ++i)
            writer.AddObject("level0", go.GetComponentPtrAtIndex(i));
        // Stored in a second file, so the source's reference to the clip has to be resolved across
        // files.
        writer.AddObject("sharedassets0.assets", clip);
        ASSERT_TRUE(writer.WriteDataFolder(folder.Path()));
    }
    ScopedCurrentDirectory restored;
    // The data files are asked for by bare names such as "level0", which are looked up from the
    // current directory.
    SetCurrentDirectory(folder.Path());
    PathNamePersistentManager persistent(2);
    // Resolving the ID loads the object on demand. The clip is not loaded explicitly and must come
    // in through the source's reference.
    auto* loaded = dynamic_object_cast<Quelt::GameObject>(
        PPtrBase::Resolve(persistent.GetInstanceIDFromPathAndFileID("level0", 1)));
    ASSERT_NE(loaded, nullptr);
    AudioSource* read = loaded->QueryComponent<AudioSource>();
    ASSERT_NE(read, nullptr);
    AudioClip* readClip = read->GetAudioClip();
    ASSERT_NE(readClip, nullptr);
    // The reference must lead to a newly loaded clip. Finding the one still in memory would let
    // the comparisons below pass without testing the file.
    EXPECT_NE(readClip, clip);
    EXPECT_STREQ(readClip->GetName(), "chime");
    EXPECT_EQ(readClip->GetAudioData(), clip->GetAudioData());
    EXPECT_EQ(readClip->GetType(), FMOD_SOUND_TYPE_OGGVORBIS);
    EXPECT_EQ(read->GetVolume(), 0.25f);
    EXPECT_EQ(read->GetPitch(), -1.5f);
    EXPECT_EQ(read->GetCustomRolloffCurve().GetKeyCount(), 1);
    EXPECT_FALSE(read->GetPlayOnAwake());
    // Comparing the stored bytes covers all stored fields of the clip, beyond those checked one by
    // one.
    EXPECT_EQ(WriteObjectBytes(*readClip), WriteObjectBytes(*clip));
    // The loaded objects are not in the fixture's lists, so they are deleted here, the source
    // before the clip it refers to.
    DeleteGameObjectWithComponents(*loaded);
    DeleteObject(readClip);
}
