#pragma once
// Objects drawn from inside a camera's render loop.
//
// A Renderable is registered with the render manager at a render queue and
// is drawn when the render loop reaches that queue. A CameraRenderable is an
// overlay layer of one camera: PreRenderLayer before the camera draws its
// scene, RenderLayer after it.

class Renderable
{
public:
    virtual ~Renderable() = default;
    virtual void RenderRenderable() = 0;
};

class CameraRenderable
{
public:
    virtual ~CameraRenderable() = default;
    virtual void PreRenderLayer() {}
    virtual void RenderLayer() {}
};
