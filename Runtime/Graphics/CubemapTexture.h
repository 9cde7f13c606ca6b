#pragma once
// Textures over Texture2D's storage: a cubemap (six square faces whose side
// is a power of two) and a 3D texture (a stack of images, every dimension a
// power of two). This device takes neither: their uploads report it and
// drawing goes on without them. Texture3D is not entered in the class
// registry, so level data never makes one; engine code does.

#include "Runtime/Graphics/Texture2D.h"

class Cubemap : public Texture2D
{
    REGISTER_DERIVED_CLASS(Cubemap, Texture2D)
    DECLARE_OBJECT_SERIALIZE(Cubemap)
public:
    Cubemap(BaseAllocator* allocator, ObjectCreationMode mode);
    ~Cubemap() override;

    int GetDimension() const override { return 4; }
    void UploadTexture(int imageIndex, bool reupload = false) override;
    // Six faces; imageCount is ignored.
    bool InitTexture(int width, int height, int format, int flags = 0, int imageCount = 6) override;
};

// Not entered in the class registry.
constexpr int ClassID_Texture3D = 117;

class Texture3D : public Texture2D
{
    REGISTER_DERIVED_CLASS(Texture3D, Texture2D)
public:
    Texture3D(BaseAllocator* allocator, ObjectCreationMode mode);
    ~Texture3D() override;

    int GetDimension() const override { return 3; }
    void UploadTexture(int imageIndex, bool reupload = false) override;
    // depth images of width x height.
    bool InitTexture(int width, int height, int format, int flags = 0, int depth = 1) override;
    int GetDepth() const { return m_Depth; }

protected:
    // The chain runs down from the largest of width, height and depth.
    int GetMipMapCountForSize(int width, int height) const override;

private:
    int m_Depth = 1;
};
