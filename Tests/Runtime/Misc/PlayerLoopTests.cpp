// The player loop runs headless with recording stand-ins in every service and
// manager slot; the trace of one frame must be the fixed per-frame order.
// Pause, resume and quit with their messages and clean-up.

#include "PlatformDependent/iPhonePlayer/PlayerPlatformServices.h"
#include "PlatformDependent/iPhonePlayer/PlayerPrefs.h"
#include "PlatformDependent/iPhonePlayer/SendMessageQueue.h"
#include "Runtime/Animation/Animation.h"
#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Animation/AnimationManager.h"
#include "Runtime/Animation/AnimationServices.h"
#include "Runtime/Audio/AudioServices.h"
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/ManagerTable.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Camera/RenderingServices.h"
#include "Runtime/Dynamics/PhysicsServices.h"
#include "Runtime/GUI/GUIServices.h"
#include "Runtime/GameCode/BehaviourManager.h"
#include "Runtime/GameCode/DelayedCallManager.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/Misc/LoadingServices.h"
#include "Runtime/Misc/PlayerLoop.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Misc/ScreenManager.h"
#include "Runtime/Mono/ScriptingService.h"
#include "Runtime/Network/NetworkServices.h"
#include "Runtime/Utilities/ServiceSlot.h"
#include "Runtime/Utilities/TemporaryArena.h"
#include "Tests/TestSupport/LoadedObjectsScope.h"
#include "Tests/TestSupport/LogEntryCapture.h"
#include "Tests/TestSupport/ScopedClassRegistry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace
{
// ---------------------------------------------------------------------------
// The trace: every stand-in appends the name of the step it stands for. Core
// passes without a stand-in are seen through their effects: when the time
// manager's frame count, the input axis or the key-down state changed since
// the previous entry, "time", "input axes" or "input end frame" goes first.

std::vector<std::string> gTrace;

// What the probe saw last, so that the next look can tell a change from a standing value. SetUp
// puts it back to these defaults, because it outlives a single test.
struct ProbeState
{
    bool active = false;
    int timeFrame = 0;
    float axis = 0.0f;
    bool keyDown = false;
};
ProbeState gProbe;

// Pressed anew by Frame each time, so that the end of the input frame shows as this key's key-down
// state going away.
constexpr int kProbeKey = 'p';

// Compares the engine's state with gProbe and adds an entry for each difference. The checks run in
// a fixed order, so if two values changed between the same two entries, "time" would go before
// "input axes" whichever came first. The frame order keeps them apart with other traced steps.
void Probe()
{
    if (!gProbe.active)
        return;
    // Tests may delete managers, so an absent one is skipped rather than taken as a change.
    if (const TimeManager* time = GetTimeManagerPtr();
        time != nullptr && time->GetFrameCount() != gProbe.timeFrame)
    {
        gProbe.timeFrame = time->GetFrameCount();
        gTrace.push_back("time");
    }
    if (const InputManager* input = GetInputManagerPtr())
    {
        // Without axes the value counts as 0, the same as the probe's starting value, so an empty
        // axis list adds no entry.
        const float axis = input->GetAxes().empty() ? 0.0f : input->GetAxes()[0].GetValueRaw();
        // An exact comparison is enough: Frame feeds 0.5 and 0.25 in turn, which a float holds
        // exactly and which differ from one frame to the next.
        if (axis != gProbe.axis)
        {
            gProbe.axis = axis;
            gTrace.push_back("input axes");
        }
        const bool down = input->GetKeyDown(kProbeKey);
        // Just the change from down to not down is a step of the loop. The opposite change is
        // Frame's own key press and stays silent.
        if (gProbe.keyDown && !down)
            gTrace.push_back("input end frame");
        gProbe.keyDown = down;
    }
}

// Probes first, so that a core pass which ran since the previous entry is listed ahead of the step
// that follows it. For example, the new frame count is noticed when "web streams" arrives, which
// puts "time" between "begin frame" and "web streams".
void Trace(const std::string& step)
{
    Probe();
    gTrace.push_back(step);
}

// ---------------------------------------------------------------------------
// Stand-ins for the services.

class RecordingDevice : public GfxDevice
{
public:
    void PresentFrame() override
    {
        Trace("present");
        // Keeps a copy of the timing record as it stands at the moment of presenting. The tests
        // use it to show that the previous frame's numbers are still there and are cleared only
        // later.
        presentedTimings.push_back(GetPlayerLoopTimingStats());
    }
    void BeginFrame() override { Trace("begin frame"); }
    void EndFrame() override { Trace("end frame"); }
    bool IsValidState() const override { return valid; }

    // A test sets this to false to have the loop run without a usable device.
    bool valid = true;
    std::vector<PlayerLoopTimingStats> presentedTimings;
};

class RecordingRendering : public RenderingServices
{
public:
    void ReleaseCullRecords(std::uint16_t frame) override
    {
        // The number is part of the entry, so the trace also checks the loop's frame counter,
        // which ExpectedFrame counts from 0.
        Trace("release cull records " + std::to_string(frame));
    }
    void DeleteOwnedObjects() override { Trace("delete owned objects"); }
    void GarbageCollectRenderBuffers() override { Trace("collect render buffers"); }
    void UpdateAllParticleSystems() override { Trace("particles"); }
    void UpdateAllDirtyRenderers() override { Trace("dirty renderers"); }
    void UpdateAllSkinnedMeshes() override { Trace("skinning"); }
    void RenderOffscreenCameras() override { Trace("offscreen cameras"); }
    void RenderCameras() override { Trace("cameras"); }
    void UpdateCaptureScreenshot() override { Trace("screenshot"); }
};

class RecordingGUI : public GUIServices
{
public:
    void ProcessQueuedEvents() override { Trace("GUI events"); }
    void SendRepaint() override
    {
        Trace("repaint");
        // The hook runs inside the frame, after its entry is traced, and lets a test change input
        // state in the middle of a frame. It is empty unless a test sets it.
        if (onRepaint)
            onRepaint();
    }
    void CollectUnusedTextLayouts() override { Trace("collect text layouts"); }

    std::function<void()> onRepaint;
};

class RecordingAudio : public AudioServices
{
public:
    void UpdateSourcesSecondPass() override { Trace("audio second pass"); }
    void Update() override { Trace("audio update"); }
    void SetPause(bool paused) override { Trace(paused ? "audio pause" : "audio resume"); }
};

class RecordingAnimation : public AnimationServices
{
public:
    void Update() override { Trace("animation"); }
};

class RecordingLoading : public LoadingServices
{
public:
    void UpdateWebStreams() override { Trace("web streams"); }
    void UpdatePreloading() override { Trace("preloading"); }
    void ReleaseQueuedPreloadOperations() override { Trace("release preload operations"); }
    void DestroyPreloadManager() override { Trace("destroy preload manager"); }
    void CleanupEngine() override { Trace("cleanup engine"); }
    void DestroyPersistentManager() override { Trace("destroy persistent manager"); }
};

class RecordingScripting : public ScriptingService
{
public:
    void CleanupRuntime() override { Trace("cleanup scripting runtime"); }
};

class RecordingPreferences : public PreferenceStore
{
public:
    // The setters report success without storing anything, and GetText finds nothing. Saving is
    // the one operation that shows in the trace, since the quit order depends on it.
    bool SetInt(const std::string& key, int value) override { return true; }
    bool SetFloat(const std::string& key, float value) override { return true; }
    bool SetString(const std::string& key, const std::string& value) override { return true; }
    bool GetText(const std::string& key, std::string& out) const override { return false; }
    bool DeleteKey(const std::string& key) override { return false; }
    void DeleteAll() override {}
    bool Synchronize() override
    {
        Trace("save preferences");
        return true;
    }
    std::uint64_t GetChangeCount() const override { return 0; }
};

// Answers every plugin message and queues the next one, so each frame's
// drain delivers exactly one.
class RecordingPluginReceiver : public ScriptMessageReceiver
{
public:
    Result Deliver(const char* object, const char* method, const SendMessageArgument& argument) override
    {
        Trace("plugin messages");
        // The new message is queued during the delivery of the current one and waits for the next
        // frame's drain. TearDown turns this off, or its own drain would leave another message
        // behind.
        if (requeue)
            QueueScriptMessage("Receiver", "Ping", nullptr);
        return kDelivered;
    }
    bool requeue = true;
};

// ---------------------------------------------------------------------------
// Stand-ins for physics and for networking (which serves the network
// manager, slot 15, then the master-server interface, slot 16), and a
// behaviour.

constexpr int ClassID_RecordingBehaviour = 198;

class RecordingPhysics : public PhysicsServices
{
public:
    void UpdatePausedPhysics() override { Trace("paused physics"); }
    void RestoreBodyTransforms() override { Trace("restore bodies"); }
    void FixedUpdate() override { Trace("physics step"); }
    void InterpolateBodies() override { Trace("interpolate bodies"); }
    void SyncCharacterControllerTransforms() override { Trace("sync controllers"); }
    void AverageFrameTime() override { Trace("average frame time"); }
};

class RecordingNetwork : public NetworkServices
{
public:
    void NetworkUpdate() override
    {
        // One call from the loop gives one entry per slot, 15 before 16, which is how the expected
        // frames and the quit order list them.
        for (int slot : {kManagerNetworkManager, kManagerMasterServerInterface})
            Trace("network update " + std::to_string(slot));
    }
    void DisconnectOnQuit() override
    {
        for (int slot : {kManagerNetworkManager, kManagerMasterServerInterface})
            Trace("disconnect " + std::to_string(slot));
    }
};

// Joins the behaviour managers in the given slots; Update traces its label.
class RecordingBehaviour : public Behaviour
{
    REGISTER_DERIVED_CLASS(RecordingBehaviour, Behaviour)
public:
    RecordingBehaviour(BaseAllocator* allocator, ObjectCreationMode mode) : Behaviour(allocator, mode) {}

    void Update() override
    {
        // The label is also the trace entry, so the script shows as "Update" and the other
        // behaviour as "native update". With an empty label the update leaves no entry.
        if (!label.empty())
            Trace(label);
        // Runs after the label is traced, so whatever the hook causes comes behind this entry.
        if (onUpdate)
            onUpdate();
    }
    // These two trace fixed names instead of the label. The "native update" behaviour joins
    // neither of their managers, so it adds no second entry.
    void FixedUpdate() override { Trace("FixedUpdate"); }
    void LateUpdate() override { Trace("LateUpdate"); }

    // The player's messages; traced by the behaviour that listens.
    void ApplicationPause(bool paused)
    {
        // Both behaviours of the fixture have this message handler through their class, but one
        // listens, so a message gives a single entry.
        if (listens)
            Trace(paused ? "OnApplicationPause(true)" : "OnApplicationPause(false)");
    }
    void ApplicationQuit()
    {
        if (!listens)
            return;
        Trace("OnApplicationQuit");
        // The hook comes after the entry, so a quit that it cancels still shows that the message
        // arrived.
        if (onQuit)
            onQuit();
    }

    std::string label;
    // Manager table slots to join, at most three, one per list node. They must be filled before
    // the behaviour is attached and awakened, because AddToManager reads them.
    std::vector<int> slots;
    std::function<void()> onUpdate;
    bool listens = false;
    std::function<void()> onQuit;

private:
    // Gives the list node by index, which must be below 3. Node i belongs to the manager in
    // slots[i].
    BehaviourListNode* Node(std::size_t i)
    {
        BehaviourListNode* nodes[] = {&m_Node0, &m_Node1, &m_Node2};
        return nodes[i];
    }
    void AddToManager() override
    {
        // The cast relies on each listed slot holding a behaviour manager that is already
        // installed, which is why SetUp installs the managers before it makes behaviours. Slots
        // past the third are ignored.
        for (std::size_t i = 0; i < slots.size() && i < 3; ++i)
            static_cast<BaseBehaviourManager*>(GetManagerPtrFromTable(slots[i]))->AddBehaviour(*Node(i), 0);
    }
    void RemoveFromManager() override
    {
        // Goes through all three nodes, including those no slot used, so it doesn't depend on
        // slots being unchanged since the behaviour was added.
        for (std::size_t i = 0; i < 3; ++i)
            Node(i)->RemoveFromList();
    }

    // Each node points back to this behaviour. There are three because the script is in the
    // update, fixed and late lists at the same time.
    BehaviourListNode m_Node0{this};
    BehaviourListNode m_Node1{this};
    BehaviourListNode m_Node2{this};
};
IMPLEMENT_CLASS(RecordingBehaviour)

// Delayed calls that trace "delayed <mode>" and schedule themselves again,
// so each pass of their mode traces once.
int gDelayedModes[] = {kRunStartupFrame, kRunFixedFrameRate, kRunDynamicFrameRate, kEndOfFrame};

void RunRecordedCall(Object* owner, void* userData)
{
    // The pointer leads into gDelayedModes, which lives as long as the process, so it is still
    // good in later frames.
    const int mode = *static_cast<int*>(userData);
    Trace("delayed " + std::to_string(mode));
    GetDelayedCallManager().ScheduleCall(&RunRecordedCall, owner, 0.0f, userData, 0.0f, nullptr, mode);
}

// Exactly representable steps: two fixed steps per frame, no rounding.
constexpr double kFrameSeconds = 1.0 / 32.0;
constexpr float kFixedStep = 1.0f / 64.0f;

// Seconds, moved by hand. Starting at 100 and adding 1/32 at a time stays exact in a double, so
// the number of fixed steps doesn't drift.
double gClock = 100.0;
double FakeClock()
{
    return gClock;
}

// ---------------------------------------------------------------------------

class PlayerLoopTest : public ::testing::Test
{
protected:
    // The engine code under test reaches the real platform layer.
    ScopedService<PlatformServices> m_Platform{&GetPlayerPlatformServices()};
    // The engine's classes and the test's own, in a registry of the test's own.
    ScopedClassRegistry m_ClassRegistry;
    // The objects a test leaves go at its end, before the registry goes back.
    LoadedObjectsScope m_Objects;

    // Builds a small player in the order its parts need: classes and message handlers, then clean
    // global state, services, managers, and last the behaviours that look the managers up. One
    // test calls TearDown and SetUp itself, so the two have to stay a matching pair.
    void SetUp() override
    {
        RegisterAllClasses();
        RegisterClass_RecordingBehaviour();
        Object::InitializeAllClasses();
        ManagerTable::InitializeClassIDs();
        MessageHandler::InitializeMessageIdentifiers();
        // The handlers are registered after the message identifiers are set up and before
        // InitializeMessageHandlers is called. The argument kind must fit the method: a bool for
        // pause, nothing for quit.
        GameObject::RegisterMessageHandler(ClassID_RecordingBehaviour, kOnApplicationPause,
                                           &CallMessageMethod<&RecordingBehaviour::ApplicationPause>,
                                           kMessageArgBool);
        GameObject::RegisterMessageHandler(ClassID_RecordingBehaviour, kOnApplicationQuit,
                                           &CallMessageMethod<&RecordingBehaviour::ApplicationQuit>,
                                           kMessageArgNone);
        GameObject::InitializeMessageHandlers();

        // The trace, the probe, the clock and the player's state are global, so a test would
        // otherwise start with what the previous one left.
        gTrace.clear();
        gProbe = ProbeState();
        gClock = 100.0;
        TimeManager::SetClock(&FakeClock);
        ResetPlayerState();
        GetScreenManager().Reset();

        // Made with new, unlike the services below, which are members of the fixture. TearDown
        // ends it through DestroyGfxDevice.
        device = new RecordingDevice;
        SetGfxDevice(device);
        ServiceSlot<RenderingServices>::Install(&rendering);
        ServiceSlot<GUIServices>::Install(&gui);
        ServiceSlot<AudioServices>::Install(&audio);
        ServiceSlot<AnimationServices>::Install(&animation);
        ServiceSlot<LoadingServices>::Install(&loading);
        ServiceSlot<PhysicsServices>::Install(&physics);
        ServiceSlot<NetworkServices>::Install(&network);
        ServiceSlot<ScriptingService>::Install(&scripting);
        SetPreferenceStore(&preferences);
        SetScriptMessageReceiver(&pluginReceiver);

        Install<PlayerSettings>(kManagerPlayerSettings);
        input = Install<InputManager>(kManagerInputManager);
        time = Install<TimeManager>(kManagerTimeManager);
        calls = Install<DelayedCallManager>(kManagerDelayedCallManager);
        Install<BuildSettings>(kManagerBuildSettings);
        Install<BehaviourManager>(kManagerBehaviourManager);
        Install<FixedBehaviourManager>(kManagerFixedBehaviourManager);
        Install<LateBehaviourManager>(kManagerLateBehaviourManager);
        Install<UpdateManager>(kManagerUpdateManager);

        time->SetFixedDeltaTime(kFixedStep);
        // Comes after the fake clock is set, so time starts from gClock, and before any frame, so
        // each test begins with the time manager's start-up frames.
        time->ResetTime();

        // One joystick axis that the probe watches.
        InputAxis axis("Probe");
        // A joystick axis takes its value from SetJoystickAxis, so Frame can drive it directly.
        axis.m_Type = InputAxis::kJoystickAxis;
        axis.m_Sensitivity = 1.0f;
        // Replaces whatever axes the manager had, which makes this one index 0, where the probe
        // looks.
        input->GetAxes().assign(1, axis);

        // Joins three managers, so this one object gives the "Update", "FixedUpdate" and
        // "LateUpdate" entries.
        script = MakeBehaviour("Update", {kManagerBehaviourManager, kManagerFixedBehaviourManager,
                                          kManagerLateBehaviourManager});
        script->listens = true;
        MakeBehaviour("native update", {kManagerUpdateManager});

        // The loop variable has to be a reference: its address is passed on as the call's user
        // data, and the address of a copy would be dangling by the time the call runs.
        for (int& mode : gDelayedModes)
            calls->ScheduleCall(&RunRecordedCall, calls, 0.0f, &mode, 0.0f, nullptr, mode);
        // Starts the chain. From here on the receiver queues the next message itself.
        QueueScriptMessage("Receiver", "Ping", nullptr);
    }

    // Takes things down against the order of SetUp: game objects while the managers they joined
    // still exist, then the managers, then the message queue, and last the services that the
    // deletions may still reach.
    void TearDown() override
    {
        for (GameObject* go : gameObjects)
            DeleteObject(go);
        // A test may call TearDown itself and the framework calls it again at the end, so no
        // deleted pointer may stay in the list.
        gameObjects.clear();
        // Walks from the highest slot down and passes over empty ones, so slots that a test filled
        // in addition, such as the animation manager's, are covered too.
        for (int slot = kManagerCount - 1; slot >= 0; --slot)
            if (GameManager* manager = GetManagerPtrFromTable(slot))
                DeleteObject(manager);
        // Empty the process-wide plugin message queue.
        pluginReceiver.requeue = false;
        // Drains the queue while the receiver is still installed. With requeueing off, the queue
        // stays empty afterwards.
        SendMessage();
        DestroyGfxDevice();
        ServiceSlot<RenderingServices>::Install(nullptr);
        ServiceSlot<GUIServices>::Install(nullptr);
        ServiceSlot<AudioServices>::Install(nullptr);
        ServiceSlot<AnimationServices>::Install(nullptr);
        ServiceSlot<LoadingServices>::Install(nullptr);
        ServiceSlot<PhysicsServices>::Install(nullptr);
        ServiceSlot<NetworkServices>::Install(nullptr);
        ServiceSlot<ScriptingService>::Install(nullptr);
        SetPreferenceStore(nullptr);
        SetScriptMessageReceiver(nullptr);
        TimeManager::SetClock(nullptr);
        SetPlayerTickSource(nullptr);
        ResetPlayerState();
        gProbe.active = false;
    }

    // Creates a manager and puts it into its slot. Nothing else keeps track of it: TearDown finds
    // it again through the table.
    template <class T> T* Install(int slot)
    {
        T* manager = CreateObjectFromCode<T>();
        SetManagerPtrInTable(slot, manager);
        return manager;
    }

    RecordingBehaviour* MakeBehaviour(const std::string& label, std::vector<int> slots)
    {
        GameObject* go = CreateGameObject(label, {});
        gameObjects.push_back(go);
        auto* behaviour = static_cast<RecordingBehaviour*>(
            Object::CreateByClassID(ClassID_RecordingBehaviour, 0, nullptr, kCreateObjectDefault));
        // Label and slots are set before the component is attached and awakened, since joining the
        // managers reads the slots.
        behaviour->label = label;
        behaviour->slots = std::move(slots);
        go->AddComponentInternal(*behaviour);
        behaviour->Awaken(kAwakenFromCode);
        return behaviour;
    }

    // One frame as the platform runs it: input arrives (the probe key goes
    // down, the joystick moves), the clock advances, the loop runs. Returns
    // the frame's trace.
    std::vector<std::string> Frame(double seconds = kFrameSeconds)
    {
        // Counts from 1, so the joystick gets 0.5 in the first frame, 0.25 in the second, 0.5 in
        // the third. The value differs from that of the frame before, which the probe needs to see
        // the axis pass.
        ++frameIndex;
        // Released, end of input frame, pressed: this makes the press a new one in every frame. A
        // key that was simply held would give the probe no key-down to watch.
        input->SetKeyState(kProbeKey, false);
        input->InputEndFrame();
        input->SetKeyState(kProbeKey, true);
        input->SetJoystickAxis(0, 0, static_cast<float>(frameIndex % 2 == 0 ? 0.25 : 0.5));
        gClock += seconds;
        gProbe.active = true;
        // Takes the state just before the loop as the baseline, above all the key that has just
        // gone down. Entries this makes are not part of the frame, so the trace is cleared right
        // after.
        Probe();
        gTrace.clear();
        PlayerLoop();
        Probe();
        gProbe.active = false;
        return gTrace;
    }

    RecordingDevice* device = nullptr;
    RecordingRendering rendering;
    RecordingGUI gui;
    RecordingAudio audio;
    RecordingAnimation animation;
    RecordingLoading loading;
    RecordingPhysics physics;
    RecordingNetwork network;
    RecordingScripting scripting;
    RecordingPreferences preferences;
    RecordingPluginReceiver pluginReceiver;

    InputManager* input = nullptr;
    TimeManager* time = nullptr;
    DelayedCallManager* calls = nullptr;
    RecordingBehaviour* script = nullptr;
    std::vector<GameObject*> gameObjects;
    int frameIndex = 0;
};

void Append(std::vector<std::string>& to, std::initializer_list<const char*> steps)
{
    to.insert(to.end(), steps.begin(), steps.end());
}

// The per-frame order, with the frame's number of fixed steps.
std::vector<std::string> ExpectedFrame(bool first, int loopFrame, unsigned fixedSteps,
                                       bool timeStopped = false)
{
    std::vector<std::string> e;
    // The first frame has no earlier one to present.
    if (!first)
        e.push_back("present");
    Append(e, {"begin frame", "time", "web streams", "preloading"});
    e.push_back("release cull records " + std::to_string(loopFrame));
    Append(e, {"collect render buffers", "collect text layouts", "input axes", "delayed 4"});
    // Paused physics takes the place of the fixed steps when time stands still.
    if (timeStopped)
        e.push_back("paused physics");
    for (unsigned step = 0; step < fixedSteps; ++step)
    {
        // Bodies are restored once, ahead of the first step. Two steps give 1 + 2 * 5 = 11
        // entries, and no steps give none, not even the restore.
        if (step == 0)
            e.push_back("restore bodies");
        Append(e, {"audio second pass", "FixedUpdate", "animation", "physics step", "delayed 1"});
    }
    // "delayed 2" stands here twice because that mode has a pass after Update and another after
    // LateUpdate. The recorded call schedules itself again in the first pass and so is found by
    // the second.
    Append(e, {"interpolate bodies",
               "GUI events",
               "Update",
               "delayed 2",
               "animation",
               "sync controllers",
               "network update 15",
               "network update 16",
               "LateUpdate",
               "delayed 2",
               "audio update",
               "particles",
               "average frame time",
               "dirty renderers",
               "skinning",
               "plugin messages",
               "native update",
               "offscreen cameras",
               "cameras",
               "repaint",
               "delayed 32",
               "delete owned objects",
               "screenshot",
               "end frame",
               "input end frame"});
    return e;
}

// One step per line, so a failed comparison shows the two orders as readable text.
std::string Join(const std::vector<std::string>& steps)
{
    std::string text;
    for (const std::string& s : steps)
        text += s + "\n";
    return text;
}
} // namespace

