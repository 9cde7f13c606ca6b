#include "PlatformDependent/Linux/ShellEvents.h"

#include "Tests/TestSupport/ConsoleCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

TEST(TouchTracker, FingersKeepOneIdentityAndEveryEventListsAllFingers)
{
    TouchTracker tracker;
    TouchTracker::Event e;
    ASSERT_TRUE(tracker.Apply(kTouchBegan, 0, 10, 20, 1.0, e));
    const uintptr_t first = e.changed.identity;
    EXPECT_NE(first, 0u);
    EXPECT_EQ(e.changed.location.x, 10.0f);
    EXPECT_EQ(e.changed.previousLocation.x, 10.0f);
    ASSERT_EQ(e.all.size(), 1u);

    ASSERT_TRUE(tracker.Apply(kTouchBegan, 3, 50, 60, 1.1, e));
    const uintptr_t second = e.changed.identity;
    EXPECT_NE(second, first);
    ASSERT_EQ(e.all.size(), 2u);

    ASSERT_TRUE(tracker.Apply(kTouchMoved, 0, 15, 25, 1.2, e));
    EXPECT_EQ(e.changed.identity, first);
    EXPECT_EQ(e.changed.phase, kTouchMoved);
    EXPECT_EQ(e.changed.previousLocation.x, 10.0f);
    EXPECT_EQ(e.changed.location.y, 25.0f);
    ASSERT_EQ(e.all.size(), 2u);
    // The other finger is listed as it stands.
    const PlatformTouch& other = e.all[0].identity == second ? e.all[0] : e.all[1];
    EXPECT_EQ(other.identity, second);
    EXPECT_EQ(other.phase, kTouchStationary);
    EXPECT_EQ(other.location.x, 50.0f);

    ASSERT_TRUE(tracker.Apply(kTouchEnded, 0, 15, 25, 1.3, e));
    EXPECT_EQ(e.all.size(), 2u) << "the ending touch is still part of its event";
    EXPECT_EQ(tracker.GetFingersDown(), 1u);

    // The same finger number later is a new touch.
    ASSERT_TRUE(tracker.Apply(kTouchBegan, 0, 1, 1, 1.4, e));
    EXPECT_NE(e.changed.identity, first);
    EXPECT_NE(e.changed.identity, second);
}

TEST(TouchTracker, InvalidTouchesAreRefusedAndChangeNothing)
{
    struct Case
    {
        const char* name;
        TouchPhase phase;
        int finger;
        float x, y;
    };
    const Case cases[] = {
        {"negative finger", kTouchBegan, -1, 0, 0},
        {"NaN point", kTouchBegan, 1, NAN, 0},
        {"infinite point", kTouchMoved, 0, 0, INFINITY},
        {"move of a finger not down", kTouchMoved, 5, 0, 0},
        {"end of a finger not down", kTouchEnded, 5, 0, 0},
        {"second began", kTouchBegan, 0, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TouchTracker tracker;
        TouchTracker::Event e;
        ASSERT_TRUE(tracker.Apply(kTouchBegan, 0, 5, 5, 0.0, e));
        ConsoleCapture console;
        EXPECT_FALSE(tracker.Apply(c.phase, c.finger, c.x, c.y, 0.1, e));
        EXPECT_FALSE(console.Text().empty());
        EXPECT_EQ(tracker.GetFingersDown(), 1u);
    }
}

// A device reports no more fingers at once than the engine has touch slots:
// a finger beyond them is refused (and every event lists at most that many),
// until one of those down is lifted.
TEST(TouchTracker, NoMoreFingersAreDownThanADeviceReports)
{
    const struct
    {
        int fingers; // began one after the other, none lifted
        size_t refused;
    } cases[] = {
        {1, 0},
        {static_cast<int>(TouchTracker::kMaxFingersDown), 0},
        {static_cast<int>(TouchTracker::kMaxFingersDown) + 1, 1},
        {500, 500 - TouchTracker::kMaxFingersDown},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.fingers);
        TouchTracker tracker;
        TouchTracker::Event e;
        ConsoleCapture console;
        size_t refused = 0, mostListed = 0;
        for (int finger = 0; finger < c.fingers; ++finger)
        {
            if (tracker.Apply(kTouchBegan, finger, 10.0f, 10.0f, 0.0, e))
                mostListed = std::max(mostListed, e.all.size());
            else
                ++refused;
        }
        EXPECT_EQ(refused, c.refused);
        EXPECT_EQ(tracker.GetFingersDown(), std::min<size_t>(c.fingers, TouchTracker::kMaxFingersDown));
        EXPECT_LE(mostListed, TouchTracker::kMaxFingersDown);
        EXPECT_EQ(console.Text().empty(), c.refused == 0) << console.Text();
        EXPECT_EQ(console.Text().find("a device reports no more"),
                  console.Text().rfind("a device reports no more"))
            << "reported once";

        // A refused finger was never down; lifting one that is lets another begin.
        if (c.refused > 0)
        {
            EXPECT_FALSE(tracker.Apply(kTouchEnded, c.fingers - 1, 10.0f, 10.0f, 0.1, e));
        }
        ASSERT_TRUE(tracker.Apply(kTouchEnded, 0, 10.0f, 10.0f, 0.1, e));
        EXPECT_TRUE(tracker.Apply(kTouchBegan, c.fingers, 10.0f, 10.0f, 0.2, e));
    }
}

