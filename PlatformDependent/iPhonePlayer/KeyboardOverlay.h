#pragma once
// What a desktop shows of the on-screen keyboard: its text input and toolbar
// drawn over the game's frame, just before it is presented, as the device
// lays its views over the rendering view. One-line input: the toolbar above
// the keyboard holds Cancel, the text field and Done; multi-line input: the
// text view sits above the toolbar, which holds Cancel and Done. The typed
// text shows as it is (bullets for secure input), the placeholder in grey
// while the field is empty, and a caret after the text.
//
// Presses in window points go to KeyboardOverlayPress first: Done finishes
// the input (as the return key of a one-line field does), Cancel hides the
// keyboard without Done (OnScreenKeyboardCancel), and a press anywhere on the views is theirs, not
// the game's.

#include "PlatformDependent/iPhonePlayer/iPhoneKeyboard.h"

#include <string>

struct KeyboardOverlayLayout
{
    bool shown = false;
    bool multiline = false;
    ViewRect toolbar;
    ViewRect input; // the text field inside the toolbar, or the text view above it
    ViewRect cancelButton;
    ViewRect doneButton;
    std::string text;         // as drawn: bullets for secure input
    bool placeholder = false; // text is the placeholder (the field is empty)
};

// The views as they stand, in window points (y down); not shown while the
// keyboard is not up.
KeyboardOverlayLayout GetKeyboardOverlayLayout();

// Draws the views into the frame about to be presented; nothing while they
// are not shown or without a graphics device. `scale` turns window points
// into the screen's pixels.
void DrawKeyboardOverlay(float scale);

// A press at a window point: true when the keyboard's views took it.
bool KeyboardOverlayPress(float x, float y);