TEST_F(PlayerLoopTest, FramesRunEveryStepInTheFixedOrder)
{
    // Frames 1 and 2 are the time manager's start-up frames (no clock step,
    // then a fixed 0.02 s); from frame 3 on every frame is 1/32 s, two fixed
    // steps of 1/64 s.
    const unsigned expectedSteps[] = {1, 1, 2, 2, 2, 2};
    // Counts from 0, and so does the frame number in the cull record entry. The second frame's
    // 0.02 s has room for one step of 0.015625 s, while two would need 0.03125 s.
    for (int frame = 0; frame < 6; ++frame)
    {
        const std::vector<std::string> trace = Frame();
        const unsigned steps = GetPlayerLoopTimingStats().fixedStepCount;
        EXPECT_EQ(steps, expectedSteps[frame]) << "frame " << frame;
        // The expected order uses the step count the loop reported, so a wrong count fails the
        // check above and doesn't also show up here as a wrong order.
        EXPECT_EQ(Join(trace), Join(ExpectedFrame(frame == 0, frame, steps))) << "frame " << frame;
    }
}

TEST_F(PlayerLoopTest, StoppedTimeRunsPausedPhysicsAndNoFixedSteps)
{
    // Frames 0 to 3 get past the start-up frames, so the time scale changes in steady running.
    for (int frame = 0; frame < 4; ++frame)
        Frame();
    time->SetTimeScale(0.0f);
    // The fixed time catches up with the last scaled frame; then no step.
    std::vector<std::string> trace;
    // Frames 4, 5 and 6; just the last trace is kept. It is compared as frame 6 with no fixed
    // steps. "time" is still expected there, because the frame count goes on while time is
    // stopped.
    for (int frame = 0; frame < 3; ++frame)
        trace = Frame();
    EXPECT_EQ(Join(trace), Join(ExpectedFrame(false, 6, 0, true)));
    EXPECT_EQ(GetPlayerLoopTimingStats().fixedStepCount, 0u);
}

