// The low-pass filter and the reverb zone against the recording kit: their
// repairs, presets, the kit calls of enabling and disabling, and the audio
// manager closing and reopening the kit under them.

#include "External/AudioKit/RecordingAudioKit.h"
#include "Runtime/Audio/AudioFilter.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Audio/AudioReverbZone.h"
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/ManagerTable.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Serialize/PathNamePersistentManager.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Tests/Runtime/Audio/AudioTestSupport.h"
#include "Tests/Runtime/Serialize/TransferTestSupport.h"
#include "Tests/TestSupport/ConsoleCapture.h"
#include "Tests/TestSupport/LogEntryCapture.h"
#include "Tests/TestSupport/ScopedClassRegistry.h"
#include "Tests/TestSupport/ScopedCurrentDirectory.h"
#include "Tests/TestSupport/TemporaryFolder.h"
#include "Tools/SerializedFileWriter/SerializedFileWriter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using Calls = std::vector<std::string>;

// Each test drives real components and a real manager, then compares the recorded kit calls as
// text, so argument values and call order are part of what is checked. The game objects from Make
// are owned by the fixture and deleted in TearDown.
class AudioEffectComponentTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RegisterAllClasses();
        // RegisterAllClasses leaves the low-pass filter out, as the loading test at the end
        // asserts, so it is registered by hand, before InitializeAllClasses runs.
        RegisterClass_AudioLowPassFilter();
        RegisterClass_AudioReverbZone();
        Object::InitializeAllClasses();
        manager = MakeAudioManagerInTable();
        // Several tests compare the whole log, so calls from starting the manager must be gone
        // before a test body begins.
        kit.ClearLog();
        logs.Clear();
    }
    void TearDown() override
    {
        // The game objects go first, while the manager still exists, because an enabled reverb
        // zone sits in the manager's zone list.
        for (Quelt::GameObject* go : gameObjects)
            DeleteObject(go);
        DeleteObject(manager);
    }

    // A component of the class on a new active game object, awakened.
    template <class T> T* Make(bool enabled = true, Vector3f position = Vector3f())
    {
        Quelt::GameObject* go = CreateGameObject("effect", {ClassID_Transform});
        gameObjects.push_back(go);
        // The position is set before the component awakens, so the first 3D attributes an enabled
        // zone sends already carry it.
        go->QueryComponent<Transform>()->SetPosition(position);
        T* component =
            static_cast<T*>(Object::CreateByClassID(T::GetClassIDStatic(), 0, nullptr, kCreateObjectDefault));
        // Disabling comes before the component is attached and awakened. Done later, the filter
        // would already have made its unit, and the test that expects none until first need would
        // fail.
        if (!enabled)
            component->SetEnabled(false);
        go->AddComponentInternal(*component);
        component->Awaken(kAwakenFromCode);
        return component;
    }

    // Declared first, so it is built before the other members and destroyed after them, and it is
    // still there while TearDown deletes the components and the manager.
    RecordingAudioKit kit;
    LogEntryCapture logs;
    AudioManager* manager = nullptr;
    // TearDown deletes every entry, so a test must not delete one of these itself.
    std::vector<Quelt::GameObject*> gameObjects;
};
} // namespace

