// The audio manager against the recording kit: the set-up's calls and their
// failures, the settings, the scheduled starts, the passes, pause and resume,
// and the rolloff callback.

#include "External/AudioKit/RecordingAudioKit.h"
#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Audio/AudioServices.h"
#include "Runtime/Audio/AudioSession.h"
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/ManagerTable.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Tests/Runtime/Serialize/TransferTestSupport.h"
#include "Tests/TestSupport/ConsoleCapture.h"
#include "Tests/TestSupport/HangGuard.h"
#include "Tests/TestSupport/LogEntryCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// Runs a real AudioManager against a RecordingAudioKit, which logs each kit call as text, and
// compares those logs with the expected calls. Test sources and listeners, made by class ID, push
// their names to a shared trace when a pass reaches them, so the order of the passes can be
// checked too. The fixture puts a fresh manager in the manager table for each test. Tests that
// need one manager per case build a new kit first, then a manager that takes over the table slot,
// and put the fixture's manager back at the end.
constexpr int ClassID_TestAudioSource = 191;
constexpr int ClassID_TestAudioListener = 192;
constexpr int ClassID_TestRigidbody = ClassID_Rigidbody;

// Kept outside the fixture because the sources and listeners are created by class ID and get no
// reference to the test. SetUp empties it, so nothing from an earlier test is left.
std::vector<std::string> gTrace;

// A source that traces its passes.
class TestAudioSource : public AudioSource
{
    REGISTER_DERIVED_CLASS(TestAudioSource, AudioSource)
public:
    TestAudioSource(BaseAllocator* allocator, ObjectCreationMode mode) : AudioSource(allocator, mode) {}
    void Update() override { gTrace.push_back("update " + name); }
    void FixedUpdate() override { gTrace.push_back("fixed " + name); }

    std::string name;

private:
    // The hooks do nothing, so a source enters a list only when a test or the manager itself puts
    // it there, and the expected list orders depend on nothing else.
    void AddToManager() override {}
    void RemoveFromManager() override {}
};
IMPLEMENT_CLASS(TestAudioSource)

class TestAudioListener : public AudioBehaviour
{
    REGISTER_DERIVED_CLASS(TestAudioListener, AudioBehaviour)
public:
    TestAudioListener(BaseAllocator* allocator, ObjectCreationMode mode) : AudioBehaviour(allocator, mode) {}
    void Update() override { gTrace.push_back("update listener " + name); }
    void FixedUpdate() override { gTrace.push_back("fixed listener " + name); }

    std::string name;
    // The listener carries its own list node, whose data points back to it. AddListener and
    // RemoveListener take this node rather than the listener.
    ListNode<AudioBehaviour> node{this};

private:
    // Empty for the same reason as in the source: the tests link and unlink the node themselves.
    void AddToManager() override {}
    void RemoveFromManager() override {}
};
IMPLEMENT_CLASS(TestAudioListener)

// Stands in for the rigid body while no physics class is registered.
class TestRigidbody : public Component
{
    REGISTER_DERIVED_CLASS(TestRigidbody, Component)
public:
    TestRigidbody(BaseAllocator* allocator, ObjectCreationMode mode) : Component(allocator, mode) {}
};
IMPLEMENT_CLASS(TestRigidbody)

class FakeSession : public AudioSessionServices
{
public:
    int Initialize() override { return initializeStatus; }
    // Writes the flag even when the status it returns is a failure, so a test can check that the
    // manager ignores the value of a failed query.
    int GetOtherAudioIsPlaying(std::uint32_t* playing) override
    {
        *playing = otherAudioIsPlaying;
        return queryStatus;
    }
    int initializeStatus = 0;
    int queryStatus = 0;
    std::uint32_t otherAudioIsPlaying = 0;
};

// Members are built in declaration order, so the kit and the session exist before anything uses
// them. The manager and the objects are raw pointers that TearDown deletes while the kit is still
// alive.
class AudioManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        gTrace.clear();
        RegisterAllClasses();
        RegisterClass_AudioSource();
        RegisterClass_TestAudioSource();
        RegisterClass_TestAudioListener();
        if (!Object::IsClassRegistered(ClassID_Rigidbody))
            RegisterClass_TestRigidbody();
        Object::InitializeAllClasses();
        manager = MakeManager();
        // Drops whatever registration and creation logged, because several tests expect an exact
        // number of entries.
        logs.Clear();
    }
    void TearDown() override
    {
        // Sources, listeners and clips go before the manager that may still list them. A test that
        // deletes one of these itself must first take it out of the list, or it would be deleted
        // twice.
        for (Object* object : objects)
            DeleteObject(object);
        DeleteObject(manager);
        // The flag is static and outlives the manager, so a value left set would change how the
        // next test resumes.
        AudioManager::SetEnteredForeground(false);
    }

    // Replaces whatever manager the table slot held without deleting it. The caller owns the new
    // one, and a test that calls this must delete it and store the fixture's manager in the slot
    // again.
    AudioManager* MakeManager()
    {
        AudioManager* made = static_cast<AudioManager*>(
            Object::CreateByClassID(ClassID_AudioManager, 0, nullptr, kCreateObjectDefault));
        SetManagerPtrInTable(kManagerAudioManager, made);
        return made;
    }
    // Sets the kit up and forgets the calls it made.
    void SetUpKit()
    {
        manager->Awaken(kAwakenFromCode);
        // A fatal assertion leaves only this helper, not the test that called it, so a test goes
        // on even when the kit has no system object.
        ASSERT_NE(manager->GetFMODSystem(), nullptr);
        kit.ClearLog();
    }
    // The source has no clip and no channel and is in no list yet. The fixture owns it through the
    // object list.
    TestAudioSource* MakeSource(const std::string& name)
    {
        TestAudioSource* source = static_cast<TestAudioSource*>(
            Object::CreateByClassID(ClassID_TestAudioSource, 0, nullptr, kCreateObjectDefault));
        source->name = name;
        objects.push_back(source);
        return source;
    }
    // A source that plays its clip on a fresh channel and is in the playing list.
    TestAudioSource* MakePlayingSource(const std::string& name)
    {
        TestAudioSource* source = MakeSource(name);
        // The first playing source makes the clip and later ones share it, so it is made at most
        // once per test.
        if (clip == nullptr)
        {
            clip = static_cast<AudioClip*>(
                Object::CreateByClassID(ClassID_AudioClip, 0, nullptr, kCreateObjectDefault));
            clip->SetAudioData(FMOD_SOUND_TYPE_OGGVORBIS, FMOD_SOUND_FORMAT_PCM16, {1, 2, 3});
            objects.push_back(clip);
        }
        source->SetAudioClip(clip);
        // The channel is handed over directly instead of through a play, so no playSound call
        // reaches the log and channel numbers follow the order of the MakeChannel calls.
        source->m_Channel = kit.MakeChannel();
        source->m_PausedStart = false;
        // Always the fixture's manager. A test with its own manager has to add the source there as
        // well.
        manager->AddSource(*source);
        return source;
    }
    TestAudioListener* MakeListener(const std::string& name)
    {
        TestAudioListener* listener = static_cast<TestAudioListener*>(
            Object::CreateByClassID(ClassID_TestAudioListener, 0, nullptr, kCreateObjectDefault));
        listener->name = name;
        objects.push_back(listener);
        return listener;
    }
    // The cast holds because the tests put only TestAudioSource objects in these lists.
    static std::vector<std::string> Names(List<AudioSource>& list)
    {
        std::vector<std::string> out;
        for (AudioSourceListNode& node : list)
            out.push_back(static_cast<TestAudioSource*>(node.GetData())->name);
        return out;
    }

    RecordingAudioKit kit;
    FakeSession session;
    // Must stay below the session, whose address it takes. It keeps the fake installed for as long
    // as the fixture lives.
    ScopedService<AudioSessionServices> installedSession{&session};
    LogEntryCapture logs;
    ConsoleCapture console;
    AudioManager* manager = nullptr;
    AudioClip* clip = nullptr;
    // Owned objects, deleted by TearDown in the order they were added.
    std::vector<Object*> objects;
};

