/*
 * Paces frames: each period times one frame request on the clock, waiting included, and sleeps
 * what is left of 1/60 s, until a stop or a refused request.
 */
#include "PlatformDependent/iPhonePlayer/FramePacer.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <ctime>

double MonotonicPacingClock::Now()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void MonotonicPacingClock::Sleep(double seconds)
{
    // Negated so that NaN returns here too, before the cast to time_t.
    if (!(seconds > 0.0))
        return;
    timespec request{};
    request.tv_sec = static_cast<time_t>(seconds);
    request.tv_nsec = static_cast<long>((seconds - static_cast<double>(request.tv_sec)) * 1e9);
    timespec remaining{};
    // A signal ends nanosleep early with the unslept time in remaining, so only that much is slept
    // again.
    while (nanosleep(&request, &remaining) != 0 && errno == EINTR)
        request = remaining;
}

FramePacer::FramePacer(PacingClock& clock, FrameRequest request, void* userData)
    : m_Clock(clock), m_Request(request), m_UserData(userData)
{
}

double FramePacer::SleepAfterFrame(double elapsed)
{
    // With a period of 16.67 ms, a 10 ms frame rests 6.67 ms, a 17 ms one 0 and a 20 ms one 1 ms.
    const double rest = kFramePeriod - elapsed;
    if (rest < -0.001)
        return 0.001;
    if (rest <= 0.0 || std::isnan(rest))
        return 0.0;
    // A clock that went back never makes a frame wait longer than a period.
    return std::min(rest, kFramePeriod);
}

bool FramePacer::RunOnce()
{
    const double start = m_Clock.Now();
    if (!m_Request(m_UserData))
        return false;
    const double sleep = SleepAfterFrame(m_Clock.Now() - start);
    if (sleep > 0.0)
        m_Clock.Sleep(sleep);
    return true;
}

void FramePacer::Run()
{
    while (!m_Stop.load())
        if (!RunOnce())
            break;
}