TEST_F(PlayerLoopTest, RunsWithAnEmptyManagersTableAndInertServices)
{
    // Called by hand to empty the managers table and every service slot. The log capture starts
    // after it, so messages from the clean-up don't count.
    TearDown();
    LogEntryCapture log;
    for (int frame = 0; frame < 3; ++frame)
        EXPECT_TRUE(PlayerLoop());
    // The text behind << is evaluated only when the check fails, so front() isn't called on an
    // empty list.
    EXPECT_TRUE(log.Entries().empty()) << log.Entries().front().message;
    EXPECT_EQ(GetPlayerLoopTimingStats().fixedStepCount, 0u);
    // Builds the fixture again, so that the framework's own TearDown finds the state it expects.
    SetUp();
}

TEST_F(PlayerLoopTest, RecursiveCallIsReportedAndTheOuterFrameGoesOn)
{
    // Gets the first frame out of the way, so the frame under test begins with "present".
    Frame();
    LogEntryCapture log;
    int nestedResult = 0;
    // Keeps three outcomes apart: 0 if the hook did not run, 1 if the nested call returned true,
    // -1 if it returned false.
    script->onUpdate = [&] { nestedResult = PlayerLoop() ? 1 : -1; };
    const std::vector<std::string> trace = Frame();
    // Removed before the last Frame of this test, which would otherwise recurse again.
    script->onUpdate = nullptr;

    EXPECT_EQ(nestedResult, 1);
    ASSERT_EQ(log.Entries().size(), 1u);
    EXPECT_EQ(log.Entries()[0].message, "PlayerLoop called recursively!");
    EXPECT_EQ(log.Entries()[0].mode & 1, 1) << "reported as an error";
    // The nested call did nothing: one present, one begin, one end.
    EXPECT_EQ(Join(trace), Join(ExpectedFrame(false, 1, 1)));
    // The guard is released: the next frame runs.
    EXPECT_EQ(Frame().front(), "present");
}

