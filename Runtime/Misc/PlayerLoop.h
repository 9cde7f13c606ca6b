#pragma once
// The player: one frame of the game (PlayerLoop), the pause state and the quit
// sequence. Main thread only.
//
// PlayerLoop calls every per-frame pass of the engine in one fixed order.
// Subsystems never schedule per-frame work themselves; they are reached
// through the managers table (time, input, delayed calls, behaviour managers,
// the animation manager in slot 8) and through the services in their slots
// (ServiceSlot: RenderingServices, GUIServices, AudioServices,
// PhysicsServices, NetworkServices, LoadingServices, PlatformServices) and
// the GfxDevice. An empty slot or an inert service is skipped silently, so
// frames run headless with only the time manager, or with nothing at all.
// Camera rendering and screenshots run only while the graphics device is in
// a valid state (GfxDevice::IsValidState).
//
// The caller drives the frames (the platform bridge, once per paced frame
// while the pause state is 0); the time comes from TimeManager's clock.

#include <cstdint>

enum PlayerPauseState
{
    kPlayerRunning = 0,
    kPlayerPaused = 2,
};

// Durations of one frame in ticks of the player's tick clock (nanoseconds by
// default), summed over the frame. Cleared when the next frame starts (after
// the previous one was presented), so the platform's present step reads the
// previous frame's record.
struct PlayerLoopTimingStats
{
    std::uint64_t fixedBehaviourTicks = 0;  // every FixedUpdate pass
    std::uint64_t physicsTicks = 0;         // every physics fixed-step hook call
    std::uint64_t behaviourUpdateTicks = 0; // the Update and LateUpdate passes
    std::uint64_t delayedCallTicks = 0;     // the frame-start, fixed-step and after-update delayed calls
    std::uint64_t skinningTicks = 0;
    std::uint64_t animationTicks = 0; // every animation pass, fixed and per frame
    std::uint64_t renderingTicks = 0; // cameras through the end-of-frame calls and owned-object deletion
    std::uint32_t fixedStepCount = 0; // fixed steps run this frame
};

// Runs one frame. A call from inside a frame (a script or callback that
// re-enters) is reported as "PlayerLoop called recursively!" and returns at
// once; the outer frame goes on. Always returns true.
bool PlayerLoop();

// The timing record of the last frame run (see PlayerLoopTimingStats).
const PlayerLoopTimingStats& GetPlayerLoopTimingStats();

// The tick clock of the timing record: a monotonic counter. nullptr restores
// the default (steady clock, nanoseconds). Tests install a fake.
using PlayerTickSource = std::uint64_t (*)();
void SetPlayerTickSource(PlayerTickSource source);

// kPlayerRunning or kPlayerPaused. Changing it pauses or resumes audio and
// time, and sends "OnApplicationPause" (true when pausing) to every active
// game object. Nothing happens when the state is unchanged or while no build
// settings are loaded. Any state other than 0 and 2 is refused with an error.
int GetPlayerPause();
void SetPlayerPause(int state);

// The player settings' run-in-background flag (false without settings).
// Turning it on resumes a paused player.
bool GetPlayerRunInBackground();
void SetPlayerRunInBackground(bool run);

// Stored for scripts; nothing paces by it. -1 at start.
int GetTargetFrameRate();
void SetTargetFrameRate(int rate);

// Sends "OnApplicationQuit" with the input manager's quit flag set. A script
// that cancels the quit there clears the flag; then, unless force is set, the
// quit is refused (false) and nothing else changes. Otherwise the network
// managers disconnect, the cursor state is reset, queued background
// operations are dropped and the answer is true. True at once while nothing
// is loaded (no player settings).
bool NotifyPlayerQuit(bool force);

// The whole quit sequence: pauses, notifies (NotifyPlayerQuit), stops
// background loading, writes the saved preferences, with full also cleans up
// the engine and the scripting runtime, shuts input down and destroys the
// persistent manager. False when a script cancelled the quit (without force):
// then the player runs on (pause state 0) with everything intact.
bool PlayerCleanup(bool full, bool force);

// Back to the state at process start: running, no frame run yet, frame rate
// -1, timing record zero (tests, and a player restarted in one process).
void ResetPlayerState();
