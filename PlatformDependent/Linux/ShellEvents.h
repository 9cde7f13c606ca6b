#pragma once
// What the desktop's event sources (the window, the input script) hand to the
// shell: touches by finger, accelerometer samples, life-cycle events and the
// typing of the on-screen keyboard. Main thread only.

#include "PlatformDependent/iPhonePlayer/iPhoneInput.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Math/Vector3.h"

#include <map>
#include <string>
#include <vector>

enum class LifeCycleEvent
{
    kResignActive,
    kBecomeActive,
    kEnterForeground,
    kEnterBackground,
    kMemoryWarning,
    kTerminate,
};

enum class KeyboardKey
{
    kBackspace,
    kReturn,
    kDone,
    kDismiss, // the keyboard goes away without Done (Escape)
};

// The desktop's direction keys, which tilt the screen towards the edge they
// point at (the arrow keys and WASD in the window).
enum class TiltKey
{
    kRight,
    kLeft,
    kUp,
    kDown,
};

class ShellEventSink
{
public:
    virtual ~ShellEventSink() = default;
    // A finger (0 and up) at a point of the window (points, origin top left).
    virtual void Touch(TouchPhase phase, int finger, float x, float y) = 0;
    // x, y, z in g in the device's frame.
    virtual void Acceleration(float x, float y, float z) = 0;
    virtual void LifeCycle(LifeCycleEvent event) = 0;
    virtual void KeyboardText(const std::string& utf8) = 0;
    virtual void KeyboardKeyPressed(KeyboardKey key) = 0;
    // The desktop's back key (Escape): the scripts' kBackKeyMethod.
    virtual void BackKeyPressed() {}
    // A direction key went down or up (KeyTilt turns the held keys into
    // accelerometer samples).
    virtual void TiltKeyChanged(TiltKey key, bool held) {}
    // The window's own tilt of the screen now (right and up, in g): a game
    // controller's stick and the mouse in tilt mode, added to the keys'.
    // The window sends it each time it hands over its events.
    virtual void WindowTilt(float right, float up) {}
    // The input script's tilt of the screen (right and up, in g), which
    // holds until its next: added to the keys' and the window's.
    virtual void ScriptTilt(float right, float up) {}
    // The window's picture was lost in part or whole (another window moved
    // off it, or its size changed) and must be shown again.
    virtual void WindowExposed() {}
};

// The device's life cycle for a desktop window. A window that cannot be
// seen (minimised, on another desktop, unmapped, wholly covered) is in the
// background; one that can be seen is active while it has the keyboard.
// Each change reaches the sink in the device's order: it resigns active
// before it enters the background, and enters the foreground before it
// becomes active. The application starts in the foreground and active.
class WindowLifeCycle
{
public:
    // Tells the sink what changed since it last heard, for a window that
    // is seen (shown) or not and has the keyboard (focused) or not.
    void Follow(bool shown, bool focused, ShellEventSink& sink);

private:
    bool m_Foreground = true; // as the sink last heard
    bool m_Active = true;
};

// What the back key calls on every script that has it: in a level, what the
// pause button does; on a screen with a back button, what that button does.
constexpr const char* kBackKeyMethod = "OnBackKey";

// The device reports a touch in the coordinates of its own portrait view,
// however the screen is turned; a desktop window shows the screen upright.
// This gives the view point the device would report for the place that
// windowPoint (points, origin top left) shows, for the interface orientation
// (1..4) and the screen's width and height in points as that orientation
// shows them, so that the engine's conversion to screen positions puts the
// touch where it was made.
Vector2f WindowPointToDeviceView(const Vector2f& windowPoint, int orientation, float screenWidth,
                                 float screenHeight);

// Where a picture of pictureWidth x pictureHeight pixels shows in a window of
// windowWidth x windowHeight pixels: as large as fits with its aspect kept,
// centred, on whole pixels (a window the picture's size shows it as it is).
// A picture or window without area shows the picture at the origin unscaled.
struct PictureRect
{
    int x = 0; // from the left
    int y = 0; // from the top (as well as the bottom: the margins are even)
    int width = 0;
    int height = 0;
};
PictureRect FitPictureInWindow(int pictureWidth, int pictureHeight, int windowWidth, int windowHeight);

// The picture's point (points of a picture of pictureWidth x pictureHeight)
// that windowPoint (points, origin top left) shows, where the picture is shown
// at `shown` (in the same points as the window's). False for a point outside
// the picture; the point returned is then the nearest on its edge.
bool WindowPointToPicture(const Vector2f& windowPoint, const Rectf& shown, float pictureWidth,
                          float pictureHeight, Vector2f& picturePoint);

