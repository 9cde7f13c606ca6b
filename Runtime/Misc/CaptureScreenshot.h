#pragma once
// Screenshots: a request names a file in the documents folder; at the end of
// that frame, after everything has been drawn, the screen's pixels are read
// back and stored there as a PNG file. The player loop runs
// UpdateCaptureScreenshot (through the rendering services) every frame.

#include <cstdint>
#include <string>
#include <vector>

// The file is the documents folder joined with fileName; names that would
// lead out of that folder are refused (reported) and no request is made.
// A later request in the same frame replaces an earlier one.
void RequestScreenshot(const char* fileName);
bool IsScreenshotRequested();

// Stores the pending request, if any: "Failed to capture screen shot" when
// the read-back fails, "Failed to store screen shot" when the file cannot
// be written. The request is dropped either way.
void UpdateCaptureScreenshot();

// Reads the screen back and writes it to path at once; false (reported) on
// failure.
bool CaptureScreenshotNow(const std::string& path);

// rgba holds width x height pixels of 4 bytes, bottom row first (as GL reads
// them); the PNG holds RGB. The file is replaced as a whole. False (reported)
// on failure.
bool WriteScreenshotPNG(const std::string& path, const std::vector<std::uint8_t>& rgba, int width,
                        int height);
