/*
 * Runs one frame of the game as a fixed sequence of passes and keeps the pause, quit and
 * frame-rate state around it. PlayerLoop refuses re-entry and hands over to RunFrame, which
 * presents the previous frame, advances time and loading, runs the fixed steps, then the per-frame
 * updates, the rendering and the end-of-frame work. gPlayer carries the state from call to call,
 * including the timing record that the scoped timers add to. PlayerCleanup asks NotifyPlayerQuit
 * first and takes the services down only if the quit was not cancelled.
 */
#include "Runtime/Misc/PlayerLoop.h"

#include "Runtime/Animation/AnimationServices.h"
#include "Runtime/Audio/AudioServices.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/ManagerTable.h"
#include "Runtime/Camera/RenderingServices.h"
#include "Runtime/Dynamics/PhysicsServices.h"
#include "Runtime/GUI/GUIServices.h"
#include "Runtime/GameCode/BehaviourManager.h"
#include "Runtime/GameCode/DelayedCallManager.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/Misc/LoadingServices.h"
#include "Runtime/Misc/PlatformServices.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Misc/ScreenManager.h"
#include "Runtime/Mono/ScriptingService.h"
#include "Runtime/Network/NetworkServices.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/ServiceSlot.h"
#include "Runtime/Utilities/TemporaryArena.h"

#include <chrono>
#include <cmath>

