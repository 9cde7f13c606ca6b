#pragma once
// What the player asks of the message box process: written to the box's
// standard input (never its command line, which any local user may read,
// and which has a length limit), then held open as the box's life line.
//
//   QueltMessageBox <bytes of the fields>\n
//   <name> <bytes of the value>\n<value>\n   (one per field)
//
// Fields: parent (an X11 window), width and height (pixels; the largest box
// without the window manager's frame), area (the usable area of the screen
// the parent is on: "x y width height", pixels from the screen's top left),
// title, message, button (one per button, the cancel button first).

#include <string>
#include <vector>

struct BoxRequest
{
    unsigned long parent = 0;
    int width = 0;
    int height = 0;
    // The box stays inside it (none: width 0).
    int areaX = 0, areaY = 0, areaWidth = 0, areaHeight = 0;
    std::string title;
    std::string message;
    std::vector<std::string> buttons;
};

// The most a request may hold.
constexpr size_t kMaxBoxRequestBytes = 16u << 20;

std::string EncodeBoxRequest(const BoxRequest& request);
// The fields after the first line; false (with why) for a damaged or
// unknown field, or no button.
bool ParseBoxRequest(const std::string& fields, BoxRequest& request, std::string& why);
// Reads a whole request from the descriptor (waiting for it) and parses it.
bool ReadBoxRequest(int fd, BoxRequest& request, std::string& why);
