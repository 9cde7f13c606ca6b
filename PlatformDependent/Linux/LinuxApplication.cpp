#include "PlatformDependent/Linux/LinuxApplication.h"

#include "External/AudioKit/AudioMixer.h"
#include "PlatformDependent/Linux/ThreadPriorities.h"
#include "PlatformDependent/NativePlugins/DialogPlugin/DialogStandIn.h"
#include "PlatformDependent/NativePlugins/NativePluginHost.h"
#include "PlatformDependent/PreferenceStore/PreferenceFileStore.h"
#include "PlatformDependent/PreferenceStore/UserDataLock.h"
#include "PlatformDependent/iPhonePlayer/DeviceGlue.h"
#include "PlatformDependent/iPhonePlayer/EngineBridge.h"
#include "PlatformDependent/iPhonePlayer/FramePacer.h"
#include "PlatformDependent/iPhonePlayer/KeyboardOverlay.h"
#include "PlatformDependent/iPhonePlayer/ScriptMessageDelivery.h"
#include "PlatformDependent/iPhonePlayer/WindowSurface.h"
#include "PlatformDependent/iPhonePlayer/iPhoneKeyboard.h"
#include "Runtime/Export/RandomBindings.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Misc/CaptureScreenshot.h"
#include "Runtime/Misc/PlayerLoop.h"
#include "Runtime/Serialize/FileUtilities.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/PathNameUtility.h"

#include <atomic>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <sys/syscall.h>
#include <unistd.h>
#include <utility>

namespace
{
volatile std::sig_atomic_t gTerminateSignal = 0;
// Set once the start's first frame has run: a stop then takes the quit
// sequence, which saves what the run changed. Before it, nothing the user
// did is there to save and the start (the data's checks, the runtime, a
// plugin file) may run long between two looks at a flag.
std::atomic<bool> gTerminateByQuit{false};
static_assert(std::atomic<bool>::is_always_lock_free, "read in a signal handler");

constexpr char kStoppedByTerminate[] = "Stopped by SIGTERM during the start\n";
constexpr char kStoppedByInterrupt[] = "Stopped by SIGINT during the start\n";

// Only async-signal-safe calls here. No write waits for the console's reader
// from here on: one that stalled (a full pipe) would hold off the stop. A
// console write another thread waits in is woken by the console itself.
void OnTerminateSignal(int signal)
{
    const int savedErrno = errno;
    StopWaitingForConsoleReader();
    if (gTerminateByQuit.load())
    {
        gTerminateSignal = 1;
        // The main thread may wait in a console write begun before: the
        // signal there ends that write (the handler is installed without
        // SA_RESTART), and the quit follows.
        const pid_t process = getpid();
        if (static_cast<pid_t>(syscall(SYS_gettid)) != process)
            syscall(SYS_tgkill, process, process, signal);
        errno = savedErrno;
        return;
    }
    // Ends by the signal itself, as without a handler (a shell sees 128 +
    // the signal), the threads of the libraries at the player's priority.
    if (signal == SIGINT)
        WriteConsoleWithoutWaiting(kStoppedByInterrupt, sizeof(kStoppedByInterrupt) - 1);
    else
        WriteConsoleWithoutWaiting(kStoppedByTerminate, sizeof(kStoppedByTerminate) - 1);
    struct sigaction action
    {
    };
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    LiftThreadsToTheProcessPriority();
    raise(signal);
    errno = savedErrno;
}

FixedStepClock gFixedStepClock;

std::string AbsoluteToWorkingDirectory(const std::string& path)
{
    if (path.empty() || IsAbsoluteFilePath(path))
        return path;
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    return error ? path : absolute.string();
}

PlayerOptions WithAbsolutePaths(PlayerOptions options)
{
    for (std::string* path : {&options.dataFolder, &options.inputScript, &options.screenshot,
                              &options.userDataFolder, &options.audioWav})
        *path = AbsoluteToWorkingDirectory(*path);
    return options;
}

// The window shows the screen upright; the engine takes touches as the
// device's portrait view reports them.
void ToDeviceView(PlatformTouch& touch)
{
    TouchInputEnvironment& environment = GetTouchInputEnvironment();
    const float scale = environment.GetContentScale() > 0.0f ? environment.GetContentScale() : 1.0f;
    const int orientation = environment.GetScreenOrientation();
    const float width = static_cast<float>(environment.GetScreenWidth()) / scale;
    const float height = static_cast<float>(environment.GetScreenHeight()) / scale;
    touch.location = WindowPointToDeviceView(touch.location, orientation, width, height);
    touch.previousLocation = WindowPointToDeviceView(touch.previousLocation, orientation, width, height);
}

double FixedStepNow()
{
    return gFixedStepClock.Now();
}
} // namespace

