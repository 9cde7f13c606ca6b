#pragma once
// Triangle strips of sub-meshes. Triangle k of a strip is made of indices k,
// k+1 and k+2; it is degenerate (a joint between runs) when two of them are
// equal, and both routines skip it.

#include <cstdint>
#include <vector>

// Number of non-degenerate triangles of a strip of n indices (0 below 3).
int StripTriangleCount16(const uint16_t* indices, int n);
int StripTriangleCount32(const uint32_t* indices, int n);

// Appends the strip's non-degenerate triangles to out as a list, keeping the
// winding: triangle k is (a, b, c) when k is even and (b, a, c) when k is odd
// (degenerate triangles still count for k). indexWidth is 2 or 4 bytes.
void AppendStripAsTriangles(const void* indices, int indexWidth, int n, std::vector<uint32_t>& out);
