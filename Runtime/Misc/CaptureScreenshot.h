#pragma once
// Screenshots: a request names a file in the documents folder; at the end of
// that frame, after everything has been drawn, the screen's pixels are read
// back and stored there as a PNG file. The player loop runs
// UpdateCaptureScreenshot (through the rendering services) every frame.
//
// The screen is read at the surface's own size. When the device pre-rotates
// its drawing (the game runs turned on a portrait surface) the picture is
// turned back, so the file shows what the player sees.

#include <cstdint>
#include <string>
#include <vector>

// The file is the documents folder joined with fileName. Names that are
// absolute, hold a ".." part or end in no file name are refused (reported)
// and no request is made. A later request in the same frame replaces an earlier one.
void RequestScreenshot(const char* fileName);
bool IsScreenshotRequested();

// Stores the pending request, if any: "Failed to capture screen shot" when
// the read-back fails, "Failed to store screen shot" when the file cannot
// be written. The request is dropped either way.
void UpdateCaptureScreenshot();

// A picture read back and where it goes: RGBA pixels, bottom row first.
struct ScreenshotJob
{
    std::string path;
    std::vector<std::uint8_t> rgba;
    int width = 0;
    int height = 0;
};

// Reads the screen into the job's picture, turned to what the player sees;
// false when there is no screen to read.
bool ReadScreenshot(ScreenshotJob& job);
// Writes the job's picture as an RGB PNG (the file is replaced as a whole);
// false, reported, on failure.
bool StoreScreenshot(const ScreenshotJob& job);

// Reads the screen back and writes it to path at once; false (reported) on
// failure.
bool CaptureScreenshotNow(const std::string& path);

// Turns a picture (bottom row first) drawn pre-rotated for the orientation
// (1 portrait: as it is, 2 upside down, 3 and 4 the two landscapes) back to
// what the player sees; landscapes swap width and height.
void TurnToPlayerView(std::vector<std::uint8_t>& rgba, int& width, int& height, int orientation);
