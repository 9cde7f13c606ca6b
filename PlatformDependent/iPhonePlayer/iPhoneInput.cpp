/*
 * Collects the window system's touch events into a fixed table of slots and turns them into
 * per-frame touches for scripts and into an emulated mouse. ProcessTouches writes events into the
 * slots between steps; UpdateTouchesForNewFrame then closes the frame, advances gFrameCount and
 * runs the mouse emulation. GetTouchCount and GetTouch read what that step left current. Screen
 * size, orientation, content scale and the input manager are reached through gEnvironment, which
 * can be replaced. InputInit must run before the first events.
 */
#include "PlatformDependent/iPhonePlayer/iPhoneInput.h"

#include "PlatformDependent/iPhonePlayer/EngineBridge.h"
#include "Runtime/GUI/GUIServices.h"
#include "Runtime/Input/InputEvent.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Misc/ScreenManager.h"
#include "Runtime/Utilities/LogAssert.h"

#include <algorithm>

// Events between two input steps are stamped with the current frame counter;
// the input step then turns the stamps into what the next frame reports, so
// during a frame the "current" touches are those stamped with counter - 1.
// A touch that begins and ends between two steps keeps its end as a deferred
// phase, so that scripts see it as began in one frame and ended in the next.

namespace
{
// A slot's index is its touch's fingerId, and a touch keeps its slot until it ends. Identity 0
// marks a free slot.
TouchSlot gSlots[kMaxTouchSlots];
unsigned gFrameCount = 0;
Vector3f gAcceleration;

// Mouse emulation state.
unsigned gPreviousActiveCount = 0;
// The mean touch position last sent to the mouse, from which the next delta is taken.
Vector2f gLastMousePosition;
// Two entries, because GUI events are made for buttons 0 and 1, although a third finger also sets
// the third mouse key.
bool gPreviousMouseButton[2] = {false, false};

TouchInputEnvironment gDefaultEnvironment;
TouchInputEnvironment* gEnvironment = &gDefaultEnvironment;

bool HasTouch(const TouchSlot& slot)
{
    return slot.identity != 0;
}

bool IsFinished(int phase)
{
    return phase == kTouchEnded || phase == kTouchCanceled;
}

bool HasDeferredEnd(const TouchSlot& slot)
{
    return IsFinished(slot.deferredPhase);
}

// Still true for a touch that has just ended, so its final phase is reported for one frame.
bool IsCurrent(const TouchSlot& slot)
{
    return HasTouch(slot) && slot.frame == gFrameCount - 1;
}

bool IsIn(uintptr_t identity, const PlatformTouch* touches, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        if (touches[i].identity == identity)
            return true;
    return false;
}

// The caller must have refused identity 0, which would match a free slot.
TouchSlot* FindSlot(const PlatformTouch& touch, unsigned frame)
{
    for (TouchSlot& slot : gSlots)
    {
        // A slot with a deferred end belongs to a finger already lifted. If the same identity
        // turns up again it is a new touch and gets a slot of its own, so the pending end is not
        // overwritten. The next test does the same for a touch that ended in this frame.
        if (slot.identity != touch.identity || HasDeferredEnd(slot))
            continue;
        if (slot.frame == frame && IsFinished(slot.touch.phase))
            continue;
        return &slot;
    }
    for (TouchSlot& slot : gSlots)
    {
        // The lowest free index is taken, so finger ids are reused from the bottom.
        if (!HasTouch(slot))
        {
            slot.identity = touch.identity;
            return &slot;
        }
    }
    return nullptr;
}

void ApplyPhase(TouchSlot& slot, const PlatformTouch& touch, unsigned frame)
{
    Touch& t = slot.touch;
    int p = touch.phase;
    if (p == kTouchBegan)
    {
        // Setting the slot's time to the event's own makes the elapsed time computed by the caller
        // come out as zero, or nearly so after rounding to float.
        slot.timestamp = static_cast<float>(touch.timestamp);
        t.deltaPosition = Vector2f::zero;
        t.deltaTime = 0.0f;
        t.tapCount = 0;
        t.phase = kTouchBegan;
        slot.deferredPhase = 0;
    }
    else if (slot.frame < frame)
    {
        // The first event of a new frame restarts the sums; later events in the same frame add to
        // them.
        t.deltaPosition = Vector2f::zero;
        t.deltaTime = 0.0f;
        t.tapCount = 0;
        t.phase = p;
        slot.deferredPhase = 0;
    }
    else if (IsFinished(p))
    {
        // A further event in the same frame.
        if (t.phase == kTouchBegan)
            slot.deferredPhase = p;
        else
            t.phase = p;
    }
    else if (p == kTouchMoved && t.phase == kTouchStationary)
    {
        // A move outranks stationary but not began: a touch that begins and moves in one frame is
        // still reported as began.
        t.phase = kTouchMoved;
    }
}

void EmulateMouse()
{
    InputManager* input = gEnvironment->GetInputManager();
    if (input == nullptr)
        return;

    unsigned active = GetActiveTouchCount();
    for (unsigned k = 0; k < 3; ++k)
    {
        // Finger count becomes buttons: two fingers hold buttons 0 and 1. A key is released only
        // if touches held it at the last step, so going from three fingers to one releases buttons
        // 1 and 2 and leaves keys set by others alone.
        if (active > k)
            input->SetKeyState(kMouseButton0 + static_cast<int>(k), true);
        else if (gPreviousActiveCount > k)
            input->SetKeyState(kMouseButton0 + static_cast<int>(k), false);
    }
    gPreviousActiveCount = active;

    unsigned count = GetTouchCount();
    if (count > 0)
    {
        // The sum uses the same test as GetTouchCount, so the divisor matches and cannot be 0
        // here. A second finger at x 300 joining one at 100 moves the mouse to 200, a delta of
        // 100.
        Vector2f sum = Vector2f::zero;
        for (const TouchSlot& slot : gSlots)
            if (IsCurrent(slot))
                sum += slot.touch.position;
        Vector2f mean = sum / static_cast<float>(count);
        input->SetMousePosition(mean);
        Vector2f delta = mean - gLastMousePosition;
        input->SetMouseDelta(Vector3f(delta.x, delta.y, 0.0f));
        gLastMousePosition = mean;
    }

    InputEvent event;
    // GUI events measure y from the opposite edge: with a screen height of 480, a mouse y of 100
    // becomes 380.
    event.mousePosition =
        Vector2f(input->GetMousePosition().x,
                 static_cast<float>(gEnvironment->GetScreenHeight()) - input->GetMousePosition().y);
    event.pressure = 1.0f;
    event.clickCount = 1;

    const Vector3f& d = input->GetMouseDelta();
    // Compares the squared length, so the threshold is a movement of about 0.001.
    if (d.x * d.x + d.y * d.y + d.z * d.z > 1e-6f)
    {
        InputEvent move = event;
        move.type = InputEvent::kMouseMove;
        move.button = 0;
        if (input->GetKey(kMouseButton0))
            move.type = InputEvent::kMouseDrag;
        // Checked second, so with both buttons held the drag is reported for button 1.
        if (input->GetKey(kMouseButton1))
        {
            move.type = InputEvent::kMouseDrag;
            move.button = 1;
        }
        gEnvironment->QueueGUIEvent(move);
    }
    // Clicks are queued after the move, so the GUI learns the position before the press or
    // release. An unchanged button sends nothing.
    for (int b = 0; b < 2; ++b)
    {
        bool pressed = input->GetKey(kMouseButton0 + b);
        if (pressed == gPreviousMouseButton[b])
            continue;
        InputEvent click = event;
        click.type = pressed ? InputEvent::kMouseDown : InputEvent::kMouseUp;
        click.button = b;
        gEnvironment->QueueGUIEvent(click);
        gPreviousMouseButton[b] = pressed;
    }
}
} // namespace

