/*
 * Checks how touches reported by the window system become the touches a script reads once per
 * frame, and how they drive an emulated mouse. The usual path is that FakeScreen turns short Ev
 * descriptions into PlatformTouch arrays for ProcessTouches, UpdateTouchesForNewFrame makes the
 * input step, and the results are read with GetTouch, from the input manager or from queued GUI
 * events. The touch code keeps global state, so the fixture resets it, sets its own environment
 * and then calls InputInit, in that order. Several events may be sent before one step, which is
 * how merged and deferred phases are exercised. The later tests use the default environment with
 * the screen manager and the GUI services instead.
 */
#include "PlatformDependent/iPhonePlayer/iPhoneInput.h"
#include "Runtime/GUI/GUIEventDispatcher.h"
#include "Runtime/GUI/GUIManagerServices.h"
#include "Runtime/GUI/GUIServices.h"
#include "Runtime/Input/InputEvent.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Misc/ScreenManager.h"
#include "Tests/TestSupport/ConsoleCapture.h"
#include "Tests/TestSupport/ScopedInputManager.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace
{
// The getters return public fields, so a test can change the screen or the orientation between two
// events and the next query sees the new value. GUI events are recorded instead of being handed to
// a GUI.
class FakeEnvironment : public TouchInputEnvironment
{
public:
    float GetContentScale() const override { return scale; }
    int GetScreenWidth() const override { return width; }
    int GetScreenHeight() const override { return height; }
    int GetScreenOrientation() const override { return orientation; }
    InputManager* GetInputManager() const override { return input; }
    void QueueGUIEvent(const InputEvent& e) override { events.push_back(e); }

    // These defaults describe a portrait screen at scale 1, on which only y changes: the view
    // point (10, 20) becomes the screen position (10, 460).
    float scale = 1.0f;
    int width = 320;
    int height = 480;
    int orientation = 1;
    // While this is null there is no mouse emulation, so the plain touch tests need no input
    // manager.
    InputManager* input = nullptr;
    std::vector<InputEvent> events;
};

// One touch of an event as the window system reports it.
struct Ev
{
    // Must not be 0 for a real finger, since a touch without an identity is refused.
    uintptr_t id;
    int phase;
    float x, y;   // location, view points
    float px, py; // previous location
    int taps = 1;
    double time = 0.0;
};

// The previous location equals the location, so a new touch starts with no movement.
Ev Began(uintptr_t id, float x, float y, double time = 0.0)
{
    return {id, kTouchBegan, x, y, x, y, 1, time};
}
// The previous location comes first in the arguments but after the location in Ev. It has to be
// the finger's last location if the moves of one frame are to add up to the whole path.
Ev Moved(uintptr_t id, float px, float py, float x, float y, double time = 0.0)
{
    return {id, kTouchMoved, x, y, px, py, 1, time};
}
Ev Still(uintptr_t id, float x, float y, double time = 0.0)
{
    return {id, kTouchStationary, x, y, x, y, 1, time};
}
// Carries no movement of its own. A touch that ends with a delta needs a Moved event before it in
// the same frame.
Ev Ended(uintptr_t id, float x, float y, double time = 0.0)
{
    return {id, kTouchEnded, x, y, x, y, 1, time};
}
Ev Canceled(uintptr_t id, float x, float y, double time = 0.0)
{
    return {id, kTouchCanceled, x, y, x, y, 1, time};
}

// Plays the window system's side: keeps the set of fingers down and hands
// each event's changed touches with all touches of the event.
class FakeScreen
{
public:
    // lost: fingers the window system forgets to list in this event.
    void Send(const std::vector<Ev>& changed, const std::vector<uintptr_t>& lost = {})
    {
        // These arrays live only until Send returns, so the pointers passed below are good just
        // for the one ProcessTouches call.
        std::vector<PlatformTouch> changedTouches;
        for (const Ev& e : changed)
        {
            PlatformTouch t;
            t.identity = e.id;
            t.phase = e.phase;
            t.location = Vector2f(e.x, e.y);
            t.previousLocation = Vector2f(e.px, e.py);
            t.tapCount = e.taps;
            t.timestamp = e.time;
            changedTouches.push_back(t);
            // A finger that does not change keeps the touch of its last event, phase included. A
            // finger that began and then rests is therefore still listed as began in the full set
            // of later events, yet it must not be reported as a new touch.
            m_Down[e.id] = t;
        }
        std::vector<PlatformTouch> all;
        // The map is ordered by identity, so the full set comes in ascending identity order
        // whatever the order of the changed touches.
        for (auto& [id, t] : m_Down)
        {
            bool isLost = false;
            for (uintptr_t l : lost)
                isLost |= l == id;
            // A lost finger is left out of the full set without any ended or canceled touch, which
            // is the situation the code under test has to detect as stale.
            if (!isLost)
                all.push_back(t);
        }
        ProcessTouches(changedTouches.data(), changedTouches.size(), all.data(), all.size());
        // Lifted fingers are dropped only after the call, because the event that ends a touch
        // still lists it in its full set. Erasing them earlier would make an ordinary lift look
        // like a lost finger.
        for (const Ev& e : changed)
            if (e.phase == kTouchEnded || e.phase == kTouchCanceled)
                m_Down.erase(e.id);
        // Once lost, a finger stays out of later events too, unless a test sends it again.
        for (uintptr_t l : lost)
            m_Down.erase(l);
    }

private:
    std::map<uintptr_t, PlatformTouch> m_Down;
};

// What a script should read in one frame.
struct Seen
{
    // Touches are expected in slot order, and fingerId is the slot number. It can start above 0:
    // after finger 1 has lifted, finger 2 is alone in the list but still has fingerId 1.
    int fingerId;
    int phase;
    float x, y;   // position, screen pixels
    // Screen y grows upwards while view y grows downwards, so a move from (10, 20) to (15, 22)
    // gives a delta of (5, -2).
    float dx, dy; // deltaPosition
};

struct Frame
{
    // The outer list holds separate events and the inner one the touches that change together in
    // one event. An empty outer list still makes an input step, which is where a deferred end or
    // cancel comes out.
    std::vector<std::vector<Ev>> events; // touch events before the input step
    std::vector<Seen> seen;
    std::vector<uintptr_t> lost = {}; // fingers missing from the first event's full set
};

struct TouchCase
{
    const char* what;
    std::vector<Frame> frames;
};

class TouchTest : public ::testing::Test
{
protected:
    // The environment is set again after the reset, because the tests of the default environment
    // further down rely on the reset alone to bring that default back.
    void SetUp() override
    {
        ResetTouchInputForTests();
        SetTouchInputEnvironment(&env);
        InputInit();
    }
    void TearDown() override { ResetTouchInputForTests(); }

    // Reads the touches the way a script would, by index from 0 up to the count. It also checks
    // that the count and GetTouch agree, as the first index past the end has to fail.
    std::vector<Touch> CurrentTouches()
    {
        std::vector<Touch> touches;
        for (unsigned i = 0; i < GetTouchCount(); ++i)
        {
            Touch t;
            EXPECT_TRUE(GetTouch(i, t));
            touches.push_back(t);
        }
        Touch none;
        EXPECT_FALSE(GetTouch(GetTouchCount(), none));
        return touches;
    }

    // Plays one case from a clean state. All cases share one fixture, so the reset, the
    // environment, InputInit and a new FakeScreen are needed here to keep fingers and slots from
    // leaking into the next case.
    void Run(const TouchCase& c)
    {
        ResetTouchInputForTests();
        SetTouchInputEnvironment(&env);
        InputInit();
        FakeScreen screen;
        int index = 0;
        for (const Frame& f : c.frames)
        {
            bool first = true;
            for (const auto& e : f.events)
            {
                // Only the first event of a frame loses fingers. FakeScreen forgets them
                // afterwards, so the later events need no list.
                screen.Send(e, first ? f.lost : std::vector<uintptr_t>{});
                first = false;
            }
            // All events of the frame have been sent by now, so this single step has to report
            // their combined effect.
            UpdateTouchesForNewFrame();
            std::vector<Touch> touches = CurrentTouches();
            SCOPED_TRACE(::testing::Message() << c.what << ", frame " << index);
            // The sizes must match before f.seen is indexed. A failure here leaves only Run, so
            // the other frames of this case are skipped while the caller goes on with the next
            // case.
            ASSERT_EQ(touches.size(), f.seen.size());
            for (size_t i = 0; i < touches.size(); ++i)
            {
                const Seen& s = f.seen[i];
                EXPECT_EQ(touches[i].fingerId, s.fingerId) << "touch " << i;
                EXPECT_EQ(touches[i].phase, s.phase) << "touch " << i;
                EXPECT_EQ(touches[i].position, Vector2f(s.x, s.y)) << "touch " << i;
                EXPECT_EQ(touches[i].deltaPosition, Vector2f(s.dx, s.dy)) << "touch " << i;
            }
            ++index;
        }
    }

    FakeEnvironment env;
};

// Screen height 480, portrait: a view point (x, y) is reported at (x, 480 - y).
TEST_F(TouchTest, SequencesAcrossFrames)
{
    // Each row lists the events before a step and then the touches read after it. In the first
    // case the finger begins and ends before step 1, which still reports began. Step 2, without
    // events, reports the held back end, and step 3 reports nothing. A slot is therefore busy
    // until its end has been read: in the case where finger 1 taps and finger 2 lands in the same
    // frame, finger 2 gets slot 1, although finger 1 is already up.
    const TouchCase cases[] = {
        {"tap and lift between two frames",
         {{{{Began(1, 10, 20)}, {Ended(1, 10, 20)}}, {{0, kTouchBegan, 10, 460, 0, 0}}},
          {{}, {{0, kTouchEnded, 10, 460, 0, 0}}},
          {{}, {}}}},
        {"move, hold still, lift",
         {{{{Began(1, 10, 20)}}, {{0, kTouchBegan, 10, 460, 0, 0}}},
          {{{Moved(1, 10, 20, 15, 22)}}, {{0, kTouchMoved, 15, 458, 5, -2}}},
          {{}, {{0, kTouchStationary, 15, 458, 0, 0}}},
          {{}, {{0, kTouchStationary, 15, 458, 0, 0}}},
          {{{Ended(1, 15, 22)}}, {{0, kTouchEnded, 15, 458, 0, 0}}},
          {{}, {}}}},
        {"moves within one frame add up",
         {{{{Began(1, 0, 0)}}, {{0, kTouchBegan, 0, 480, 0, 0}}},
          {{{Moved(1, 0, 0, 3, 0)}, {Moved(1, 3, 0, 7, 1)}}, {{0, kTouchMoved, 7, 479, 7, -1}}}}},
        {"a move after a stationary event in one frame is a move",
         {{{{Began(1, 0, 0)}}, {{0, kTouchBegan, 0, 480, 0, 0}}},
          {{{Still(1, 0, 0)}, {Moved(1, 0, 0, 2, 0)}}, {{0, kTouchMoved, 2, 480, 2, 0}}}}},
        {"a move in the frame it began stays began",
         {{{{Began(1, 0, 0)}, {Moved(1, 0, 0, 4, 0)}}, {{0, kTouchBegan, 4, 480, 4, 0}}},
          {{}, {{0, kTouchStationary, 4, 480, 0, 0}}}}},
        {"cancel in the frame it began is deferred",
         {{{{Began(1, 5, 5)}, {Canceled(1, 5, 5)}}, {{0, kTouchBegan, 5, 475, 0, 0}}},
          {{}, {{0, kTouchCanceled, 5, 475, 0, 0}}},
          {{}, {}}}},
        {"move and end in one later frame is ended with the movement",
         {{{{Began(1, 0, 0)}}, {{0, kTouchBegan, 0, 480, 0, 0}}},
          {{{Moved(1, 0, 0, 6, 0)}, {Ended(1, 6, 0)}}, {{0, kTouchEnded, 6, 480, 6, 0}}},
          {{}, {}}}},
        {"two fingers keep their slots",
         {{{{Began(1, 0, 0), Began(2, 100, 100)}},
           {{0, kTouchBegan, 0, 480, 0, 0}, {1, kTouchBegan, 100, 380, 0, 0}}},
          {{{Ended(1, 0, 0)}}, {{0, kTouchEnded, 0, 480, 0, 0}, {1, kTouchStationary, 100, 380, 0, 0}}},
          {{{Moved(2, 100, 100, 90, 100)}}, {{1, kTouchMoved, 90, 380, -10, 0}}},
          {{{Began(3, 1, 1)}}, {{0, kTouchBegan, 1, 479, 0, 0}, {1, kTouchStationary, 90, 380, 0, 0}}}}},
        {"a reused identity after an end in the same frame takes a new slot",
         {{{{Began(7, 0, 0)}}, {{0, kTouchBegan, 0, 480, 0, 0}}},
          {{{Ended(7, 0, 0)}, {Began(7, 50, 50)}},
           {{0, kTouchEnded, 0, 480, 0, 0}, {1, kTouchBegan, 50, 430, 0, 0}}},
          {{}, {{1, kTouchStationary, 50, 430, 0, 0}}}}},
        {"an ended slot is free again at the next event",
         {{{{Began(1, 0, 0)}}, {{0, kTouchBegan, 0, 480, 0, 0}}},
          {{{Ended(1, 0, 0)}}, {{0, kTouchEnded, 0, 480, 0, 0}}},
          {{{Began(2, 8, 8)}}, {{0, kTouchBegan, 8, 472, 0, 0}}}}},
        {"a began and ended touch keeps its slot until reported",
         {{{{Began(1, 0, 0)}, {Ended(1, 0, 0)}, {Began(2, 9, 9)}},
           {{0, kTouchBegan, 0, 480, 0, 0}, {1, kTouchBegan, 9, 471, 0, 0}}},
          {{{Moved(2, 9, 9, 10, 9)}}, {{0, kTouchEnded, 0, 480, 0, 0}, {1, kTouchMoved, 10, 471, 1, 0}}}}},
        {"a stale touch is canceled and reported once",
         {{{{Began(1, 0, 0), Began(2, 10, 0)}},
           {{0, kTouchBegan, 0, 480, 0, 0}, {1, kTouchBegan, 10, 480, 0, 0}}},
          {{{Moved(2, 10, 0, 12, 0)}},
           {{0, kTouchCanceled, 0, 480, 0, 0}, {1, kTouchMoved, 12, 480, 2, 0}},
           {1}},
          {{}, {{1, kTouchStationary, 12, 480, 0, 0}}}}},
    };
    // One capture spans all the cases, so the check after the loop asks only that the error
    // appeared somewhere among them.
    ConsoleCapture capture; // the stale touch's error
    for (const TouchCase& c : cases)
        Run(c);
    EXPECT_TRUE(capture.Contains("Stale touch detected!"));
}

TEST_F(TouchTest, StaleTouchInTheFrameItBeganIsDeferred)
{
    ConsoleCapture capture;
    FakeScreen screen;
    screen.Send({Began(1, 0, 0)});
    // Finger 1 has begun but no step has reported it, so its cancel must wait: the first step
    // reads began, the second canceled, and the third reports finger 2 alone.
    screen.Send({Began(2, 10, 0)}, {1}); // finger 1 lost before any frame saw it
    EXPECT_TRUE(capture.Contains("Stale touch detected!"));
    UpdateTouchesForNewFrame();
    std::vector<Touch> t = CurrentTouches();
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0].phase, kTouchBegan);
    // No event comes between the steps, so the cancel seen here was stored earlier, and finger 2
    // has become stationary simply by resting.
    UpdateTouchesForNewFrame();
    t = CurrentTouches();
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0].phase, kTouchCanceled);
    EXPECT_EQ(t[1].phase, kTouchStationary);
    UpdateTouchesForNewFrame();
    EXPECT_EQ(CurrentTouches().size(), 1u);
}

