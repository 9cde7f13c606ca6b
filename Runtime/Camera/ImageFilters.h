#pragma once
// Image filters: post-processing steps of a camera. After the camera has
// drawn its scene, each filter reads the image so far as a render texture
// and writes the next one; the last writes the camera's real target (its
// target texture, or the screen). The camera draws into GetTarget(0); the
// two ping-pong buffers are temporary render textures taken in Prepare and
// given back in ReleaseBuffers.
//
// Blit copies a texture through a material's passes with a full-screen quad;
// BlitCopy does it with the built-in "Internal-BlitCopy.shader".

class Material;
class RenderTexture;
class Texture;

class ImageFilter
{
public:
    virtual ~ImageFilter() = default;
    // destination null: the screen.
    virtual void RenderImage(RenderTexture* source, RenderTexture* destination) = 0;
    // Filters run in ascending order (equal orders as they were added).
    virtual int GetOrder() const = 0;
};

#include <vector>

class ImageFilters
{
public:
    ImageFilters() = default;
    // Gives back buffers still held.
    ~ImageFilters();
    ImageFilters(const ImageFilters&) = delete;
    ImageFilters& operator=(const ImageFilters&) = delete;

    // After the last filter whose order is at most the new one's.
    void AddImageFilter(ImageFilter* filter);
    // Every occurrence.
    void RemoveImageFilter(ImageFilter* filter);
    const std::vector<ImageFilter*>& GetFilters() const { return m_Filters; }

    // Takes the buffers the chain needs (nothing without render textures).
    void Prepare(RenderTexture* finalTarget, bool deferred);
    // Where stage index draws: the final target after the last filter, the
    // first and second buffers in turn before (the second is the final
    // target itself when that is a 2D texture).
    RenderTexture* GetTarget(int index, RenderTexture* finalTarget, bool deferred) const;
    // Runs every filter from its source to its destination.
    void DoRender(RenderTexture* finalTarget, bool deferred);
    void ReleaseBuffers();

    RenderTexture* GetFirstBuffer() const { return m_First; }
    RenderTexture* GetSecondBuffer() const { return m_Second; }

    // Draws source into destination (null: the screen) through the
    // material's pass, or every pass with -1; an invalid pass is reported
    // ("Invalid pass number for Graphics.Blit") and draws nothing.
    static void Blit(Texture* source, RenderTexture* destination, Material& material, int pass);
    static void BlitCopy(Texture* source, RenderTexture* destination);
    // For tests: the material BlitCopy draws with (null: made again from the
    // built-in shader).
    static void SetBlitCopyMaterial(Material* material);

private:
    int GetStageCount(RenderTexture* finalTarget, bool deferred) const;

    std::vector<ImageFilter*> m_Filters;
    RenderTexture* m_First = nullptr;
    RenderTexture* m_Second = nullptr;
};

// The unit square at depth 0.1 as one immediate quad, white, with texture
// coordinates upside down when flipped.
void DrawFullScreenQuad(bool flipped);
