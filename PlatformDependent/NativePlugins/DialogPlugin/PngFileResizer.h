#pragma once
// PNG files the dialog plugin scales (photos, resized images).

#include <string>

bool GetPngFileSize(const std::string& path, int& width, int& height);

// Redraws the image at width x height (bilinear) and writes it back as PNG.
// Sizes must be 1..16384. Reports and returns false on failure, leaving the
// file as it was.
bool ResizePngFile(const std::string& path, int width, int height);
