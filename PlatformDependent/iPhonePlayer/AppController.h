#pragma once
// The application delegate: receives every platform event (launch, the life-
// cycle callbacks, accelerometer samples) and hands it to the engine bridge,
// and decides when a frame runs. All of it runs on the main thread except the
// pacing thread, which only asks the main thread for frames.
//
// The platform's application loop owns one AppController and reaches the
// rest of the platform through ApplicationHost.

#include "PlatformDependent/iPhonePlayer/FramePacer.h"
#include "PlatformDependent/iPhonePlayer/SharedAccelerometer.h"
#include "Runtime/Threads/Thread.h"

#include <memory>
#include <string>

class ApplicationHost
{
public:
    virtual ~ApplicationHost() = default;
    // The application bundle and its data folder (normally bundle/Data).
    virtual std::string GetBundlePath() = 0;
    virtual std::string GetDataPath() = 0;
    // Runs function(data) on the main thread and returns once it has run.
    // False when the main thread serves no more requests. Called from the
    // pacing thread.
    virtual bool PerformOnMainThread(void (*function)(void*), void* data) = 0;
    virtual PacingClock& GetPacingClock() = 0;
    // Told in every Repaint once its player loop has run, before the
    // watchdog's line.
    virtual void PlayerLoopDidRun() {}
    // Told at the end of every Repaint (frame counting, fixed-step time).
    virtual void FrameDidRun() {}
};

class AppController : public AccelerometerDelegate
{
public:
    // The interval the accelerometer is registered with: 1/60 s.
    static constexpr double kAccelerometerInterval = 0.016666666666666666;
    // Frames between forced accelerometer registrations while no sample came.
    static constexpr int kAccelerometerWatchdogFrames = 90;

    explicit AppController(ApplicationHost& host);
    // Stops the pacing thread, destroys the main surface and releases the
    // context.
    ~AppController() override;
    AppController(const AppController&) = delete;
    AppController& operator=(const AppController&) = delete;

    // Life cycle; each prints its console line.
    void applicationDidFinishLaunching();
    void applicationWillResignActive();
    void applicationDidBecomeActive();
    void applicationWillEnterForeground();
    void applicationDidEnterBackground();
    void applicationDidReceiveMemoryWarning();
    void applicationWillTerminate();

    // The launch sequence: engine start (returns only on success), the
    // accelerometer, the keyboard's controller, the pacing thread, then two
    // frames directly. startPacing false leaves the pacing thread out (the
    // caller drives Repaint itself).
    void startQuelt(bool startPacing = true);

    // One frame: input step, player loop, accelerometer watchdog.
    void Repaint();

    void registerAccelerometer();
    void accelerometerDidAccelerate(float x, float y, float z, double timestamp) override;

    // The pacing thread's body (runs until StopRendering).
    void startRendering();
    // Ends the pacing thread and waits for it. Call from the main thread
    // after it stopped serving requests.
    void StopRendering();

    bool HasAccelerometerSample() const { return m_AccelerometerSampleReceived; }
    bool IsPausedByResign() const { return m_PausedByResign; }
    int GetWatchdogCounter() const { return m_WatchdogCounter; }

private:
    void RunAccelerometerWatchdog();
    static void* PacingThreadEntry(void* self);
    static bool RequestFrame(void* self);
    static void RepaintOnMainThread(void* self);

    ApplicationHost& m_Host;
    bool m_AccelerometerSampleReceived = false;
    bool m_PausedByResign = false;
    int m_WatchdogCounter = 0;
    std::unique_ptr<FramePacer> m_Pacer;
    Thread m_PacingThread;
};
