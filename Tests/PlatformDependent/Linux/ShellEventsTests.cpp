#include "PlatformDependent/Linux/ShellEvents.h"

#include "Tests/TestSupport/ConsoleCapture.h"

#include <gtest/gtest.h>

#include <cmath>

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