namespace
{
// A screen of the given pixel size, orientation and content scale.
class ScreenEnvironment : public TouchInputEnvironment
{
public:
    ScreenEnvironment(int width, int height, int orientation, float scale)
        : m_Width(width), m_Height(height), m_Orientation(orientation), m_Scale(scale)
    {
        SetTouchInputEnvironment(this);
    }
    ~ScreenEnvironment() override { SetTouchInputEnvironment(nullptr); }
    float GetContentScale() const override { return m_Scale; }
    int GetScreenWidth() const override { return m_Width; }
    int GetScreenHeight() const override { return m_Height; }
    int GetScreenOrientation() const override { return m_Orientation; }

private:
    int m_Width, m_Height, m_Orientation;
    float m_Scale;
};
} // namespace

TEST(WindowPointToDeviceView, TheEngineSeesTheTouchWhereTheWindowShowedIt)
{
    // The window shows the screen upright: a point (x, y) of it, in points
    // from the top left, is the screen position (x s, H - y s) in pixels from
    // the bottom left, whichever way the device is turned.
    const struct
    {
        int orientation;
        int width, height; // pixels, as the orientation shows the screen
        float scale;
    } cases[] = {
        {1, 320, 480, 1.0f}, {2, 320, 480, 1.0f}, {3, 480, 320, 1.0f}, {4, 480, 320, 1.0f},
        {1, 640, 960, 2.0f}, {2, 640, 960, 2.0f}, {3, 960, 640, 2.0f}, {4, 960, 640, 2.0f},
        {0, 480, 320, 1.0f}, // an unknown orientation is taken as the engine takes it
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << "orientation " << c.orientation << " scale " << c.scale);
        ScreenEnvironment screen(c.width, c.height, c.orientation, c.scale);
        const float w = c.width / c.scale, h = c.height / c.scale;
        auto toScreen = [&](Vector2f windowPoint) {
            return ConvertTouchPositionToScreen(WindowPointToDeviceView(windowPoint, c.orientation, w, h) *
                                                c.scale);
        };
        for (Vector2f point : {Vector2f(100, 50), Vector2f(0, 0), Vector2f(w - 1, h - 1), Vector2f(300, 10)})
            EXPECT_EQ(toScreen(point), Vector2f(point.x * c.scale, c.height - point.y * c.scale))
                << point.x << ", " << point.y;
        // A drag right moves right, a drag down moves down the screen.
        EXPECT_EQ(toScreen(Vector2f(110, 50)) - toScreen(Vector2f(100, 50)), Vector2f(10 * c.scale, 0));
        EXPECT_EQ(toScreen(Vector2f(100, 60)) - toScreen(Vector2f(100, 50)), Vector2f(0, -10 * c.scale));
    }
}

