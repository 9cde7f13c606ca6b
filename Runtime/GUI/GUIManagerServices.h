#pragma once
// The GUI subsystem's one GUIServices: the event dispatcher's life and
// passes for the engine core, the player loop and the input layer.

// Installs it unless a service is installed already (engine start).
void InstallGUIServices();
