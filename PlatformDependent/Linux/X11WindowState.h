#pragma once
// What the X server and an X11 window manager say of the player's SDL
// window: its size as the server has it (SDL reports the size it asked for,
// the screen's as soon as it asks for full screen, whether or not anything
// carries that out), and whether the window manager shows it full screen
// (its own key, or another client asking it), which SDL does not follow for
// a window of a fixed size. Xlib is loaded with the window (SDL has it loaded
// already); off X11 nothing is known. Kept apart from the window so that
// Xlib's macros stay in one file.

#include <SDL.h>

// Turns on the window system events that tell of the window's state.
void WatchWindowManagerState();
// True for a window system event that changed the window manager's state
// of a window (_NET_WM_STATE).
bool IsWindowManagerStateChange(const SDL_SysWMmsg& message);
// True while the window manager shows the window full screen; false off
// X11 or when that cannot be read.
bool IsFullScreenByWindowManager(SDL_Window* window);

// The window's size in pixels as the X server has it now; false off X11.
bool ReadWindowSize(SDL_Window* window, int& width, int& height);
// True for a window system event that tells the window's size (the X
// server's ConfigureNotify of that window), which it puts in width x height
// (pixels).
bool IsWindowSizeChange(const SDL_SysWMmsg& message, SDL_Window* window, int& width, int& height);