float TouchInputEnvironment::GetContentScale() const
{
    // The leading :: picks the global function; without it the method would call itself without
    // end.
    return ::GetContentScale();
}

int TouchInputEnvironment::GetScreenWidth() const
{
    return GetScreenManager().GetWidth();
}

int TouchInputEnvironment::GetScreenHeight() const
{
    return GetScreenManager().GetHeight();
}

int TouchInputEnvironment::GetScreenOrientation() const
{
    return GetScreenManager().GetOrientation();
}

InputManager* TouchInputEnvironment::GetInputManager() const
{
    return GetInputManagerPtr();
}

void TouchInputEnvironment::QueueGUIEvent(const InputEvent& event)
{
    ServiceSlot<GUIServices>::Get().QueueEvent(event);
}

// The pointer is kept, not copied, so the environment must live until it is replaced. Null brings
// back the default one.
void SetTouchInputEnvironment(TouchInputEnvironment* environment)
{
    gEnvironment = environment != nullptr ? environment : &gDefaultEnvironment;
}

TouchInputEnvironment& GetTouchInputEnvironment()
{
    return *gEnvironment;
}

void InputInit()
{
    // Starting at 1 keeps the counter - 1 used by IsCurrent from wrapping below zero.
    gFrameCount = 1;
    ResetTouchSlots();
    ResetAccelerationEvents();
}