using Calls = std::vector<std::string>;
} // namespace

TEST_F(AudioManagerTest, FullSetUpMakesTheCallsInOrder)
{
    // Three distinct values set before the set-up, so each can be recognised at the end of the
    // log: 0.5 as the master volume, 2 and 3 as the first and last 3-D settings.
    manager->SetVolume(0.5f);
    manager->SetDopplerFactor(2.0f);
    manager->SetRolloffScale(3.0f);
    manager->Awaken(kAwakenFromCode);
    // The calls up to the volume of group1 are the set-up proper. From getSpeakerMode on, Awaken
    // compares the mode and applies the settings, the same four calls it makes alone when the kit
    // is already running. No setDSPBufferSize appears because the size was left unset.
    EXPECT_EQ(kit.Log(), (Calls{
                             "FMOD_Debug_SetLevel(0)",
                             "FMOD_System_Create()",
                             "System::getNumDrivers()",
                             "System::getDriver()",
                             "System::getDriverCaps(0)",
                             "System::setSpeakerMode(2)",
                             "System::init(100, 0, category 2)",
                             "System::setStreamBufferSize(64000, 8)",
                             "System::setCallback(callback)",
                             "System::set3DRolloffCallback(callback)",
                             "System::getMasterChannelGroup()",
                             "System::createChannelGroup(null)",
                             "System::createChannelGroup(null)",
                             "System::createChannelGroup(null)",
                             "ChannelGroup::addGroup(master: group3)",
                             "ChannelGroup::addGroup(master: group2)",
                             "ChannelGroup::setVolume(group1: 1)",
                             "System::getSpeakerMode()",
                             "System::getMasterChannelGroup()",
                             "ChannelGroup::setVolume(master: 0.5)",
                             "System::set3DSettings(2, 1, 3)",
                         }));
    // The kit numbers groups in creation order, so these names show that the direct group is made
    // first, then effects, then dry. Only effects and dry are added to the master; the direct
    // group gets a volume of 1 instead.
    EXPECT_EQ(kit.NameOf(manager->GetDirectGroup()), "group1");
    EXPECT_EQ(kit.NameOf(manager->GetEffectsGroup()), "group2");
    EXPECT_EQ(kit.NameOf(manager->GetDryGroup()), "group3");
    EXPECT_EQ(kit.NameOf(manager->GetMasterGroup()), "master");
    EXPECT_TRUE(logs.Entries().empty()) << (logs.Entries().empty() ? "" : logs.Entries()[0].message);
    EXPECT_TRUE(kit.rolloffCallback == &AudioRolloffCallback);
    EXPECT_TRUE(kit.systemCallback == &AudioManager::SystemCallback);
    EXPECT_EQ(manager->GetLastErrorCode(), FMOD_OK);
}