// A window the window manager made larger (or smaller) shows the picture as
// large as fits, its aspect kept, centred on whole pixels.
TEST(FitPictureInWindow, ThePictureIsCentredAndScaledToFitWithItsAspectKept)
{
    const struct
    {
        const char* name;
        int pictureWidth, pictureHeight, windowWidth, windowHeight;
        PictureRect shown;
    } cases[] = {
        {"the picture's own size", 960, 640, 960, 640, {0, 0, 960, 640}},
        {"twice as large", 480, 320, 960, 640, {0, 0, 960, 640}},
        {"a wide screen: margins left and right", 960, 640, 1920, 1080, {150, 0, 1620, 1080}},
        {"a tall window: margins above and below", 480, 320, 800, 600, {0, 33, 800, 533}},
        {"wider at the same height: unscaled", 480, 320, 800, 320, {160, 0, 480, 320}},
        {"an odd margin: the extra pixel after", 480, 320, 481, 320, {0, 0, 480, 320}},
        {"smaller than the picture", 960, 640, 800, 600, {0, 33, 800, 533}},
        {"a window without area: unscaled at the origin", 960, 640, 0, 0, {0, 0, 960, 640}},
        {"a picture without area", 0, 640, 800, 600, {0, 0, 0, 640}},
        {"a window far larger", 2, 1, 100000, 100000, {0, 25000, 100000, 50000}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const PictureRect shown =
            FitPictureInWindow(c.pictureWidth, c.pictureHeight, c.windowWidth, c.windowHeight);
        EXPECT_EQ(shown.x, c.shown.x);
        EXPECT_EQ(shown.y, c.shown.y);
        EXPECT_EQ(shown.width, c.shown.width);
        EXPECT_EQ(shown.height, c.shown.height);
        if (c.windowWidth > 0 && c.windowHeight > 0 && c.pictureWidth > 0 && c.pictureHeight > 0)
        {
            // Inside the window, touching two opposite edges, margins even to a pixel.
            EXPECT_TRUE(shown.width == c.windowWidth || shown.height == c.windowHeight);
            EXPECT_LE(std::abs((c.windowWidth - shown.width - shown.x) - shown.x), 1);
            EXPECT_LE(std::abs((c.windowHeight - shown.height - shown.y) - shown.y), 1);
        }
    }
}

// A window point over the shown picture is the picture's point it shows; one
// on the margins is outside, and comes back on the picture's nearest edge.
TEST(WindowPointToPicture, WindowPointsAreThePicturesPointsTheyShow)
{
    const Rectf shown(100.0f, 0.0f, 960.0f, 640.0f); // a 480 x 320 picture, twice as large, 100 from the left
    const struct
    {
        Vector2f window;
        bool inside;
        Vector2f picture;
    } cases[] = {
        {{100, 0}, true, {0, 0}},       {{1060, 640}, true, {480, 320}}, {{580, 320}, true, {240, 160}},
        {{101, 3}, true, {0.5f, 1.5f}}, {{50, 320}, false, {0, 160}},    {{1100, 700}, false, {480, 320}},
        {{580, -10}, false, {240, 0}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.window.x << ", " << c.window.y);
        Vector2f picture;
        EXPECT_EQ(WindowPointToPicture(c.window, shown, 480.0f, 320.0f, picture), c.inside);
        EXPECT_EQ(picture, c.picture);
    }
    // Nothing shown: the window's points are the picture's.
    Vector2f picture;
    EXPECT_TRUE(WindowPointToPicture(Vector2f(700, 10), Rectf(), 480.0f, 320.0f, picture));
    EXPECT_EQ(picture, Vector2f(700, 10));
}

// The keys' tilt over time: each row holds or lets go of keys, moves the
// clock on and reads the tilt.
TEST(KeyTilt, HeldKeysRaiseTheTiltOverAWhileAndReleasedOnesLetItBack)
{
    constexpr float kFull = KeyTilt::kFullTilt;
    constexpr double kRise = KeyTilt::kRiseSeconds;
    constexpr double kFall = KeyTilt::kFallSeconds;
    using Keys = std::vector<std::pair<TiltKey, bool>>;
    struct Step
    {
        const char* what;
        Keys keys;
        double time;
        float right, up;
        bool active;
    };
    const double t = 10.0 + 3 * kRise + kRise / 4;
    const Step steps[] = {
        {"the first reading only starts the clock", {{TiltKey::kRight, true}}, 10.0, 0, 0, true},
        {"half the rise, half the tilt", {}, 10.0 + kRise / 2, kFull / 2, 0, true},
        {"a clock that goes back moves nothing", {}, 9.0, kFull / 2, 0, true},
        {"the full tilt and no further", {}, 10.0 + 3 * kRise, kFull, 0, true},
        {"a second axis rises on its own", {{TiltKey::kUp, true}}, t, kFull, kFull / 4, true},
        {"let go: back down at the falling rate",
         {{TiltKey::kRight, false}, {TiltKey::kUp, false}},
         t + kFall / 2,
         kFull / 2,
         0,
         true},
        {"flat again", {}, 20.0, 0, 0, false},
        {"down rises as up did", {{TiltKey::kDown, true}}, 20.0 + kRise, 0, -kFull, true},
        {"turned over: to flat at the falling rate, on at the rising one",
         {{TiltKey::kDown, false}, {TiltKey::kUp, true}},
         20.0 + kRise + kFall + kRise / 2,
         0,
         kFull / 2,
         true},
        {"opposite keys together bring it to flat", {{TiltKey::kDown, true}}, 21.0 + kRise, 0, 0, true},
        {"every key let go at once", {{TiltKey::kDown, false}, {TiltKey::kUp, false}}, 22.0, 0, 0, false},
    };
    KeyTilt tilt;
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.what);
        for (const auto& [key, held] : step.keys)
            tilt.SetHeld(key, held);
        tilt.Advance(step.time);
        EXPECT_NEAR(tilt.GetRight(), step.right, 1e-5f);
        EXPECT_NEAR(tilt.GetUp(), step.up, 1e-5f);
        EXPECT_EQ(tilt.IsActive(), step.active);
    }
}

