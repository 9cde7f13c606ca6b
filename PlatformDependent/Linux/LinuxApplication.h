#pragma once
// The desktop's application loop: owns the AppController, serves the pacing
// thread's frame requests on the main thread, feeds it the window's events
// and the input script between frames, turns SIGINT and SIGTERM into
// terminate once the start's first frame has run (before it they end the
// process at once, by the signal), and at the end writes the screenshot and
// runs the quit sequence (after a failed engine start too).

#include "External/AudioKit/AudioKitServices.h"
#include "PlatformDependent/Linux/InputScript.h"
#include "PlatformDependent/Linux/MainThreadQueue.h"
#include "PlatformDependent/Linux/PlayerOptions.h"
#include "PlatformDependent/Linux/ShellEvents.h"
#include "PlatformDependent/PreferenceStore/UserDataLock.h"
#include "PlatformDependent/iPhonePlayer/AppController.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class DeviceServices;
class KeyboardHost;
class SurfaceHost;

// The window system under the player: a desktop window, or none.
class WindowBackend
{
public:
    virtual ~WindowBackend() = default;
    virtual SurfaceHost& GetSurfaceHost() = 0;
    virtual KeyboardHost& GetKeyboardHost() = 0;
    virtual DeviceServices& GetDeviceServices() = 0;
    // Hands the window system's pending events to the sink (main thread,
    // between frames); a window also sends one tilt sample per call.
    virtual void PumpEvents(ShellEventSink& sink) {}
    // Frames shown so far.
    virtual int GetPresentCount() = 0;
    // Called on the main thread right after each present; a backend that
    // cannot tell ignores it.
    virtual void SetPresentObserver(std::function<void()> observer) {}
    // Shows the last frame drawn again, when the player draws none (paused)
    // and the window lost its picture; without a window, nothing.
    virtual void PresentLastFrame() {}
    // Ends the dialogs that are up, unanswered (the player quits).
    virtual void CloseDialogs() {}
    // The window went away from outside (its display closed, another
    // program destroyed it): said in a line the first time it is seen. The
    // run then quits, and nothing that needs the display is done any more.
    virtual bool IsWindowGone() { return false; }
};

// Time that advances by exactly one frame period per frame run: a fixed-step
// run gives the same frames for the same input, however fast the machine.
class FixedStepClock : public PacingClock
{
public:
    double Now() override;
    void Sleep(double) override {}
    void AdvanceFrame() { m_Frames.fetch_add(1); }

private:
    std::atomic<std::uint64_t> m_Frames{0};
};

class LinuxApplication : public ApplicationHost, public ShellEventSink
{
public:
    // Exit statuses of a run, besides 0 (Run).
    enum
    {
        kExitStartFailed = 1,
        // An output file (the screenshot, the sound file) could not be written.
        kExitOutputFailed = 3,
        // A window was wanted and the display does not answer, or went away
        // as the window was made (before the run: main, the window backend).
        kExitNoWindow = 4,
        // The window went away from outside (WindowBackend::IsWindowGone).
        kExitWindowGone = 5,
    };
    // Under the fixed step the scripts' random numbers start from this seed
    // (else from the time of the start), so that a run repeats.
    static constexpr std::uint32_t kFixedStepRandomSeed = 1;

    // The options' input script must already be loaded into script (or be
    // empty); the script and the backend may not go away before the
    // application. The options are copied with their relative folders and
    // files made absolute once, against the process's working directory
    // (the engine later makes the data folder its own current directory).
    LinuxApplication(const PlayerOptions& options, WindowBackend& backend, InputScript& script);
    ~LinuxApplication() override;

    // Runs the player until it quits, through the one quit sequence whatever
    // ended the run; the process exit status: kExitWindowGone when the
    // window went away from outside (the screenshot is then not taken),
    // else kExitStartFailed when the engine start failed (its lines printed
    // last), kExitOutputFailed, else 0. SIGINT or SIGTERM before the start's first frame has run ends
    // the process at once, by the signal, with a line.
    int Run();

    // ApplicationHost
    std::string GetBundlePath() override;
    std::string GetDataPath() override;
    bool PerformOnMainThread(void (*function)(void*), void* data) override;
    PacingClock& GetPacingClock() override;
    void PlayerLoopDidRun() override;
    void FrameDidRun() override;

    // ShellEventSink
    void Touch(TouchPhase phase, int finger, float x, float y) override;
    void Acceleration(float x, float y, float z) override;
    void LifeCycle(LifeCycleEvent event) override;
    void KeyboardText(const std::string& utf8) override;
    void KeyboardKeyPressed(KeyboardKey key) override;
    void BackKeyPressed() override;
    void TiltKeyChanged(TiltKey key, bool held) override;
    void WindowTilt(float right, float up) override;
    void ScriptTilt(float right, float up) override;
    void WindowExposed() override;

    // Where the start-up line counts from (a monotonic time in seconds, as
    // the pacing clock gives it); the application's construction by default.
    void SetStartTime(double seconds) { m_StartTime = seconds; }
    // Called after every frame with the number of frames run so far (tests
    // look at the engine between frames).
    void SetFrameObserver(std::function<void(std::uint64_t frames)> observer)
    {
        m_FrameObserver = std::move(observer);
    }

    std::uint64_t GetFramesRun() const { return m_FramesRun; }
    AppController* GetController() { return m_Controller.get(); }

private:
    void InstallPlatform();
    void RunLoop();
    int Finish();
    bool ShouldStop();
    // Prints the start-up line once, on the first present.
    void ReportStartup();
    // After each pass's events: the tilt of the keys, the window and the
    // input script as one accelerometer sample, when one is due (TiltSources).
    void SendTilt();

    const PlayerOptions m_Options;
    UserDataLock m_UserDataLock; // the user-data folder's, for the run
    WindowBackend& m_Backend;
    InputScript& m_Script;
    MainThreadQueue m_Queue;
    MonotonicPacingClock m_RealClock;
    TouchTracker m_Touches;
    TiltSources m_Tilt;
    bool m_WindowExposed = false; // the window lost its picture in this pass
    bool m_WasPaused = false;     // the player was paused in the last pass
    int m_KeyboardFinger = -1;    // the press the keyboard's views took, if any
    std::unique_ptr<AppController> m_Controller;
    std::unique_ptr<WavFileAudioKitServices> m_WavAudio; // --audio-wav
    std::function<void(std::uint64_t)> m_FrameObserver;
    std::uint64_t m_FramesRun = 0;
    bool m_QuitRequested = false;
    bool m_StartupReported = false;
    double m_StartTime = 0.0;
};

// SIGINT and SIGTERM end the process at once, by the signal, with a line
// ("Stopped by SIGTERM during the start"), until a LinuxApplication's start
// has run its first frame; from then on they ask it to quit (Run installs
// them too), and a stop that lands on another thread is passed on to the main
// thread, whose console write it ends. Either way nothing waits for the
// console's reader from then on (StopWaitingForConsoleReader): a reader that
// stalled holds off no stop, whichever thread waits in a console write. First
// thing in main, so that a stop is obeyed at every stage of the start,
// whatever the process inherited for them.
void InstallStopSignalHandlers();

// Runs the player on the backend in this process, without an input script;
// after each frame step is called until it answers false, which ends the run
// as a terminate request does. The run's exit status; stepEnded (may be
// null) tells whether step ended it. The plugins' entry points must already
// be registered.
int RunPlayerWithSteps(const PlayerOptions& options, WindowBackend& backend,
                       const std::function<bool(LinuxApplication&)>& step, bool* stepEnded);
