#pragma once
// Per-frame counters of the graphics device, cleared when a frame starts.

#include <cstdint>

enum GfxStateCounter
{
    kGfxStatTextureUnit = 3, // texture-unit binds, enables and disables
    kGfxStatLight = 4,       // light enables and disables
    kGfxStatRenderTarget = 5,
    kGfxStatVBOUpload = 6,
    kGfxStatVBOBytes = 7,
    kGfxStatCounterCount = 10,
};

struct GfxDrawStats
{
    int calls = 0;
    int triangles = 0;  // as the caller counts them
    int primitives = 0; // as drawn
    int vertices = 0;
    int batches = 0;
    int batchedEntries = 0;
    int batchedPrimitives = 0;
    int batchedVertices = 0;
    uint64_t drawTicks = 0; // nanoseconds of the monotonic clock
    uint64_t batchTicks = 0;
    uint64_t reservedTicks = 0; // stays 0
    uint64_t clearTicks = 0;

    // One merged draw of `entries` draws.
    void AddBatch(int entries, int batchPrimitives, int batchVertices, uint64_t ticks)
    {
        batches += 1;
        batchedEntries += entries;
        batchedPrimitives += batchPrimitives;
        batchedVertices += batchVertices;
        batchTicks += ticks;
    }
};

// Accumulates the time the player has run. The clock defaults to the
// monotonic clock; the platform layer sets its own start-up clock.
struct GfxRunTimer
{
    double startTime = 0.0;
    float accumulated = 0.0f;
    bool running = false;

    // true: remembers the start time; false: adds the time since the start.
    void SetRunning(bool run);
};

// Seconds since start-up, from the platform (PlatformServices).
double GetGfxTime();

// Monotonic tick counter (nanoseconds) for draw, batching and clear times.
uint64_t GetGfxTicks();

// The part of the statistics handed to the platform when a frame is shown.
struct GfxPresentStats
{
    uint64_t drawTicks = 0;
    int drawCalls = 0;
    int primitives = 0;
    int vertices = 0;
    uint64_t batchTicks = 0;
    int batchedEntries = 0;
    int batchedPrimitives = 0;
    int batchedVertices = 0;
    uint64_t reservedTicks = 0;
    uint64_t clearTicks = 0;
};

struct GfxFrameStats
{
    int changes[kGfxStatCounterCount] = {};   // calls that reached GL
    int redundant[kGfxStatCounterCount] = {}; // calls the cache skipped
    GfxDrawStats draws;
    GfxRunTimer runTimer;

    // Zeroes both counter blocks and the draw block (not the run timer).
    void ResetFrame();
    GfxPresentStats Snapshot() const;
};
