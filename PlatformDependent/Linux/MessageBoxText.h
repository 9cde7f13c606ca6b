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
