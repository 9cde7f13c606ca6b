#pragma once
// A frame for the benchmarks that time how frames are ended or shown: the
// bound framebuffer cleared, then `quads` blended quads over the middle of
// the viewport, `extent` of it across and down (1: all of it).

#include "Runtime/GfxDevice/opengles/GLESFunctions.h"

inline void DrawBlendedQuads(const GLESFunctions& gl, int quads, float extent)
{
    const float quad[8] = {-extent, -extent, extent, -extent, -extent, extent, extent, extent};
    gl.ClearColor(0.1f, 0.2f, 0.3f, 1.0f);
    gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    gl.EnableClientState(GL_VERTEX_ARRAY);
    gl.VertexPointer(2, GL_FLOAT, 0, quad);
    gl.Enable(GL_BLEND);
    gl.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    gl.Color4f(1.0f, 0.5f, 0.25f, 0.1f);
    for (int i = 0; i < quads; ++i)
        gl.DrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}
