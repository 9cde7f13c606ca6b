#pragma once
// What the X server and an X11 window manager say of the player's SDL
// window: its size as the server has it (SDL reports the size it asked for,
// the screen's as soon as it asks for full screen, whether or not anything
// carries that out), whether the window manager shows it full screen (its
// own key, or another client asking it), which SDL does not always follow,
// and whether there is a window manager at all.
// Xlib is loaded with the window (SDL has it loaded already); off X11
// nothing is known. Also what became of the window when it went away from
// outside: its display closed, or another client destroyed it. Kept apart
// from the window so that Xlib's macros stay in one file.

#include <SDL.h>

#include <string>
#include <type_traits>

struct _XDisplay; // Xlib's Display

// Turns on the window system events that tell of the window's state.
void WatchWindowManagerState();
// True for a window system event that changed the window manager's state
// of a window (_NET_WM_STATE).
bool IsWindowManagerStateChange(const SDL_SysWMmsg& message);
// The window manager's state of the window (_NET_WM_STATE).
struct WindowManagerState
{
    bool fullScreen = false;
    bool maximised = false; // both ways
};
// Reads the state now (a round trip); false, with nothing set, off X11 or
// when it cannot be read.
bool ReadWindowManagerState(SDL_Window* window, WindowManagerState& state);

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

// Turns on the X server's events that tell how much of the window shows
// (VisibilityNotify: one comes each time the window becomes viewable, and
// as other windows cover it or leave it); false off X11.
bool WatchWindowSight(SDL_Window* window);
// What a window system event of the window says of whether it can be seen,
// in the order the X server saw it happen.
enum class WindowSightChange
{
    kNone,      // nothing
    kUnmapped,  // it is not shown until it is viewable again
    kCovered,   // viewable, and other windows cover it wholly
    kUncovered, // viewable, and some of it shows
};
WindowSightChange GetWindowSightChange(const SDL_SysWMmsg& message, SDL_Window* window);
// Where no window manager runs and no window has the keyboard (the focus is
// None, PointerRoot or the root window, which holds nothing), gives it to
// the window, as SDL does as it first shows it; false when it does not.
bool GiveFocusWhereNobodyHasIt(SDL_Window* window);

// How the watched window went away from outside, if it has.
enum class WindowLoss
{
    kNone,
    kDisplayClosed,   // the connection to its X server broke (the server ended)
    kWindowDestroyed, // another client destroyed it
};

// Puts the player's handlers of Xlib's errors in place of Xlib's own, which
// end the process with exit(1): before SDL opens the display (SDL's own X
// error handler passes errors on to these). An error about the watched
// window's being gone (BadWindow, BadDrawable of it) is the window's loss;
// any other is kept to be said once (TakeIgnoredXError) and the player plays
// on. The watched window's display closing (its connection broke) is the
// window's loss, which the process survives: the call on the display that
// met it is left (CallOnWindowDisplay). That of another display (before a
// window was watched: the start of SDL's video, the window being made)
// cannot be survived: it says so in a line and ends the process with
// `statusWithoutWindow`. False off X11 (Xlib cannot be loaded).
bool InstallDisplayErrorHandlers(int statusWithoutWindow);
// Watches the window (null: none) for its loss from now on, its
// destruction seen before forgotten.
void WatchWindowLoss(SDL_Window* window);
// How the watched window went away, if it has.
WindowLoss GetWindowLoss();
// True for a window system event that says the watched window was
// destroyed (its DestroyNotify), which is then its loss.
bool IsWatchedWindowDestroyed(const SDL_SysWMmsg& message);
// What the first X error the player passed over was (empty when there was
// none, or once it has been taken).
std::string TakeIgnoredXError();

// Runs `call`, a call of SDL or Xlib that may reach the watched window's
// display, so that the display's closing inside it leaves it at once: once
// a connection has broken, Xlib allows no other request on it (one crashes,
// a wait for an event never ends), so the call goes no further into SDL or
// Xlib, and this answers false. Also false, without calling, once the
// display has closed. What the call holds is left as it is (no destructor
// runs): it calls SDL or Xlib with plain values, nothing else. Calls nest.
bool CallOnWindowDisplay(void (*call)(void* data), void* data);
// A lambda as the function and data those calls take.
template <class Call> auto CallThroughData(void* data)
{
    return (*static_cast<Call*>(data))();
}
template <class Call> void* CallData(Call& call)
{
    return const_cast<void*>(static_cast<const void*>(&call));
}
template <class Call> bool CallOnWindowDisplay(Call&& call)
{
    return CallOnWindowDisplay(&CallThroughData<std::remove_reference_t<Call>>, CallData(call));
}

// A library that opens a connection of its own to the X server (GTK, for
// the web page view) puts its own handlers of Xlib's errors in place of the
// player's as it starts, for every connection: GTK's end the process at an
// error it has not trapped and at any connection's closing (exit(1)), the
// window's too. This runs `start`, which starts the library and answers its
// connection (null: none), and puts back the handlers that were in place.
// The library's errors then are those of any other connection, said once
// (TakeIgnoredXError), but for those its error traps take (a trap puts its
// handler in for its span and the one before back). That connection's
// closing is the library's loss, not the window's (IsLibraryDisplayClosed):
// the call that met it is left (CallOnLibraryDisplay) and the player goes on,
// the window's loss told by the window's own connection. For one library,
// once a process.
_XDisplay* StartLibraryOnOwnDisplay(_XDisplay* (*start)(void* data), void* data);
template <class Start> _XDisplay* StartLibraryOnOwnDisplay(Start&& start)
{
    return StartLibraryOnOwnDisplay(&CallThroughData<std::remove_reference_t<Start>>, CallData(start));
}
// True once the library's connection has closed (the X server ended, or the
// connection broke): nothing more may be asked of the library.
bool IsLibraryDisplayClosed();
// As CallOnWindowDisplay, for a call into the library that may reach its
// own connection: false, the call left, once that connection has closed.
bool CallOnLibraryDisplay(void (*call)(void* data), void* data);
template <class Call> bool CallOnLibraryDisplay(Call&& call)
{
    return CallOnLibraryDisplay(&CallThroughData<std::remove_reference_t<Call>>, CallData(call));
}
