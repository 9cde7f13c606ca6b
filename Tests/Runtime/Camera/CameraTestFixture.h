#pragma once
// The engine's classes, a render manager in its table slot with a 480 x 320
// window, and an OpenGL ES device over the recording GL table, so a test can
// make cameras and see what drawing them asks of GL.
//
// HeadlessCameraTest draws into a software ES 1.1 context without a window
// instead, and reads the screen back.
//
// RenderProbe is a component that runs a test's function when its game
// object's camera sends "OnPreCull", "OnPreRender" or "OnPostRender". TestRenderTexture
// stands in for a render texture of a given size as a camera's target;
// TestRenderLayer is a concrete overlay layer that logs its calls.

#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/ManagerTable.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderLayer.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Tests/TestSupport/ConsoleCapture.h"
#include "Tests/TestSupport/HeadlessScreen.h"
#include "Tests/TestSupport/PngImage.h"
#include "Tests/TestSupport/RecordingGLES.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

constexpr int ClassID_RenderProbe = 192;

class RenderProbe : public Component
{
    REGISTER_DERIVED_CLASS(RenderProbe, Component)
public:
    RenderProbe(BaseAllocator* allocator, ObjectCreationMode mode) : Component(allocator, mode) {}
    void PreCull()
    {
        if (onPreCull)
            onPreCull();
    }
    void PreRender()
    {
        if (onPreRender)
            onPreRender();
    }
    void PostRender()
    {
        if (onPostRender)
            onPostRender();
    }
    std::function<void()> onPreCull;
    std::function<void()> onPreRender;
    std::function<void()> onPostRender;
};

constexpr int ClassID_TestRenderLayer = 195;

class TestRenderLayer : public RenderLayer
{
    REGISTER_DERIVED_CLASS(TestRenderLayer, RenderLayer)
public:
    TestRenderLayer(BaseAllocator* allocator, ObjectCreationMode mode) : Super(allocator, mode) {}
    void PreRenderLayer() override
    {
        if (log != nullptr)
            log->push_back("PreRenderLayer " + name);
    }
    void RenderLayer() override
    {
        if (log != nullptr)
            log->push_back("RenderLayer " + name);
    }

    std::vector<std::string>* log = nullptr;
    std::string name;
};

using Calls = std::vector<std::string>;

class CameraTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RegisterAllClasses();
        RegisterProbeClass();
        Object::InitializeAllClasses();
        MessageHandler::InitializeMessageIdentifiers();
        ManagerTable::InitializeClassIDs();
        Object::PostInitializeAllClasses();
        GameObject::RegisterMessageHandler(ClassID_RenderProbe, kOnPreCull,
                                           &CallMessageMethod<&RenderProbe::PreCull>, kMessageArgNone);
        GameObject::RegisterMessageHandler(ClassID_RenderProbe, kOnPreRender,
                                           &CallMessageMethod<&RenderProbe::PreRender>, kMessageArgNone);
        GameObject::RegisterMessageHandler(ClassID_RenderProbe, kOnPostRender,
                                           &CallMessageMethod<&RenderProbe::PostRender>, kMessageArgNone);
        GameObject::InitializeMessageHandlers();

        manager = CreateObjectFromCode<RenderManager>();
        SetManagerPtrInTable(kManagerRenderManager, manager);
        manager->SetWindowRect(Rectf(0.0f, 0.0f, 480.0f, 320.0f));

        gGraphicsCaps = GfxCapabilities();
        {
            ConsoleCapture quiet;
            device = CreateGfxDeviceGLES(gl.Table());
        }
        ASSERT_NE(device, nullptr);
        SetGfxDevice(device);
        gl.Clear();
    }

    void TearDown() override
    {
        for (int id : keptIDs)
            DeleteObject(Object::FindByInstanceID(id));
        keptIDs.clear();
        for (GameObject* go : gameObjects)
            DeleteObject(go);
        DestroyGfxDevice();
        SetManagerPtrInTable(kManagerRenderManager, nullptr);
        DeleteObject(manager);
    }

    static void RegisterProbeClass();

    // Draws into a real software context of width x height instead of the
    // recording table (the window rectangle follows).
    bool UseHeadlessDevice(HeadlessContextGLES& context, int width, int height)
    {
        DestroyGfxDevice();
        device = nullptr;
        if (!context.Create(width, height))
            return false;
        device = InstallHeadlessDevice(context);
        if (device == nullptr)
            return false;
        manager->SetWindowRect(Rectf(0, 0, static_cast<float>(width), static_cast<float>(height)));
        return true;
    }

    // An object the test makes, deleted when it ends.
    template <class T> T* Keep(T* object)
    {
        keptIDs.push_back(object->GetInstanceID());
        return object;
    }

    // A game object with a transform, a camera clearing to a solid colour
    // (red = tag / 10, to tell cameras apart in the GL calls) and a probe.
    Camera* MakeCamera(int tag, float depth = 0.0f)
    {
        GameObject* go = CreateGameObject("Camera " + std::to_string(tag),
                                          {ClassID_Transform, ClassID_Camera, ClassID_RenderProbe});
        gameObjects.push_back(go);
        Camera* camera = go->QueryComponent<Camera>();
        camera->SetClearFlags(Camera::kSolidColor);
        camera->SetBackgroundColor(ColorRGBAf(tag / 10.0f, 0.0f, 0.0f, 1.0f));
        camera->SetDepth(depth);
        // Takes the new depth into the render manager's list.
        camera->Awaken(kAwakenFromCode);
        return camera;
    }

    static RenderProbe& ProbeOf(Camera* camera) { return *camera->QueryComponent<RenderProbe>(); }

    // The tags of the cameras drawn by f, in order (from their clear colours).
    template <class F> std::vector<int> TagsDrawnBy(F&& f)
    {
        const size_t mark = gl.Mark();
        f();
        std::vector<int> tags;
        for (const std::string& call : gl.Since(mark))
        {
            const std::string prefix = "glClearColor(";
            if (call.compare(0, prefix.size(), prefix) == 0)
                tags.push_back(static_cast<int>(std::stof(call.substr(prefix.size())) * 10.0f + 0.5f));
        }
        return tags;
    }

    template <class F> Calls Record(F&& f)
    {
        const size_t mark = gl.Mark();
        f();
        return gl.Since(mark);
    }

    RecordingGLES gl;
    GfxDeviceGLES* device = nullptr;
    RenderManager* manager = nullptr;
    std::vector<GameObject*> gameObjects;
    std::vector<int> keptIDs;
};

class HeadlessCameraTest : public CameraTest
{
protected:
    HeadlessCameraTest(int width, int height) : width(width), height(height) {}

    void SetUp() override
    {
        CameraTest::SetUp();
        ASSERT_TRUE(UseHeadlessDevice(context, width, height))
            << "a headless ES 1.1 context is needed for these tests";
    }

    RGBAImage ReadScreen()
    {
        std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
        EXPECT_TRUE(device->ReadPixels(0, 0, width, height, pixels.data()));
        return ImageFromBottomUp(width, height, pixels.data());
    }

    HeadlessContextGLES context;
    const int width;
    const int height;
};