TEST_F(PlayerLoopTest, TimingRecordCoversOneFrameAndIsPresentedWithTheNext)
{
    // Each clock read advances by one tick, so every timed span is 1 tick.
    static std::uint64_t ticks = 0;
    // The counter is static, so the lambda needs no capture. It goes on counting across frames,
    // which does no harm because the record holds differences between two reads.
    SetPlayerTickSource([] { return ++ticks; });
    Frame();
    Frame();
    Frame();
    Frame(); // two fixed steps from here on
    // A copy, because the frame run further down overwrites the loop's record.
    const PlayerLoopTimingStats record = GetPlayerLoopTimingStats();

    struct Field
    {
        const char* name;
        std::uint64_t value;
        std::uint64_t expected;
    };
    // The delayed calls add up as "delayed 4" once, "delayed 1" twice and "delayed 2" twice, 1 + 2
    // + 2 = 5. The end-of-frame pass, "delayed 32", is not in this sum, or it would be 6.
    const Field fields[] = {
        {"fixed behaviours", record.fixedBehaviourTicks, 2},
        {"physics", record.physicsTicks, 2},
        {"behaviour updates", record.behaviourUpdateTicks, 2}, // Update and LateUpdate
        {"delayed calls", record.delayedCallTicks, 5},         // frame start, 2 fixed steps, 2 after updates
        {"skinning", record.skinningTicks, 1},
        {"animation", record.animationTicks, 3}, // 2 fixed steps and once per frame
        {"rendering", record.renderingTicks, 1},
        {"fixed steps", record.fixedStepCount, 2},
    };
    for (const Field& f : fields)
        EXPECT_EQ(f.value, f.expected) << f.name;

    // The next frame presents this record before clearing it.
    Frame();
    ASSERT_FALSE(device->presentedTimings.empty());
    // The copy that the device took in the last frame, when the record still held the values of
    // the frame before.
    const PlayerLoopTimingStats& presented = device->presentedTimings.back();
    EXPECT_EQ(presented.delayedCallTicks, record.delayedCallTicks);
    EXPECT_EQ(presented.animationTicks, record.animationTicks);
    EXPECT_EQ(GetPlayerLoopTimingStats().delayedCallTicks, 5u) << "cleared, not summed over frames";
}