// The tilt sources over a run's passes: each row changes one source, takes
// the pass's sample at its time and compares it with the sum of the tilts.
// The run is headless until a window sends its tilt.
TEST(TiltSources, TheScriptsTiltHoldsAndAddsToTheKeysAndTheWindows)
{
    enum Change
    {
        kNothing,
        kScript, // the script's tilt becomes (right, up)
        kWindow, // the window's tilt becomes (right, up)
        kGiven,  // a sample of another kind came in the pass
        kHoldRight,
        kLetGoRight,
        kHoldUp,
    };
    struct Step
    {
        const char* what;
        Change change;
        float right, up; // kScript, kWindow
        double time;
        bool due;
        float sumRight, sumUp; // when due
    };
    const Step steps[] = {
        {"nothing tilts: no sample", kNothing, 0, 0, 10.0, false, 0, 0},
        {"the script's tilt: one sample", kScript, 0.3f, -0.4f, 10.0, true, 0.3f, -0.4f},
        {"it stands: no sample repeats it", kNothing, 0, 0, 10.0, false, 0, 0},
        {"a sample of another kind stands", kGiven, 0, 0, 10.0, false, 0, 0},
        {"a held key adds its tilt to the script's", kHoldRight, 0, 0, 11.0, true, 0.8f, -0.4f},
        {"a later script line replaces its tilt", kScript, -0.2f, 0.1f, 11.0, true, 0.3f, 0.1f},
        {"let go: one more sample at flat, the script's kept", kLetGoRight, 0, 0, 12.0, true, -0.2f, 0.1f},
        {"then none", kNothing, 0, 0, 12.0, false, 0, 0},
        {"a window's tilt adds to the script's", kWindow, 0.1f, 0.2f, 12.0, true, -0.1f, 0.3f},
        {"a window sends each pass", kNothing, 0, 0, 12.0, true, -0.1f, 0.3f},
        {"a sample of another kind stands for its pass", kGiven, 0, 0, 12.0, false, 0, 0},
        {"the script's, a key's and the window's tilt add up", kHoldUp, 0, 0, 13.0, true, -0.1f, 0.8f},
        {"the script's stays when the window's changes", kWindow, -0.3f, 0, 13.0, true, -0.5f, 0.6f},
    };
    TiltSources tilt;
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.what);
        switch (step.change)
        {
        case kNothing:
            break;
        case kScript:
            tilt.SetScriptTilt(step.right, step.up);
            break;
        case kWindow:
            tilt.SetWindowTilt(step.right, step.up);
            break;
        case kGiven:
            tilt.SampleGiven();
            break;
        case kHoldRight:
        case kLetGoRight:
            tilt.SetKeyHeld(TiltKey::kRight, step.change == kHoldRight);
            break;
        case kHoldUp:
            tilt.SetKeyHeld(TiltKey::kUp, true);
            break;
        }
        Vector3f sample;
        ASSERT_EQ(tilt.TakeSample(step.time, sample), step.due);
        if (!step.due)
            continue;
        const Vector3f expected = ScreenTiltToAcceleration(step.sumRight, step.sumUp);
        EXPECT_NEAR(sample.x, expected.x, 1e-5f);
        EXPECT_NEAR(sample.y, expected.y, 1e-5f);
        EXPECT_NEAR(sample.z, expected.z, 1e-5f);
    }

    // The screen's right along the sample's y, its top against its x.
    TiltSources script;
    script.SetScriptTilt(0.6f, -0.8f);
    Vector3f sample;
    ASSERT_TRUE(script.TakeSample(1.0, sample));
    EXPECT_NEAR(sample.x, 0.8f, 1e-6f);
    EXPECT_NEAR(sample.y, 0.6f, 1e-6f);
    EXPECT_NEAR(sample.z, 0.0f, 1e-3f);
}