// Each failing step: its message, its log mode, whether set-up goes on past
// it, and the error the manager keeps.
TEST_F(AudioManagerTest, EachFailedSetUpStepIsReportedAndKept)
{
    // One row fails one kit call. Only a failed speaker mode is a warning that set-up survives;
    // the other failures are errors that end it at once.
    struct Case
    {
        const char* call;
        // Counts from one where it is set: for createChannelGroup, 1 fails the first group and 3
        // lets two groups through before failing.
        int occurrence;
        FMOD_RESULT result;
        const char* prefix;
        int mode;
        // The set-up reached init / finished.
        bool reachesInit;
        bool succeeds;
    } cases[] = {
        {"FMOD_System_Create", 0, FMOD_ERR_MEMORY, "FMOD failed to initialize ... ", kLogModeError, false,
         false},
        {"System::setOutput", 0, FMOD_ERR_OUTPUT_INIT, "FMOD failed to initialize nosound device... ",
         kLogModeError, false, false},
        {"System::getDriverCaps", 0, FMOD_ERR_OUTPUT_DRIVERCALL,
         "FMOD failed to get driver capabilities ... ", kLogModeError, false, false},
        {"System::setSpeakerMode", 0, FMOD_ERR_INVALID_SPEAKER, "FMOD failed to set speaker mode ... ",
         kLogModeWarning, true, true},
        {"System::setDSPBufferSize", 0, FMOD_ERR_INVALID_PARAM, "FMOD failed to set DSP Buffer size ... ",
         kLogModeError, false, false},
        {"System::init", 0, FMOD_ERR_OUTPUT_INIT, "FMOD failed to initialize ... ", kLogModeError, true,
         false},
        {"System::setStreamBufferSize", 0, FMOD_ERR_INVALID_PARAM, "FMOD failed to initialize ... ",
         kLogModeError, true, false},
        {"System::setCallback", 0, FMOD_ERR_INTERNAL, "FMOD failed to setup system callbacks ... ",
         kLogModeError, true, false},
        {"System::set3DRolloffCallback", 0, FMOD_ERR_INTERNAL, "FMOD failed to setup channel callbacks ... ",
         kLogModeError, true, false},
        {"System::getMasterChannelGroup", 0, FMOD_ERR_UNINITIALIZED,
         "FMOD failed to setup channel groups ... ", kLogModeError, true, false},
        {"System::createChannelGroup", 1, FMOD_ERR_MEMORY, "FMOD failed to setup channel groups ... ",
         kLogModeError, true, false},
        {"System::createChannelGroup", 3, FMOD_ERR_MEMORY, "FMOD failed to setup channel groups ... ",
         kLogModeError, true, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.call) + " #" + std::to_string(c.occurrence));
        RecordingAudioKit caseKit;
        // Set-up calls setOutput only when the kit reports no driver, so that one case needs a
        // count of zero to reach the call it fails.
        caseKit.numDrivers = std::strcmp(c.call, "System::setOutput") == 0 ? 0 : 1;
        caseKit.Fail(c.call, c.result, c.occurrence);
        AudioManager* caseManager = MakeManager();
        // Set in each case because a size of zero skips setDSPBufferSize, and the case that fails
        // that call would then never fail.
        caseManager->SetDSPBufferSize(512);
        // Making the manager may log as well; the count below must cover InitFMOD alone.
        logs.Clear();

        // InitFMOD is called directly rather than through Awaken, which gives the test its result
        // and keeps Awaken's own calls out of the log.
        EXPECT_EQ(caseManager->InitFMOD(), c.succeeds);
        // Fatal, because the next line reads the first entry.
        ASSERT_EQ(logs.Entries().size(), 1u);
        const CapturedLogEntry& entry = logs.Entries()[0];
        EXPECT_EQ(entry.message, std::string(c.prefix) + FMOD_ErrorString(c.result));
        EXPECT_EQ(entry.mode, c.mode);
        EXPECT_EQ(entry.file, "Runtime/Audio/AudioManager");
        // Holds for the speaker mode case too: set-up returns true there, yet the manager still
        // keeps the error.
        EXPECT_EQ(caseManager->GetLastErrorCode(), c.result);
        EXPECT_EQ(caseManager->GetLastError(), FMOD_ErrorString(c.result));
        // A failing call is logged as well, so the case that fails init itself also counts one
        // init.
        EXPECT_EQ(caseKit.LogOf("System::init").size(), c.reachesInit ? 1u : 0u);
        // The groups are attached only after all three exist, so a failure at the first or the
        // third leaves no addGroup call at all.
        EXPECT_EQ(caseKit.LogOf("ChannelGroup::addGroup").size(), c.succeeds ? 2u : 0u);
        if (!c.succeeds)
        {
            // Searching backwards from position 0 can match only at the start, so this checks that
            // the last logged line begins with the failed call.
            EXPECT_EQ(caseKit.Log().back().rfind(c.call, 0), 0u) << "set-up stopped at the failed call";
        }
        DeleteObject(caseManager);
    }
    // The slot still names the last case's deleted manager, so the fixture's own goes back before
    // TearDown.
    SetManagerPtrInTable(kManagerAudioManager, manager);
}

TEST_F(AudioManagerTest, WithoutASystemObjectThePassesDoNothing)
{
    // With no system object the manager keeps a null pointer, and the four calls below must each
    // notice it.
    kit.Fail("FMOD_System_Create", FMOD_ERR_MEMORY);
    manager->Awaken(kAwakenFromCode);
    EXPECT_EQ(manager->GetFMODSystem(), nullptr);
    TestAudioListener* listener = MakeListener("L");
    // A listener and a source are listed so that an empty trace means the passes stopped early,
    // not that they had nothing to visit.
    manager->AddListener(listener->node);
    MakePlayingSource("A");
    // Forgets the failed creation, so whatever is in the log at the end came from the passes.
    kit.ClearLog();
    manager->Update();
    manager->FixedUpdate();
    manager->SetListenerAttributes(Vector3f(1, 2, 3), Vector3f(), Vector3f(0, 0, 1), Vector3f(0, 1, 0));
    manager->CloseFMOD();
    EXPECT_TRUE(gTrace.empty());
    EXPECT_TRUE(kit.Log().empty());
}

TEST_F(AudioManagerTest, FailedLastGroupKeepsTheGroupsMadeBefore)
{
    // The third group is the dry one, so direct and effects have already been made when set-up
    // stops.
    kit.Fail("System::createChannelGroup", FMOD_ERR_MEMORY, 3);
    EXPECT_FALSE(manager->InitFMOD());
    EXPECT_EQ(kit.NameOf(manager->GetDirectGroup()), "group1");
    EXPECT_EQ(kit.NameOf(manager->GetEffectsGroup()), "group2");
    EXPECT_EQ(manager->GetDryGroup(), nullptr);
    EXPECT_EQ(kit.NameOf(manager->GetMasterGroup()), "master");
    // Calls on a group start with this prefix, while creating one is logged under System. An empty
    // result therefore means the groups were neither attached nor given a volume, and also not
    // released after the failure.
    EXPECT_TRUE(kit.LogOf("ChannelGroup::").empty());
    EXPECT_NE(logs.Find("channel groups"), nullptr);
}

// The mode used is the lower of the stored and the driver's: 5.1 on a stereo driver becomes 2, and
// stereo on a 5.1 driver stays 2. Prologic, 7, is passed on although it is above stereo's 2.
TEST_F(AudioManagerTest, SpeakerModeIsLoweredToTheDriversExceptTheSurroundMix)
{
    struct Case
    {
        FMOD_SPEAKERMODE driver;
        int stored;
        const char* expectedCall;
        int expectedSetting;
    } cases[] = {
        {FMOD_SPEAKERMODE_STEREO, FMOD_SPEAKERMODE_5POINT1, "System::setSpeakerMode(2)", 2},
        {FMOD_SPEAKERMODE_STEREO, FMOD_SPEAKERMODE_PROLOGIC, "System::setSpeakerMode(7)", 7},
        {FMOD_SPEAKERMODE_5POINT1, FMOD_SPEAKERMODE_STEREO, "System::setSpeakerMode(2)", 2},
        {FMOD_SPEAKERMODE_MONO, FMOD_SPEAKERMODE_STEREO, "System::setSpeakerMode(1)", 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.expectedCall);
        RecordingAudioKit caseKit;
        caseKit.driverSpeakerMode = c.driver;
        AudioManager* caseManager = MakeManager();
        caseManager->SetDefaultSpeakerMode(c.stored);
        EXPECT_TRUE(caseManager->InitFMOD());
        EXPECT_EQ(caseKit.LogOf("System::setSpeakerMode"), Calls{c.expectedCall});
        // The lowered mode is written back to the setting, so the stored 5.1 reads as 2
        // afterwards. The driver's own mode is kept separately.
        EXPECT_EQ(caseManager->GetDefaultSpeakerMode(), c.expectedSetting);
        EXPECT_EQ(caseManager->GetDriverSpeakerMode(), c.driver);
        DeleteObject(caseManager);
    }
    SetManagerPtrInTable(kManagerAudioManager, manager);
}

