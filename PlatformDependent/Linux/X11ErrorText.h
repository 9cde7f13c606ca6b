#pragma once
// What the player's and the message box process's handlers of Xlib's errors
// (X11WindowState.h, MessageBoxDrawing.h) make of an error the X server
// reports.

#include <X11/Xlib.h>

#include <cstddef>
#include <cstdio>

// The error says that the window or drawable it names is gone (destroyed).
inline bool IsGoneDrawableError(const XErrorEvent& error)
{
    return error.error_code == BadWindow || error.error_code == BadDrawable;
}

// The error in a line: `text`, Xlib's words for its code, then the request
// and the resource.
inline void DescribeXError(const XErrorEvent& error, const char* text, char* line, size_t size)
{
    std::snprintf(line, size, "%s (request %d.%d, resource 0x%lx)", text, error.request_code,
                  error.minor_code, error.resourceid);
}