TEST_F(TouchTest, SeventeenthFingerIsNeverReported)
{
    FakeScreen screen;
    std::vector<Ev> fingers;
    // The x of each finger equals its identity and never changes. That makes it possible to tell
    // later which finger a slot follows: slot 0 must show x 1 and slot 15 must show x 16.
    for (uintptr_t id = 1; id <= 17; ++id)
        fingers.push_back(Began(id, static_cast<float>(id), 0));
    screen.Send(fingers);
    UpdateTouchesForNewFrame();
    EXPECT_EQ(GetTouchCount(), 16u);
    EXPECT_EQ(GetActiveTouchCount(), 16u);

    // The finger without a slot moves as well. It must neither take over a slot nor disturb the
    // sixteen that are in use.
    std::vector<Ev> moves;
    for (uintptr_t id = 1; id <= 17; ++id)
        moves.push_back(Moved(id, static_cast<float>(id), 0, static_cast<float>(id), 5));
    screen.Send(moves);
    UpdateTouchesForNewFrame();
    std::vector<Touch> t = CurrentTouches();
    ASSERT_EQ(t.size(), 16u);
    for (int i = 0; i < 16; ++i)
    {
        EXPECT_EQ(t[i].fingerId, i);
        EXPECT_EQ(t[i].position.x, static_cast<float>(i + 1)) << "slot " << i << " follows finger " << i + 1;
    }
}

