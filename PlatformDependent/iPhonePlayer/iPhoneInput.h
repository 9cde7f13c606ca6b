#pragma once
// Touches and accelerometer: turns the window system's touch events and
// acceleration samples into the engine's per-frame input state, a table of 16
// touch slots with engine phases, the current acceleration and a mouse
// emulated from the touches.
//
// Feeding it (the application shell, or the input-script reader when
// headless), all on the main thread:
//   between frames  ProcessTouches(changed, all) for every touch event and
//                   OnAccelerometerSample for every sample;
//   each frame      UpdateTouchesForNewFrame() once, before the player loop.
// Scripts then read GetTouchCount / GetTouch / GetAcceleration.

#include "Runtime/Input/Touch.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"

#include <cstddef>
#include <cstdint>

class InputManager;
struct InputEvent;

enum
{
    kMaxTouchSlots = 16,
};

// One touch as the window system reports it (platform-neutral event record).
struct PlatformTouch
{
    // Stays the same for the life of one finger on the screen; 0 is no touch.
    uintptr_t identity = 0;
    int phase = kTouchBegan;
    // Where the finger is and was at the previous event, in window points
    // (origin at the top left, before the content scale).
    Vector2f location;
    Vector2f previousLocation;
    int tapCount = 0;
    double timestamp = 0.0; // seconds
};

// One accelerometer sample (platform-neutral event record), in g, in the
// device's own frame.
struct PlatformAcceleration
{
    Vector3f acceleration;
    double timestamp = 0.0; // seconds
};

// One of the 16 slots; fingerId is its index for the life of the process.
struct TouchSlot
{
    Touch touch;
    uintptr_t identity = 0; // the platform touch followed, 0: the slot is free
    unsigned frame = 0;     // input frame of the last update
    float timestamp = 0.0f; // platform time of the last update
    int deferredPhase = 0;  // 0, or an end / cancel that came in the frame the touch began
};

// What the touch layer reads from the rest of the engine and where the
// emulated mouse goes. The default answers: content scale 1, the screen
// manager's size and orientation, the input manager of the managers table (no
// mouse emulation while there is none); GUI events go to the GUI's event
// queue (GUIServices).
class TouchInputEnvironment
{
public:
    virtual ~TouchInputEnvironment() = default;
    // View points times the content scale give pixels.
    virtual float GetContentScale() const;
    virtual int GetScreenWidth() const;
    virtual int GetScreenHeight() const;
    // Interface orientation 1..4 (1 and 2 portrait, 3 and 4 landscape).
    virtual int GetScreenOrientation() const;
    virtual InputManager* GetInputManager() const;
    virtual void QueueGUIEvent(const InputEvent& event);
};

// Installs the environment (nullptr: the default). It must outlive its use.
void SetTouchInputEnvironment(TouchInputEnvironment* environment);
TouchInputEnvironment& GetTouchInputEnvironment();

// Start and end of the player: frame counter 1, slots and acceleration reset.
void InputInit();
void InputShutdown();
void ResetTouchSlots();

// One touch event: the touches that changed and every touch of the event.
void ProcessTouches(const PlatformTouch* changed, size_t changedCount, const PlatformTouch* all,
                    size_t allCount);
// The input step before each frame: deferred ends, stationary touches, the
// frame counter, the mouse emulation.
void UpdateTouchesForNewFrame();

// Touches of the current frame, in slot order.
unsigned GetTouchCount();
bool GetTouch(unsigned index, Touch& touch);
// Slots holding a touch that has neither ended nor been canceled.
unsigned GetActiveTouchCount();
// Pixels of the view (origin top left) to screen pixels (origin bottom left)
// for the screen's orientation.
Vector2f ConvertTouchPositionToScreen(const Vector2f& viewPixels);

void OnAccelerometerSample(const Vector3f& acceleration, double timestamp);
void ResetAccelerationEvents();
Vector3f GetAcceleration();
// The device's orientation notifications; nothing to stop on this platform.
void StopDeviceOrientationNotifications();

// Input frame counter: 0 before InputInit, +1 per input step.
unsigned GetInputFrameCount();
const TouchSlot& GetTouchSlot(int index);
// Everything back to its state at process start, default environment (tests).
void ResetTouchInputForTests();

// The scripts' Input.GetTouch: nullptr with the touch filled, or the text of
// the exception to raise.
const char* GetTouchForScript(int index, Touch& touch);
