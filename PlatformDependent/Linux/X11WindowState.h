#pragma once
// What the X server and an X11 window manager say of the player's SDL
// window: its size as the server has it (SDL reports the size it asked for,
// the screen's as soon as it asks for full screen, whether or not anything
// carries that out), whether the window manager shows it full screen (its
// own key, or another client asking it), which SDL does not always follow,
// and whether there is a window manager at all.
// Xlib is loaded with the window (SDL has it loaded already); off X11
// nothing is known. Kept apart from the window so that Xlib's macros stay
// in one file.

#include <SDL.h>

// Turns on the window system events that tell of the window's state.
void WatchWindowManagerState();
// True for a window system event that changed the window manager's state
// of a window (_NET_WM_STATE).
bool IsWindowManagerStateChange(const SDL_SysWMmsg& message);
// True while the window manager shows the window full screen; false off
// X11 or when that cannot be read.
bool IsFullScreenByWindowManager(SDL_Window* window);

// The window's size in pixels as the X server has it now (a round trip);
// false off X11.
bool ReadWindowSize(SDL_Window* window, int& width, int& height);
// The size the newest of the window's size events that have reached the
// player tells, read or not (no round trip: what the connection has already
// received), which it puts in width x height; false where none is waiting,
// or off X11. The events stay for the window's event loop.
bool PeekWindowSizeChange(SDL_Window* window, int& width, int& height);
// True for a window system event that tells the window's size (the X
// server's ConfigureNotify of that window), which it puts in width x height
// (pixels).
bool IsWindowSizeChange(const SDL_SysWMmsg& message, SDL_Window* window, int& width, int& height);

// Who makes the window fill the screen.
enum class ScreenFilling
{
    kWindowSystem, // the window manager (its full-screen state), or a window system other than X11
    kWindow,       // nobody manages the screen's windows: the window moves and sizes itself
    kNobody,       // a window manager that offers no full-screen state
};
ScreenFilling HowWindowFillsScreen(SDL_Window* window);
// The window's place on the screen and its size (pixels), as the X server
// has them; false off X11.
bool ReadWindowPlace(SDL_Window* window, SDL_Rect& place);
// Moves and sizes the window and raises it over the others, as asked where
// no window manager redirects that; false off X11.
bool PlaceWindow(SDL_Window* window, const SDL_Rect& place);