// Zero means the kit's own buffer size is left alone. A nonzero size is passed with a buffer count
// of 4.
TEST_F(AudioManagerTest, DSPBufferSizeZeroMakesNoCall)
{
    struct Case
    {
        int size;
        Calls expected;
    } cases[] = {{0, {}}, {512, {"System::setDSPBufferSize(512, 4)"}}};
    for (const Case& c : cases)
    {
        RecordingAudioKit caseKit;
        AudioManager* caseManager = MakeManager();
        caseManager->SetDSPBufferSize(c.size);
        EXPECT_TRUE(caseManager->InitFMOD());
        EXPECT_EQ(caseKit.LogOf("System::setDSPBufferSize"), c.expected) << c.size;
        DeleteObject(caseManager);
    }
    SetManagerPtrInTable(kManagerAudioManager, manager);
}

// The ambient category is chosen only when the query succeeds, reports other audio and the
// override is off. Each other combination here gives solo ambient.
TEST_F(AudioManagerTest, SessionCategoryFollowsOtherAudioAndTheOverride)
{
    PlayerSettings* settings = CreateObjectFromCode<PlayerSettings>();
    SetManagerPtrInTable(kManagerPlayerSettings, settings);
    struct Case
    {
        std::uint32_t otherAudio;
        bool overrideSetting;
        int initializeStatus;
        int queryStatus;
        int category;
        const char* console;
    } cases[] = {
        {1, false, 0, 0, FMOD_IPHONE_SESSIONCATEGORY_AMBIENTSOUND, ""},
        {0, false, 0, 0, FMOD_IPHONE_SESSIONCATEGORY_SOLOAMBIENTSOUND, ""},
        {1, true, 0, 0, FMOD_IPHONE_SESSIONCATEGORY_SOLOAMBIENTSOUND, ""},
        // A failed query counts as no other audio, whatever it wrote.
        {1, false, 0, -50, FMOD_IPHONE_SESSIONCATEGORY_SOLOAMBIENTSOUND,
         "Querying audio session failed (errNO:-50)\n"},
        {1, false, 7, 0, FMOD_IPHONE_SESSIONCATEGORY_AMBIENTSOUND,
         "Error initializing AudioSession(errNO:7)\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.category);
        RecordingAudioKit caseKit;
        // The fake session is shared by the cases, so all of its answers are set anew each time.
        session.otherAudioIsPlaying = c.otherAudio;
        session.initializeStatus = c.initializeStatus;
        session.queryStatus = c.queryStatus;
        settings->overrideIPodMusic = c.overrideSetting;
        console.Clear();
        AudioManager* caseManager = MakeManager();
        EXPECT_TRUE(caseManager->InitFMOD());
        // Fatal, because the record's fields mean nothing unless set-up handed one to the kit.
        ASSERT_TRUE(caseKit.gotDriverRecord);
        EXPECT_EQ(caseKit.driverRecord.sessionCategory, c.category);
        EXPECT_FALSE(caseKit.driverRecord.forceSpeakerOutput);
        EXPECT_FALSE(caseKit.driverRecord.forceMixWithOthers);
        // The whole text is compared, so the cases with an empty string also check that nothing is
        // printed.
        EXPECT_EQ(console.Text(), c.console);
        DeleteObject(caseManager);
    }
    DeleteObject(settings);
    SetManagerPtrInTable(kManagerAudioManager, manager);
}

TEST_F(AudioManagerTest, NoDriverChoosesTheNoSoundOutputAndGoesOn)
{
    kit.numDrivers = 0;
    EXPECT_TRUE(manager->InitFMOD());
    const Calls& log = kit.Log();
    // Gives the position of a call in the log, or the log's length when it is absent, so a missing
    // setOutput counts as later than the speaker mode and fails the first check.
    const auto at = [&](const std::string& call)
    { return std::find(log.begin(), log.end(), call) - log.begin(); };
    EXPECT_LT(at("System::setOutput(2)"), at("System::setSpeakerMode(2)"));
    EXPECT_LT(at("System::setSpeakerMode(2)"), at("System::init(100, 0, category 2)"));
}

TEST_F(AudioManagerTest, RestartsReuseTheSystemObjectAndAwakenReappliesTheSettings)
{
    SetUpKit();
    // A second set-up without a close makes three more groups, which is why the release calls
    // further down name group4 to group6.
    EXPECT_TRUE(manager->InitFMOD());
    EXPECT_TRUE(kit.LogOf("FMOD_System_Create").empty());

    // Same speaker mode: only the volume and the 3-D settings.
    kit.ClearLog();
    // Differs from the default, so the log shows that the new value was applied without a restart.
    manager->SetVolume(0.25f);
    manager->Awaken(kAwakenFromCode);
    EXPECT_EQ(kit.Log(), (Calls{"System::getSpeakerMode()", "System::getMasterChannelGroup()",
                                "ChannelGroup::setVolume(master: 0.25)", "System::set3DSettings(1, 1, 1)"}));

    // Another mode: the kit is closed and set up again first.
    kit.ClearLog();
    // The kit now reports mono while the setting is still stereo. That mismatch is what makes
    // Awaken restart the kit.
    kit.speakerMode = FMOD_SPEAKERMODE_MONO;
    manager->Awaken(kAwakenFromCode);
    const Calls& log = kit.Log();
    // Fatal, since the iterators below reach up to the sixth entry.
    ASSERT_GE(log.size(), 8u);
    EXPECT_EQ(log[0], "System::getSpeakerMode()");
    // The release order is direct, dry, effects, then the master, and the system is closed only
    // after all four.
    EXPECT_EQ(
        Calls(log.begin() + 1, log.begin() + 6),
        (Calls{"ChannelGroup::release(group4: )", "ChannelGroup::release(group6: )",
               "ChannelGroup::release(group5: )", "ChannelGroup::release(master: )", "System::close()"}));
    EXPECT_EQ(kit.LogOf("System::init").size(), 1u);
    // Closing keeps the system object, so the restart initializes it again instead of creating
    // another.
    EXPECT_TRUE(kit.LogOf("FMOD_System_Create").empty());
    EXPECT_EQ(log.back(), "System::set3DSettings(1, 1, 1)");
}

// The callback reacts only to a device list change, and selects driver 0 only if there is at least
// one driver. It returns the kit's error in both failing cases but logs only a failed setDriver.
TEST_F(AudioManagerTest, DeviceListChangeSelectsTheFirstDevice)
{
    SetUpKit();
    FMOD::System* system = manager->GetFMODSystem();
    struct Case
    {
        FMOD_SYSTEM_CALLBACKTYPE type;
        int drivers;
        const char* failing;
        FMOD_RESULT expected;
        Calls calls;
    } cases[] = {
        {FMOD_SYSTEM_CALLBACKTYPE(3), 1, nullptr, FMOD_OK, {}},
        {FMOD_SYSTEM_CALLBACKTYPE_DEVICELISTCHANGED, 0, nullptr, FMOD_OK, {"System::getNumDrivers()"}},
        {FMOD_SYSTEM_CALLBACKTYPE_DEVICELISTCHANGED,
         2,
         nullptr,
         FMOD_OK,
         {"System::getNumDrivers()", "System::setDriver(0)"}},
        {FMOD_SYSTEM_CALLBACKTYPE_DEVICELISTCHANGED,
         2,
         "System::getNumDrivers",
         FMOD_ERR_OUTPUT_DRIVERCALL,
         {"System::getNumDrivers()"}},
        {FMOD_SYSTEM_CALLBACKTYPE_DEVICELISTCHANGED,
         2,
         "System::setDriver",
         FMOD_ERR_OUTPUT_INIT,
         {"System::getNumDrivers()", "System::setDriver(0)"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.failing != nullptr ? c.failing : "");
        kit.ClearLog();
        // One kit serves all the cases, so a failure set for the previous case must not reach this
        // one.
        kit.ClearFailures();
        logs.Clear();
        kit.numDrivers = c.drivers;
        if (c.failing != nullptr)
            kit.Fail(c.failing, c.expected);
        // The callback is static and gets the system as an argument, so it can be called here just
        // as the kit would call it.
        EXPECT_EQ(AudioManager::SystemCallback(system, c.type, nullptr, nullptr), c.expected);
        EXPECT_EQ(kit.Log(), c.calls);
        const bool reported = c.failing != nullptr && std::strcmp(c.failing, "System::setDriver") == 0;
        ASSERT_EQ(logs.Entries().size(), reported ? 1u : 0u);
        if (reported)
        {
            EXPECT_EQ(logs.Entries()[0].message, std::string("FMOD failed to initialize default device...(") +
                                                     FMOD_ErrorString(c.expected) + ")");
            EXPECT_EQ(logs.Entries()[0].file, "Runtime/Audio/AudioManager.Callbacks");
            EXPECT_EQ(logs.Entries()[0].mode, kLogModeError);
        }
    }
    EXPECT_EQ(manager->GetLastErrorCode(), FMOD_OK) << "the callback keeps no error";
}

TEST_F(AudioManagerTest, SettingsSerializeInOrder)
{
    TypeTree tree;
    // Six fields of four bytes give the size of 24, and the stored bytes below follow this same
    // order.
    GenerateTypeTree(*manager, tree, 0);
    EXPECT_EQ(tree.DebugString(), "AudioManager Base size 24 index 0 flags 0x0\n"
                                  "  float m_Volume size 4 index 1 flags 0x800\n"
                                  "  float m_SpeedOfSound size 4 index 2 flags 0x0\n"
                                  "  float Doppler Factor size 4 index 3 flags 0x0\n"
                                  "  SInt32 Default Speaker Mode size 4 index 4 flags 0x0\n"
                                  "  float Rolloff Scale size 4 index 5 flags 0x0\n"
                                  "  int iOS DSP Buffer Size size 4 index 6 flags 0x0\n");
    // The six values all differ, so two fields read in the wrong order would show up. The three
    // floats fill bytes 0 to 11, the mode 12, the rolloff scale 16 and the buffer size 20.
    const float floats[3] = {0.5f, 300.0f, 2.0f};
    const std::int32_t mode = 5;
    const float rolloff = 4.0f;
    const std::int32_t buffer = 512;
    Bytes stored(24);
    std::memcpy(stored.data(), floats, 12);
    std::memcpy(stored.data() + 12, &mode, 4);
    std::memcpy(stored.data() + 16, &rolloff, 4);
    std::memcpy(stored.data() + 20, &buffer, 4);
    ByteStream stream(stored);
    // Starts as true, so the check below passes only if the read clears it.
    bool error = true;
    EXPECT_EQ(stream.ReadObject(*manager, 0, &error), 24);
    EXPECT_FALSE(error);
    EXPECT_EQ(manager->GetVolume(), 0.5f);
    EXPECT_EQ(manager->GetSpeedOfSound(), 300.0f);
    EXPECT_EQ(manager->GetDopplerFactor(), 2.0f);
    EXPECT_EQ(manager->GetDefaultSpeakerMode(), 5);
    EXPECT_EQ(manager->GetRolloffScale(), 4.0f);
    EXPECT_EQ(manager->GetDSPBufferSize(), 512);
    // Writing the manager back must give the same 24 bytes, which ties the write order to the read
    // order.
    EXPECT_EQ(WriteObjectBytes(*manager), stored);
}

// All waiting sources start between one lock and one unlock of the DSP, from a single clock
// reading, so B and C, both delayed by 0x20, get exactly the same start time.
TEST_F(AudioManagerTest, ScheduledStartsRunUnderOneClockReadingInScheduleOrder)
{
    SetUpKit();
    kit.dspClock = 0x1FFFFFFF0ull;
    TestAudioSource* a = MakeSource("A");
    TestAudioSource* b = MakeSource("B");
    TestAudioSource* c = MakeSource("C");
    // The channels are made in the order A, B, C, so channel1 is A, channel2 is B and channel3 is
    // C, while the schedule order is B, A, C.
    a->m_Channel = kit.MakeChannel();
    b->m_Channel = kit.MakeChannel();
    c->m_Channel = kit.MakeChannel();
    for (TestAudioSource* played : {a, b, c})
        played->m_PausedStart = false; // as a play leaves it
    manager->ScheduleSource(*b, 0x20, 7);
    // A delay of zero gets no setDelay call; the channel is just unpaused when its turn comes.
    manager->ScheduleSource(*a, 0, 0);
    manager->ScheduleSource(*c, 0x20, 0);
    MakePlayingSource("D");
    kit.ClearLog();
    EXPECT_EQ(b->m_ScheduledExtra, 7u);

    manager->Update();
    // 0x1FFFFFFF0 + 0x20 carries into the high half: 2, 0x10.
    EXPECT_EQ(kit.Log(), (Calls{
                             "System::lockDSP()",
                             "System::getDSPClock()",
                             "Channel::setDelay(channel2: 1, 2, 16)",
                             "Channel::setPaused(channel2: false)",
                             "Channel::setPaused(channel1: false)",
                             "Channel::setDelay(channel3: 1, 2, 16)",
                             "Channel::setPaused(channel3: false)",
                             "System::unlockDSP()",
                             "System::update()",
                         }));
    // The update appends the started sources behind D, which was already playing, in schedule
    // order.
    EXPECT_EQ(Names(manager->GetSources()), (Calls{"D", "B", "A", "C"}));
    EXPECT_TRUE(manager->GetScheduledSources().IsEmpty());
    // The started sources get their own Update in the same pass, after the move to the playing
    // list.
    EXPECT_EQ(gTrace, (Calls{"update D", "update B", "update A", "update C"}));
}

// The start time is a 64-bit sum split into two 32-bit halves. In the last case 0x1FFFFFFFE +
// 0x100000003 = 0x300000001, so the high half is 3 and the low half 1; adding the halves without
// the carry would give 2.
TEST_F(AudioManagerTest, StartTimeCarriesIntoTheHighHalf)
{
    SetUpKit();
    struct Case
    {
        std::uint64_t clock, delay;
        const char* call;
    } cases[] = {
        {0, 1, "Channel::setDelay(channel1: 1, 0, 1)"},
        {0xFFFFFFFFull, 1, "Channel::setDelay(channel1: 1, 1, 0)"},
        {0x00000001FFFFFFFEull, 0x100000003ull, "Channel::setDelay(channel1: 1, 3, 1)"},
    };
    TestAudioSource* source = MakeSource("A");
    source->m_Channel = kit.MakeChannel();
    for (const Case& c : cases)
    {
        kit.dspClock = c.clock;
        // The update of the previous case moved the source to the playing list, so it has to be
        // scheduled again.
        manager->ScheduleSource(*source, c.delay, 0);
        kit.ClearLog();
        manager->Update();
        EXPECT_EQ(kit.LogOf("Channel::setDelay"), Calls{c.call});
    }
}

// Both passes visit listeners before sources, and listeners in the order they were added.
TEST_F(AudioManagerTest, PassesUpdateListenersThenSources)
{
    SetUpKit();
    TestAudioListener* first = MakeListener("1");
    TestAudioListener* second = MakeListener("2");
    EXPECT_EQ(manager->GetListener(), nullptr);
    manager->AddListener(second->node);
    manager->AddListener(first->node);
    // The current listener is the one added last, although the passes visit it last as well. With
    // none added the result is null.
    EXPECT_EQ(manager->GetListener(), first);
    MakePlayingSource("A");
    manager->FixedUpdate();
    manager->Update();
    EXPECT_EQ(gTrace, (Calls{"fixed listener 2", "fixed listener 1", "fixed A", "update listener 2",
                             "update listener 1", "update A"}));
    manager->RemoveListener(first->node);
    // Removing the current listener falls back to the one added before it.
    EXPECT_EQ(manager->GetListener(), second);

    manager->SetListenerAttributes(Vector3f(1, 2, 3), Vector3f(4, 5, 6), Vector3f(0, 0, 1),
                                   Vector3f(0, 1, 0));
    // The four vectors reach the kit in the order given, behind a listener index of 0.
    EXPECT_EQ(kit.LogOf("System::set3DListenerAttributes"),
              Calls{"System::set3DListenerAttributes(0, (1, 2, 3), (4, 5, 6), (0, 0, 1), (0, 1, 0))"});
}

TEST_F(AudioManagerTest, ListOperationsMoveNodesBetweenLists)
{
    SetUpKit();
    TestAudioSource* a = MakePlayingSource("A");
    TestAudioSource* b = MakePlayingSource("B");
    // Scheduling takes the source out of the playing list.
    manager->ScheduleSource(*a, 5, 0);
    EXPECT_EQ(Names(manager->GetSources()), Calls{"B"});
    EXPECT_EQ(Names(manager->GetScheduledSources()), Calls{"A"});
    EXPECT_EQ(a->m_ScheduledDelay, 5u);
    // From here the source is in both lists at once, so code that walks them must not assume that
    // a source is in only one.
    manager->AddSource(*a); // the scheduled entry stays until the update
    EXPECT_EQ(Names(manager->GetSources()), (Calls{"B", "A"}));
    // One call removes the source from the playing and the scheduled list. The second call, on a
    // source in neither, changes nothing.
    manager->RemoveSource(*a);
    manager->RemoveSource(*a);
    EXPECT_EQ(Names(manager->GetSources()), Calls{"B"});
    EXPECT_TRUE(manager->GetScheduledSources().IsEmpty());
    manager->RemoveSource(*b);
    EXPECT_TRUE(manager->GetSources().IsEmpty());
}

// Resuming takes one of two paths. Normally the paused channels are unpaused and the sources
// return straight to the playing list. After the app entered the foreground the kit is closed and
// set up again, and the sources are played anew and wait in the scheduled list until the next
// update.
TEST_F(AudioManagerTest, PauseAndResume)
{
    struct Case
    {
        bool foreground;
        // After resuming, before and after the next update.
        Calls sourcesAfterResume;
        Calls scheduledAfterResume;
        Calls sourcesAfterUpdate;
        // Used for both close and init, since a rebuild makes exactly one of each.
        size_t closes;
    } cases[] = {
        {false, {"ended", "A", "B"}, {}, {"ended", "A", "B"}, 0},
        {true, {"ended"}, {"A", "B"}, {"ended", "A", "B"}, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.foreground ? "after the foreground" : "plain");
        RecordingAudioKit caseKit;
        AudioManager* caseManager = MakeManager();
        caseManager->Awaken(kAwakenFromCode);
        TestAudioSource* ended = MakePlayingSource("ended");
        TestAudioSource* a = MakePlayingSource("A");
        TestAudioSource* b = MakePlayingSource("B");
        // MakePlayingSource added them to the fixture's manager, so they are added here to the
        // manager under test.
        for (TestAudioSource* s : {ended, a, b})
            caseManager->AddSource(*s);
        // An invalid channel stands for a sound that has ended. Such a source is neither paused
        // nor restarted; it stays in the playing list throughout.
        static_cast<RecordingAudioKit::RecordingChannel*>(ended->m_Channel.Get())->valid = false;
        ASSERT_EQ(Names(caseManager->GetSources()), (Calls{"ended", "A", "B"}));

        caseManager->SetPause(true);
        EXPECT_EQ(Names(caseManager->GetSources()), Calls{"ended"});
        EXPECT_EQ(Names(caseManager->GetPausedSources()), (Calls{"A", "B"}));
        EXPECT_TRUE(a->m_PausedStart);
        EXPECT_FALSE(ended->m_PausedStart);
        EXPECT_TRUE(static_cast<RecordingAudioKit::RecordingChannel*>(a->m_Channel.Get())->paused);

        AudioManager::SetEnteredForeground(c.foreground);
        gTrace.clear();
        // Removes the init made by Awaken, so the counts below cover only the resume.
        caseKit.ClearLog();
        caseManager->SetPause(false);
        // Resuming uses up the flag, so a later pause and resume would not rebuild the kit again.
        EXPECT_FALSE(AudioManager::GetEnteredForeground());
        EXPECT_EQ(caseKit.LogOf("System::close").size(), c.closes);
        EXPECT_EQ(caseKit.LogOf("System::init").size(), c.closes);
        EXPECT_EQ(Names(caseManager->GetSources()), c.sourcesAfterResume);
        EXPECT_EQ(Names(caseManager->GetScheduledSources()), c.scheduledAfterResume);
        EXPECT_TRUE(caseManager->GetPausedSources().IsEmpty());
        if (c.foreground)
        {
            // The rebuild released the channels: A and B start again on new ones.
            EXPECT_EQ(caseKit.LogOf("System::playSound").size(), 2u);
            EXPECT_FALSE(a->m_PausedStart);
        }
        else
        {
            // The paused channel resumes where it was; the flag keeps its value.
            EXPECT_TRUE(caseKit.LogOf("System::playSound").empty());
            EXPECT_FALSE(static_cast<RecordingAudioKit::RecordingChannel*>(a->m_Channel.Get())->paused);
            EXPECT_TRUE(a->m_PausedStart);
        }

        // Moves the restarted sources from the scheduled to the playing list and unpauses their
        // channels. In the plain case the lists stay as they are.
        caseManager->Update();
        EXPECT_EQ(Names(caseManager->GetSources()), c.sourcesAfterUpdate);
        EXPECT_FALSE(static_cast<RecordingAudioKit::RecordingChannel*>(a->m_Channel.Get())->paused);
        EXPECT_FALSE(static_cast<RecordingAudioKit::RecordingChannel*>(b->m_Channel.Get())->paused);
        for (TestAudioSource* s : {a, ended, b})
        {
            // The sources must go before this case's manager and kit do, and leaving them in the
            // object list would make TearDown delete them again. The shared clip stays for the
            // next case.
            objects.erase(std::find(objects.begin(), objects.end(), s));
            DeleteObject(s);
        }
        DeleteObject(caseManager);
    }
    SetManagerPtrInTable(kManagerAudioManager, manager);
}

TEST_F(AudioManagerTest, ServiceRunsTheManagerInTheTableSlot)
{
    SetUpKit();
    // Saves the service slot and restores it at the end, because the install call below overwrites
    // it for the whole program.
    ScopedService<AudioServices> installed(nullptr);
    InstallAudioManagerServices();
    MakePlayingSource("A");
    ServiceSlot<AudioServices>::Get().UpdateSourcesSecondPass();
    ServiceSlot<AudioServices>::Get().Update();
    ServiceSlot<AudioServices>::Get().SetPause(true);
    // The second pass of the service runs the manager's FixedUpdate, and its Update runs Update.
    // The service is given no manager, so it has to find the one in the table.
    EXPECT_EQ(gTrace, (Calls{"fixed A", "update A"}));
    EXPECT_EQ(Names(manager->GetPausedSources()), Calls{"A"});
}

// The result is 1 when the object or one above it has a rigid body, and 2 when none has or there
// is no object.
TEST_F(AudioManagerTest, AutomaticUpdateModeFollowsRigidBodiesUpTheHierarchy)
{
    Quelt::GameObject* top = CreateGameObject("top", {ClassID_Transform});
    Quelt::GameObject* middle = CreateGameObject("middle", {ClassID_Transform});
    Quelt::GameObject* leaf = CreateGameObject("leaf", {ClassID_Transform});
    middle->QueryComponent<Transform>()->SetParentInternal(top->QueryComponent<Transform>());
    leaf->QueryComponent<Transform>()->SetParentInternal(middle->QueryComponent<Transform>());
    EXPECT_EQ(AudioManager::GetAutomaticUpdateMode(leaf), 2);
    EXPECT_EQ(AudioManager::GetAutomaticUpdateMode(nullptr), 2);
    Component* body =
        static_cast<Component*>(Object::CreateByClassID(ClassID_Rigidbody, 0, nullptr, kCreateObjectDefault));
    ASSERT_NE(body, nullptr);
    top->AddComponentInternal(*body);
    // The body is two levels above the leaf, so the search has to go past the direct parent.
    EXPECT_EQ(AudioManager::GetAutomaticUpdateMode(leaf), 1);
    EXPECT_EQ(AudioManager::GetAutomaticUpdateMode(top), 1);
    DeleteObject(top);
}

// Fathers linked by hand into a loop (A above B above A), as a damaged file
// leaves them until its transforms are repaired: the search for a body up
// the hierarchy ends, with the body in the loop or without one.
TEST_F(AudioManagerTest, AutomaticUpdateModeEndsUpAFatherLoop)
{
    for (const bool withBody : {false, true})
    {
        SCOPED_TRACE(withBody ? "a body on A" : "no body");
        Quelt::GameObject* a = CreateGameObject("A", {ClassID_Transform});
        Quelt::GameObject* b = CreateGameObject("B", {ClassID_Transform});
        Transform* transformA = a->QueryComponent<Transform>();
        // This links B under A in the regular way. The next line writes only A's father field,
        // which closes the loop.
        b->QueryComponent<Transform>()->SetParentInternal(transformA);
        transformA->GetFatherInternal() = CachedPPtr<Transform>(b->QueryComponent<Transform>());
        if (withBody)
            a->AddComponentInternal(*static_cast<Component*>(
                Object::CreateByClassID(ClassID_Rigidbody, 0, nullptr, kCreateObjectDefault)));
        {
            // The inner block limits the guard to the search, so the set-up and the deletion are
            // not timed with it.
            HangGuard guard("The search for a body up a father loop");
            // The search starts at B, so the body on A is found one step up, before the loop comes
            // round to B.
            EXPECT_EQ(AudioManager::GetAutomaticUpdateMode(b), withBody ? 1 : 2);
        }
        // Opens the loop again, so that deleting A works on an ordinary hierarchy.
        transformA->GetFatherInternal() = CachedPPtr<Transform>();
        DeleteObject(a);
    }
}

// With a min distance of 1, the logarithmic gain is 1 / (1 + scale * (distance - 1)): at distance
// 4 that is 1/4 for scale 1 and 1/7 for scale 2. A distance of 0 is replaced by 0.000001 to avoid
// dividing by zero.
TEST_F(AudioManagerTest, RolloffGainByMode)
{
    TestAudioSource* source = MakeSource("A");
    FMOD::Channel* channel = kit.MakeChannel();
    // The callback gets only a channel and a distance. It finds the source through the channel's
    // user data, and the rolloff scale has to come from the manager.
    channel->setUserData(source);
    AnimationCurve& curve = source->GetCustomRolloffCurve();
    // The linear gain is (max - distance) / (max - min) and is not clamped: for 1 to 11, distance
    // 0 gives 1.1 and 16 gives -0.5. Equal min and max give 1 rather than a division by zero.
    // Linear and custom rolloff ignore the scale, and an unknown mode such as 7 gives 1.
    struct Case
    {
        int mode;
        float minDistance, maxDistance, scale, distance;
        bool curveKeys;
        float expected;
    } cases[] = {
        {kRolloffLogarithmic, 1, 500, 1, 4, false, 0.25f},
        {kRolloffLogarithmic, 1, 500, 2, 4, false, 1.0f / 7.0f},
        {kRolloffLogarithmic, 1, 500, 2, 0.5f, false, 2.0f}, // nearer than min: no scaling, above 1
        {kRolloffLogarithmic, 1, 500, 1, 0, false, 1.0f / 0.000001f},
        {kRolloffLinear, 1, 11, 5, 6, false, 0.5f},
        {kRolloffLinear, 1, 11, 1, 0, false, 1.1f},
        {kRolloffLinear, 1, 11, 1, 16, false, -0.5f},
        {kRolloffLinear, 3, 3, 1, 6, false, 1.0f},
        {kRolloffCustom, 1, 500, 2, 5, true, 0.5f},
        {kRolloffCustom, 1, 500, 1, 25, true, 0.0f},  // past the last key: evaluated at 10
        {kRolloffCustom, 1, 500, 1, -3, true, 1.0f},  // before the first key: at 0
        {kRolloffCustom, 1, 500, 1, 25, false, 0.0f}, // no keys: evaluated at +infinity
        {7, 1, 500, 1, 25, false, 1.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(Format("mode %d distance %g", c.mode, c.distance));
        source->SetRolloffMode(c.mode);
        source->SetMinDistance(c.minDistance);
        source->SetMaxDistance(c.maxDistance);
        manager->SetRolloffScale(c.scale);
        // The curve belongs to the one source all the cases share, so keys from the previous case
        // are removed first.
        curve.GetKeys().clear();
        if (c.curveKeys)
        {
            curve.AddKey(AnimationCurve::Keyframe(0.0f, 1.0f));
            curve.AddKey(AnimationCurve::Keyframe(10.0f, 0.0f));
        }
        // The keys were changed in place, so the cached evaluation is dropped; otherwise a case
        // could be answered from the previous case's keys.
        curve.InvalidateCache();
        EXPECT_FLOAT_EQ(AudioRolloffCallback(channel, c.distance), c.expected);
    }
}

TEST_F(AudioManagerTest, RolloffFindsTheSourceOfAOneShotAndSilencesChannelsWithoutOne)
{
    TestAudioSource* source = MakeSource("A");
    // With the default scale, a min distance of 2 at distance 4 gives 2 / 4 = 0.5, a value that
    // differs from both silence and full volume.
    source->SetMinDistance(2.0f);
    OneShot shot;
    shot.audioSource = source;
    FMOD::Channel* oneShot = kit.MakeChannel();
    // A one-shot's channel stores the address of its OneShot with a marker bit set, where a plain
    // source's channel stores the source itself. The bit must be clear in the address, or masking
    // it off would not give the pointer back.
    oneShot->setUserData(
        reinterpret_cast<void*>(reinterpret_cast<std::uintptr_t>(&shot) | kOneShotUserDataBit));
    EXPECT_FLOAT_EQ(AudioRolloffCallback(oneShot, 4.0f), 0.5f);

    FMOD::Channel* bare = kit.MakeChannel();
    // No user data means no source, and the gain is 0 rather than 1, so a stray channel stays
    // silent.
    EXPECT_EQ(AudioRolloffCallback(bare, 4.0f), 0.0f);
    FMOD::Channel* failing = kit.MakeChannel();
    failing->setUserData(source);
    // The channel does have a source here, so the 0 below can only come from the failed lookup.
    kit.Fail("Channel::getUserData", FMOD_ERR_INVALID_HANDLE);
    EXPECT_EQ(AudioRolloffCallback(failing, 4.0f), 0.0f);
}

TEST(AudioKitErrors, EveryCodeHasASentenceEndingInOneBlank)
{
    // The upper bound is included, so the last defined code is checked too.
    for (int code = 0; code <= FMOD_RESULT_LAST; ++code)
    {
        const std::string text = FMOD_ErrorString(FMOD_RESULT(code));
        // Fatal, because the checks below index the last two characters.
        ASSERT_GE(text.size(), 3u) << code;
        EXPECT_EQ(text.back(), ' ') << code;
        EXPECT_NE(text[text.size() - 2], ' ') << code;
    }
    // Codes outside the table, above or below it, share one text, and that text has no blank at
    // the end.
    EXPECT_STREQ(FMOD_ErrorString(FMOD_RESULT(98)), "Unknown error.");
    EXPECT_STREQ(FMOD_ErrorString(FMOD_RESULT(-1)), "Unknown error.");
    EXPECT_STREQ(FMOD_ErrorString(FMOD_ERR_FILE_NOTFOUND), "The file was not found. ");
}

// An abstract class is registered with its name and base like any other, but creating it by ID
// returns null.
TEST_F(AudioManagerTest, ClassesAreRegisteredUnderTheirBases)
{
    struct Case
    {
        int classID, base;
        const char* name;
        bool isAbstract;
    } cases[] = {
        {ClassID_AudioManager, ClassID_GlobalGameManager, "AudioManager", false},
        {ClassID_AudioBehaviour, ClassID_Behaviour, "AudioBehaviour", true},
    };
    for (const Case& c : cases)
    {
        ASSERT_TRUE(Object::IsClassRegistered(c.classID)) << c.name;
        EXPECT_TRUE(Object::IsDerivedFromClassID(c.classID, c.base)) << c.name;
        EXPECT_EQ(Object::ClassIDToString(c.classID), c.name);
        // Null for AudioBehaviour. The second AudioManager is not put in the table by this test,
        // so the fixture's manager keeps the slot.
        Object* made = Object::CreateByClassID(c.classID, 0, nullptr, kCreateObjectDefault);
        EXPECT_EQ(made == nullptr, c.isAbstract) << c.name;
        DeleteObject(made);
    }
}