TEST_F(TouchTest, TapCountAndDeltaTime)
{
    FakeScreen screen;
    // The times in this test are sums of powers of two, so the differences are exact and can be
    // compared without a tolerance.
    Ev began = Began(1, 0, 0, 2.0);
    began.taps = 2;
    screen.Send({began});
    UpdateTouchesForNewFrame();
    Touch t;
    ASSERT_TRUE(GetTouch(0, t));
    EXPECT_EQ(t.tapCount, 2);
    // The first event has no earlier time to measure from, so the delta is 0 and not 2.
    EXPECT_EQ(t.deltaTime, 0.0f);

    screen.Send({Moved(1, 0, 0, 1, 0, 2.25)});
    UpdateTouchesForNewFrame();
    ASSERT_TRUE(GetTouch(0, t));
    EXPECT_EQ(t.deltaTime, 0.25f);
    // The tap count follows the latest event: Moved carries 1, which replaces the 2 of the start.
    EXPECT_EQ(t.tapCount, 1);

    UpdateTouchesForNewFrame();
    ASSERT_TRUE(GetTouch(0, t));
    EXPECT_EQ(t.phase, kTouchStationary);
    EXPECT_EQ(t.deltaTime, 0.25f) << "a stationary touch keeps its previous deltaTime";

    // Two events in one frame add their times; a clock going back adds nothing.
    screen.Send({Moved(1, 1, 0, 2, 0, 2.5)});
    screen.Send({Moved(1, 2, 0, 3, 0, 2.0)});
    screen.Send({Moved(1, 3, 0, 4, 0, 2.75)});
    UpdateTouchesForNewFrame();
    ASSERT_TRUE(GetTouch(0, t));
    // The stored time was 2.25. The event at 2.5 adds 0.25, the one at 2.0 adds nothing but
    // becomes the stored time, and the one at 2.75 then adds 0.75, which makes 1.0. If the earlier
    // clock value were not stored, the sum would be only 0.5.
    EXPECT_EQ(t.deltaTime, 1.0f);
    EXPECT_EQ(GetTouchSlot(0).timestamp, 2.75f);

    // A negative time stamp is stored as 0.
    screen.Send({Moved(1, 4, 0, 5, 0, -3.0)});
    EXPECT_EQ(GetTouchSlot(0).timestamp, 0.0f);
    // The slot is read directly, without an input step. The sum of 1.0 from the last frame is
    // already gone, so the first event after a step starts a new sum, and going from 2.75 back to
    // 0 adds nothing.
    EXPECT_EQ(GetTouchSlot(0).touch.deltaTime, 0.0f);
}

