#pragma once
// The meshes the game's data is built with, generated in code: a unit box
// and a sphere of diameter 1 centred on the origin, a 1 x 1 plane facing +y,
// a capsule and a cylinder of diameter 1 and height 2 standing on y, and a
// flag (a pole with a cloth). Each has positions, normals and UVs (the flag
// colours too), one sub-mesh of 16-bit triangles, its bounds and its
// collision triangles. The same call always gives the same bytes.

#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector3.h"

#include <cstddef>
#include <vector>

class Mesh;

// A flat quad: the corners origin, origin + u, origin + u + v and origin + v,
// facing normal (the direction of u x v in the engine's winding).
struct MeshQuad
{
    Vector3f origin;
    Vector3f u;
    Vector3f v;
    Vector3f normal;
};

void FillBoxMesh(Mesh& mesh);
void FillSphereMesh(Mesh& mesh, int rings = 12, int segments = 16);
void FillPlaneMesh(Mesh& mesh);
void FillCapsuleMesh(Mesh& mesh, int rings = 12, int segments = 16);
void FillCylinderMesh(Mesh& mesh, int segments = 16);
// The flag: its foot on the origin, the pole leaning back towards +z by
// this much, the cloth at its top flying towards +x: a strip lying flat and
// below it the cloth hanging towards -z this far from upright.
constexpr float kFlagPoleLeanDegrees = 50.0f;
constexpr float kFlagPoleLength = 1.0f;
constexpr float kFlagPoleWidth = 0.06f;
constexpr float kFlagClothWidth = 0.5f;
constexpr float kFlagClothFlat = 0.14f;
constexpr float kFlagClothHangDegrees = 35.0f;
constexpr float kFlagClothHanging = 0.24f;
struct FlagColours
{
    ColorRGBAf pole;
    ColorRGBAf cloth;
    // How lit a face is by its (unit) normal, 0 to 1.
    float (*light)(const Vector3f& normal);
};
void FillFlagMesh(Mesh& mesh, const FlagColours& colours);
// Four vertices a quad, each named by a 16-bit index.
constexpr size_t kMaxQuadsPerMesh = 16383;
// Quads as they are given: true. More than kMaxQuadsPerMesh are refused with
// an error and leave the mesh empty: false (the caller splits them).
bool FillQuadMesh(Mesh& mesh, const std::vector<MeshQuad>& quads);