TEST_F(AudioEffectComponentTest, LowPassFieldsSerializeAndAreRepaired)
{
    AudioLowPassFilter* filter = Make<AudioLowPassFilter>();
    TypeTree tree;
    GenerateTypeTree(*filter, tree, 0);
    const std::string dump = tree.DebugString();
    // Searching backwards from position 0 can only match at the very start, so this is a prefix
    // test.
    EXPECT_EQ(dump.rfind("AudioLowPassFilter Base", 0), 0u) << dump;
    const size_t cutoff = dump.find("float m_CutoffFrequency");
    const size_t resonance = dump.find("float m_LowpassResonanceQ");
    const size_t curve = dump.find("AnimationCurve lowpassLevelCustomCurve");
    // A missing name gives npos, the largest size_t. The chain of comparisons therefore fails if
    // any of the first three fields is absent, but a missing curve would still pass as the
    // largest, which is why it gets its own check below.
    EXPECT_LT(dump.find("m_Enabled"), cutoff);
    EXPECT_LT(cutoff, resonance);
    EXPECT_LT(resonance, curve);
    EXPECT_NE(curve, std::string::npos) << dump;

    struct Case
    {
        // The rows cross both ends of each range: cutoff 5 becomes 10 and 30000 becomes 22000,
        // resonance 20 becomes 10 and 0.5 becomes 1. The last row is in range and must come
        // through unchanged.
        float cutoff, resonance, repairedCutoff, repairedResonance;
    } cases[] = {
        {5.0f, 20.0f, 10.0f, 10.0f},
        {30000.0f, 0.5f, 22000.0f, 1.0f},
        {1000.0f, 2.0f, 1000.0f, 2.0f},
    };
    for (const Case& c : cases)
    {
        filter->SetCutoffFrequency(c.cutoff);
        filter->SetLowpassResonanceQ(c.resonance);
        // A fresh filter for each row, so no value left from the row before can make a check pass.
        AudioLowPassFilter* loaded = Make<AudioLowPassFilter>();
        ByteStream stream(WriteObjectBytes(*filter));
        // Starts as true so that the read has to clear it; a read that never touched the flag
        // would fail the check.
        bool error = true;
        stream.ReadObject(*loaded, 0, &error);
        EXPECT_FALSE(error);
        loaded->CheckConsistency();
        EXPECT_EQ(loaded->GetCutoffFrequency(), c.repairedCutoff) << c.cutoff;
        EXPECT_EQ(loaded->GetLowpassResonanceQ(), c.repairedResonance) << c.resonance;
    }
}

TEST_F(AudioEffectComponentTest, DisabledFilterIsBypassedAndEnablingReappliesBothParameters)
{
    AudioLowPassFilter* filter = Make<AudioLowPassFilter>(false);
    EXPECT_EQ(filter->GetDSP(), nullptr) << "made on first need";
    filter->SetCutoffFrequency(800.0f);
    filter->SetLowpassResonanceQ(3.0f);
    ASSERT_NE(filter->GetOrCreateDSP(), nullptr);
    // The two setters above leave no trace, since there was no unit yet. Making the unit for a
    // disabled filter sends only the bypass, not the parameters.
    EXPECT_EQ(kit.Log(), (Calls{"System::createDSPByType(3)", "DSP::setBypass(dsp1: true)"}));

    kit.ClearLog();
    filter->SetEnabled(true);
    // The values set while disabled, 800 and 3, reach the unit here. Both go out before the bypass
    // is lifted, so the unit never runs with old parameters.
    EXPECT_EQ(kit.Log(), (Calls{"DSP::setParameter(dsp1: 0, 800)", "DSP::setParameter(dsp1: 1, 3)",
                                "DSP::setBypass(dsp1: false)"}));
    kit.ClearLog();
    filter->SetEnabled(false);
    EXPECT_EQ(kit.Log(), (Calls{"DSP::setBypass(dsp1: true)"})) << "the unit stays where it is";

    kit.ClearLog();
    filter->Cleanup();
    // The second call finds no unit, and the single release in the log shows that cleanup can be
    // repeated.
    filter->Cleanup();
    EXPECT_EQ(kit.Log(), (Calls{"DSP::release(dsp1: )"}));
    EXPECT_EQ(filter->GetDSP(), nullptr);
}

TEST_F(AudioEffectComponentTest, AnEnabledFilterMakesItsUnitAtOnce)
{
    AudioLowPassFilter* filter = Make<AudioLowPassFilter>();
    ASSERT_NE(filter->GetDSP(), nullptr);
    // Only the last bypass call counts here, so the unit may be bypassed while it is being set up.
    EXPECT_EQ(kit.LogOf("DSP::setBypass").back(), "DSP::setBypass(dsp1: false)");
    EXPECT_EQ(ToAudioFilter(filter), filter);
    EXPECT_EQ(ToAudioFilter(filter->QueryComponent<Transform>()), nullptr);
    EXPECT_EQ(ToAudioFilter(nullptr), nullptr);
}