void InputShutdown()
{
    ResetTouchSlots();
    ResetAccelerationEvents();
    StopDeviceOrientationNotifications();
}

void ResetTouchSlots()
{
    for (int i = 0; i < kMaxTouchSlots; ++i)
    {
        TouchSlot& slot = gSlots[i];
        slot = TouchSlot();
        slot.touch.fingerId = i;
        // Canceled counts as finished, so an empty slot is never taken for a live touch.
        slot.touch.phase = kTouchCanceled;
    }
}

// `changed` holds the touches with news, `all` those still known to the window system. A touch
// that begins must be in both, or the last loop cancels it at once; an empty `all` cancels all
// live touches.
void ProcessTouches(const PlatformTouch* changed, size_t changedCount, const PlatformTouch* all,
                    size_t allCount)
{
    if ((changed == nullptr && changedCount != 0) || (all == nullptr && allCount != 0))
    {
        ErrorString("A touch event without its touches was ignored.");
        return;
    }
    const unsigned w = gFrameCount;
    const float scale = gEnvironment->GetContentScale();

    // Touches that ended or were canceled in an earlier frame give their slot up.
    for (TouchSlot& slot : gSlots)
        if (slot.frame < w && (!HasTouch(slot) || IsFinished(slot.touch.phase)))
            slot.identity = 0;

    for (size_t i = 0; i < changedCount; ++i)
    {
        const PlatformTouch& t = changed[i];
        // Coordinates that are not finite must be stopped here, because they would spread through
        // the summed deltas into the mean mouse position.
        if (t.identity == 0 || t.phase < kTouchBegan || t.phase > kTouchCanceled || !IsFinite(t.location) ||
            !IsFinite(t.previousLocation))
        {
            ErrorString(Format("An invalid touch (phase %d) was ignored.", t.phase));
            continue;
        }
        TouchSlot* slot = FindSlot(t, w);
        if (slot == nullptr)
            continue; // more fingers than slots

        // Must come before the sums below and before slot->frame is stamped: it compares the old
        // stamp with w to decide whether to clear them.
        ApplyPhase(*slot, t, w);

        Vector2f position = ConvertTouchPositionToScreen(t.location * scale);
        Vector2f previous = ConvertTouchPositionToScreen(t.previousLocation * scale);
        slot->touch.position = position;
        // Adds up over the frame: moves from 10 to 14 and from 14 to 20 give 10. Both ends are
        // converted first, so the delta follows the screen's axes.
        slot->touch.deltaPosition += position - previous;
        slot->touch.tapCount = t.tapCount;

        // The stored time is a float and the event's a double, so rounding can make the difference
        // slightly negative; the clamp keeps deltaTime from shrinking.
        double elapsed = t.timestamp - static_cast<double>(slot->timestamp);
        slot->touch.deltaTime = static_cast<float>(slot->touch.deltaTime + std::max(0.0, elapsed));
        slot->frame = w;
        slot->timestamp = static_cast<float>(t.timestamp);
        // Written as a negated comparison so that NaN, which fails every comparison, is reset to 0
        // along with negative values. The same goes for the timestamp below.
        if (!(slot->touch.deltaTime >= 0.0f))
            slot->touch.deltaTime = 0.0f;
        if (!(slot->timestamp >= 0.0f))
            slot->timestamp = 0.0f;
    }

    // A live touch the event no longer lists was lost by the window system.
    for (TouchSlot& slot : gSlots)
    {
        if (!HasTouch(slot) || IsFinished(slot.touch.phase) || HasDeferredEnd(slot))
            continue;
        if (IsIn(slot.identity, all, allCount))
            continue;
        // Canceled as if the window system had said so, so that scripts see
        // the cancel in one frame like any other end.
        PlatformTouch cancel;
        cancel.phase = kTouchCanceled;
        ApplyPhase(slot, cancel, w);
        // The stamp makes the cancel part of the coming frame's report.
        slot.frame = w;
        ErrorString("Stale touch detected!");
    }
}