namespace
{
// What the player keeps between frames. ResetPlayerState assigns a fresh one, so the initial
// values here are also the restart state.
struct PlayerState
{
    int pause = kPlayerRunning;
    bool insideLoop = false;
    bool firstFrame = true;
    int targetFrameRate = -1;
    PlayerLoopTimingStats timing;
};

PlayerState gPlayer;

std::uint64_t SteadyTicks()
{
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

PlayerTickSource gTickSource = &SteadyTicks;

// Adds the ticks from construction to destruction to one field of the record.
class ScopedTiming
{
public:
    explicit ScopedTiming(std::uint64_t& field) : m_Field(field), m_Start(gTickSource()) {}
    // Adds instead of assigning because one field collects several passes: two delayed-call passes
    // of 30 and 20 ticks leave 50 in delayedCallTicks.
    ~ScopedTiming() { m_Field += gTickSource() - m_Start; }
    ScopedTiming(const ScopedTiming&) = delete;
    ScopedTiming& operator=(const ScopedTiming&) = delete;

private:
    std::uint64_t& m_Field;
    std::uint64_t m_Start;
};

void RunDelayedCalls(int modeMask)
{
    if (DelayedCallManager* calls = GetDelayedCallManagerPtr())
        calls->Update(modeMask);
}

// One update pass of the behaviour manager in a table slot (18 to 21);
// nothing while the slot is empty.
void RunBehaviourPass(int slot)
{
    if (BaseBehaviourManager* manager =
            dynamic_object_cast<BaseBehaviourManager>(GetManagerPtrFromTable(slot)))
        manager->Update();
}

void RunAnimationPass()
{
    ScopedTiming timing(gPlayer.timing.animationTicks);
    ServiceSlot<AnimationServices>::Get().Update();
}

// Releases the frame's temporary memory, keeping the first block.
void ReleaseFrameTemporaryMemory()
{
    GetTemporaryArena().Clear(true);
}

void UpdateCursorInsideWindow()
{
    ScreenManager& screen = GetScreenManager();
    if (const InputManager* input = GetInputManagerPtr())
    {
        const Vector2f& mouse = input->GetMousePosition();
        // Both edges count as inside: on a screen 800 wide, x from 0 to 800 passes and 800.5 does
        // not.
        const bool inside = mouse.x >= 0.0f && mouse.x <= static_cast<float>(screen.GetWidth()) &&
                            mouse.y >= 0.0f && mouse.y <= static_cast<float>(screen.GetHeight());
        screen.SetCursorInsideWindow(inside);
    }
    screen.SetLockCursor(screen.GetLockCursor());
}

// StepFixedTime decides how often the body runs, which may be not at all or several times in one
// frame. Within a step the fixed behaviours and the animation come before physics, so the
// simulation works with what they have just set, and the fixed-rate delayed calls see its result.
void RunFixedSteps(TimeManager& time)
{
    PlayerLoopTimingStats& record = gPlayer.timing;
    PhysicsServices& physics = ServiceSlot<PhysicsServices>::Get();
    std::uint32_t step = 0;
    while (time.StepFixedTime())
    {
        // Done once, before the first step: later steps continue from the result of the step
        // before, and a frame without a fixed step leaves the transforms alone.
        if (step == 0)
            physics.RestoreBodyTransforms();
        ServiceSlot<AudioServices>::Get().UpdateSourcesSecondPass();
        {
            ScopedTiming timing(record.fixedBehaviourTicks);
            RunBehaviourPass(kManagerFixedBehaviourManager);
        }
        RunAnimationPass();
        {
            ScopedTiming timing(record.physicsTicks);
            physics.FixedUpdate();
        }
        {
            ScopedTiming timing(record.delayedCallTicks);
            RunDelayedCalls(kRunFixedFrameRate);
        }
        ++step;
    }
    record.fixedStepCount = step;
}

void RunFrame()
{
    PlayerLoopTimingStats& record = gPlayer.timing;
    GfxDevice& device = GetGfxDevice();
    RenderingServices& rendering = ServiceSlot<RenderingServices>::Get();
    GUIServices& gui = ServiceSlot<GUIServices>::Get();
    PhysicsServices& physics = ServiceSlot<PhysicsServices>::Get();
    PlatformServices& platform = ServiceSlot<PlatformServices>::Get();

    UpdateCursorInsideWindow();

    // Presenting is put off to the start of the next frame, so the picture of one PlayerLoop call
    // is shown by the following call. The first frame has no earlier picture and skips this.
    if (!gPlayer.firstFrame)
    {
        device.PresentFrame();
        device.ResetFrameStats();
        // Clears gPlayer.timing in place through the reference, so the timers below start from
        // zero while the address handed out by GetPlayerLoopTimingStats stays valid.
        record = PlayerLoopTimingStats();
    }
    gPlayer.firstFrame = false;

    device.BeginFrame();

    TimeManager* time = GetTimeManagerPtr();
    if (time != nullptr)
        time->Update();

    ServiceSlot<ScriptingService>::Get().ReleaseFinalizedObjects();
    platform.UpdateDownloads();
    ServiceSlot<LoadingServices>::Get().UpdateWebStreams();
    ServiceSlot<LoadingServices>::Get().UpdatePreloading();

    // Uses the frame count before it is increased below. The cast keeps the low 16 bits, so frame
    // 65535 is passed as 65535 and frame 65536 as 0.
    rendering.ReleaseCullRecords(static_cast<std::uint16_t>(time != nullptr ? time->GetLoopFrameCount() : 0));
    if (time != nullptr)
        time->IncreaseLoopFrameCount();

    rendering.GarbageCollectRenderBuffers();
    gui.CollectUnusedTextLayouts();

    InputManager* input = GetInputManagerPtr();
    if (input != nullptr)
        input->ProcessInput();

    {
        ScopedTiming timing(record.delayedCallTicks);
        RunDelayedCalls(kRunStartupFrame);
    }

    if (time != nullptr)
    {
        // A time scale closer to zero than 1e-6 counts as stopped and gives physics its paused
        // update. RunFixedSteps is still called; StepFixedTime alone decides whether a step is
        // due.
        if (std::fabs(time->GetTimeScale()) < 1e-6f)
            physics.UpdatePausedPhysics();
        RunFixedSteps(*time);
    }

    physics.InterpolateBodies();

    // Sampled before the GUI events and the scripts run, so that the end of the frame can tell
    // whether text input began during this frame.
    const bool hadTextFieldInput = input != nullptr && input->GetTextFieldInput();

    gui.ProcessQueuedEvents();

    {
        ScopedTiming timing(record.behaviourUpdateTicks);
        RunBehaviourPass(kManagerBehaviourManager);
    }
    {
        ScopedTiming timing(record.delayedCallTicks);
        RunDelayedCalls(kRunDynamicFrameRate);
    }

    RunAnimationPass();

    physics.SyncCharacterControllerTransforms();
    ServiceSlot<NetworkServices>::Get().NetworkUpdate();

    {
        ScopedTiming timing(record.behaviourUpdateTicks);
        RunBehaviourPass(kManagerLateBehaviourManager);
    }
    {
        ScopedTiming timing(record.delayedCallTicks);
        // The per-frame delayed calls run a second time, now after the late pass; both runs add to
        // delayedCallTicks.
        RunDelayedCalls(kRunDynamicFrameRate);
    }

    ServiceSlot<AudioServices>::Get().Update();
    rendering.UpdateAllParticleSystems();

    physics.AverageFrameTime();

    rendering.UpdateAllDirtyRenderers();
    {
        ScopedTiming timing(record.skinningTicks);
        rendering.UpdateAllSkinnedMeshes();
    }

    platform.DeliverPluginMessages();

    // No timer covers this pass, so its cost does not show up in any field of the record.
    RunBehaviourPass(kManagerUpdateManager);

    {
        ScopedTiming timing(record.renderingTicks);
        // Without a working device (headless without a context) nothing can
        // draw; the GUI repaint still runs, it carries script logic.
        if (device.IsValidState())
        {
            rendering.RenderOffscreenCameras();
            rendering.RenderCameras();
        }
        gui.SendRepaint();
        // Runs after the cameras and the GUI repaint, and its time goes to renderingTicks, not to
        // delayedCallTicks.
        RunDelayedCalls(kEndOfFrame);
        rendering.DeleteOwnedObjects();
    }

    if (device.IsValidState())
        rendering.UpdateCaptureScreenshot();

    device.EndFrame();
    GetScreenManager().Update();

    // Passes above may have created or destroyed the input manager.
    input = GetInputManagerPtr();
    if (input != nullptr)
    {
        input->InputEndFrame();
        // Resets input only when text input went from off to on in this frame. A frame that began
        // without an input manager sampled false, so a manager created since then with text input
        // on is reset too.
        if (input->GetTextFieldInput() && !hadTextFieldInput)
            input->ResetInput();
    }

    // Pointers into the temporary arena end with the frame; nothing allocated there may be kept
    // for the next one.
    ReleaseFrameTemporaryMemory();
}
} // namespace

bool PlayerLoop()
{
    if (gPlayer.insideLoop)
    {
        ErrorString("PlayerLoop called recursively!");
        return true;
    }
    gPlayer.insideLoop = true;
    RunFrame();
    gPlayer.insideLoop = false;
    return true;
}

const PlayerLoopTimingStats& GetPlayerLoopTimingStats()
{
    return gPlayer.timing;
}

void SetPlayerTickSource(PlayerTickSource source)
{
    // The timers read the source at both ends, so change it between frames; otherwise one
    // measurement subtracts readings of two different clocks.
    gTickSource = source != nullptr ? source : &SteadyTicks;
}

int GetPlayerPause()
{
    return gPlayer.pause;
}

void SetPlayerPause(int state)
{
    if (state != kPlayerRunning && state != kPlayerPaused)
    {
        ErrorString(Format("Player pause state %d is not valid (0 running, 2 paused)", state));
        return;
    }
    // A request made before the build settings are loaded is dropped, not remembered: the state
    // stays as it was, and the caller has to ask again later.
    if (state == gPlayer.pause || GetBuildSettingsPtr() == nullptr)
        return;

    const bool paused = state == kPlayerPaused;
    ServiceSlot<AudioServices>::Get().SetPause(paused);
    if (TimeManager* time = GetTimeManagerPtr())
        time->SetPauseHook();

    ScreenManager& screen = GetScreenManager();
    if (paused)
    {
        screen.SetCursorInsideWindow(false);
        screen.SetLockCursor(screen.GetLockCursor());
        // Pausing lets go of the cursor lock, and the resume path of this function does not take
        // it again.
        screen.SetLockCursor(false);
    }
    // Resuming would run the platform's pause hook here; it has nothing to do
    // on this platform.

    gPlayer.pause = state;
    // The new state is stored before the message goes out, so a receiver that calls GetPlayerPause
    // reads it, and one that sets the same state again returns early instead of sending the
    // message in a loop.
    SendMessageToEveryone(kOnApplicationPause, MessageData::Bool(paused));
}

bool GetPlayerRunInBackground()
{
    const PlayerSettings* settings = GetPlayerSettingsPtr();
    return settings != nullptr && settings->GetRunInBackground();
}

void SetPlayerRunInBackground(bool run)
{
    PlayerSettings* settings = GetPlayerSettingsPtr();
    if (settings == nullptr)
    {
        ErrorString("Run in background cannot be set before the player settings are loaded");
        return;
    }
    // Setting the value it already has neither marks the settings dirty nor resumes a paused
    // player.
    if (settings->GetRunInBackground() == run)
        return;
    settings->SetRunInBackground(run);
    settings->SetDirty();
    if (run)
        SetPlayerPause(kPlayerRunning);
}

int GetTargetFrameRate()
{
    return gPlayer.targetFrameRate;
}

void SetTargetFrameRate(int rate)
{
    gPlayer.targetFrameRate = rate;
}

bool NotifyPlayerQuit(bool force)
{
    if (GetPlayerSettingsPtr() == nullptr)
        return true;

    if (InputManager* input = GetInputManagerPtr())
        input->SetShouldQuit(true);
    SendMessageToEveryone(kOnApplicationQuit, MessageData::Empty());

    // A receiver may have removed the input manager; then nobody can cancel.
    const InputManager* input = GetInputManagerPtr();
    // The flag was raised before the message, so finding it cleared means a receiver cancelled.
    // With force the receivers still get the message, but their answer is ignored.
    if (!force && input != nullptr && !input->GetShouldQuit())
        return false;

    ServiceSlot<NetworkServices>::Get().DisconnectOnQuit();

    ScreenManager& screen = GetScreenManager();
    screen.SetIsFullscreen(true);
    screen.SetCursorInsideWindow(false);
    screen.SetLockCursor(false);

    ServiceSlot<LoadingServices>::Get().ReleaseQueuedPreloadOperations();
    return true;
}

bool PlayerCleanup(bool full, bool force)
{
    // Written directly, not through SetPlayerPause, so audio and time are left alone and no
    // OnApplicationPause is sent. A cancelled quit therefore only has to write the running state.
    gPlayer.pause = kPlayerPaused;
    if (!NotifyPlayerQuit(force))
    {
        gPlayer.pause = kPlayerRunning;
        return false;
    }

    // Order matters from here on: background loading stops before the engine is cleaned up, and
    // the persistent manager goes last, when nothing above needs it any more.
    ServiceSlot<LoadingServices>::Get().DestroyPreloadManager();
    ServiceSlot<PlatformServices>::Get().SyncPreferences();

    if (full)
    {
        ServiceSlot<LoadingServices>::Get().CleanupEngine();
        ServiceSlot<ScriptingService>::Get().CleanupRuntime();
    }

    ServiceSlot<PlatformServices>::Get().ShutdownInput();
    ServiceSlot<LoadingServices>::Get().DestroyPersistentManager();
    return true;
}

void ResetPlayerState()
{
    // Also clears insideLoop, so call it only outside a frame. The tick source is kept apart from
    // gPlayer, and an installed clock stays in place.
    gPlayer = PlayerState();
}