TEST_F(AudioEffectComponentTest, ReverbZoneRepairs)
{
    AudioReverbZone* zone = Make<AudioReverbZone>(false);
    struct Case
    {
        // Points into the one zone shared by all rows, so each repair runs on top of the fields
        // already repaired by earlier rows.
        float* field;
        float stored, repaired;
    } cases[] = {
        {&zone->m_Diffusion, 50.0f, 10.0f},     {&zone->m_Density, 150.0f, 100.0f},
        {&zone->m_DecayTime, 0.0f, 0.1f},       {&zone->m_DecayHFRatio, 3.0f, 2.0f},
        {&zone->m_HFReference, 50.0f, 1000.0f}, {&zone->m_LFReference, 5000.0f, 1000.0f},
        {&zone->m_ReverbDelay, 0.5f, 0.1f},
    };
    for (const Case& c : cases)
    {
        *c.field = c.stored;
        zone->CheckConsistency();
        EXPECT_EQ(*c.field, c.repaired) << c.stored;
    }
    zone->m_Room = 300;
    zone->m_Reverb = -20000;
    // Both distances are negative and the maximum is above the minimum; both must end at 0.
    zone->m_MinDistance = -3.0f;
    zone->m_MaxDistance = -1.0f;
    zone->CheckConsistency();
    EXPECT_EQ(zone->m_Room, 0);
    EXPECT_EQ(zone->m_Reverb, -10000);
    EXPECT_EQ(zone->m_MinDistance, 0.0f);
    EXPECT_EQ(zone->m_MaxDistance, 0.0f);
    // When the two cross, the maximum is raised to the minimum, 2 to 5, and the minimum stays.
    zone->m_MinDistance = 5.0f;
    zone->m_MaxDistance = 2.0f;
    zone->CheckConsistency();
    EXPECT_EQ(zone->m_MaxDistance, 5.0f);
}

TEST_F(AudioEffectComponentTest, PresetRecords)
{
    struct Case
    {
        // In the rows for presets 1, 16 and 26 the environment is the preset less one. Preset 0 is
        // the off record with environment -1, and an index below the table gives the same record.
        int preset, environment, room, roomHF;
        float decay;
        int reflections, reverb;
        float diffusion, density;
    } cases[] = {
        {0, -1, -10000, -10000, 1.0f, -2602, 200, 0.0f, 0.0f},
        {1, 0, -1000, -100, 1.49f, -2602, 200, 100.0f, 100.0f},
        {16, 15, -1000, -3300, 1.49f, -2560, -229, 79.0f, 100.0f},
        {26, 25, -1000, -151, 7.56f, -626, 774, 100.0f, 100.0f},
        {-4, -1, -10000, -10000, 1.0f, -2602, 200, 0.0f, 0.0f}, // below the table: off
    };
    AudioReverbZone* zone = Make<AudioReverbZone>(false);
    for (const Case& c : cases)
    {
        const FMOD_REVERB_PROPERTIES p = zone->GetReverbProperties(c.preset);
        EXPECT_EQ(p.Environment, c.environment) << c.preset;
        EXPECT_EQ(p.Room, c.room) << c.preset;
        EXPECT_EQ(p.RoomHF, c.roomHF) << c.preset;
        EXPECT_EQ(p.DecayTime, c.decay) << c.preset;
        EXPECT_EQ(p.Reflections, c.reflections) << c.preset;
        EXPECT_EQ(p.Reverb, c.reverb) << c.preset;
        EXPECT_EQ(p.Diffusion, c.diffusion) << c.preset;
        EXPECT_EQ(p.Density, c.density) << c.preset;
    }
    // The bound is inclusive, so the user preset's base record must hold these four shared values
    // too.
    for (int i = 0; i <= kReverbUserPreset; ++i)
    {
        const FMOD_REVERB_PROPERTIES& p = GetReverbPreset(i);
        EXPECT_EQ(p.RoomLF, 0);
        EXPECT_EQ(p.HFReference, 5000.0f);
        EXPECT_EQ(p.LFReference, 250.0f);
        EXPECT_EQ(p.RoomRolloffFactor, 0.0f);
    }
}

