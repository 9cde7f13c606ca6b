#pragma once
// The message box process's own handlers of Xlib's errors, in place of
// Xlib's, which end a process with exit(1) (the player has its own:
// X11WindowState.h). SDL draws its box in a process it forks, which inherits
// them: they go in before anything opens the display (SDL's video start puts
// in a handler that passes each error on to the one it found) and before the
// box is shown.
//
// In that drawing process, an error that says a window or drawable is gone
// while SDL sets the box up or draws it (another program destroyed the box's
// window), or the display's closing, ends the process once it has told the
// box process why (TakeBoxDrawingFailure): a handler that returned would
// leave SDL waiting for events of a window that no longer exists. An error
// of the window's own withdrawal and destruction, which SDL asks for once
// the box is answered, passes, and the answer goes on, as does one about the
// player's window (the player ends the box when its window goes). In the box
// process itself, the display's closing ends it with that line (a box
// closed unanswered: MessageBoxMain.cpp). Any other error is said once on
// standard error, and passes.

#include <string>

// `parent`: the player's window, which the box belongs to (0: none).
void InstallBoxDisplayErrorHandlers(unsigned long parent);
// Why the drawing process ended unanswered, when it said; else empty.
std::string TakeBoxDrawingFailure();
