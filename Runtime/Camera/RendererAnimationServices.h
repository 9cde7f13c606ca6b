#pragma once
// What renderers call of animation: an animation that culls by visibility
// claims the renderers below it (Renderer::SetAnimation) and hears from
// them when they become visible or invisible and when they are destroyed.
// The base class does nothing; the animation subsystem installs its
// implementation in the slot at engine start:
//
//   static MyAnimationServices gServices;
//   ServiceSlot<RendererAnimationServices>::Install(&gServices);

#include "Runtime/Utilities/ServiceSlot.h"

class Animation;
class Renderer;

class RendererAnimationServices
{
public:
    virtual ~RendererAnimationServices() = default;
    // The animation's visibility (a renderer became visible).
    virtual void SetVisible(Animation& animation, bool visible) {}
    // Visible when any renderer of the animation holds a culling record.
    virtual void CheckRendererVisibleState(Animation& animation) {}
    // The renderer is being destroyed: it leaves the animation's list.
    virtual void RemoveContainedRenderer(Animation& animation, Renderer& renderer) {}
};
