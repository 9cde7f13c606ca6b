// Where a message box goes: centred over its window, moved the least that
// keeps it inside the screen's usable area.

#include "PlatformDependent/Linux/MessageBoxPlacement.h"

#include <gtest/gtest.h>

namespace
{
TEST(CentreBoxOver, CentresTheBoxOverTheWindowAndKeepsItInsideTheArea)
{
    const ScreenRect screen{0, 0, 1280, 1024};
    // Rectangles are x, y, width and height. In the first case x is 400 + (480 - 394) / 2 = 443
    // and y is 352 + (320 - 100) / 2 = 462. Past the right edge the centred x would be 1143, so
    // the box moves back to 1280 - 394 = 886. Past the left edge -107 becomes 0, while y, at 10,
    // stays.
    const struct
    {
        const char* what;
        ScreenRect over, area;
        int width, height;
        int x, y;
    } cases[] = {
        {"in the middle", {400, 352, 480, 320}, screen, 394, 100, 443, 462},
        {"an odd room: the extra pixel right and below", {0, 0, 481, 321}, screen, 394, 100, 43, 110},
        {"past the right and bottom edges", {1100, 900, 480, 320}, screen, 394, 100, 886, 924},
        {"past the left and top edges", {-150, -100, 480, 320}, screen, 394, 100, 0, 10},
        {"a second screen's area", {1800, 900, 480, 320}, {1920, 0, 1280, 1024}, 394, 100, 1920, 924},
        {"larger than the area: from its top left", {400, 352, 480, 320}, screen, 1400, 1100, 0, 0},
        {"no area: centred wherever that is", {-150, -100, 480, 320}, {0, 0, 0, 0}, 394, 100, -107, 10},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // No case expects -1, so a result that was never written shows.
        int x = -1, y = -1;
        CentreBoxOver(c.over, c.area, c.width, c.height, x, y);
        EXPECT_EQ(x, c.x);
        EXPECT_EQ(y, c.y);
    }
}
} // namespace