// A window's life cycle over its changes, each row a state of the window
// (seen, with the keyboard) and what the sink hears of it: hidden, a window
// resigns before it enters the background; shown, it enters the foreground
// before it becomes active, which waits for the keyboard.
TEST(WindowLifeCycle, ChangesAreToldInTheDevicesOrder)
{
    struct Step
    {
        const char* what;
        bool shown, focused;
        std::vector<std::string> told;
    };
    const Step steps[] = {
        {"the start: seen, with the keyboard", true, true, {}},
        {"hidden as it loses the keyboard", false, false, {"resign", "background"}},
        {"the keyboard comes while hidden", false, true, {}},
        {"shown with the keyboard", true, true, {"foreground", "become"}},
        {"the keyboard goes", true, false, {"resign"}},
        {"hidden without it", false, false, {"background"}},
        {"shown without it", true, false, {"foreground"}},
        {"the keyboard comes", true, true, {"become"}},
        {"hidden with the keyboard", false, true, {"resign", "background"}},
        {"hidden still", false, true, {}},
        {"shown, the keyboard kept", true, true, {"foreground", "become"}},
    };
    struct Recorder : ShellEventSink
    {
        void Touch(TouchPhase, int, float, float) override {}
        void Acceleration(float, float, float) override {}
        void LifeCycle(LifeCycleEvent event) override
        {
            const char* names[] = {"resign",     "become",         "foreground",
                                   "background", "memory warning", "terminate"};
            told.push_back(names[static_cast<int>(event)]);
        }
        void KeyboardText(const std::string&) override {}
        void KeyboardKeyPressed(KeyboardKey) override {}
        std::vector<std::string> told;
    };
    WindowLifeCycle lifeCycle;
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.what);
        Recorder sink;
        lifeCycle.Follow(step.shown, step.focused, sink);
        EXPECT_EQ(sink.told, step.told);
    }
}
