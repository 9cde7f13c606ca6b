#pragma once
// Where a message box goes on the screen: centred over its window, and
// wholly inside the screen's usable area.

// A rectangle on the screen, in pixels from its top left.
struct ScreenRect
{
    int x = 0, y = 0, width = 0, height = 0;
};

// The top left of a box `width` x `height` (its frame included) whose
// centre is the centre of `over`, moved the least that keeps it inside
// `area`; a box larger than the area on one side starts at the area's edge
// on that side. An empty area keeps the box where it is centred.
void CentreBoxOver(const ScreenRect& over, const ScreenRect& area, int width, int height, int& x, int& y);
