#pragma once
// SDL draws its box in a process it forks from the box process, which runs
// the box until it is answered and reports only the answer. What the box
// process hears of that drawing process besides:
//
// Its X errors. The box process's own handlers of Xlib's errors take the
// place of Xlib's, which end a process with exit(1) (the player has its
// own: X11WindowState.h), and the drawing process inherits them: they go in
// before anything opens the display (SDL's video start puts in a handler
// that passes each error on to the one it found). There, an error that says
// a window or drawable is gone while SDL sets the box up or draws it
// (another program destroyed the box's window), or the display's closing,
// ends the drawing process once it has told the box process why
// (TakeBoxDrawingFailure): a handler that returned would leave SDL waiting
// for events of a window that is no more. Errors of the window's withdrawal
// and destruction at the box's end, and those about the player's window
// (the player ends the box when its window goes), pass. In the box process
// itself the display's closing ends it with that line (a box closed
// unanswered: MessageBoxMain.cpp). Any other error is said once on standard
// error, and passes.
//
// The end of its box. SDL withdraws the box's window once the box has its
// answer, right before it destroys the window. The box process defines
// XWithdrawWindow in front of the X library's (the executable exports it),
// which notes the window, then withdraws it: the box's keeper never takes
// that withdrawal for another program's (MessageBoxWindow.h).

#include <string>

// Before anything opens the display. `parent`: the player's window, which
// the box belongs to (0: none).
void WatchBoxDrawing(unsigned long parent);
// Why the drawing process ended unanswered, when it said; else empty.
std::string TakeBoxDrawingFailure();
// SDL has begun to withdraw the window as its box ends, answered.
bool IsWithdrawnAsItsBoxEnds(unsigned long window);
