#pragma once
// The textures the levels are drawn with, generated in code. The
// decoration's sheet: kDecorationSheetColumns x kDecorationSheetRows frames
// of ripples spreading in the sand inside a thin groove, grey on white (the
// decoration's material gives it its floor's colour), laid out left to right
// from the top row down, as the texture sheet animator plays them.
// The same call always gives the same bytes.

class Texture2D;

constexpr int kDecorationSheetColumns = 10;
constexpr int kDecorationSheetRows = 2;
constexpr float kDecorationSheetFramesPerSecond = 15.0f;

// Fills texture with the sheet (512 x 128, RGBA, no mip maps). False when
// the texture cannot be made.
bool FillDecorationSheet(Texture2D& texture);
