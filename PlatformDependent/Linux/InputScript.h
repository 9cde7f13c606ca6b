#pragma once
// The input script: a text file of timed input that drives a run without a
// person (tests, demos). Each line is one event, delivered after the given
// number of frames has run (before the next frame):
//
//   # comment; blank lines are ignored
//   <frames> touch <began|moved|stationary|ended|canceled> <finger> <x> <y>
//   <frames> accel <x> <y> <z>          one accelerometer sample, in g
//   <frames> tilt <right> <up>          the screen tilted towards its right and top
//                                       edges (in g, -1 to 1), as the window's
//                                       arrow keys tilt it (ScreenTiltToAcceleration),
//                                       until the next tilt line; added to the
//                                       keys', the stick's and the mouse's tilt
//   <frames> resign | become | foreground | background | memorywarning | terminate
//   <frames> text <rest of the line>    typed into the on-screen keyboard (UTF-8)
//   <frames> key <backspace|return|done|dismiss>
//   <frames> back                       the back key (Escape in the window)
//   <frames> press <right|left|up|down> a direction key goes down (the window's
//                                       arrow keys): the tilt rises while it is held
//   <frames> release <right|left|up|down>   and the key comes up (KeyTilt)
//
// Touch points are in window points, origin top left. The launch runs two
// frames at once, so events for 0, 1 and 2 frames all arrive before the third.
// Events of one frame count keep their file order; lines need not be sorted.
// A line that cannot be read is skipped: the first ten are reported with their
// numbers, one line counts the rest, and a word quoted shows any byte that is
// no printable character as \xNN.

#include "PlatformDependent/Linux/ShellEvents.h"

#include <cstdint>
#include <string>
#include <vector>

class InputScript
{
public:
    enum class Kind
    {
        kTouch,
        kAcceleration,
        kTilt,
        kLifeCycle,
        kText,
        kKey,
        kBack,
        kTiltKey,
    };
    struct Event
    {
        std::uint64_t frame = 0;
        Kind kind = Kind::kTouch;
        TouchPhase phase = kTouchBegan;
        int finger = 0;
        float values[3] = {0.0f, 0.0f, 0.0f}; // touch x, y; acceleration x, y, z; tilt right, up
        LifeCycleEvent lifeCycle = LifeCycleEvent::kTerminate;
        KeyboardKey key = KeyboardKey::kReturn;
        TiltKey tiltKey = TiltKey::kRight;
        bool held = false; // kTiltKey: pressed, not released
        std::string text;
    };

    // False (reported) when the file cannot be read or is a folder; bad lines
    // only skip.
    bool Load(const std::string& path);
    // name is used in the messages.
    void Parse(const std::string& text, const std::string& name);

    // Hands every event not yet delivered whose frame count is at most
    // framesRun to the sink, in order.
    void DeliverDue(std::uint64_t framesRun, ShellEventSink& sink);

    const std::vector<Event>& GetEvents() const { return m_Events; }
    bool IsFinished() const { return m_Next >= m_Events.size(); }

private:
    std::vector<Event> m_Events; // sorted by frame, stable
    size_t m_Next = 0;
};