TEST_F(AudioEffectComponentTest, APresetOverwritesTheStoredFieldsOnAwaken)
{
    AudioReverbZone* zone = Make<AudioReverbZone>(false);
    zone->m_ReverbPreset = 5;
    zone->m_Room = -200;
    // Make has already awakened the zone once with its default preset; this second awakening, as
    // after a load, applies preset 5. Room goes from -200 to -1000 although the zone is disabled.
    zone->Awaken(kAwakenLoadedFromFile);
    EXPECT_EQ(zone->m_Room, -1000);
    EXPECT_EQ(zone->m_DecayTime, 0.5f);
}

TEST_F(AudioEffectComponentTest, AUserPresetPassesItsOwnFieldsOnTheUserBase)
{
    AudioReverbZone* zone = Make<AudioReverbZone>(false);
    zone->m_ReverbPreset = 27;
    zone->m_Room = -300;
    zone->m_DecayTime = 4.0f;
    zone->m_Diffusion = 7.0f;
    zone->Awaken(kAwakenLoadedFromFile);
    EXPECT_EQ(zone->m_Room, -300) << "a user preset keeps the fields";
    zone->SetEnabled(true);
    // The environment is not one of the fields set above: -1 comes from the user preset's base
    // record, while room, decay time and diffusion come from the zone.
    EXPECT_EQ(kit.reverbProperties.Environment, -1);
    EXPECT_EQ(kit.reverbProperties.Room, -300);
    EXPECT_EQ(kit.reverbProperties.DecayTime, 4.0f);
    EXPECT_EQ(kit.reverbProperties.Diffusion, 7.0f);
}

TEST_F(AudioEffectComponentTest, DisablingAndEnablingKeepsTheReverbAndTakesTheCurrentPosition)
{
    AudioReverbZone* zone = Make<AudioReverbZone>(true, Vector3f(1, 2, 3));
    // The first enabling sends position and properties twice, and the comparison is exact, so
    // dropping the repeat would fail here. The 10 and 15 are the zone's default minimum and
    // maximum distances.
    EXPECT_EQ(kit.Log(), (Calls{"System::createReverb()", "Reverb::setActive(reverb1: true)",
                                "Reverb::set3DAttributes(reverb1: (1, 2, 3), 10, 15)",
                                "Reverb::setProperties(reverb1: environment 0)",
                                "Reverb::set3DAttributes(reverb1: (1, 2, 3), 10, 15)",
                                "Reverb::setProperties(reverb1: environment 0)"}));
    EXPECT_EQ(manager->GetReverbZones().Size(), 1u);

    zone->QueryComponent<Transform>()->SetPosition(Vector3f(4, 5, 6));
    kit.ClearLog();
    zone->SetEnabled(false);
    // Disabling deactivates the reverb without releasing it, and takes the zone off the manager's
    // list.
    EXPECT_EQ(kit.Log(), (Calls{"Reverb::setActive(reverb1: false)"}));
    EXPECT_TRUE(manager->GetReverbZones().IsEmpty());
    kit.ClearLog();
    zone->SetEnabled(true);
    // No createReverb appears: the same reverb1 is activated again and given the position set
    // before the zone was disabled.
    EXPECT_EQ(kit.Log(), (Calls{"Reverb::setActive(reverb1: true)",
                                "Reverb::set3DAttributes(reverb1: (4, 5, 6), 10, 15)",
                                "Reverb::setProperties(reverb1: environment 0)"}));

    // The manager releases the reverb when it closes the kit and makes it
    // again when it reopens it.
    kit.ClearLog();
    // The zone is enabled again at this point, so it is back on the manager's list when the kit is
    // reopened.
    manager->ReloadFMOD();
    EXPECT_EQ(kit.LogOf("Reverb::release"), Calls{"Reverb::release(reverb1: )"});
    EXPECT_EQ(kit.LogOf("System::createReverb").size(), 1u);
    EXPECT_NE(zone->GetReverb(), nullptr);
}