TEST_F(PlayerLoopTest, FirstFrameNeitherPresentsNorClearsTheRecord)
{
    static std::uint64_t ticks = 0;
    // Ten per read, so one timed span is 10 and can't be mistaken for a count of spans.
    SetPlayerTickSource([] { return ticks += 10; });
    Frame();
    EXPECT_TRUE(device->presentedTimings.empty());
    EXPECT_EQ(GetPlayerLoopTimingStats().renderingTicks, 10u);
    // Presents what the first frame recorded, so exactly one copy exists after it.
    Frame();
    ASSERT_EQ(device->presentedTimings.size(), 1u);
    EXPECT_EQ(device->presentedTimings[0].renderingTicks, 10u);
}

TEST_F(PlayerLoopTest, TextFieldInputStartingThisFrameResetsInput)
{
    Frame();
    // Frame writes axis 0 of this joystick and leaves axis 1 alone, so the value set here changes
    // only if the input is reset.
    input->SetJoystickAxis(0, 1, 0.75f);
    // Switches text input on during the repaint, as a field gaining focus would. The hook stays
    // for the next frame, where the flag is already on and its setting is no longer a start.
    gui.onRepaint = [&] { input->SetTextFieldInput(true); };
    Frame();
    EXPECT_EQ(input->GetJoystickAxis(0, 1), 0.0f) << "input was reset";

    // Still in the text field next frame: no new reset.
    input->SetJoystickAxis(0, 1, 0.75f);
    // The axis keeps its 0.75: the reset belongs to the change from off to on, not to being in a
    // text field.
    Frame();
    EXPECT_EQ(input->GetJoystickAxis(0, 1), 0.75f);
}

