#pragma once
// The skinning routines: plain C entry points that skin packed vertices by
// a bone palette. Input and output share one packed layout: position (3
// floats), normal (3 floats; absent in the NoNormals routines), then 2 words
// (4 in the Copy4Ints routines) copied unchanged. Influences are one int32
// per vertex for one bone (with one extra entry after the last vertex),
// {weight0, weight1, boneIndex0, boneIndex1} for two and {weight[4],
// boneIndex[4]} for four. Rows 0 to 2 of each palette matrix take part; the
// normal is not renormalised. Each routine handles at least one vertex.
//
// Arguments: palette, first input vertex, end of input (first + count *
// stride), influences, output, words (passed along; each routine copies its
// fixed count).

class Matrix4x4f;

using SkinVerticesRoutine = void (*)(const Matrix4x4f* palette, const void* begin, const void* end,
                                     const void* influences, void* out, int words);

extern "C"
{
    void s_SkinVertices(const Matrix4x4f*, const void*, const void*, const void*, void*, int);
    void s_SkinVertices2Bones(const Matrix4x4f*, const void*, const void*, const void*, void*, int);
    void s_SkinVertices2Bones_Copy4Ints(const Matrix4x4f*, const void*, const void*, const void*, void*, int);
    void s_SkinVertices2Bones_NoNormals(const Matrix4x4f*, const void*, const void*, const void*, void*, int);
    void s_SkinVertices2Bones_NoNormals_Copy4Ints(const Matrix4x4f*, const void*, const void*, const void*,
                                                  void*, int);
    void s_SkinVertices4Bones(const Matrix4x4f*, const void*, const void*, const void*, void*, int);
    void s_SkinVertices4Bones_Copy4Ints(const Matrix4x4f*, const void*, const void*, const void*, void*, int);
}
