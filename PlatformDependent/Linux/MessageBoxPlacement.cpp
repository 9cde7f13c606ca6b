#include "PlatformDependent/Linux/MessageBoxPlacement.h"

#include <algorithm>

namespace
{
// The start of a span `size` long centred on the span at `over` `overSize`
// long, kept within the area's span where it fits.
int CentredStart(int over, int overSize, int areaStart, int areaSize, int size)
{
    const int start = over + (overSize - size) / 2;
    if (areaSize <= 0)
        return start;
    return std::max(areaStart, std::min(start, areaStart + areaSize - size));
}
} // namespace

void CentreBoxOver(const ScreenRect& over, const ScreenRect& area, int width, int height, int& x, int& y)
{
    const bool noArea = area.width <= 0 || area.height <= 0;
    x = CentredStart(over.x, over.width, area.x, noArea ? 0 : area.width, width);
    y = CentredStart(over.y, over.height, area.y, noArea ? 0 : area.height, height);
}