TEST_F(PlayerLoopTest, CursorInsideWindowFollowsTheMouse)
{
    struct Case
    {
        float x, y;
        bool inside;
    };
    ScreenManager& screen = GetScreenManager();
    screen.SetOrientation(kPortrait);
    screen.SetScreenSize(320, 480);
    // The borders count as inside on all four sides: 0 and 320 across, 0 and 480 down. Half a
    // pixel beyond is outside.
    const Case cases[] = {
        {0.0f, 0.0f, true},    {320.0f, 480.0f, true}, {160.0f, 240.0f, true}, {-0.5f, 10.0f, false},
        {10.0f, -1.0f, false}, {320.5f, 10.0f, false}, {10.0f, 480.5f, false},
    };
    for (const Case& c : cases)
    {
        input->SetMousePosition(Vector2f(c.x, c.y));
        PlayerLoop();
        EXPECT_EQ(screen.GetCursorInsideWindow(), c.inside) << c.x << ", " << c.y;
    }
}

TEST_F(PlayerLoopTest, ReleasesTheFramesTemporaryMemoryKeepingOneBlock)
{
    TemporaryArena& arena = GetTemporaryArena();
    // Four requests of a whole default block each can't fit into one block, so the arena has to
    // grow during the frame and the loop has something to give back.
    script->onUpdate = [&]
    {
        for (int i = 0; i < 4; ++i)
            arena.Allocate(ChunkList::kDefaultBlockSize, 16);
    };
    Frame();
    // Down to one block, and that one empty, so the next frame can reuse it.
    EXPECT_EQ(arena.GetBlockCount(), 1u);
    EXPECT_EQ(arena.GetBlockFill(0), 0u);
}

TEST_F(PlayerLoopTest, TargetFrameRateIsOnlyStored)
{
    EXPECT_EQ(GetTargetFrameRate(), -1);
    SetTargetFrameRate(30);
    EXPECT_EQ(GetTargetFrameRate(), 30);
    // A negative value other than the default -1 comes back unchanged, so the setter doesn't
    // clamp.
    SetTargetFrameRate(-7);
    EXPECT_EQ(GetTargetFrameRate(), -7);
}