TEST_F(TouchTest, InvalidTouchesAreRefused)
{
    ConsoleCapture capture;
    PlatformTouch bad[3];
    bad[0].identity = 0; // no identity
    bad[1].identity = 5;
    bad[1].phase = 9;
    bad[2].identity = 6;
    bad[2].location = Vector2f(std::numeric_limits<float>::quiet_NaN(), 0);
    // The first and the third touch keep the default phase, so the message with phase 0 stands for
    // both, while the second is refused for its phase 9. The count of 0 below shows that none of
    // the three got a slot.
    ProcessTouches(bad, 3, bad, 3);
    // A count without an array has to be refused as a whole, before any touch is read.
    ProcessTouches(nullptr, 2, nullptr, 0);
    UpdateTouchesForNewFrame();
    EXPECT_EQ(GetTouchCount(), 0u);
    EXPECT_TRUE(capture.Contains("An invalid touch (phase 0) was ignored."));
    EXPECT_TRUE(capture.Contains("An invalid touch (phase 9) was ignored."));
    EXPECT_TRUE(capture.Contains("A touch event without its touches was ignored."));
}

TEST_F(TouchTest, OrientationMapping)
{
    // View points are scaled to pixels first and then turned. In portrait at scale 2, (10, 20)
    // becomes (20, 40) and y is flipped to 960 - 40 = 920. Orientation 3 swaps the axes, giving
    // (20, 10). Orientation 4 swaps them and mirrors both: 480 - 20 = 460 and 320 - 10 = 310.
    // Width and height are those of the screen as it is turned.
    struct
    {
        int orientation;
        int width, height;
        float scale;
        float vx, vy; // view point
        float sx, sy; // screen position
    } cases[] = {
        {1, 640, 960, 2, 10, 20, 20, 920},                                     // portrait, content scale 2
        {1, 320, 480, 1, 10, 20, 10, 460},  {2, 320, 480, 1, 10, 20, 310, 20}, // upside down
        {3, 480, 320, 1, 10, 20, 20, 10},                                      // landscape left
        {4, 480, 320, 1, 10, 20, 460, 310},                                    // landscape right
        {0, 480, 320, 1, 10, 20, 460, 310},                                    // unknown: as 4
        {7, 960, 640, 2, 10, 20, 920, 620},
    };
    for (auto& c : cases)
    {
        ResetTouchInputForTests();
        SetTouchInputEnvironment(&env);
        InputInit();
        // The screen changes after InputInit, so the mapping has to read the environment when a
        // touch arrives and must not rely on values from the start.
        env.orientation = c.orientation;
        env.width = c.width;
        env.height = c.height;
        env.scale = c.scale;
        FakeScreen screen;
        screen.Send({Began(1, c.vx, c.vy)});
        UpdateTouchesForNewFrame();
        Touch t;
        ASSERT_TRUE(GetTouch(0, t));
        EXPECT_EQ(t.position, Vector2f(c.sx, c.sy)) << "orientation " << c.orientation;
        // The conversion expects pixels, not view points, so the content scale is applied by the
        // caller.
        EXPECT_EQ(ConvertTouchPositionToScreen(Vector2f(c.vx * c.scale, c.vy * c.scale)),
                  Vector2f(c.sx, c.sy));

        // The movement is mapped like the position.
        screen.Send({Moved(1, c.vx, c.vy, c.vx + 1, c.vy)});
        UpdateTouchesForNewFrame();
        ASSERT_TRUE(GetTouch(0, t));
        // One point along the view's x axis is not always a step in screen x: for orientation 3
        // the delta is (0, 1), and in portrait at scale 2 it is (2, 0).
        Vector2f moved = ConvertTouchPositionToScreen(Vector2f((c.vx + 1) * c.scale, c.vy * c.scale));
        EXPECT_EQ(t.deltaPosition, moved - Vector2f(c.sx, c.sy)) << "orientation " << c.orientation;
    }
}

