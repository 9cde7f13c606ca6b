#pragma once
// The shell's frame pacing: a thread that asks the main thread for one frame,
// waits until it has run and sleeps the rest of a 1/60 s period. It touches no
// engine state; the frame itself runs on the main thread.
//
// The clock and the sleep are an interface so tests can drive the pacing with
// a fake clock, and a --fixed-step run can advance time by exactly one period
// per frame (its frames then never sleep).

#include <atomic>

class PacingClock
{
public:
    virtual ~PacingClock() = default;
    // Seconds of a monotonic clock.
    virtual double Now() = 0;
    virtual void Sleep(double seconds) = 0;
};

// CLOCK_MONOTONIC and nanosleep.
class MonotonicPacingClock : public PacingClock
{
public:
    double Now() override;
    void Sleep(double seconds) override;
};

// Runs one frame on the main thread and returns once it has run; false once
// the main thread serves no more frames (the application is ending).
using FrameRequest = bool (*)(void* userData);

class FramePacer
{
public:
    // 1/60 s: the only rate the pacing ever uses.
    static constexpr double kFramePeriod = 1.0 / 60.0;

    FramePacer(PacingClock& clock, FrameRequest request, void* userData);

    // The rest of the period after a frame that took `elapsed` seconds
    // (measured from the request, including the wait for the main thread):
    // the remainder when there is one, nothing after an overrun of up to
    // 1 ms, and 1 ms after a larger overrun. Never more than one period.
    static double SleepAfterFrame(double elapsed);

    // One period: request, wait, sleep. False when the request was refused.
    bool RunOnce();
    // Periods until Stop() or a refused request.
    void Run();
    // Any thread; the pacer ends after the period in progress.
    void Stop() { m_Stop.store(true); }
    bool IsStopped() const { return m_Stop.load(); }

private:
    PacingClock& m_Clock;
    FrameRequest m_Request;
    void* m_UserData;
    std::atomic<bool> m_Stop{false};
};
