#pragma once
// The text of a message box fitted to the room there is for it: long lines
// wrapped, and lines past the room left out.

#include <functional>
#include <string>

// How wide a line of text is drawn, in pixels.
using TextWidthMeasure = std::function<int(const std::string& line)>;

// The text with every line wider than `width` broken after the last space
// that fits (a word wider than the width between characters), and at most
// `maxLines` lines: when more would be needed, the last line kept ends in
// an ellipsis ("..."), itself within the width. A width or line count below
// one is taken as one.
std::string FitBoxText(const std::string& text, int width, int maxLines, const TextWidthMeasure& measure);

// The text of a box at most boxWidth x boxHeight pixels (without the window
// manager's frame) whose lines are lineHeight pixels apart: fitted (above)
// into what the box leaves for it, a margin of a line height on each side
// and kBoxRowsBesideText rows for its margins and buttons.
constexpr int kBoxRowsBesideText = 6;
std::string FitTextToBox(const std::string& text, int boxWidth, int boxHeight, int lineHeight,
                         const TextWidthMeasure& measure);

// Where the box has no display to measure on: a wide font's sizes.
constexpr int kFallbackBoxCharacterWidth = 9;
constexpr int kFallbackBoxLineHeight = 17;
int FallbackBoxTextWidth(const std::string& line);