TEST_F(TouchTest, ScriptCallsCheckTheIndex)
{
    FakeScreen screen;
    screen.Send({Began(1, 1, 1), Began(2, 2, 2)});
    UpdateTouchesForNewFrame();
    EXPECT_EQ(GetTouchCount(), 2u);
    Touch t;
    // Success is a null result with the touch filled in, and failure is the text of the error.
    // Negative indices must be caught as well as those at or past the count.
    EXPECT_EQ(GetTouchForScript(1, t), nullptr);
    EXPECT_EQ(t.fingerId, 1);
    EXPECT_STREQ(GetTouchForScript(2, t), "Index out of bounds.");
    EXPECT_STREQ(GetTouchForScript(-1, t), "Index out of bounds.");
}

TEST_F(TouchTest, NothingIsReportedBeforeInit)
{
    // Undoes the InputInit of SetUp, so that the state before initialisation can be seen.
    ResetTouchInputForTests();
    EXPECT_EQ(GetInputFrameCount(), 0u);
    EXPECT_EQ(GetTouchCount(), 0u);
    InputInit();
    // The count starts at 1 with InputInit and grows by one with each input step.
    EXPECT_EQ(GetInputFrameCount(), 1u);
    for (int i = 0; i < kMaxTouchSlots; ++i)
    {
        EXPECT_EQ(GetTouchSlot(i).touch.fingerId, i);
        // An unused slot already carries its own index as fingerId and reads as canceled, but it
        // is not counted as a touch.
        EXPECT_EQ(GetTouchSlot(i).touch.phase, kTouchCanceled);
    }
    UpdateTouchesForNewFrame();
    EXPECT_EQ(GetInputFrameCount(), 2u);
    EXPECT_EQ(GetTouchCount(), 0u);
}

