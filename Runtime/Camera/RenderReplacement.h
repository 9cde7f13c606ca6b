#pragma once
// Replacement rendering: draws a visible list with one shader in place of
// every material's own. With a tag ("RenderType" for depth textures) each
// material slot draws with the replacement subshader whose value of that tag
// matches the tag's value in the first subshader of the slot's own shader;
// slots without a match are not drawn. Without a tag (the empty string)
// every slot draws with subshader 0. Items draw by subshader, nearer objects
// first, each pass on its own: no lights, no lightmaps, no batching.
//
//   RenderReplacement(camera.GetVisibleList(), *depthShader, "RenderType");

#include <string>
#include <vector>

class Material;
class Shader;
struct CullRecord;

struct ReplacementItem
{
    // The view-space z of the renderer's bounds centre (negative in front).
    float viewDepth = 0.0f;
    int subShader = 0;
    Material* material = nullptr;
    CullRecord* record = nullptr;
    Shader* shader = nullptr;
    int materialSlot = 0;
};

// The items in drawing order, without drawing them. The view matrix is the
// render manager's current camera's (identity without one).
std::vector<ReplacementItem> GatherReplacementItems(const std::vector<CullRecord*>& visible, Shader& shader,
                                                    const std::string& tag);
void RenderReplacement(const std::vector<CullRecord*>& visible, Shader& shader, const std::string& tag);