void InstallStopSignalHandlers()
{
    gTerminateByQuit = false;
    struct sigaction action
    {
    };
    action.sa_handler = &OnTerminateSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

double FixedStepClock::Now()
{
    return static_cast<double>(m_Frames.load()) * FramePacer::kFramePeriod;
}

LinuxApplication::LinuxApplication(const PlayerOptions& options, WindowBackend& backend, InputScript& script)
    : m_Options(WithAbsolutePaths(options)), m_Backend(backend), m_Script(script)
{
    m_StartTime = m_RealClock.Now();
    // The line goes out as the first frame is presented, not after the frame
    // that presents it has run to its end.
    if (m_Options.startupReport)
        m_Backend.SetPresentObserver([this] { ReportStartup(); });
}

void LinuxApplication::ReportStartup()
{
    if (m_StartupReported)
        return;
    m_StartupReported = true;
    ConsolePrintf("Startup: first frame presented after %.1f ms\n",
                  (m_RealClock.Now() - m_StartTime) * 1000.0);
}

LinuxApplication::~LinuxApplication()
{
    m_Queue.Close();
    m_Controller.reset();
    if (m_WavAudio != nullptr && ServiceSlot<AudioKitServices>::GetInstalled() == m_WavAudio.get())
        ServiceSlot<AudioKitServices>::Install(nullptr);
    if (m_Options.startupReport)
        m_Backend.SetPresentObserver(nullptr);
}

std::string LinuxApplication::GetBundlePath()
{
    return DeleteLastPathNameComponent(GetDataPath());
}

std::string LinuxApplication::GetDataPath()
{
    std::string data = m_Options.dataFolder;
    while (data.size() > 1 && data.back() == '/')
        data.pop_back();
    return data;
}

bool LinuxApplication::PerformOnMainThread(void (*function)(void*), void* data)
{
    return m_Queue.Perform(function, data);
}

PacingClock& LinuxApplication::GetPacingClock()
{
    if (m_Options.fixedStep)
        return gFixedStepClock;
    return m_RealClock;
}

void LinuxApplication::PlayerLoopDidRun()
{
    gTerminateByQuit = true;
}

void LinuxApplication::FrameDidRun()
{
    ++m_FramesRun;
    if (m_Options.fixedStep)
        gFixedStepClock.AdvanceFrame();
    // A backend that does not tell of each present: the end of the frame that presented.
    if (m_Options.startupReport && m_Backend.GetPresentCount() > 0)
        ReportStartup();
    if (m_Options.frames > 0 && m_FramesRun >= static_cast<std::uint64_t>(m_Options.frames))
        m_QuitRequested = true;
    if (m_FrameObserver)
        m_FrameObserver(m_FramesRun);
}

void LinuxApplication::InstallPlatform()
{
    if (!m_Options.userDataFolder.empty())
    {
        const std::string& folder = m_Options.userDataFolder;
        SetPreferencesFolder(folder);
        SetPluginFolders(folder, AppendPathName(folder, "Documents"));
    }
    // Held for the run: a second player on the folder writes nothing there.
    // A window also says so where the player looks (the console has the line).
    std::string told;
    if (!m_UserDataLock.Acquire(GetPreferencesFolder(), &told) && ServiceSlot<DialogPresenter>::IsInstalled())
        ShowNoticeAfterFrame("Progress not saved", told);
    SetSurfaceHost(&m_Backend.GetSurfaceHost());
    SetKeyboardHost(&m_Backend.GetKeyboardHost());
    ServiceSlot<DeviceServices>::Install(&m_Backend.GetDeviceServices());
    if (!m_Options.audioWav.empty())
    {
        // Under the fixed step the file follows game time: one frame's sound a frame.
        const unsigned int framesPerUpdate =
            m_Options.fixedStep
                ? static_cast<unsigned int>(std::lround(kMixerSampleRate * FramePacer::kFramePeriod))
                : 0;
        m_WavAudio = std::make_unique<WavFileAudioKitServices>(m_Options.audioWav, framesPerUpdate);
        ServiceSlot<AudioKitServices>::Install(m_WavAudio.get());
    }
    if (m_Options.fixedStep)
    {
        SetPlatformClock(&FixedStepNow);
        GetScriptingRand().SetSeed(kFixedStepRandomSeed);
    }

    gTerminateSignal = 0;
    InstallStopSignalHandlers();
}

bool LinuxApplication::ShouldStop()
{
    return m_QuitRequested || gTerminateSignal != 0 || !GetStartFailure().empty() || m_Backend.IsWindowGone();
}

int LinuxApplication::Run()
{
    InstallPlatform();
    m_Controller = std::make_unique<AppController>(*this);
    m_Controller->applicationDidFinishLaunching();
    // A failed start has had no frame; its quit still saves what it changed.
    gTerminateByQuit = true;
    RunLoop();
    return Finish();
}

void LinuxApplication::RunLoop()
{
    while (!ShouldStop())
    {
        const bool requested = m_Queue.WaitForRequest(0.05);
        m_Backend.PumpEvents(*this);
        m_Script.DeliverDue(m_FramesRun, *this);
        SendTilt();
        if (ShouldStop())
            break;
        // A running player's next frame shows a picture again; a paused one
        // draws none, so its window shows the last again (game time stands),
        // and once as it pauses: a frame is presented at the start of the
        // next, so the one drawn last (a button let go in it, under the box
        // it opened) would not show.
        const bool paused = GetPlayerPause() != kPlayerRunning;
        const bool wasPaused = std::exchange(m_WasPaused, paused);
        const bool pauseBegan = paused && !wasPaused;
        if ((std::exchange(m_WindowExposed, false) && paused) || pauseBegan)
            m_Backend.PresentLastFrame();
        if (requested)
            m_Queue.ServeRequest();
    }
}

int LinuxApplication::Finish()
{
    // Every run ends here, a failed start too: the quit sequence writes the
    // preferences and the plugins' files whatever ended the run. The boxes
    // that are up go unanswered, and the player they paused stays paused.
    // A library's thread below the player's priority (one the calls of
    // ThreadPriorities.h did not see) keeps out of the game's way no more: a
    // lock it holds (the allocator's, the loader's) would hold the quit until
    // a busy machine gives it the processor.
    LiftThreadsToTheProcessPriority();
    iPhoneBeginQuit();
    m_Backend.CloseDialogs();
    const bool startFailed = !GetStartFailure().empty();
    // A window gone from outside leaves no picture to take; what needs no
    // display (the preferences, the plugins' files, the sound file) is
    // written as for any quit.
    const bool windowGone = m_Backend.IsWindowGone();
    if (!m_Options.screenshot.empty() && windowGone)
        ConsolePrintf("%s\n", DescribeOutputWriteFailure("Screenshot", m_Options.screenshot,
                                                         "the window is gone, there is no picture to take")
                                  .c_str());
    int status = 0;
    if (startFailed)
        status = kExitStartFailed;
    else if (!m_Options.screenshot.empty() && !windowGone && !CaptureScreenshotNow(m_Options.screenshot))
        status = kExitOutputFailed;

    m_Queue.Close();
    m_Controller->StopRendering();
    m_Controller->applicationWillTerminate();
    DestroyGfxDevice();
    m_Controller.reset();
    // The sound file is complete once the audio has shut down with the
    // engine; a run that ended before its sound began gets one of no sound.
    if (m_WavAudio != nullptr)
        m_WavAudio->WriteIfNeverBegun();
    if (!startFailed && m_WavAudio != nullptr && m_WavAudio->HasFailed())
        status = kExitOutputFailed;
    if (windowGone)
        status = kExitWindowGone;
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    gTerminateByQuit = false;
    // The failure's lines come last: the last one names what failed. The
    // console writes past the standard stream, so nothing waits there to be
    // flushed (a flush would wait for the stream's lock, which a thread
    // waiting inside a write holds).
    if (startFailed)
        ConsolePrintf("%s", GetStartFailure().c_str());
    return status;
}

void LinuxApplication::Touch(TouchPhase phase, int finger, float x, float y)
{
    // A press on the on-screen keyboard's views is theirs, to its end.
    if (phase == kTouchBegan && m_KeyboardFinger < 0 && KeyboardOverlayPress(x, y))
        m_KeyboardFinger = finger;
    if (finger == m_KeyboardFinger)
    {
        if (phase == kTouchEnded || phase == kTouchCanceled)
            m_KeyboardFinger = -1;
        return;
    }
    TouchTracker::Event event;
    if (!m_Touches.Apply(phase, finger, x, y, GetTimeSinceStartup(), event))
        return;
    ToDeviceView(event.changed);
    for (PlatformTouch& touch : event.all)
        ToDeviceView(touch);
    const PlatformTouch* all = event.all.data();
    const size_t count = event.all.size();
    switch (phase)
    {
    case kTouchBegan:
        iPhoneTouchesBegan(&event.changed, 1, all, count);
        break;
    case kTouchMoved:
    case kTouchStationary:
        iPhoneTouchesMoved(&event.changed, 1, all, count);
        break;
    case kTouchEnded:
        iPhoneTouchesEnded(&event.changed, 1, all, count);
        break;
    case kTouchCanceled:
        iPhoneTouchesCancelled(&event.changed, 1, all, count);
        break;
    }
}

void LinuxApplication::Acceleration(float x, float y, float z)
{
    m_Tilt.SampleGiven();
    SharedAccelerometer::Get().Deliver(x, y, z, GetTimeSinceStartup());
}

void LinuxApplication::TiltKeyChanged(TiltKey key, bool held)
{
    m_Tilt.SetKeyHeld(key, held);
}

void LinuxApplication::WindowTilt(float right, float up)
{
    m_Tilt.SetWindowTilt(right, up);
}

void LinuxApplication::ScriptTilt(float right, float up)
{
    m_Tilt.SetScriptTilt(right, up);
}

void LinuxApplication::WindowExposed()
{
    m_WindowExposed = true;
}

void LinuxApplication::SendTilt()
{
    Vector3f sample;
    if (m_Tilt.TakeSample(GetPacingClock().Now(), sample))
        SharedAccelerometer::Get().Deliver(sample.x, sample.y, sample.z, GetTimeSinceStartup());
}

void LinuxApplication::LifeCycle(LifeCycleEvent event)
{
    if (m_Controller == nullptr)
        return;
    switch (event)
    {
    case LifeCycleEvent::kResignActive:
        m_Controller->applicationWillResignActive();
        break;
    case LifeCycleEvent::kBecomeActive:
        m_Controller->applicationDidBecomeActive();
        break;
    case LifeCycleEvent::kEnterForeground:
        m_Controller->applicationWillEnterForeground();
        break;
    case LifeCycleEvent::kEnterBackground:
        m_Controller->applicationDidEnterBackground();
        break;
    case LifeCycleEvent::kMemoryWarning:
        m_Controller->applicationDidReceiveMemoryWarning();
        break;
    case LifeCycleEvent::kTerminate:
        m_QuitRequested = true;
        break;
    }
}

void LinuxApplication::KeyboardText(const std::string& utf8)
{
    OnScreenKeyboardInsertText(utf8);
}

void LinuxApplication::KeyboardKeyPressed(KeyboardKey key)
{
    switch (key)
    {
    case KeyboardKey::kBackspace:
        OnScreenKeyboardDeleteBackward();
        break;
    case KeyboardKey::kReturn:
        OnScreenKeyboardReturnKey();
        break;
    case KeyboardKey::kDone:
        OnScreenKeyboardDoneButton();
        break;
    case KeyboardKey::kDismiss:
        OnScreenKeyboardCancel();
        break;
    }
}

void LinuxApplication::BackKeyPressed()
{
    SendMessageToEveryScript(kBackKeyMethod);
}

int RunPlayerWithSteps(const PlayerOptions& options, WindowBackend& backend,
                       const std::function<bool(LinuxApplication&)>& step, bool* stepEnded)
{
    InputScript none;
    LinuxApplication application(options, backend, none);
    bool ended = false;
    application.SetFrameObserver(
        [&](std::uint64_t)
        {
            if (!ended && !step(application))
            {
                ended = true;
                application.LifeCycle(LifeCycleEvent::kTerminate);
            }
        });
    const int status = application.Run();
    if (stepEnded != nullptr)
        *stepEnded = ended;
    return status;
}