TEST_F(TouchTest, AccelerationIsTheLastSampleInEveryOrientation)
{
    EXPECT_EQ(GetAcceleration(), Vector3f::zero) << "before any sample";
    for (int orientation : {1, 2, 3, 4})
    {
        env.orientation = orientation;
        // This sample differs from the next one on all three axes, so an average or a kept first
        // sample would show up in the comparison.
        OnAccelerometerSample(Vector3f(0.5f, 0.0f, -1.0f), 1.0);
        OnAccelerometerSample(Vector3f(0.1f, -0.2f, -0.97f), 1.01);
        UpdateTouchesForNewFrame();
        // Samples stay in the device's own frame whatever the screen does.
        EXPECT_EQ(GetAcceleration(), Vector3f(0.1f, -0.2f, -0.97f)) << "orientation " << orientation;
    }
    ConsoleCapture capture;
    OnAccelerometerSample(Vector3f(std::numeric_limits<float>::infinity(), 0, 0), 2.0);
    EXPECT_TRUE(capture.Contains("An accelerometer sample that is not a number was ignored."));
    // The refused sample leaves the last good one in place, and only the shutdown brings the value
    // back to zero.
    EXPECT_EQ(GetAcceleration(), Vector3f(0.1f, -0.2f, -0.97f));
    InputShutdown();
    EXPECT_EQ(GetAcceleration(), Vector3f::zero);
}

// Mouse emulation: what each input step leaves in the input manager and the
// GUI events it queues.
struct GUIEv
{
    int type;
    int button;
    float x, y;
};

// The state expected after one step: buttons held, mouse position and delta with y growing
// upwards, and the GUI events in the order they must be queued.
struct MouseFrame
{
    std::vector<Ev> events;
    bool buttons[3];
    float mouseX, mouseY;
    float deltaX, deltaY;
    std::vector<GUIEv> gui;
};

TEST_F(TouchTest, MouseEmulationFromTouches)
{
    ScopedInputManager inputHolder;
    InputManager& input = *inputHolder;
    env.input = &input;
    FakeScreen screen;
    const int D = InputEvent::kMouseDown, U = InputEvent::kMouseUp, G = InputEvent::kMouseDrag;
    // Screen 320 x 480 portrait: touch (x, y) is at mouse (x, 480 - y), and GUI
    // events carry y turned over again (the view's y).
    const MouseFrame frames[] = {
        {{}, {false, false, false}, 0, 0, 0, 0, {}},
        {{Began(1, 10, 10), Began(2, 30, 50)},
         {true, true, false},
         20,
         450,
         20,
         450,
         {{G, 1, 20, 30}, {D, 0, 20, 30}, {D, 1, 20, 30}}},
        {{}, {true, true, false}, 20, 450, 0, 0, {}},
        {{Moved(1, 10, 10, 14, 10)}, {true, true, false}, 22, 450, 2, 0, {{G, 1, 22, 30}}},
        {{Ended(2, 30, 50)}, {true, false, false}, 22, 450, 0, 0, {{U, 1, 22, 30}}},
        {{Moved(1, 14, 10, 14, 20)}, {true, false, false}, 14, 460, -8, 10, {{G, 0, 14, 20}}},
        {{Ended(1, 14, 20)}, {false, false, false}, 14, 460, 0, 0, {{U, 0, 14, 20}}},
        {{}, {false, false, false}, 14, 460, 0, 0, {}},
        {{Began(3, 0, 0), Began(4, 0, 0), Began(5, 0, 0)},
         {true, true, true},
         0,
         480,
         -14,
         20,
         {{G, 1, 0, 0}, {D, 0, 0, 0}, {D, 1, 0, 0}}},
        {{Ended(3, 0, 0), Ended(4, 0, 0), Ended(5, 0, 0)},
         {false, false, false},
         0,
         480,
         0,
         0,
         {{U, 0, 0, 0}, {U, 1, 0, 0}}},
    };
    int index = 0;
    for (const MouseFrame& f : frames)
    {
        SCOPED_TRACE(::testing::Message() << "frame " << index++);
        if (!f.events.empty())
            screen.Send(f.events);
        // Cleared just before the step, so the list holds only what this step queues.
        env.events.clear();
        UpdateTouchesForNewFrame();
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(input.GetKey(kMouseButton0 + k), f.buttons[k]) << "mouse " << k;
        EXPECT_EQ(input.GetMousePosition(), Vector2f(f.mouseX, f.mouseY));
        EXPECT_EQ(input.GetMouseDelta(), Vector3f(f.deltaX, f.deltaY, 0));
        ASSERT_EQ(env.events.size(), f.gui.size());
        for (size_t i = 0; i < f.gui.size(); ++i)
        {
            const InputEvent& e = env.events[i];
            EXPECT_EQ(e.type, f.gui[i].type) << "event " << i;
            EXPECT_EQ(e.button, f.gui[i].button) << "event " << i;
            EXPECT_EQ(e.mousePosition, Vector2f(f.gui[i].x, f.gui[i].y)) << "event " << i;
            // These values are the same for every emulated event. The delta stays zero even for a
            // drag, so movement has to be taken from the mouse position.
            EXPECT_EQ(e.pressure, 1.0f);
            EXPECT_EQ(e.clickCount, 1);
            EXPECT_EQ(e.delta, Vector2f::zero);
        }
        input.InputEndFrame(); // the player loop's end of frame
    }
}

