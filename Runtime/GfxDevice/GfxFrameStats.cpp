/*
 * Supplies the device's clocks and its per-frame counters. Run time is measured in seconds of the
 * platform's clock, while GetGfxTicks counts nanoseconds of the monotonic clock, so values of the
 * two must not be mixed. Counters gather until ResetFrame, so a Snapshot of a frame has to be
 * taken before it.
 */
#include "Runtime/GfxDevice/GfxFrameStats.h"

#include "Runtime/Misc/PlatformServices.h"

#include <ctime>

namespace
{
uint64_t MonotonicNanoseconds()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Widened before multiplying, so a 32-bit seconds type cannot overflow; 2 s and 5 ns give
    // 2000000005.
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}
} // namespace

double GetGfxTime()
{
    return ServiceSlot<PlatformServices>::Get().GetTimeSinceStartup();
}

uint64_t GetGfxTicks()
{
    return MonotonicNanoseconds();
}

void GfxRunTimer::SetRunning(bool run)
{
    // Setting the state it already has changes nothing: stopping twice must
    // not add the same span again, starting twice must not lose the span.
    if (run == running)
        return;
    double now = GetGfxTime();
    if (run)
        startTime = now;
    else
        accumulated += static_cast<float>(now - startTime);
    running = run;
}

void GfxFrameStats::ResetFrame()
{
    for (int i = 0; i < kGfxStatCounterCount; ++i)
    {
        changes[i] = 0;
        redundant[i] = 0;
    }
    // Assigning a new value restores the member defaults, so a field added to GfxDrawStats is
    // cleared as well.
    draws = GfxDrawStats();
}

GfxPresentStats GfxFrameStats::Snapshot() const
{
    GfxPresentStats s;
    s.drawTicks = draws.drawTicks;
    s.drawCalls = draws.calls;
    s.primitives = draws.primitives;
    s.vertices = draws.vertices;
    s.batchTicks = draws.batchTicks;
    s.batchedEntries = draws.batchedEntries;
    s.batchedPrimitives = draws.batchedPrimitives;
    s.batchedVertices = draws.batchedVertices;
    s.reservedTicks = draws.reservedTicks;
    s.clearTicks = draws.clearTicks;
    return s;
}
