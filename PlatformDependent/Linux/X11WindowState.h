#pragma once
// What an X11 window manager says of the player's SDL window: whether it
// shows the window full screen (its own key, or another client asking it),
// which SDL does not follow for a window of a fixed size. Xlib is loaded
// with the window (SDL has it loaded already); off X11 nothing is known.
// Kept apart from the window so that Xlib's macros stay in one file.

#include <SDL.h>

// Turns on the window system events that tell of the window's state.
void WatchWindowManagerState();
// True for a window system event that changed the window manager's state
// of a window (_NET_WM_STATE).
bool IsWindowManagerStateChange(const SDL_SysWMmsg& message);
// True while the window manager shows the window full screen; false off
// X11 or when that cannot be read.
bool IsFullScreenByWindowManager(SDL_Window* window);