// A whole tap falls between two steps. Because the end is held back by one step, the button goes
// down in the first step and up in the second, and the click is not lost.
TEST_F(TouchTest, TapBetweenFramesClicksOnce)
{
    ScopedInputManager inputHolder;
    InputManager& input = *inputHolder;
    env.input = &input;
    FakeScreen screen;
    screen.Send({Began(1, 5, 5)});
    screen.Send({Ended(1, 5, 5)});
    UpdateTouchesForNewFrame();
    EXPECT_TRUE(input.GetKey(kMouseButton0)) << "the touch is still live while it reads began";
    ASSERT_EQ(env.events.size(), 2u);
    EXPECT_EQ(env.events[0].type, InputEvent::kMouseDrag);
    EXPECT_EQ(env.events[1].type, InputEvent::kMouseDown);
    input.InputEndFrame();
    env.events.clear();
    UpdateTouchesForNewFrame();
    EXPECT_FALSE(input.GetKey(kMouseButton0));
    EXPECT_TRUE(input.GetKeyUp(kMouseButton0));
    ASSERT_EQ(env.events.size(), 1u);
    EXPECT_EQ(env.events[0].type, InputEvent::kMouseUp);
}

// The environment's own queue is the GUI dispatcher's, reached through the
// GUI services: each frame's drag and presses are queued per button, and the
// last event keeps the emulated mouse.
TEST_F(TouchTest, EmulatedMouseEventsReachTheGUIQueue)
{
    class ToGUI : public FakeEnvironment
    {
        // The qualified call skips the recorder of FakeEnvironment and runs the default queueing,
        // while the screen and input values still come from the fake.
        void QueueGUIEvent(const InputEvent& e) override { TouchInputEnvironment::QueueGUIEvent(e); }
    } gui;
    ScopedInputManager inputHolder;
    gui.input = &*inputHolder;
    SetTouchInputEnvironment(&gui);
    InstallGUIServices();
    GUIEventDispatcher::Initialize();
    GUIEventDispatcher& dispatcher = GetGUIEventDispatcher();
    FakeScreen screen;
    const int D = InputEvent::kMouseDown, U = InputEvent::kMouseUp, G = InputEvent::kMouseDrag;
    const struct
    {
        std::vector<Ev> touches;
        std::vector<std::pair<int, int>> queued; // type, button
    } frames[] = {
        {{Began(1, 10, 10), Began(2, 30, 50)}, {{G, 1}, {D, 0}, {D, 1}}},
        {{Moved(1, 10, 10, 14, 10)}, {{G, 1}}},
        {{Ended(2, 30, 50)}, {{U, 1}}},
        {{Moved(1, 14, 10, 14, 20)}, {{G, 0}}},
        {{Ended(1, 14, 20)}, {{U, 0}}},
    };
    for (const auto& frame : frames)
    {
        screen.Send(frame.touches);
        UpdateTouchesForNewFrame();
        // The queue is compared before it is processed, because processing empties it and each
        // frame lists only its own events.
        ASSERT_EQ(dispatcher.GetQueue().size(), frame.queued.size());
        for (std::size_t i = 0; i < frame.queued.size(); ++i)
        {
            EXPECT_EQ(dispatcher.GetQueue()[i].type, frame.queued[i].first) << i;
            EXPECT_EQ(dispatcher.GetQueue()[i].button, frame.queued[i].second) << i;
        }
        dispatcher.ProcessQueuedEvents(); // no behaviours: the queue only empties
        inputHolder->InputEndFrame();
    }
    EXPECT_EQ(dispatcher.GetLastEvent().type, U);
    // The last event outlives the emptied queue. Its position is in view coordinates, with y 20
    // and not 460.
    EXPECT_EQ(dispatcher.GetLastEvent().mousePosition, Vector2f(14, 20));
    GUIEventDispatcher::Cleanup();
    // The slot is shared by the whole program, so it is emptied here for the tests that expect no
    // GUI to be installed.
    ServiceSlot<GUIServices>::Install(nullptr);
}

