#pragma once
// A ribbon behind a moving object. While the object moves, each renderer
// update records its world position with the time (a point only when it
// lies farther than m_MinVertexDistance from the newest one), drops points
// older than m_Time seconds, and the renderer draws the points as one
// camera-facing strip (LineStripBuilder) from m_StartWidth at the object to
// m_EndWidth at the oldest point, coloured by a five-key gradient.
//
// The trail shows from its third point on and hides again when ageing leaves
// two. With m_Autodestruct set, its game object is destroyed once the trail
// has been visible and has shrunk back to two points.
//
// The trail stays in the renderer update list: every update ends by joining
// it again, so it ages while nothing moves.

#include "Runtime/Camera/Renderer.h"
#include "Runtime/Filters/Particles/LineStripBuilder.h"
#include "Runtime/Math/Color.h"

#include <deque>

// Autodestruct states.
enum TrailAutodestruct
{
    kTrailAutodestructOff = 0,
    kTrailAutodestructOn = 1,
    kTrailAutodestructArmed = 2, // on, and the trail has been visible
};

class TrailRenderer : public Renderer
{
    REGISTER_DERIVED_CLASS(TrailRenderer, Renderer)
    DECLARE_OBJECT_SERIALIZE(TrailRenderer)
public:
    static constexpr int kGradientKeys = 5;

    TrailRenderer(BaseAllocator* allocator, ObjectCreationMode mode);
    ~TrailRenderer() override;

    // Registers the "OnTransformChanged" handler.
    static void PostInitializeClass();

    // m_Time 5, m_MinVertexDistance 0.1, keys 0-3 opaque white and key 4
    // transparent white, no points, moved.
    void SetDefaultValues() override;

    // BaseRenderer: the trail's world bounds, and them in the transform's
    // space.
    void GetWorldAABB(AABB& bounds) const override;
    void GetLocalAABB(AABB& bounds) const override;
    // Draws the strip for the current camera (nothing under two points or
    // without a dynamic chunk).
    void Render(int subsetIndex, const VertexChannelBindings& channels) override;
    // Ages and records points, then the renderer's own update.
    void UpdateRenderer() override;

    float GetTime() const { return m_Time; }
    void SetTime(float seconds) { m_Time = seconds; }
    float GetStartWidth() const { return m_Parameters.startWidth; }
    void SetStartWidth(float width) { m_Parameters.startWidth = width; }
    float GetEndWidth() const { return m_Parameters.endWidth; }
    void SetEndWidth(float width) { m_Parameters.endWidth = width; }
    float GetMinVertexDistance() const { return m_MinVertexDistance; }
    void SetMinVertexDistance(float distance) { m_MinVertexDistance = distance; }
    const ColorRGBA32* GetColors() const { return m_Colors; }
    void SetColor(int key, const ColorRGBA32& color) { m_Colors[key] = color; }
    int GetAutodestruct() const { return m_Autodestruct; }
    void SetAutodestruct(bool on);

    // Recorded points and their times, newest first.
    const std::deque<Vector3f>& GetPoints() const { return m_Points; }
    const std::deque<float>& GetTimes() const { return m_Times; }

private:
    void TransformChanged(int changeMask);

    bool m_Moved = false;
    LineStripParameters m_Parameters;
    std::deque<Vector3f> m_Points;
    std::deque<float> m_Times;
    float m_Time = 5.0f;
    float m_MinVertexDistance = 0.1f;
    ColorRGBA32 m_Colors[kGradientKeys];
    AABB m_Bounds;
    int m_Autodestruct = kTrailAutodestructOff;
};