void UpdateTouchesForNewFrame()
{
    const unsigned a = gFrameCount;
    for (TouchSlot& slot : gSlots)
    {
        // Deferred ends go first. The loop after this one would mark such a slot stationary and
        // stamp it, this one would then skip it at each step, and the end would never be reported.
        if (slot.frame >= a || !HasTouch(slot) || IsFinished(slot.touch.phase) || !HasDeferredEnd(slot))
            continue;
        slot.touch.phase = slot.deferredPhase;
        slot.deferredPhase = 0;
        slot.touch.deltaPosition = Vector2f::zero;
        slot.frame = a;
    }
    for (TouchSlot& slot : gSlots)
    {
        if (slot.frame >= a || !HasTouch(slot) || IsFinished(slot.touch.phase))
            continue;
        slot.touch.phase = kTouchStationary;
        slot.touch.deltaPosition = Vector2f::zero;
        slot.frame = a;
    }
    // Advanced before the mouse emulation, which looks for touches stamped with counter - 1.
    gFrameCount = a + 1;
    EmulateMouse();
}

unsigned GetTouchCount()
{
    unsigned count = 0;
    for (const TouchSlot& slot : gSlots)
        if (IsCurrent(slot))
            ++count;
    return count;
}

bool GetTouch(unsigned index, Touch& touch)
{
    for (const TouchSlot& slot : gSlots)
    {
        if (!IsCurrent(slot))
            continue;
        // The index counts current touches in slot order and is not a finger id: with slots 0 and
        // 2 current, index 1 gives fingerId 2.
        if (index == 0)
        {
            touch = slot.touch;
            return true;
        }
        --index;
    }
    return false;
}

// Ignores frame stamps, so it counts fingers down as of the latest event. A touch whose end is
// deferred still counts.
unsigned GetActiveTouchCount()
{
    unsigned count = 0;
    for (const TouchSlot& slot : gSlots)
        if (HasTouch(slot) && !IsFinished(slot.touch.phase))
            ++count;
    return count;
}

// Expects p in pixels, already multiplied by the content scale. On a 320 x 480 screen in
// orientation 1, (10, 20) becomes (10, 460). Orientation 3 and the default swap the axes, so on a
// 480 x 320 screen the default turns (10, 20) into (460, 310).
Vector2f ConvertTouchPositionToScreen(const Vector2f& p)
{
    const float w = static_cast<float>(gEnvironment->GetScreenWidth());
    const float h = static_cast<float>(gEnvironment->GetScreenHeight());
    switch (gEnvironment->GetScreenOrientation())
    {
    case 1:
        return Vector2f(p.x, h - p.y);
    case 2:
        return Vector2f(w - p.x, p.y);
    case 3:
        return Vector2f(p.y, p.x);
    default:
        return Vector2f(w - p.y, h - p.x);
    }
}

void OnAccelerometerSample(const Vector3f& acceleration, double timestamp)
{
    if (!IsFinite(acceleration))
    {
        ErrorString("An accelerometer sample that is not a number was ignored.");
        return;
    }
    // Just the newest sample is kept; a refused one leaves the previous value in place.
    gAcceleration = acceleration;
}

void ResetAccelerationEvents()
{
    gAcceleration = Vector3f::zero;
}

Vector3f GetAcceleration()
{
    return gAcceleration;
}

void StopDeviceOrientationNotifications() {}

unsigned GetInputFrameCount()
{
    return gFrameCount;
}

const TouchSlot& GetTouchSlot(int index)
{
    // An index out of range gives the nearest slot, so -1 returns slot 0.
    return gSlots[std::clamp(index, 0, kMaxTouchSlots - 1)];
}

void ResetTouchInputForTests()
{
    gFrameCount = 0;
    ResetTouchSlots();
    ResetAccelerationEvents();
    gPreviousActiveCount = 0;
    gLastMousePosition = Vector2f::zero;
    gPreviousMouseButton[0] = gPreviousMouseButton[1] = false;
    // Going back to the default means a test may destroy its own environment after this call.
    gEnvironment = &gDefaultEnvironment;
}

// Null means success; otherwise the result is a message in static storage and `touch` is left
// unwritten. The negative test comes before the cast, which would turn -1 into a huge index.
const char* GetTouchForScript(int index, Touch& touch)
{
    if (index < 0 || static_cast<unsigned>(index) >= GetTouchCount())
        return "Index out of bounds.";
    if (!GetTouch(static_cast<unsigned>(index), touch))
        return "Internal error.";
    return nullptr;
}