TEST(InputEvent, CopiesOwnTheCommandName)
{
    InputEvent a;
    EXPECT_EQ(a.type, InputEvent::kNoEvent);
    EXPECT_EQ(a.GetCommandName(), nullptr);
    EXPECT_EQ(a.mousePosition, Vector2f::zero);
    EXPECT_EQ(a.pressure, 0.0f);
    a.SetCommandName("Copy");
    // Changing a after the copy must not reach b, which holds only if the copy has its own string.
    InputEvent b = a;
    a.SetCommandName("Paste");
    EXPECT_STREQ(b.GetCommandName(), "Copy");
    b = a;
    EXPECT_STREQ(b.GetCommandName(), "Paste");
    // Compares the pointers, not the text: both names read Paste, but each event must hold its own
    // storage.
    EXPECT_NE(b.GetCommandName(), a.GetCommandName());
    InputEvent& same = b; // assigned to itself
    // An assignment that released its old name before copying the new one would lose the text
    // here.
    b = same;
    EXPECT_STREQ(b.GetCommandName(), "Paste");
    b.SetCommandName(nullptr);
    EXPECT_EQ(b.GetCommandName(), nullptr);
}
} // namespace

namespace
{
TEST(TouchInputEnvironment, DefaultsReadTheScreenAndTheManagersTable)
{
    ResetTouchInputForTests();
    GetScreenManager().Reset();
    // The reference is kept while the screen manager changes below, so the new width and
    // orientation show that the values are read on each call and not stored.
    TouchInputEnvironment& env = GetTouchInputEnvironment();
    EXPECT_EQ(env.GetContentScale(), 1.0f);
    EXPECT_EQ(env.GetScreenWidth(), 320);
    EXPECT_EQ(env.GetScreenHeight(), 480);
    EXPECT_EQ(env.GetScreenOrientation(), 1);
    EXPECT_EQ(env.GetInputManager(), nullptr);

    GetScreenManager().SetOrientation(kLandscapeLeft);
    EXPECT_EQ(env.GetScreenWidth(), 480);
    EXPECT_EQ(env.GetScreenOrientation(), 3);
    {
        // With true the manager is also put where the default environment looks for it. Leaving
        // the scope takes it out again, as the null check after the block confirms.
        ScopedInputManager input(true);
        EXPECT_EQ(env.GetInputManager(), input.get());

        // A touch in landscape drives the table's input manager.
        InputInit();
        PlatformTouch t;
        // The phase is left at its default, which counts as a new press. The same touch serves as
        // the changed list and as the full set.
        t.identity = 1;
        t.location = t.previousLocation = Vector2f(10, 20);
        ProcessTouches(&t, 1, &t, 1);
        UpdateTouchesForNewFrame();
        EXPECT_TRUE(input->GetKey(kMouseButton0));
        // Landscape left swaps the axes, so the view point (10, 20) is at the mouse position (20,
        // 10).
        EXPECT_EQ(input->GetMousePosition(), Vector2f(20, 10));
    }
    EXPECT_EQ(env.GetInputManager(), nullptr);
    UpdateTouchesForNewFrame(); // no manager: no emulation, no crash
    GetScreenManager().Reset();
}

TEST(TouchInputEnvironment, DefaultQueuesGUIEventsWithTheGUIServices)
{
    struct RecordingGUI : GUIServices
    {
        void QueueEvent(const InputEvent& event) override { types.push_back(event.type); }
        std::vector<int> types;
    } gui;
    ServiceSlot<GUIServices>::Install(&gui);
    ResetTouchInputForTests();
    GetScreenManager().Reset();
    ScopedInputManager input(true);
    InputInit();
    PlatformTouch t;
    t.identity = 1;
    t.location = t.previousLocation = Vector2f(10, 20);
    ProcessTouches(&t, 1, &t, 1);
    UpdateTouchesForNewFrame();
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(gui.types, (std::vector<int>{InputEvent::kMouseDrag, InputEvent::kMouseDown}));
    // The slot points at a local object, so it has to be emptied before that object goes out of
    // scope.
    ServiceSlot<GUIServices>::Install(nullptr);
}

// The default environment hands the emulated mouse's events to the GUI's
// event queue.
TEST(TouchInputEnvironment, DefaultQueuesGUIEventsWithTheGUI)
{
    struct QueueRecorder : GUIServices
    {
        void QueueEvent(const InputEvent& event) override { types.push_back(event.type); }
        std::vector<int> types;
    } gui;
    // Null selects the default environment. No InputInit is needed, since only the queueing call
    // is used.
    SetTouchInputEnvironment(nullptr);
    InputEvent event;
    event.type = InputEvent::kMouseDown;
    GetTouchInputEnvironment().QueueGUIEvent(event); // inert GUI: dropped
    ServiceSlot<GUIServices>::Install(&gui);
    GetTouchInputEnvironment().QueueGUIEvent(event);
    ServiceSlot<GUIServices>::Install(nullptr);
    // Exactly one event is expected: the one sent before the recorder was installed is not kept
    // for later delivery.
    EXPECT_EQ(gui.types, (std::vector<int>{InputEvent::kMouseDown}));
}
} // namespace
