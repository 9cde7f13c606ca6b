/*
 * Passes the platform's life-cycle and accelerometer callbacks to the engine bridge and runs the
 * frames. After a successful launch a second thread paces them: FramePacer calls RequestFrame,
 * which has the host run Repaint on the main thread, so engine work stays there. The pacing thread
 * uses this object and its pacer, so it has to end before either is destroyed.
 */
#include "PlatformDependent/iPhonePlayer/AppController.h"

#include "PlatformDependent/iPhonePlayer/EngineBridge.h"
#include "PlatformDependent/iPhonePlayer/WindowSurface.h"
#include "PlatformDependent/iPhonePlayer/iPhoneKeyboard.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
void PrintLine(const char* line)
{
    ConsolePrintf("%s\n", line);
}
} // namespace

AppController::AppController(ApplicationHost& host) : m_Host(host) {}

AppController::~AppController()
{
    // The pacing thread goes first because its callbacks use this object and the host.
    StopRendering();
    // Another delegate set in the meantime keeps its registration.
    if (SharedAccelerometer::Get().GetDelegate() == this)
        SharedAccelerometer::Get().SetDelegate(nullptr);
    // The surface is destroyed while the context still exists.
    DestroyWindowSurface(GetMainWindowSurface());
    if (SurfaceHost* surfaceHost = GetSurfaceHost())
        if (surfaceHost->HasContext())
            surfaceHost->DestroyContext();
}

void AppController::applicationDidFinishLaunching()
{
    PrintLine("-> applicationDidFinishLaunching()");
    startQuelt();
}

void AppController::applicationWillResignActive()
{
    PrintLine("-> applicationDidResignActive()");
    iPhonePause(true);
    m_PausedByResign = true;
}

void AppController::applicationDidBecomeActive()
{
    PrintLine("-> applicationDidBecomeActive()");
    // An activation with no resign before it, such as one right after launch, must not send a
    // resume to the engine.
    if (m_PausedByResign)
        iPhonePause(false);
    m_PausedByResign = false;
}

void AppController::applicationWillEnterForeground()
{
    PrintLine("-> applicationWillEnterForeground()");
    // The next resume rebuilds the audio system first.
    AudioManager::SetEnteredForeground(true);
}

void AppController::applicationDidEnterBackground()
{
    PrintLine("-> applicationDidEnterBackground()");
}

void AppController::applicationDidReceiveMemoryWarning()
{
    PrintLine("WARNING -> applicationDidReceiveMemoryWarning()");
}

void AppController::applicationWillTerminate()
{
    PrintLine("-> applicationWillTerminate()");
    iPhoneQuit();
}

void AppController::startQuelt(bool startPacing)
{
    const std::string bundle = m_Host.GetBundlePath();
    const std::string data = m_Host.GetDataPath();
    // A failed start is kept for the shell, which quits without a frame.
    if (!iPhoneStartEngine(bundle.c_str(), data.c_str()))
        return;
    registerAccelerometer();
    CreateKeyboardViewController();
    if (startPacing)
    {
        // The pacer must exist before the thread starts, because startRendering does nothing when
        // it finds none.
        m_Pacer = std::make_unique<FramePacer>(m_Host.GetPacingClock(), &AppController::RequestFrame, this);
        m_PacingThread.Run(&AppController::PacingThreadEntry, this);
    }
    // Both frames run directly in this call, without a request from the pacing thread.
    Repaint();
    Repaint();
}

void AppController::Repaint()
{
    iPhoneInputStep();
    iPhoneFrame();
    m_Host.PlayerLoopDidRun();
    RunAccelerometerWatchdog();
    m_Host.FrameDidRun();
}

void AppController::RunAccelerometerWatchdog()
{
    // Quiet once a sample has come, as long as some delegate is set; losing the delegate starts
    // the countdown again from where it stood.
    if (m_AccelerometerSampleReceived && SharedAccelerometer::Get().GetDelegate() != nullptr)
        return;
    // The counter starts at 0, so the first Repaint registers at once, sets 90 and leaves 89.
    // Without samples the next registrations come in Repaint 91 and 181.
    if (m_WatchdogCounter <= 0)
    {
        PrintLine("-> force accelerometer registration");
        registerAccelerometer();
        m_WatchdogCounter = kAccelerometerWatchdogFrames;
    }
    --m_WatchdogCounter;
}

void AppController::registerAccelerometer()
{
    SharedAccelerometer& accelerometer = SharedAccelerometer::Get();
    // The delegate is taken off and put back even when it is already this object, so a forced
    // registration goes through the whole sequence again.
    accelerometer.SetDelegate(nullptr);
    accelerometer.SetUpdateInterval(kAccelerometerInterval);
    accelerometer.SetDelegate(this);
}

void AppController::accelerometerDidAccelerate(float x, float y, float z, double timestamp)
{
    iPhoneAccelerometerEvent(x, y, z, timestamp);
    // Never reset, so one sample is enough for the whole run.
    m_AccelerometerSampleReceived = true;
}

void AppController::startRendering()
{
    if (m_Pacer != nullptr)
        m_Pacer->Run();
}

void AppController::StopRendering()
{
    // Covers a failed start and startPacing false, where no thread was started, and lets the
    // destructor call this after an earlier stop.
    if (!m_PacingThread.IsRunning())
        return;
    // The pacer is told to stop before the wait, which blocks this thread until the loop has
    // returned. A frame request still waiting for the main thread could not be served meanwhile,
    // hence the host must have stopped serving them.
    if (m_Pacer != nullptr)
        m_Pacer->Stop();
    m_PacingThread.WaitForExit();
}

void* AppController::PacingThreadEntry(void* self)
{
    static_cast<AppController*>(self)->startRendering();
    return nullptr;
}

bool AppController::RequestFrame(void* self)
{
    auto* controller = static_cast<AppController*>(self);
    // Checked before each request, so that a thread asked to quit does not wait on the main thread
    // for one more frame.
    if (controller->m_PacingThread.IsQuitSignaled())
        return false;
    // The host's false, given when it serves no more requests, goes back to the pacer.
    return controller->m_Host.PerformOnMainThread(&AppController::RepaintOnMainThread, self);
}

void AppController::RepaintOnMainThread(void* self)
{
    static_cast<AppController*>(self)->Repaint();
}
