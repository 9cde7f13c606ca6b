#pragma once
// Internal calls of the managed GUI class that the GUI manager serves.

// The GUI depth of the behaviour whose OnGUI runs (1 without a dispatcher).
int GUI_get_depth();
void GUI_set_depth(int depth);