// A tilt of the screen as the player sees it (right and up, in g; each is
// clamped to [-1, 1]) as the accelerometer sample (x, y, z in g, flat is
// z = -1) of a landscape device with its home button on the left tilted that
// way: its y points right along the screen and its x down. The ball's script
// pushes along the sample's y for across the screen and against its x for up
// the screen, and a desktop window shows the screen upright whichever way the
// interface is turned, so the sample is the same in every orientation.
Vector3f ScreenTiltToAcceleration(float right, float up);

// The screen tilt of the held direction keys. A key brings its direction up
// to the full tilt over kRiseSeconds and, released, lets it back to flat over
// kFallSeconds (a direction whose key is held against another's goes through
// flat to the other side at the rising rate), so a tap nudges the ball and a
// held key rolls it. Times are in seconds of any monotonic clock.
class KeyTilt
{
public:
    // The tilt a held key reaches, in g (the ball's script clamps each axis
    // there), as a game controller's stick at full throw.
    static constexpr float kFullTilt = 0.5f;
    static constexpr double kRiseSeconds = 0.3;
    static constexpr double kFallSeconds = 0.1;

    void SetHeld(TiltKey key, bool held);
    bool IsHeld(TiltKey key) const { return m_Held[static_cast<int>(key)]; }
    // Moves the tilt on to the time now; the first call only starts the
    // clock, and a clock that went back moves nothing.
    void Advance(double now);
    float GetRight() const { return m_Right; }
    float GetUp() const { return m_Up; }
    // A key is held or the tilt is not back at flat yet.
    bool IsActive() const;

private:
    bool m_Held[4] = {false, false, false, false};
    float m_Right = 0.0f;
    float m_Up = 0.0f;
    double m_Time = 0.0;
    bool m_Started = false;
};

// The desktop's tilt sources as one accelerometer sample: the held direction
// keys' tilt, the window's own and the input script's, added up (each axis
// of the sum clamped as ScreenTiltToAcceleration clamps it). A sample is
// due while a window tilts (it sends its tilt with every pass of its events)
// or a key does, once more as the keys' tilt is back at flat, and whenever
// the script's tilt changes. Times are in seconds, as KeyTilt's.
class TiltSources
{
public:
    void SetKeyHeld(TiltKey key, bool held) { m_Keys.SetHeld(key, held); }
    void SetWindowTilt(float right, float up);
    void SetScriptTilt(float right, float up);
    // A sample of another kind came in this pass (an input script's accel
    // line, the tilt bot): it stands unless a key tilts or the script's tilt
    // changes in the same pass.
    void SampleGiven() { m_SampleGiven = true; }
    // After each pass's events: moves the keys' tilt on to now and gives
    // the sum as a sample when one is due (else false).
    bool TakeSample(double now, Vector3f& sample);

private:
    KeyTilt m_Keys;
    Vector2f m_Window;            // right, up
    Vector2f m_Script;            // right, up
    bool m_WindowTilts = false;   // a window sends its tilt
    bool m_ScriptChanged = false; // the script's tilt changed in this pass
    bool m_KeysTilted = false;    // the last sample carried the keys' tilt
    bool m_SampleGiven = false;   // a sample of another kind came in this pass
};

// Turns touches by finger into the platform touch records the engine takes:
// each finger keeps one identity from began to ended or canceled, and every
// event lists the finger that changed and all fingers on the screen.
class TouchTracker
{
public:
    struct Event
    {
        TouchPhase phase = kTouchBegan;
        PlatformTouch changed;
        std::vector<PlatformTouch> all; // includes the changed touch
    };

    // As many fingers as the engine has touch slots: a device reports no more
    // at once, and every event lists all fingers down.
    static constexpr size_t kMaxFingersDown = kMaxTouchSlots;

    // False (reported) for a finger below 0, a non-finite point, a move or end
    // of a finger that is not down, a began for a finger already down or with
    // kMaxFingersDown fingers down (reported once until a finger lifts); the
    // event is then dropped.
    bool Apply(TouchPhase phase, int finger, float x, float y, double timestamp, Event& out);
    size_t GetFingersDown() const { return m_Fingers.size(); }
    void Clear()
    {
        m_Fingers.clear();
        m_FullReported = false;
    }

private:
    struct Finger
    {
        uintptr_t identity = 0;
        Vector2f location;
    };
    std::map<int, Finger> m_Fingers;
    uintptr_t m_NextIdentity = 1;
    bool m_FullReported = false; // a began was refused since the last finger lifted
};
