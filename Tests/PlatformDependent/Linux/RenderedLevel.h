#pragma once
// A player data folder whose first level is drawn by the render loop, written
// with the serialized-file writer:
//
//   Data/mainData              the global managers (path ID slot + 1), the
//                              level managers (render settings with
//                              exponential-squared fog) and the level: "Main
//                              Camera" clearing to the fog colour, a
//                              checkered backdrop, a turned checkered cube
//                              and a transparent green pane in front
//   Data/sharedassets0.assets  their shaders (ShaderLab text), materials,
//                              textures and meshes
//
// The engine assembly must be copied into Data/Managed by the caller.

#include <functional>
#include <string>

class Object;
class SerializedFileWriter;

// Adds every manager of the table that the engine has to the writer's
// "mainData", as the player's data holds them: the global ones at path ID
// slot + 1, the level ones after; each has its default values, then `set`.
void AddEveryManager(SerializedFileWriter& writer, const std::function<void(Object& manager)>& set);

// False when a file could not be written. Leaves the class registry as it
// found it.
bool WriteRenderedLevel(const std::string& dataFolder);
