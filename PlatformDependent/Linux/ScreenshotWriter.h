#pragma once
// Writes a picture read back from the window surface as a PNG file.

#include <cstdint>
#include <string>
#include <vector>

// rgba holds width x height pixels of 4 bytes, bottom row first (as GL reads
// them). The file is replaced as a whole. False (reported) on failure.
bool WriteScreenshotPNG(const std::string& path, const std::vector<std::uint8_t>& rgba, int width, int height);

// Reads the main window surface and writes it (see above).
bool WriteMainSurfaceScreenshot(const std::string& path);
