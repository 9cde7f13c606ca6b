#pragma once
// The engine's classes and a scene in its table slot, for tests of renderers,
// the scene's lists and culling. TestRenderer draws nothing and has settable
// local bounds; VisibilityProbe records the visibility messages its game
// object receives ("+name" for "OnBecameVisible", "-name" for
// "OnBecameInvisible", "will name" for "OnWillRenderObject") in one shared
// log, and can run a test's function on them.
//
// Culling looks down -z from the origin through an orthographic box 20 wide
// and high, with the far plane at distance 1000.

#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/ManagerTable.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/Camera/Culler.h"
#include "Runtime/Camera/Renderer.h"
#include "Runtime/Camera/Scene.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Math/Matrix4x4.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

constexpr int ClassID_TestRenderer = 193;
constexpr int ClassID_VisibilityProbe = 194;

class TestRenderer : public Renderer
{
    REGISTER_DERIVED_CLASS(TestRenderer, Renderer)
public:
    TestRenderer(BaseAllocator* allocator, ObjectCreationMode mode) : Renderer(kRendererMesh, allocator, mode)
    {
    }
    void Render(int, const VertexChannelBindings&) override {}
    void GetLocalAABB(AABB& bounds) const override { bounds = localBounds; }

    AABB localBounds{Vector3f(0.0f, 0.0f, 0.0f), Vector3f(1.0f, 1.0f, 1.0f)};
};

class VisibilityProbe : public Component
{
    REGISTER_DERIVED_CLASS(VisibilityProbe, Component)
public:
    VisibilityProbe(BaseAllocator* allocator, ObjectCreationMode mode) : Component(allocator, mode) {}
    std::uint32_t GetSupportedMessages() override
    {
        return wantsWillRender ? std::uint32_t(kSupportsWillRenderObject) : 0u;
    }

    void Visible() { Record("+"); }
    void Invisible() { Record("-"); }
    void WillRender() { Record("will "); }

    static std::vector<std::string>* s_Log;
    bool wantsWillRender = false;
    std::function<void(const std::string&)> onMessage;

private:
    void Record(const std::string& prefix)
    {
        const std::string entry = prefix + GetName();
        if (s_Log != nullptr)
            s_Log->push_back(entry);
        if (onMessage)
            onMessage(entry);
    }
};

using Log = std::vector<std::string>;

class RendererTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // An active game object at position with a transform, a test renderer
    // on layer and a probe.
    TestRenderer* MakeRenderer(const std::string& name, const Vector3f& position, int layer = 0);
    // A renderer in the scene that the fixture's camera (culler, visible)
    // saw in frame 1; its "+name" is taken from the log.
    TestRenderer* MakeSeenRenderer(const std::string& name, const Vector3f& position);
    static VisibilityProbe& ProbeOf(Renderer* r) { return *r->QueryComponent<VisibilityProbe>(); }
    static Transform& TransformOf(Renderer* r) { return *r->QueryComponent<Transform>(); }

    // One camera's cull with the view of the top of the file.
    void Cull(Culler& culler, std::vector<CullRecord*>& visible, std::uint16_t frame,
              std::uint32_t mask = ~0u, const float* layerOffsets = nullptr,
              const Vector3f& position = Vector3f(0.0f, 0.0f, 0.0f), bool occlusion = true);
    // The names of the renderers in a visible list.
    static std::vector<std::string> Names(const std::vector<CullRecord*>& visible);
    // Takes the log so far.
    Log TakeLog();

    // Sends "OnLayersChanged" as a layer change does.
    static void SetLayer(Renderer* r, int layer);

    static Matrix4x4f WorldToClip();

    Scene* scene = nullptr;
    Log log;
    // The fixture's camera (the list outlives the culler that fills it).
    std::vector<CullRecord*> visible;
    Culler culler;
    // Deletes the game object at the end unless it is gone by then.
    void Keep(GameObject* go) { gameObjectIDs.push_back(go->GetInstanceID()); }
    std::vector<int> gameObjectIDs;
};