TEST_F(AudioEffectComponentTest, AFailedReverbIsReportedAndTheZoneDoesNothing)
{
    // Must be set before Make, because awakening an enabled zone creates the reverb at once.
    kit.Fail("System::createReverb", FMOD_ERR_MEMORY);
    AudioReverbZone* zone = Make<AudioReverbZone>();
    EXPECT_EQ(zone->GetReverb(), nullptr);
    // An assertion that stops the test, since the lines below index the first entry.
    ASSERT_EQ(logs.Entries().size(), 1u);
    EXPECT_EQ(logs.Entries()[0].message, FMOD_ErrorString(FMOD_ERR_MEMORY));
    EXPECT_EQ(logs.Entries()[0].file, "Runtime/Audio/AudioReverbZone");
    EXPECT_EQ(logs.Entries()[0].mode, kLogModeError);
    EXPECT_EQ(kit.LogOf("Reverb::"), Calls{});
    // With no reverb, disabling and updating must neither crash nor send a reverb call.
    zone->SetEnabled(false);
    zone->Update();
    EXPECT_EQ(kit.LogOf("Reverb::"), Calls{});
}

// The player's classes do not include the filters: a stored game object with
// a low-pass filter loads without it.
TEST(AudioFilterLoading, AStoredLowPassFilterIsDroppedFromItsGameObject)
{
    TemporaryFolder folder;
    {
        // This registry lasts only for the inner block, so the filter is known while writing and
        // unknown again when the loading registry is set up.
        ScopedClassRegistry writing;
        RegisterAllClasses();
        RegisterClass_AudioLowPassFilter();
        Object::InitializeAllClasses();
        Quelt::GameObject* go = CreateGameObject("filtered", {ClassID_Transform});
        Component* filter = static_cast<Component*>(
            Object::CreateByClassID(ClassID_AudioLowPassFilter, 0, nullptr, kCreateObjectDefault));
        go->AddComponentInternal(*filter);
        ASSERT_EQ(go->GetComponentCount(), 2);
        SerializedFileWriter writer;
        // The order of adding decides the file IDs used below: the game object is 1, the transform
        // 2 and the filter 3.
        writer.AddObject("level0", go);
        for (int i = 0; i < go->GetComponentCount(); ++i)
            writer.AddObject("level0", go->GetComponentPtrAtIndex(i));
        ASSERT_TRUE(writer.WriteDataFolder(folder.Path()));
        DeleteObject(go);
    }
    ScopedClassRegistry loading;
    RegisterAllClasses();
    Object::InitializeAllClasses();
    // Guards the premise: if the filter were registered here, the load would keep it and the test
    // would prove nothing.
    ASSERT_FALSE(Object::IsClassRegistered(ClassID_AudioLowPassFilter));
    ScopedCurrentDirectory restored;
    // The level is opened by the bare name level0, so the data folder has to be the current
    // directory.
    SetCurrentDirectory(folder.Path());
    ConsoleCapture console;
    PathNamePersistentManager persistent(2);
    auto* loaded = dynamic_object_cast<Quelt::GameObject>(
        PPtrBase::Resolve(persistent.GetInstanceIDFromPathAndFileID("level0", 1)));
    ASSERT_NE(loaded, nullptr);
    // The entry for the filter is removed from the component list, not left as an empty slot: two
    // were written, one remains.
    EXPECT_EQ(loaded->GetComponentCount(), 1);
    EXPECT_EQ(loaded->GetComponentClassIDAtIndex(0), ClassID_Transform);
    EXPECT_EQ(PPtrBase::Resolve(persistent.GetInstanceIDFromPathAndFileID("level0", 3)), nullptr);
    EXPECT_TRUE(console.Contains("Could not produce class with ID 169")) << console.Text();
    DeleteObject(loaded);
}