TEST_F(PlayerLoopTest, PauseAndResumeReachAudioTimeAndTheCursor)
{
    ScreenManager& screen = GetScreenManager();
    // Both cursor flags start out true, so that clearing them by the pause can be seen.
    screen.SetAllowCursorLock(true);
    screen.SetLockCursor(true);
    screen.SetCursorInsideWindow(true);
    // Three frames take the time manager beyond its start-up frames, so the 0.02 s seen after the
    // pause comes from resuming.
    Frame();
    Frame();
    Frame();

    gTrace.clear();
    SetPlayerPause(kPlayerPaused);
    SetPlayerPause(kPlayerPaused); // unchanged: nothing
    EXPECT_EQ(GetPlayerPause(), kPlayerPaused);
    // Audio is paused before the scripts hear of it. Two entries for two calls show that the
    // repeated call did nothing.
    EXPECT_EQ(gTrace, (std::vector<std::string>{"audio pause", "OnApplicationPause(true)"}));
    EXPECT_FALSE(screen.GetLockCursor());
    EXPECT_FALSE(screen.GetCursorInsideWindow());

    // A long pause: the first frame after it advances by 0.02 s, not by the
    // time spent paused.
    gClock += 50.0;
    SetPlayerPause(kPlayerRunning);
    EXPECT_EQ(GetPlayerPause(), kPlayerRunning);
    // The trace wasn't cleared in between, so it holds the pause and then the resume, each with
    // audio first.
    EXPECT_EQ(gTrace, (std::vector<std::string>{"audio pause", "OnApplicationPause(true)", "audio resume",
                                                "OnApplicationPause(false)"}));
    // Read after the resume, so the difference covers the next frame alone. The clock itself moves
    // by 50 s plus 1/32 s.
    const double before = time->GetCurTime();
    Frame();
    EXPECT_NEAR(time->GetCurTime() - before, 0.02, 1e-6);
}

TEST_F(PlayerLoopTest, PauseChangesNothingBeforeTheBuildSettingsExist)
{
    DeleteObject(GetManagerPtrFromTable(kManagerBuildSettings));
    gTrace.clear();
    // The request is dropped without a trace: the state stays running and neither audio nor the
    // scripts hear of it.
    SetPlayerPause(kPlayerPaused);
    EXPECT_EQ(GetPlayerPause(), kPlayerRunning);
    EXPECT_TRUE(gTrace.empty());
}

TEST_F(PlayerLoopTest, PauseStateOutsideZeroAndTwoIsRefused)
{
    LogEntryCapture log;
    for (int state : {1, 3, -1})
    {
        SetPlayerPause(state);
        EXPECT_EQ(GetPlayerPause(), kPlayerRunning) << state;
    }
    // One log entry for each of the three refused values.
    EXPECT_EQ(log.Entries().size(), 3u);
}

TEST_F(PlayerLoopTest, RunInBackgroundMarksTheSettingsAndResumes)
{
    PlayerSettings& settings = GetPlayerSettings();
    // Paused first, so that the resume caused by the setting can be seen.
    SetPlayerPause(kPlayerPaused);
    settings.ClearDirty();
    // Setting the value it already has neither marks the settings as changed nor ends the pause.
    SetPlayerRunInBackground(false); // unchanged
    EXPECT_FALSE(settings.IsDirty());
    EXPECT_EQ(GetPlayerPause(), kPlayerPaused);

    // A real change marks the settings, and turning the option on also resumes a paused player.
    SetPlayerRunInBackground(true);
    EXPECT_TRUE(GetPlayerRunInBackground());
    EXPECT_TRUE(settings.IsDirty());
    EXPECT_EQ(GetPlayerPause(), kPlayerRunning);

    settings.ClearDirty();
    SetPlayerRunInBackground(false);
    EXPECT_FALSE(GetPlayerRunInBackground());
    EXPECT_TRUE(settings.IsDirty());
}

TEST_F(PlayerLoopTest, QuitDisconnectsResetsTheCursorAndCleansUpInOrder)
{
    struct Case
    {
        bool full;
        std::vector<std::string> steps;
    };
    // The full clean-up differs by two steps, the engine and the scripting runtime. Both come
    // after the preferences are saved and before the persistent manager goes.
    const Case cases[] = {
        {true,
         {"OnApplicationQuit", "disconnect 15", "disconnect 16", "release preload operations",
          "destroy preload manager", "save preferences", "cleanup engine", "cleanup scripting runtime",
          "destroy persistent manager"}},
        {false,
         {"OnApplicationQuit", "disconnect 15", "disconnect 16", "release preload operations",
          "destroy preload manager", "save preferences", "destroy persistent manager"}},
    };
    for (const Case& c : cases)
    {
        ScreenManager& screen = GetScreenManager();
        screen.SetIsFullscreen(false);
        screen.SetAllowCursorLock(true);
        screen.SetLockCursor(true);
        screen.SetCursorInsideWindow(true);
        input->SetShouldQuit(false);
        gTrace.clear();

        EXPECT_TRUE(PlayerCleanup(c.full, false)) << c.full;
        EXPECT_EQ(Join(gTrace), Join(c.steps)) << c.full;
        EXPECT_TRUE(input->GetShouldQuit());
        EXPECT_EQ(GetPlayerPause(), kPlayerPaused);
        EXPECT_TRUE(screen.GetIsFullscreen());
        EXPECT_FALSE(screen.GetCursorInsideWindow());
        EXPECT_FALSE(screen.GetLockCursor());
    }
}

TEST_F(PlayerLoopTest, QuitWithNothingLoadedSkipsTheNotification)
{
    // Without player settings the player counts as having nothing loaded. The notification then
    // answers true, so the quit may go on, but it sends no message and leaves the quit flag unset.
    DeleteObject(GetManagerPtrFromTable(kManagerPlayerSettings));
    gTrace.clear();
    EXPECT_TRUE(NotifyPlayerQuit(false));
    EXPECT_TRUE(gTrace.empty());
    EXPECT_FALSE(input->GetShouldQuit());
}

TEST_F(PlayerLoopTest, CancelledQuitKeepsThePlayerRunningUnlessForced)
{
    // The script sees the quit flag set and clears it, as cancelling does.
    bool flagSeen = false;
    script->onQuit = [&]
    {
        // Records the flag before clearing it, which proves that it is set before the message goes
        // out. The flag still being set afterwards is what lets the quit continue.
        flagSeen = input->GetShouldQuit();
        input->SetShouldQuit(false);
    };
    ScreenManager& screen = GetScreenManager();
    screen.SetAllowCursorLock(true);
    screen.SetLockCursor(true);

    gTrace.clear();
    // False means the quit was cancelled. The message is then the last thing that happened: no
    // disconnect, no pause, and the cursor stays locked.
    EXPECT_FALSE(PlayerCleanup(true, false));
    EXPECT_TRUE(flagSeen);
    EXPECT_EQ(gTrace, (std::vector<std::string>{"OnApplicationQuit"})) << "nothing else happened";
    EXPECT_EQ(GetPlayerPause(), kPlayerRunning);
    EXPECT_TRUE(screen.GetLockCursor());
    const std::vector<std::string> frame = Frame();
    EXPECT_FALSE(frame.empty()) << "the player still runs frames";

    gTrace.clear();
    // The notification alone gives the same answer, so the decision is made there and not in the
    // clean-up.
    EXPECT_FALSE(NotifyPlayerQuit(false));
    EXPECT_EQ(gTrace, (std::vector<std::string>{"OnApplicationQuit"}));

    // Forced: the cancel is ignored and the quit goes on.
    gTrace.clear();
    // The hook still clears the flag, but the second argument forces the quit. This is the short
    // clean-up, so the engine and scripting steps are not in the list.
    EXPECT_TRUE(PlayerCleanup(false, true));
    EXPECT_EQ(Join(gTrace),
              Join({"OnApplicationQuit", "disconnect 15", "disconnect 16", "release preload operations",
                    "destroy preload manager", "save preferences", "destroy persistent manager"}));
    EXPECT_EQ(GetPlayerPause(), kPlayerPaused);
}

TEST_F(PlayerLoopTest, PauseMessageSkipsInactiveGameObjects)
{
    script->GetGameObject().Deactivate(kDeactivateOrdinary);
    gTrace.clear();
    SetPlayerPause(kPlayerPaused);
    // Audio still pauses; the inactive object takes away just the message.
    EXPECT_EQ(gTrace, (std::vector<std::string>{"audio pause"}));
}

TEST_F(PlayerLoopTest, WithoutAWorkingDeviceNothingIsDrawn)
{
    Frame();
    // Set after one good frame, so the expected trace is that of frame 1 with one fixed step.
    device->valid = false;
    std::vector<std::string> expected = ExpectedFrame(false, 1, 1);
    // These three are all that drops out. The repaint and the begin and end of the frame still
    // run. Each name has to be in the expected list, because erase needs a found element.
    for (const char* drawing : {"offscreen cameras", "cameras", "screenshot"})
        expected.erase(std::find(expected.begin(), expected.end(), drawing));
    EXPECT_EQ(Join(Frame()), Join(expected));
}

TEST_F(PlayerLoopTest, AnimationsAdvanceThroughTheAnimationManagerOncePerFrameAndPerFixedStep)
{
    ScopedService<AnimationServices> animations(&GetAnimationManagerServices());
    Install<AnimationManager>(kManagerAnimationManager);
    auto* clip = CreateObjectFromCode<AnimationClip>();
    clip->SetName("slide");
    Vector3Curve position;
    position.curve.GetKeys().push_back(Vector3Keyframe(0.0f, Vector3f(0.0f, 0.0f, 0.0f)));
    position.curve.GetKeys().push_back(Vector3Keyframe(10.0f, Vector3f(10.0f, 0.0f, 0.0f)));
    // The keys rise from 0 to 10 over 10 seconds. With a slope of 1 on both sides of each key the
    // curve between them is a straight line, so x equals the clip's time: at 0.05 s, x is 0.05.
    for (Vector3Keyframe& key : position.curve.GetKeys())
        key.inSlope = key.outSlope = Vector3f(1.0f, 0.0f, 0.0f);
    clip->GetPositionCurves().push_back(position);
    // Called after the curves are complete, so the clip takes account of the edit.
    clip->ClipWasModified();

    struct Case
    {
        bool physics;
    } cases[] = {{false}, {true}};
    for (const Case& c : cases)
    {
        // Created with a Transform, because the clip's position curve writes to it.
        GameObject* go = CreateGameObject(c.physics ? "physics" : "frame", {ClassID_Transform});
        gameObjects.push_back(go);
        auto* animation = static_cast<Animation*>(AddComponent(*go, ClassID_Animation));
        animation->SetAnimatePhysics(c.physics);
        animation->GetAnimations().push_back(clip);
        ASSERT_TRUE(animation->Play("slide", Animation::kStopSameLayer));
        const double before = animation->GetState("slide")->GetTime();
        const double started = time->GetCurTime();
        Frame();
        Frame();
        Frame();
        // The frame animation follows the frame time, the physics one the
        // time of the last fixed step.
        const double advanced = animation->GetState("slide")->GetTime() - before;
        // The first case runs through the start-up frames and advances by 0 + 0.02 + 0.03125 =
        // 0.05125 s. The physics case can lag behind the frame time by part of a fixed step, so it
        // is measured against the fixed time.
        const double expected = (c.physics ? time->GetFixedTime() : time->GetDynamicTime()) - started;
        // Without this check, an animation that stood still could agree with a time that stood
        // still.
        EXPECT_GT(advanced, 0.0) << c.physics;
        EXPECT_NEAR(advanced, expected, 1e-5) << c.physics;
        // Ties the state's time to what was written to the object; the two agree because the
        // curve's value is its time.
        EXPECT_NEAR(go->QueryComponent<Transform>()->GetLocalPosition().x, advanced, 1e-4) << c.physics;
    }
}
